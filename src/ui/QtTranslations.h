#pragma once

#include "common/AppLanguage.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTranslator;

// Qt's own texts (the file dialog, standard buttons, a text field's context menu) in the
// interface language: Qt's catalogue for Japanese or Chinese is installed while that language
// is current, and none for English, Qt's own language. Without the catalogue (Debian's
// qt6-translations-l10n) those texts stay English and a log line says so once.
class QtTranslations final : public QObject {
    Q_OBJECT

public:
    // `directory`: where Qt's catalogues are; empty means Qt's own translations folder.
    explicit QtTranslations(QString directory = {}, QObject* parent = nullptr);
    ~QtTranslations() override;

    // The language whose catalogue is installed now; nothing for English or a missing file.
    std::optional<AppLanguage> installedLanguage() const { return m_installed; }

private:
    void apply(AppLanguage language);

    QString m_directory;
    std::unique_ptr<QTranslator> m_translator;
    std::optional<AppLanguage> m_installed;
    bool m_reportedMissing = false;
};
