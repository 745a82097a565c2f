/*
 * Checks how a failure becomes the Japanese text shown to people. The error code alone picks a
 * fixed text, and a code without one falls back to a common prefix plus the error's own
 * description. The first test walks a table of codes under two different domains, and the second
 * takes codes that the table lacks.
 */
#include "cloud/CloudError.h"
#include "services/AuthService.h"

#include <gtest/gtest.h>

namespace {

struct CodeCase {
    int code;
    const char* text;
};

const CodeCase kCodes[] = {
    { 17005, "このアカウントは無効化されています" },
    { 17007, "このメールアドレスは既に使用されています" },
    { 17008, "メールアドレスの形式が正しくありません" },
    { 17009, "パスワードが間違っています" },
    { 17010, "しばらく時間をおいてから再度お試しください" },
    { 17011, "このメールアドレスは登録されていません" },
    { 17020, "ネットワーク接続を確認してください" },
    { 17026, "パスワードは6文字以上で入力してください" },
};

} // namespace

TEST(AuthErrorMessage, KnownCodesGiveTheirTextInAnyDomain)
{
    for (const CodeCase& c : kCodes) {
        const QString expected = QString::fromUtf8(c.text);
        EXPECT_EQ(authErrorMessage(QuiblyError(cloud::CloudError::authDomain, c.code, QStringLiteral("x"))), expected)
            << c.code;
        // The code decides, whatever service the failure came from.
        EXPECT_EQ(
            authErrorMessage(QuiblyError(QStringLiteral("NSURLErrorDomain"), c.code, QStringLiteral("x"))), expected)
            << c.code;
    }
}

TEST(AuthErrorMessage, OtherCodesShowTheDescription)
{
    // The "%d" must come out as it went in, so the description can't be passed as a printf-style
    // format.
    const QuiblyError internal(cloud::CloudError::authDomain, 17999, QStringLiteral("内部エラー 100%d"));
    EXPECT_EQ(authErrorMessage(internal), QStringLiteral("エラーが発生しました: 内部エラー 100%d"));
    const QuiblyError database(cloud::CloudError::databaseDomain, 14, QStringLiteral("unavailable"));
    EXPECT_EQ(authErrorMessage(database), QStringLiteral("エラーが発生しました: unavailable"));
}
