/*
 * Puts together the prompt text for one reply from fixed wording in three languages and the
 * caller's values. buildPrompt first turns the tone into words, then has the language's builder
 * write the conditions through instructionPart, and finally adds the message and the reply
 * heading. The wording tables carry their own line breaks and list dashes, so the code joins the
 * pieces without separators, apart from the breaks around the message.
 */
#include "app/gemini/GeminiPrompt.h"

#include <array>

namespace {

// The fixed wording of one language's prompt; every text is exact, spaces and full-width
// punctuation included.
struct PromptTexts {
    // Ends with the tone label, so the tone words must follow it directly.
    const char* opening;
    // Starts with a line break, which ends the tone line.
    const char* rules;
    const char* appBefore;
    const char* appAfter;
    const char* nameBefore;
    const char* nameAfter;
    // Has no matching closing text, since the additional instructions end the part.
    const char* instructionsBefore;
    const char* header;
    const char* footer;
};

// The entries are matched to the fields by position, and neighbouring literals without a comma
// form one text. A lost or extra comma would shift the wording after it into the wrong fields.
constexpr PromptTexts kJapanese {
    "あなたはチャットの返信を代筆するAIアシスタントです。\n以下のメッセージに対する返信を生成してください。\n\n【条件】"
    "\n- 返信のトーン: ",
    "\n- 自然な日本語で返信してください\n- 返信のみを出力してください（説明や補足は不要）\n- "
    "適切な長さで返信してください\n- "
    "文末に署名や名前を入れないでください",
    "\n- 使用中のアプリ: ",
    "（このアプリに適したフォーマット・文体で返信してください）",
    "\n- あなたの名前は「",
    "」です（相手から名前で呼ばれた時の参考用。文末に署名として入れないこと）",
    "\n- 追加指示: ",
    "【メッセージ】",
    "【返信】",
};

constexpr PromptTexts kEnglish {
    "You are an AI assistant that writes chat replies.\nGenerate a reply to the following "
    "message.\n\n【Conditions】\n- Reply tone: ",
    "\n- Reply in natural English\n- Output only the reply (no explanations or notes)\n- Keep the reply an appropriate "
    "length\n- Do not add signature or name at the end",
    "\n- Current app: ",
    " (Format the reply appropriately for this app)",
    "\n- Your name is \"",
    "\" (for reference when addressed by name. Do not use as signature)",
    "\n- Additional instructions: ",
    "【Message】",
    "【Reply】",
};

constexpr PromptTexts kChinese {
    "你是一个帮助撰写聊天回复的AI助手。\n请为以下消息生成回复。\n\n【条件】\n- 回复语气: ",
    "\n- 用自然的中文回复\n- 只输出回复内容（不需要解释或补充）\n- 保持适当的回复长度\n- 不要在末尾添加签名或名字",
    "\n- 当前使用的应用: ",
    "（请根据此应用的特点调整回复格式）",
    "\n- 你的名字是「",
    "」（仅供被称呼时参考，不要作为签名使用）",
    "\n- 额外指示: ",
    "【消息】",
    "【回复】",
};

// Any language other than Japanese and English gets the Chinese texts. The switch in buildPrompt
// falls back the same way; if only one were changed, the conditions and the headings would be in
// different languages.
const PromptTexts& textsFor(AppLanguage language)
{
    switch (language) {
    case AppLanguage::japanese:
        return kJapanese;
    case AppLanguage::english:
        return kEnglish;
    default:
        return kChinese;
    }
}

// The tables hold UTF-8 bytes, so reading them as Latin-1 would garble the Japanese and Chinese
// wording.
QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString instructionPart(const PromptTexts& texts, const QString& userName, const QString& toneText,
    const QString& additionalInstructions, const std::optional<QString>& appName)
{
    QString part = u(texts.opening) + toneText + u(texts.rules);
    // A missing application name and an empty one are treated alike: the whole line is left out,
    // not written with a gap.
    if (appName && !appName->isEmpty())
        part += u(texts.appBefore) + *appName + u(texts.appAfter);
    if (!userName.isEmpty())
        part += u(texts.nameBefore) + userName + u(texts.nameAfter);
    if (!additionalInstructions.isEmpty())
        part += u(texts.instructionsBefore) + additionalInstructions;
    return part;
}

struct ToneWords {
    // Compared as Latin-1 in toneInstruction, so it must stay plain ASCII, unlike the three
    // wordings beside it.
    const char* raw;
    const char* ja;
    const char* en;
    const char* zh;
};

constexpr std::array<ToneWords, 5> kToneWords { {
    { "matchSelected", "元のメッセージのトーンに合わせて（カジュアルならカジュアルに、丁寧なら丁寧に）",
        "matching the tone of the original message (casual if casual, formal if formal)",
        "与原消息的语气相匹配（随意则随意，正式则正式）" },
    { "polite", "丁寧", "Polite", "礼貌" },
    { "casual", "カジュアル", "Casual", "随意" },
    { "business", "ビジネス", "Business", "商务" },
    { "friendly", "フレンドリー", "Friendly", "友好" },
} };

} // namespace

namespace GeminiPrompt {

QString toneInstruction(const QString& tone, AppLanguage language)
{
    // The match is exact: "polite" gives "Polite" in English, while a tone such as "very short"
    // matches no row and is returned unchanged.
    for (const ToneWords& words : kToneWords) {
        if (tone == QLatin1String(words.raw))
            return pickText(language, u(words.ja), u(words.en), u(words.zh));
    }
    return tone;
}

QString buildJapanesePrompt(const QString& userName, const QString& toneText, const QString& additionalInstructions,
    const std::optional<QString>& appName)
{
    return instructionPart(kJapanese, userName, toneText, additionalInstructions, appName);
}

QString buildEnglishPrompt(const QString& userName, const QString& toneText, const QString& additionalInstructions,
    const std::optional<QString>& appName)
{
    return instructionPart(kEnglish, userName, toneText, additionalInstructions, appName);
}

QString buildChinesePrompt(const QString& userName, const QString& toneText, const QString& additionalInstructions,
    const std::optional<QString>& appName)
{
    return instructionPart(kChinese, userName, toneText, additionalInstructions, appName);
}

QString buildPrompt(const QString& text, const QString& tone, AppLanguage language, const QString& userName,
    const QString& additionalInstructions, const std::optional<QString>& appName)
{
    // The builders insert the tone as given, so it has to be turned into words here. Passing the
    // raw value would put "matchSelected" itself into the prompt.
    const QString toneText = toneInstruction(tone, language);
    QString instructions;
    switch (language) {
    case AppLanguage::japanese:
        instructions = buildJapanesePrompt(userName, toneText, additionalInstructions, appName);
        break;
    case AppLanguage::english:
        instructions = buildEnglishPrompt(userName, toneText, additionalInstructions, appName);
        break;
    default:
        instructions = buildChinesePrompt(userName, toneText, additionalInstructions, appName);
        break;
    }
    const PromptTexts& texts = textsFor(language);
    // For the text "Hello" in English the conditions are followed by an empty line, 【Message】,
    // Hello, another empty line and 【Reply】. Nothing comes after that last heading, not even a
    // line break.
    return instructions + QLatin1String("\n\n") + u(texts.header) + QLatin1Char('\n') + text + QLatin1String("\n\n")
        + u(texts.footer);
}

} // namespace GeminiPrompt
