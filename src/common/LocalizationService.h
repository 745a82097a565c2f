#pragma once

#include "common/AppLanguage.h"

#include <QObject>

#include <memory>

class QTranslator;

// A text of the interface: the Japanese text is the key, looked up in the app's catalogue of the
// current interface language (translations/quibly_<code>.ts, built into the program). A key
// without a translation reads in Japanese in every language: the shortcut demo's keys are left
// untranslated on purpose, as the demo is Japanese whatever the language. `disambiguation` separates two uses of one
// Japanese word that read differently in another language ("メンバー": "Member", "Members").
QString trKey(const char* key, const char* disambiguation = nullptr);

// Holds the interface language and the texts that have a number or name in them.
// Only AppState writes currentLanguage; everyone else reads it. Changing it installs the
// language's catalogue before anyone hears of the change, so a listener that redraws reads
// the new language.
class LocalizationService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppLanguage currentLanguage READ currentLanguage WRITE setCurrentLanguage NOTIFY currentLanguageChanged)

public:
    static LocalizationService& shared();

    AppLanguage currentLanguage() const { return m_currentLanguage; }
    void setCurrentLanguage(AppLanguage language);

    QString retryingMessage(int retry, int maximum) const;
    QString characterCountText(int count) const;
    QString doubleTapInstruction(const QString& keyName) const;
    QString memberCountText(int count) const;
    QString expiresInText(int days) const;
    QString toneDisplayName(const QString& toneRaw) const;

signals:
    void currentLanguageChanged(AppLanguage language);

private:
    LocalizationService();
    ~LocalizationService() override;
    void installCatalogue(AppLanguage language);

    AppLanguage m_currentLanguage = AppLanguage::japanese;
    std::unique_ptr<QTranslator> m_catalogue;
};
