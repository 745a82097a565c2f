/*
 * Keeps at most one Qt translator installed and swaps it when LocalizationService reports a new
 * language. The constructor and the signal both go through apply(), which removes the old
 * translator before it tries to load the next.
 */
#include "ui/QtTranslations.h"

#include "common/AppLog.h"
#include "common/LocalizationService.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The interface's Chinese is Simplified Chinese as written in mainland China.
QLocale localeOf(AppLanguage language)
{
    switch (language) {
    case AppLanguage::japanese:
        return QLocale(QLocale::Japanese, QLocale::Japan);
    case AppLanguage::chinese:
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    case AppLanguage::english:
        break;
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace

QtTranslations::QtTranslations(QString directory, QObject* parent)
    : QObject(parent)
    , m_directory(directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : std::move(directory))
{
    connect(&LocalizationService::shared(), &LocalizationService::currentLanguageChanged, this, &QtTranslations::apply);
    // The signal tells only of later changes, so the language already set is applied here.
    apply(LocalizationService::shared().currentLanguage());
}

QtTranslations::~QtTranslations()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

void QtTranslations::apply(AppLanguage language)
{
    // m_installed is empty after English or a failed load, so a missing catalogue is looked for
    // again on the next call.
    if (m_installed == language)
        return;
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    m_installed.reset();
    if (language == AppLanguage::english)
        return;
    // qtbase holds every text of Qt's widgets and dialogs; the other modules add none we show.
    auto translator = std::make_unique<QTranslator>();
    // For Japanese this finds qtbase_ja.qm in m_directory. On failure nothing is installed and the
    // old translator is already gone, so Qt's texts fall back to English.
    if (!translator->load(localeOf(language), QStringLiteral("qtbase"), QStringLiteral("_"), m_directory)) {
        if (!m_reportedMissing)
            appLog(QStringLiteral("⚠️ Qt の翻訳がありません: ") + m_directory);
        m_reportedMissing = true;
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    m_installed = language;
}
