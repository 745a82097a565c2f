#pragma once

#include "common/AppLanguage.h"

#include <QObject>

// The text of the current interface language: how every screen, message and notification
// chooses between its Japanese, English and Chinese texts. pickText (common/AppLanguage.h)
// is the same choice for a language given explicitly.
QString tr3(const QString& ja, const QString& en, const QString& zh);

// Holds the interface language and the texts that have a number or name in them.
// Only AppState writes currentLanguage; everyone else reads it.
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
    LocalizationService() = default;
    AppLanguage m_currentLanguage = AppLanguage::japanese;
};
