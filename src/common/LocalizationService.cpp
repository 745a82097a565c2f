/*
 * Keeps the interface language and serves texts from two sources. Fixed texts go through trKey()
 * to the translator installed in the application, while texts holding a number or name are built
 * here in three versions, from which pickText() takes one by m_currentLanguage.
 * setCurrentLanguage() brings both sources up to date before it emits its signal. Until the first
 * change the language is Japanese and no catalogue is installed.
 */
#include "common/LocalizationService.h"

#include "common/AppLog.h"
#include "common/ReplyTone.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {

struct ToneNames {
    ReplyTone tone;
    const char* ja;
    const char* en;
    const char* zh;
};

// The first row doubles as the fallback of toneDisplayName(), so the order matters. The names are
// UTF-8 and are converted when read.
constexpr std::array<ToneNames, 6> kToneNames { {
    { ReplyTone::polite, "丁寧", "Polite", "礼貌" },
    { ReplyTone::casual, "カジュアル", "Casual", "随意" },
    { ReplyTone::business, "ビジネス", "Business", "商务" },
    { ReplyTone::friendly, "フレンドリー", "Friendly", "友好" },
    { ReplyTone::matchSelected, "テキストに合わせる", "Match Selected", "匹配文本" },
    { ReplyTone::askEachTime, "都度選択", "Ask Each Time", "每次选择" },
} };

} // namespace

LocalizationService& LocalizationService::shared()
{
    // Created on first use and never deleted, so the instance stays usable while other static
    // objects are destroyed at exit.
    static LocalizationService* instance = new LocalizationService;
    return *instance;
}

LocalizationService::LocalizationService() = default;

// Defined here because the header only forward-declares QTranslator, and the unique_ptr needs the
// complete type to delete it.
LocalizationService::~LocalizationService() = default;

void LocalizationService::setCurrentLanguage(AppLanguage language)
{
    if (language == m_currentLanguage)
        return;
    m_currentLanguage = language;
    installCatalogue(language);
    emit currentLanguageChanged(language);
}

void LocalizationService::installCatalogue(AppLanguage language)
{
    if (m_catalogue) {
        QCoreApplication::removeTranslator(m_catalogue.get());
        m_catalogue.reset();
    }
    // Japanese is the keys' own language: it needs no catalogue.
    if (language == AppLanguage::japanese)
        return;
    auto catalogue = std::make_unique<QTranslator>();
    const QString file = QStringLiteral(":/i18n/quibly_") + languageCode(language) + QStringLiteral(".qm");
    // By now the previous catalogue is gone, so after a failed load trKey() gives the Japanese
    // keys, while the texts built from m_currentLanguage still follow the new language.
    if (!catalogue->load(file)) {
        appLog(QStringLiteral("⚠️ 翻訳を読み込めません: ") + file);
        return;
    }
    QCoreApplication::installTranslator(catalogue.get());
    // The application holds only a plain pointer to the translator; this member owns it and must
    // keep it alive as long as it is installed.
    m_catalogue = std::move(catalogue);
}

QString trKey(const char* key, const char* disambiguation)
{
    // "Quibly" is the translation context: entries filed under another context in the catalogue
    // are not found, and the key itself comes back.
    return QCoreApplication::translate("Quibly", key, disambiguation);
}

QString LocalizationService::retryingMessage(int retry, int maximum) const
{
    const QString counts = QStringLiteral("(%1/%2)").arg(retry).arg(maximum);
    return pickText(m_currentLanguage, QStringLiteral("再試行中... ") + counts, QStringLiteral("Retrying... ") + counts,
        QStringLiteral("正在重试... ") + counts);
}

QString LocalizationService::characterCountText(int count) const
{
    const QString n = QString::number(count);
    return pickText(m_currentLanguage, n + QStringLiteral(" / 300文字"), n + QStringLiteral(" / 300 chars"),
        n + QStringLiteral(" / 300字符"));
}

QString LocalizationService::doubleTapInstruction(const QString& keyName) const
{
    return pickText(m_currentLanguage, QStringLiteral("2. ") + keyName + QStringLiteral("キーを素早く2回押す"),
        QStringLiteral("2. Quickly press ") + keyName + QStringLiteral(" key twice"),
        QStringLiteral("2. 快速按两次") + keyName + QStringLiteral("键"));
}

QString LocalizationService::memberCountText(int count) const
{
    const QString n = QString::number(count);
    return pickText(
        m_currentLanguage, n + QStringLiteral("人"), n + QStringLiteral(" members"), n + QStringLiteral("人"));
}

QString LocalizationService::expiresInText(int days) const
{
    const QString n = QString::number(days);
    return pickText(m_currentLanguage, n + QStringLiteral("日後に期限切れ"),
        QStringLiteral("Expires in ") + n + QStringLiteral(" days"), n + QStringLiteral("天后过期"));
}

QString LocalizationService::toneDisplayName(const QString& toneRaw) const
{
    // A raw value that matches no tone keeps this first row: "Polite" with a capital P, or an
    // empty text, is shown as the polite tone, since the comparison is exact.
    const ToneNames* names = &kToneNames[0];
    for (const ToneNames& candidate : kToneNames) {
        if (toRaw(candidate.tone) == toneRaw) {
            names = &candidate;
            break;
        }
    }
    return pickText(
        m_currentLanguage, QString::fromUtf8(names->ja), QString::fromUtf8(names->en), QString::fromUtf8(names->zh));
}
