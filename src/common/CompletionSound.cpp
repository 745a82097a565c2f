/*
 * Keeps the display name and description of each completion sound in one constant table and finds
 * a row by the sound's position in the enum, so a lookup needs no search.
 */
#include "common/CompletionSound.h"

namespace {

struct SoundTexts {
    CompletionSound sound;
    const char* displayName;
    const char* description;
};

// Rows must stand in the order of the enumerators: the lookup goes by position and doesn't compare
// the sound member.
constexpr std::array<SoundTexts, 14> kTexts { {
    { CompletionSound::glass, "Glass（ガラス）", "透明感のあるクリスタルのような音" },
    { CompletionSound::ping, "Ping（ピン）", "シンプルで明るい通知音" },
    { CompletionSound::pop, "Pop（ポップ）", "軽快でポップな音" },
    { CompletionSound::purr, "Purr（ゴロゴロ）", "柔らかく落ち着いた音" },
    { CompletionSound::tink, "Tink（チリン）", "軽やかな金属音" },
    { CompletionSound::blow, "Blow（フー）", "息を吹きかけたような音" },
    { CompletionSound::bottle, "Bottle（ボトル）", "瓶を叩いたような音" },
    { CompletionSound::frog, "Frog（カエル）", "カエルの鳴き声のような音" },
    { CompletionSound::funk, "Funk（ファンク）", "ファンキーな電子音" },
    { CompletionSound::hero, "Hero（ヒーロー）", "印象的なファンファーレ" },
    { CompletionSound::morse, "Morse（モールス）", "モールス信号のような音" },
    { CompletionSound::submarine, "Submarine（潜水艦）", "潜水艦のソナーのような音" },
    { CompletionSound::sosumi, "Sosumi（ソスミ）", "クラシックなMac通知音" },
    { CompletionSound::basso, "Basso（バッソ）", "低音で重厚感のある音" },
} };

const SoundTexts& textsOf(CompletionSound sound)
{
    // Pop has value 2 and so takes the third row; a value outside the enum would index past the
    // table.
    return kTexts[static_cast<size_t>(sound)];
}

} // namespace

QString displayName(CompletionSound sound)
{
    return QString::fromUtf8(textsOf(sound).displayName);
}

QString description(CompletionSound sound)
{
    return QString::fromUtf8(textsOf(sound).description);
}
