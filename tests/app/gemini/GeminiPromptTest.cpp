/*
 * Pins the exact prompt text, down to its line breaks. Two complete prompts are written out in
 * full; a table then rebuilds the expected prompt from per-language pieces and compares it for
 * each combination of the optional lines. Further tests cover the instruction part without the
 * message, and the tone names, whose unknown values pass through. The functions under test get
 * their input as arguments, so the tests need no set-up and no order.
 */
#include "app/gemini/GeminiPrompt.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The fixed pieces of a prompt in the order they are joined. opening ends right after the tone
// label so that the tone can follow, and the pieces from rules to instructionsLine begin with
// their own line break, so leaving a line out leaves no gap.
struct LanguageTexts {
    AppLanguage language;
    const char* opening;
    const char* rules;
    const char* appLine; // with %1 for the name
    const char* nameLine; // with %1 for the name
    const char* instructionsLine;
    const char* header;
    const char* footer;
};

// The order matters: InstructionPartsPerLanguage picks entries by index, 0 for Japanese, 1 for
// English and 2 for Chinese.
const LanguageTexts kLanguages[] = {
    { AppLanguage::japanese,
        "あなたはチャットの返信を代筆するAIアシスタントです。\n以下のメッセージに対する返信を生成してください。\n\n【条"
        "件】\n- 返信のトーン: ",
        "\n- 自然な日本語で返信してください\n- 返信のみを出力してください（説明や補足は不要）\n- "
        "適切な長さで返信してください\n- 文末に署名や名前を入れないでください",
        "\n- 使用中のアプリ: %1（このアプリに適したフォーマット・文体で返信してください）",
        "\n- あなたの名前は「%1」です（相手から名前で呼ばれた時の参考用。文末に署名として入れないこと）",
        "\n- 追加指示: ", "【メッセージ】", "【返信】" },
    { AppLanguage::english,
        "You are an AI assistant that writes chat replies.\nGenerate a reply to the following "
        "message.\n\n【Conditions】\n- Reply tone: ",
        "\n- Reply in natural English\n- Output only the reply (no explanations or notes)\n- Keep the reply an "
        "appropriate length\n- Do not add signature or name at the end",
        "\n- Current app: %1 (Format the reply appropriately for this app)",
        "\n- Your name is \"%1\" (for reference when addressed by name. Do not use as signature)",
        "\n- Additional instructions: ", "【Message】", "【Reply】" },
    { AppLanguage::chinese, "你是一个帮助撰写聊天回复的AI助手。\n请为以下消息生成回复。\n\n【条件】\n- 回复语气: ",
        "\n- 用自然的中文回复\n- 只输出回复内容（不需要解释或补充）\n- 保持适当的回复长度\n- 不要在末尾添加签名或名字",
        "\n- 当前使用的应用: %1（请根据此应用的特点调整回复格式）",
        "\n- 你的名字是「%1」（仅供被称呼时参考，不要作为签名使用）", "\n- 额外指示: ", "【消息】", "【回复】" },
};

} // namespace

TEST(GeminiPrompt, EnglishMatchSelectedWithoutOptionalLinesIsExact)
{
    const QString prompt = GeminiPrompt::buildPrompt(QStringLiteral("See you at 5?"), QStringLiteral("matchSelected"),
        AppLanguage::english, QString(), QString(), std::nullopt);
    EXPECT_EQ(prompt,
        s("You are an AI assistant that writes chat replies.\nGenerate a reply to the following message.\n\n"
          "【Conditions】\n- Reply tone: matching the tone of the original message (casual if casual, formal "
          "if formal)\n- Reply in natural English\n- Output only the reply (no explanations or notes)\n- "
          "Keep the reply an appropriate length\n- Do not add signature or name at the end\n\n【Message】\n"
          "See you at 5?\n\n【Reply】"));
}

TEST(GeminiPrompt, JapaneseWithEveryLineIsExact)
{
    // The arguments come as name, instructions, app, but the prompt lists app, name, instructions;
    // three distinct values make a swap visible.
    const QString prompt = GeminiPrompt::buildPrompt(QStringLiteral("明日の会議は？"), QStringLiteral("business"),
        AppLanguage::japanese, QStringLiteral("太郎"), s("【個人指示】短く"), QStringLiteral("Slack"));
    EXPECT_EQ(prompt,
        s("あなたはチャットの返信を代筆するAIアシスタントです。\n以下のメッセージに対する返信を生成してください。\n\n"
          "【条件】\n- 返信のトーン: ビジネス\n- 自然な日本語で返信してください\n- "
          "返信のみを出力してください（説明や補足は不要）\n- 適切な長さで返信してください\n- "
          "文末に署名や名前を入れないでください\n- 使用中のアプリ: "
          "Slack（このアプリに適したフォーマット・文体で返信してください）\n- "
          "あなたの名前は「太郎」です（相手から名前で呼ばれた時の参考用。文末に署名として入れないこと）\n- "
          "追加指示: 【個人指示】短く\n\n【メッセージ】\n明日の会議は？\n\n【返信】"));
}

namespace {

// appName has two ways to be absent, nullopt and an empty string, and both must leave the line
// out.
struct OptionalLines {
    std::optional<QString> appName;
    QString userName;
    QString instructions;
};

// Every combination of: no / empty / named app, no / a user name, no / some instructions.
QList<OptionalLines> allOptionalLines()
{
    const std::optional<QString> appNames[] = { std::nullopt, QString(), QStringLiteral("Mail") };
    QList<OptionalLines> all;
    // Reads mask as a mixed-radix number for the 3 * 2 * 2 = 12 combinations. For mask 7, 7 % 3 =
    // 1 picks the empty app name, (7 / 3) % 2 = 0 gives no user name and 7 / 6 = 1 gives
    // instructions; mask 11 has all three lines.
    for (int mask = 0; mask < 12; ++mask) {
        all.append({ appNames[mask % 3], (mask / 3) % 2 ? QStringLiteral("Hana") : QString(),
            mask / 6 ? QString::fromUtf8("【チーム共通指示】A\n【個人指示】B") : QString() });
    }
    return all;
}

// Builds the expected prompt independently of buildPrompt, except for the tone, which comes from
// toneInstruction; ToneTextTable checks that text. Placeholders are filled line by line before
// joining, so a %1 inside the message or the instructions would stay as it is.
QString expectedPrompt(const LanguageTexts& lang, const OptionalLines& lines, const QString& text)
{
    QString expected
        = s(lang.opening) + GeminiPrompt::toneInstruction(QStringLiteral("casual"), lang.language) + s(lang.rules);
    if (lines.appName && !lines.appName->isEmpty())
        expected += s(lang.appLine).arg(*lines.appName);
    if (!lines.userName.isEmpty())
        expected += s(lang.nameLine).arg(lines.userName);
    if (!lines.instructions.isEmpty())
        expected += s(lang.instructionsLine) + lines.instructions;
    return expected + QStringLiteral("\n\n") + s(lang.header) + QStringLiteral("\n") + text + QStringLiteral("\n\n")
        + s(lang.footer);
}

} // namespace

// Every language with every combination of the optional lines: the lines appear in the
// order app, name, instructions, only when their value is non-empty, and nothing else
// changes. Nothing is trimmed.
TEST(GeminiPrompt, OptionalLinesTable)
{
    // The blanks at both ends and the inner line break would show any trimming of the message.
    const QString text = QStringLiteral("  hi\nthere  ");
    for (const LanguageTexts& lang : kLanguages) {
        for (const OptionalLines& lines : allOptionalLines()) {
            EXPECT_EQ(GeminiPrompt::buildPrompt(text, QStringLiteral("casual"), lang.language, lines.userName,
                          lines.instructions, lines.appName),
                expectedPrompt(lang, lines, text))
                << toRaw(lang.language).toStdString()
                << " app=" << (lines.appName ? lines.appName->toStdString() : "<none>")
                << " name=" << lines.userName.toStdString() << " instructions=" << lines.instructions.size();
        }
    }
}

// The per-language builders return the text up to the optional lines, without the message or the
// reply header, and take the tone already translated.
TEST(GeminiPrompt, InstructionPartsPerLanguage)
{
    const std::optional<QString> app = QStringLiteral("Teams");
    EXPECT_EQ(GeminiPrompt::buildEnglishPrompt(QStringLiteral("Ann"), QStringLiteral("Casual"), QString(), app),
        s(kLanguages[1].opening) + QStringLiteral("Casual") + s(kLanguages[1].rules)
            + s("\n- Current app: Teams (Format the reply appropriately for this app)")
            + s("\n- Your name is \"Ann\" (for reference when addressed by name. Do not use as signature)"));
    EXPECT_EQ(GeminiPrompt::buildChinesePrompt(QString(), QStringLiteral("礼貌"), QStringLiteral("x"), std::nullopt),
        s(kLanguages[2].opening) + s("礼貌") + s(kLanguages[2].rules) + s("\n- 额外指示: x"));
    // QString() for the app becomes an optional that holds an empty string, not nullopt, so this
    // covers the other way of having no app line.
    EXPECT_EQ(GeminiPrompt::buildJapanesePrompt(QString(), s("丁寧"), QString(), QString()),
        s(kLanguages[0].opening) + s("丁寧") + s(kLanguages[0].rules));
}

TEST(GeminiPrompt, ToneTextTable)
{
    struct Case {
        const char* tone;
        const char* ja;
        const char* en;
        const char* zh;
    };
    // The lookup is case-sensitive: polite becomes 丁寧 in Japanese, while Polite is no known tone
    // and comes back unchanged in all three languages, just like the empty string.
    const Case cases[] = {
        { "polite", "丁寧", "Polite", "礼貌" },
        { "casual", "カジュアル", "Casual", "随意" },
        { "business", "ビジネス", "Business", "商务" },
        { "friendly", "フレンドリー", "Friendly", "友好" },
        { "matchSelected", "元のメッセージのトーンに合わせて（カジュアルならカジュアルに、丁寧なら丁寧に）",
            "matching the tone of the original message (casual if casual, formal if formal)",
            "与原消息的语气相匹配（随意则随意，正式则正式）" },
        // Values that are none of the tones (e.g. from a stored document) pass unchanged.
        { "sarcastic", "sarcastic", "sarcastic", "sarcastic" },
        { "Polite", "Polite", "Polite", "Polite" },
        { "", "", "", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GeminiPrompt::toneInstruction(s(c.tone), AppLanguage::japanese), s(c.ja)) << c.tone;
        EXPECT_EQ(GeminiPrompt::toneInstruction(s(c.tone), AppLanguage::english), s(c.en)) << c.tone;
        EXPECT_EQ(GeminiPrompt::toneInstruction(s(c.tone), AppLanguage::chinese), s(c.zh)) << c.tone;
    }
}

TEST(GeminiPrompt, UnknownToneGoesIntoThePromptUnchanged)
{
    const QString prompt = GeminiPrompt::buildPrompt(
        QStringLiteral("t"), QStringLiteral("pirate-speak"), AppLanguage::chinese, QString(), QString(), std::nullopt);
    // The neighbouring label and rule are part of the search, so extra characters around the tone
    // would make it fail.
    EXPECT_TRUE(prompt.contains(s("- 回复语气: pirate-speak\n- 用自然的中文回复")));
}
