/*
 * Tests the parts of GeminiService that need no network: turning a status and body into a reply or
 * a GeminiError, building the request JSON, and deriving the endpoint address from a base address.
 * parseResponse and endpointUrl answer bad input by throwing, so their table loops split into a
 * branch that compares a value and one that expects an exception. In the second branch a normal
 * return is itself reported as a failure. The functions are static, and the rows keep nothing for
 * one another.
 */
#include "app/gemini/GeminiError.h"
#include "app/gemini/GeminiService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <variant>

namespace {

using Outcome = std::variant<QString, GeminiError::Kind>;

// expected holds either the reply or the kind of error, and the type it holds decides how the row
// is checked. An empty status stands for a response that did not come over HTTP.
struct ParseCase {
    const char* name;
    std::optional<int> status;
    QByteArray body;
    Outcome expected;
    // The defaults are compared too: an error other than httpError must report status 0, and one
    // other than apiError an empty message.
    int expectedStatus = 0; // httpError
    const char* expectedMessage = ""; // apiError
};

// Lets Qt escape the text. A QJsonDocument holds an array or object and not a bare string, so the
// text is wrapped in an array and the brackets are cut off again: ["a\nb"] becomes "a\nb" with its
// quotes and escape kept.
QByteArray candidateBody(const QString& text)
{
    return QByteArrayLiteral(R"({"candidates":[{"content":{"parts":[{"text":)")
        + QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact).mid(1).chopped(1) + "}]}}]}";
}

} // namespace

TEST(GeminiResponse, ParseTable)
{
    // The status is weighed before the body. No status gives invalidResponse, and a code other
    // than 200 gives an error, even 201 with a good reply. For such codes a string at
    // error.message gives apiError with status 0; if it is missing or of another type, httpError
    // keeps the code. With 200, the first part of the first candidate counts, is trimmed, and must
    // not end up empty. Trimming covers the ideographic space U+3000 as well.
    const ParseCase cases[] = {
        { "plain reply", 200, candidateBody(QStringLiteral("Sure, 5 works.")), QStringLiteral("Sure, 5 works.") },
        { "reply trimmed", 200, candidateBody(QStringLiteral("\n\n  了解です！ \n")), QStringLiteral("了解です！") },
        { "ideographic space trimmed", 200, candidateBody(QStringLiteral("\u3000はい\u3000")), QStringLiteral("はい") },
        { "inner breaks kept", 200, candidateBody(QStringLiteral("a\n\nb")), QStringLiteral("a\n\nb") },
        { "extra candidates ignored", 200,
            R"({"candidates":[{"content":{"parts":[{"text":"one"},{"text":"two"}]}},{"content":{"parts":[{"text":"x"}]}}]})",
            QStringLiteral("one") },
        { "empty candidate list", 200, R"({"candidates":[]})", GeminiError::Kind::parseError },
        { "blank reply", 200, candidateBody(QStringLiteral(" \n\t ")), GeminiError::Kind::parseError },
        { "empty reply", 200, candidateBody(QString()), GeminiError::Kind::parseError },
        { "no candidates member", 200, R"({"promptFeedback":{"blockReason":"SAFETY"}})",
            GeminiError::Kind::parseError },
        { "no content", 200, R"({"candidates":[{"finishReason":"SAFETY"}]})", GeminiError::Kind::parseError },
        { "empty parts", 200, R"({"candidates":[{"content":{"parts":[]}}]})", GeminiError::Kind::parseError },
        { "text not a string", 200, R"({"candidates":[{"content":{"parts":[{"text":42}]}}]})",
            GeminiError::Kind::parseError },
        { "malformed JSON", 200, R"({"candidates":[{"content":)", GeminiError::Kind::parseError },
        { "JSON array", 200, "[1,2]", GeminiError::Kind::parseError },
        { "empty body", 200, "", GeminiError::Kind::parseError },
        { "429 with error object", 429, R"({"error":{"code":429,"message":"Resource exhausted","status":"X"}})",
            GeminiError::Kind::apiError, 0, "Resource exhausted" },
        { "503 with error object", 503, R"({"error":{"message":"The model is overloaded."}})",
            GeminiError::Kind::apiError, 0, "The model is overloaded." },
        { "400 with error object", 400, R"({"error":{"message":"API key not valid."}})", GeminiError::Kind::apiError, 0,
            "API key not valid." },
        { "503 not JSON", 503, "upstream connect error", GeminiError::Kind::httpError, 503 },
        { "500 message not string", 500, R"({"error":{"message":7}})", GeminiError::Kind::httpError, 500 },
        { "500 error not object", 500, R"({"error":"boom"})", GeminiError::Kind::httpError, 500 },
        { "404 empty body", 404, "", GeminiError::Kind::httpError, 404 },
        { "201 with a reply is not 200", 201, candidateBody(QStringLiteral("x")), GeminiError::Kind::httpError, 201 },
        { "not an HTTP response", std::nullopt, candidateBody(QStringLiteral("x")),
            GeminiError::Kind::invalidResponse },
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (const auto* text = std::get_if<QString>(&c.expected)) {
            EXPECT_EQ(GeminiService::parseResponse(c.body, c.status), *text);
            continue;
        }
        try {
            const QString reply = GeminiService::parseResponse(c.body, c.status);
            ADD_FAILURE() << "expected a GeminiError, got reply " << reply.toStdString();
        } catch (const GeminiError& error) {
            EXPECT_EQ(error.kind(), std::get<GeminiError::Kind>(c.expected));
            EXPECT_EQ(error.statusCode(), c.expectedStatus);
            EXPECT_EQ(error.message(), QString::fromUtf8(c.expectedMessage));
        }
    }
}

TEST(GeminiResponse, ErrorDescriptionsAreJapanese)
{
    EXPECT_EQ(GeminiError::httpError(503).errorDescription(), QStringLiteral("HTTPエラー: 503"));
    EXPECT_EQ(GeminiError::apiError(QStringLiteral("quota")).errorDescription(), QStringLiteral("APIエラー: quota"));
    EXPECT_EQ(GeminiError::invalidResponse().errorDescription(), QStringLiteral("無効なレスポンスです"));
    EXPECT_EQ(GeminiError::parseError().errorDescription(), QStringLiteral("レスポンスの解析に失敗しました"));
    EXPECT_EQ(GeminiError::parseError().domain(), QStringLiteral("GeminiError"));
}

TEST(GeminiResponse, RequestBodyCarriesThePromptUnchanged)
{
    // Mixes what JSON has to escape (quotes, line break, tab, backslash, the control character
    // U+0001) with Japanese and an emoji outside the basic plane, so a wrong escape or encoding
    // changes the prompt read back.
    const QString prompt = QStringLiteral("line \"one\"\n\t\\two\u0001 – 日本語 🎉");
    const QByteArray body = GeminiService::buildRequestBody(prompt);
    QJsonParseError error {};
    const QJsonObject root = QJsonDocument::fromJson(body, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // keys() returns the names sorted, so the comparison does not depend on their order in the
    // body, and it rules out additional members.
    EXPECT_EQ(root.keys(), (QStringList { QStringLiteral("contents"), QStringLiteral("generationConfig") }));
    const QJsonArray contents = root.value(QLatin1String("contents")).toArray();
    ASSERT_EQ(contents.size(), 1);
    const QJsonArray parts = contents.first().toObject().value(QLatin1String("parts")).toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts.first().toObject(), (QJsonObject { { QStringLiteral("text"), prompt } }));
    const QJsonObject config = root.value(QLatin1String("generationConfig")).toObject();
    EXPECT_EQ(config.size(), 2);
    // Parsing hides how a number is spelled, 1024 and 1024.0 being equal once read, so the raw
    // bytes are searched as well.
    EXPECT_DOUBLE_EQ(config.value(QLatin1String("temperature")).toDouble(), 0.7);
    EXPECT_TRUE(body.contains("\"maxOutputTokens\":1024")) << body.toStdString(); // an integer, not 1024.0
    EXPECT_TRUE(body.contains("\"temperature\":0.7")) << body.toStdString();
}

TEST(GeminiResponse, EndpointTable)
{
    struct Case {
        const char* base;
        const char* endpoint; // empty: refused
    };
    const Case cases[] = {
        { "https://generativelanguage.googleapis.com",
            "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.0-flash:generateContent" },
        { "https://relay.example.com/gemini/",
            "https://relay.example.com/gemini/v1beta/models/gemini-2.0-flash:generateContent" },
        { "https://example.com?key=abc", "https://example.com/v1beta/models/gemini-2.0-flash:generateContent" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080/v1beta/models/gemini-2.0-flash:generateContent" },
        { "http://127.3.2.1", "http://127.3.2.1/v1beta/models/gemini-2.0-flash:generateContent" },
        { "http://[::1]:9000", "http://[::1]:9000/v1beta/models/gemini-2.0-flash:generateContent" },
        { "http://LocalHost:1", "http://localhost:1/v1beta/models/gemini-2.0-flash:generateContent" },
        { "http://generativelanguage.googleapis.com", "" },
        { "http://128.0.0.1", "" },
        { "http://localhost.example.com", "" },
        { "http://10.0.0.1", "" },
        { "ftp://127.0.0.1", "" },
        { "file:///tmp/x", "" },
        { "https://", "" },
        { "not a url", "" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const QString expected = QString::fromUtf8(c.endpoint);
        // An empty endpoint marks a base that must be refused. Both domain and code are checked
        // below, so a different configuration error does not pass.
        if (!expected.isEmpty()) {
            EXPECT_EQ(GeminiService::endpointUrl(QString::fromUtf8(c.base)).toString(), expected);
            continue;
        }
        try {
            const QUrl url = GeminiService::endpointUrl(QString::fromUtf8(c.base));
            ADD_FAILURE() << "accepted " << url.toString().toStdString();
        } catch (const QuiblyError& error) {
            EXPECT_EQ(error.domain(), GeminiService::configurationErrorDomain);
            EXPECT_EQ(error.code(), GeminiService::insecureBaseUrl);
        }
    }
}
