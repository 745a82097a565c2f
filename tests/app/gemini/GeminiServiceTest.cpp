/*
 * Drives GeminiService, mostly over real local sockets against a scripted fake server, and checks
 * replies, error kinds, retries, log lines and the handling of the key. The fixture supplies
 * settings whose sleeper records a wait and returns at once, and a callback that records retry
 * announcements. failureOf() runs a request to its end and either stores the reply or yields an
 * exception_ptr, which as<E>() turns back into a typed error. Responses have to be set up before
 * the request starts, and table tests use a new server per row so that counts start at zero.
 */
#include "app/gemini/GeminiService.h"
#include "app/gemini/GeminiError.h"
#include "app/gemini/GeminiPrompt.h"
#include "app/gemini/RetryPolicy.h"
#include "app/gemini/UrlError.h"
#include "app/reply/ReplyErrorTexts.h"
#include "common/ErrorText.h"
#include "support/AppLogCapture.h"
#include "support/GeminiServerFake.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Response = GeminiServerFake::Response;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The outcome of a finished request: failure is null if it succeeded, and then reply is set.
struct Settled {
    std::optional<QString> reply;
    std::exception_ptr failure;
};

// WORKAROUND: QCoro 0.8's waitFor never returns when the awaited task throws (the exception
// stays in its helper coroutine and the nested loop is never quit), so catch it inside.
QCoro::Task<Settled> settle(QCoro::Task<QString> task)
{
    Settled settled;
    try {
        // The await stands inside the try so that an error thrown by the task, at once or after a
        // suspension, ends up in failure and settle itself finishes normally. Task is move-only,
        // hence the move.
        settled.reply = co_await std::move(task);
    } catch (...) {
        settled.failure = std::current_exception();
    }
    co_return settled;
}

const QString kApiKey = QStringLiteral("AIzaTEST-secret_key-0123456789");

// Runs the client against the fake service with instant, recorded waits between attempts.
class GeminiServiceTest : public ::testing::Test {
protected:
    // The timeout is generous unless a test wants it to run out: an answer comes however busy
    // the machine.
    GeminiService::Settings settings(const QString& baseUrl,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(TestUtils::generousWaitMs))
    {
        GeminiService::Settings s;
        s.baseUrl = baseUrl;
        s.transferTimeout = timeout;
        // Records the requested wait and completes at once, so a run with waits of 1, 2 and 4
        // seconds does not spend 7 seconds. It captures the fixture, which therefore has to
        // outlive the service using these settings.
        s.sleeper = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            waits.append(wait);
            co_return;
        };
        return s;
    }

    // Runs the request to its end; stores the reply and returns null, or returns the
    // exception it ended with.
    std::exception_ptr failureOf(QCoro::Task<QString>&& task)
    {
        // reply is written just on success, so after a failure it still holds whatever an earlier
        // request in the same test left there; look at the returned pointer first.
        const Settled settled = TestUtils::await(settle(std::move(task)));
        if (settled.reply)
            reply = *settled.reply;
        return settled.failure;
    }

    GeminiService::RetryCallback recordRetries()
    {
        return [this](int retry, int maximum) { retries.append({ retry, maximum }); };
    }

    GeminiServerFake server;
    QList<std::chrono::milliseconds> waits;
    // Pairs of retry number and maximum, in call order.
    QList<std::pair<int, int>> retries;
    QString reply;
};

// Rethrows and hands back a copy as E. The handler for E stands first because the error types also
// match std::exception. A mismatch turns into a runtime_error that carries the real error's text,
// which GoogleTest then reports as the failure. A null pointer must not be passed, since
// rethrowing it is undefined.
template <typename E> E as(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        throw std::runtime_error(std::string("unexpected error: ") + other.what());
    }
    throw std::runtime_error("unexpected non-standard error");
}

} // namespace

TEST_F(GeminiServiceTest, SendsOnePostWithTheKeyInAHeaderOnly)
{
    server.enqueue(Response::reply(QStringLiteral("  Sounds good!\n")));
    GeminiService service(settings(server.baseUrl()));

    ASSERT_FALSE(failureOf(service.generateReply(QStringLiteral("Lunch?"), QStringLiteral("friendly"),
        AppLanguage::english, QStringLiteral("Kim"), QString(), QStringLiteral("Slack"), kApiKey, recordRetries())));
    EXPECT_EQ(reply, QStringLiteral("Sounds good!"));
    ASSERT_EQ(server.requestCount(), 1);
    const GeminiServerFake::Request& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1beta/models/gemini-2.0-flash:generateContent");
    // The key belongs in its header and not in the address, which servers and proxies commonly
    // log.
    EXPECT_TRUE(request.query.isEmpty());
    EXPECT_EQ(request.header("x-goog-api-key"), kApiKey.toLatin1());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body,
        GeminiService::buildRequestBody(GeminiPrompt::buildPrompt(QStringLiteral("Lunch?"), QStringLiteral("friendly"),
            AppLanguage::english, QStringLiteral("Kim"), QString(), QStringLiteral("Slack"))));
    // The key appears nowhere but in its header.
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        if (it.key() != "x-goog-api-key") {
            EXPECT_FALSE(it.value().contains(kApiKey.toLatin1())) << it.key().toStdString();
        }
    }
    EXPECT_FALSE(request.target.contains("key"));
    EXPECT_TRUE(retries.isEmpty());
    EXPECT_TRUE(waits.isEmpty());
}

// Which failures are retried, over real sockets: the outcome, the number of attempts and
// the retry announcements.
TEST_F(GeminiServiceTest, RetryTable)
{
    struct Case {
        const char* name;
        QList<Response> script;
        int attempts;
        std::optional<GeminiError::Kind> geminiKind; // none: a reply is expected
        int status = 0;
    };
    // What decides is the form of the failure and not just its code: 503 with an error object
    // becomes an apiError and is final after one attempt, while 503 without one is repeated. At
    // most four attempts are made. The row of four failures ends with 599 so that the reported
    // error can be recognised as the last one and not the first. The row that gets a 400 on its
    // second attempt shows that a final error also stops a retry in progress.
    const Case cases[] = {
        { "429 with error object: final", { Response::apiError(429, QStringLiteral("Quota exceeded")) }, 1,
            GeminiError::Kind::apiError },
        { "503 with error object: final", { Response::apiError(503, QStringLiteral("Overloaded")) }, 1,
            GeminiError::Kind::apiError },
        { "401 plain: final", { Response::plainStatus(401) }, 1, GeminiError::Kind::httpError, 401 },
        { "malformed 200: final", { Response::raw(200, "{\"candidates\": [") }, 1, GeminiError::Kind::parseError },
        { "blank reply: final", { Response::reply(QStringLiteral("\n \n")) }, 1, GeminiError::Kind::parseError },
        { "503 plain then reply", { Response::plainStatus(503), Response::reply(QStringLiteral("ok")) }, 2,
            std::nullopt },
        { "500, 502, 504 then reply",
            { Response::plainStatus(500), Response::plainStatus(502), Response::plainStatus(504),
                Response::reply(QStringLiteral("ok")) },
            4, std::nullopt },
        { "503 plain four times",
            { Response::plainStatus(503), Response::plainStatus(503), Response::plainStatus(503),
                Response::plainStatus(599) },
            4, GeminiError::Kind::httpError, 599 },
        { "503 then 400 error object", { Response::plainStatus(503), Response::apiError(400, QStringLiteral("bad")) },
            2, GeminiError::Kind::apiError },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server per row starts with an empty queue and a count of zero; the fixture's lists
        // live on between rows and are cleared by hand.
        GeminiServerFake fake;
        fake.enqueue(c.script);
        waits.clear();
        retries.clear();
        GeminiService service(settings(fake.baseUrl()));
        const std::exception_ptr failure
            = failureOf(service.generateWithRetry(QStringLiteral("p"), kApiKey, recordRetries()));
        EXPECT_EQ(fake.requestCount(), c.attempts);
        // The first attempt is not announced, just the repeats: four attempts give three entries.
        EXPECT_EQ(retries.size(), c.attempts - 1);
        if (!c.geminiKind) {
            EXPECT_FALSE(failure);
            EXPECT_EQ(reply, QStringLiteral("ok"));
            continue;
        }
        ASSERT_TRUE(failure);
        const GeminiError error = as<GeminiError>(failure);
        EXPECT_EQ(error.kind(), *c.geminiKind);
        if (c.status) {
            EXPECT_EQ(error.statusCode(), c.status);
        }
    }
}

TEST_F(GeminiServiceTest, FourTimeoutsMakeFourAttemptsWithGrowingWaits)
{
    // The fallback answers requests for which nothing is queued, so all four attempts stall. At
    // 300 ms each the test takes about 1.2 seconds, as the waits between attempts are not slept.
    server.setFallback(Response::stalled());
    GeminiService service(settings(server.baseUrl(), 300ms));
    AppLogCapture log;

    const std::exception_ptr failure = failureOf(service.generateReply(QStringLiteral("x"), QStringLiteral("polite"),
        AppLanguage::japanese, QString(), QString(), std::nullopt, kApiKey, recordRetries()));

    ASSERT_TRUE(failure);
    EXPECT_EQ(as<UrlError>(failure).reason(), UrlError::Reason::timedOut);
    EXPECT_EQ(server.requestCount(), 4);
    // The wait doubles from one second, and there is none after the fourth attempt.
    EXPECT_THAT(waits, ElementsAre(1000ms, 2000ms, 4000ms));
    EXPECT_THAT(retries, ElementsAre(std::pair(1, 3), std::pair(2, 3), std::pair(3, 3)));
    const QString description = ErrorText::localizedDescription(failure);
    // Two lines per retry and a closing one once the attempts are used up, 3 * 2 + 1 = 7. The
    // description is the same throughout because each attempt fails by the same timeout.
    EXPECT_THAT(log.lines(),
        ElementsAre(QStringLiteral("⚠️ リトライ 1/3: 1.0秒後に再試行"),
            QStringLiteral("  エラー: ") + description,
            QStringLiteral("⚠️ リトライ 2/3: 2.0秒後に再試行"),
            QStringLiteral("  エラー: ") + description,
            QStringLiteral("⚠️ リトライ 3/3: 4.0秒後に再試行"),
            QStringLiteral("  エラー: ") + description, QStringLiteral("❌ 最大リトライ回数に達しました")));
}

TEST_F(GeminiServiceTest, AFinalFailureLogsOnceAndNeverCallsBack)
{
    server.enqueue(Response::apiError(429, QStringLiteral("Resource has been exhausted")));
    GeminiService service(settings(server.baseUrl()));
    AppLogCapture log;

    const std::exception_ptr failure
        = failureOf(service.generateWithRetry(QStringLiteral("p"), kApiKey, recordRetries()));

    EXPECT_EQ(as<GeminiError>(failure).message(), QStringLiteral("Resource has been exhausted"));
    EXPECT_TRUE(retries.isEmpty());
    EXPECT_THAT(
        log.lines(), ElementsAre(QStringLiteral("❌ リトライ不可能なエラー: APIエラー: Resource has been exhausted")));
}

TEST_F(GeminiServiceTest, TransportFailuresAreClassified)
{
    struct Case {
        const char* name;
        Response response;
        UrlError::Reason reason;
    };
    // The stall in the body comes after a 200 has been announced, so it shows that a good status
    // alone does not make a success and that the timeout covers the body too.
    const Case cases[] = {
        { "stall", Response::stalled(), UrlError::Reason::timedOut },
        { "hang-up", Response::hungUp(), UrlError::Reason::networkConnectionLost },
        { "stall in the body of a 200", Response::stalledInBody(QStringLiteral("a reply that never ends")),
            UrlError::Reason::timedOut },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeminiServerFake fake;
        fake.setFallback(c.response);
        GeminiService service(settings(fake.baseUrl(), 300ms));
        const std::exception_ptr failure = failureOf(service.sendRequest(QStringLiteral("p"), kApiKey));
        ASSERT_TRUE(failure);
        EXPECT_EQ(as<UrlError>(failure).reason(), c.reason) << ErrorText::localizedDescription(failure).toStdString();
        EXPECT_TRUE(isRetryableError(failure));
    }

    // Nothing listens on a port we just released: connection refused.
    QTcpServer probe;
    // Port 0 lets the system choose a free one. The number has to be read before close(), after
    // which serverPort() returns 0.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    GeminiService service(settings(closed));
    const std::exception_ptr refused
        = failureOf(service.generateWithRetry(QStringLiteral("p"), kApiKey, recordRetries()));
    EXPECT_EQ(as<UrlError>(refused).reason(), UrlError::Reason::cannotConnectToHost);
    EXPECT_EQ(retries.size(), 3);
}

// No route to the service (the network is down, or no route leads to the host): the offline
// text and the retries of a missing connection, not a generic error. Where the machine has a
// route, the test runs itself again in an empty network namespace (unshare -rn), which has none.
TEST_F(GeminiServiceTest, AnUnreachableNetworkCountsAsNotConnected)
{
    const QString address = QStringLiteral("192.0.2.1"); // a documentation address
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(address), 443);
    // Just a prompt network error counts as having no route. A connection that is made, or one
    // that gets no answer in two seconds, is taken as a sign that a route exists and leads to the
    // second run.
    const bool unreachable = !probe.waitForConnected(2000) && probe.error() == QAbstractSocket::NetworkError;
    if (!unreachable) {
        // Keeps the child from starting a child of its own: if the variable is set and a route is
        // still found, the test fails here instead of repeating itself without end.
        ASSERT_FALSE(qEnvironmentVariableIsSet("QUIBLY_EMPTY_NETWORK")) << probe.errorString().toStdString();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUIBLY_EMPTY_NETWORK"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        // Joins both streams, as unshare writes its own complaints to standard error and
        // GoogleTest its results to standard output, and the checks below look for either in one
        // buffer.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter names this very test and has to follow when it is renamed.
        child.start(QStringLiteral("unshare"),
            { QStringLiteral("-rn"), QCoreApplication::applicationFilePath(),
                QStringLiteral("--gtest_filter=GeminiServiceTest.AnUnreachableNetworkCountsAsNotConnected") });
        ASSERT_TRUE(child.waitForFinished(30000));
        const QByteArray output = child.readAll();
        // Output from unshare itself means the namespace could not be made, for example where user
        // namespaces are disabled. That says nothing about the service, so the test is skipped.
        if (output.startsWith("unshare:"))
            GTEST_SKIP() << "no empty network namespace here: " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The exit code alone is not enough, since GoogleTest also exits with 0 when the test is
        // skipped.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    // Reached just where there is no route, in the parent or in the child. https is needed because
    // a plain http address outside this machine is refused before a connection is tried.
    GeminiService service(settings(QStringLiteral("https://") + address));
    const std::exception_ptr failure
        = failureOf(service.generateWithRetry(QStringLiteral("p"), kApiKey, recordRetries()));
    EXPECT_EQ(as<UrlError>(failure).reason(), UrlError::Reason::notConnectedToInternet)
        << ErrorText::localizedDescription(failure).toStdString();
    EXPECT_EQ(retries.size(), GeminiService::maxRetries);
    EXPECT_EQ(userFacingMessage(failure, AppLanguage::english),
        userFacingMessage(
            std::make_exception_ptr(UrlError(QNetworkReply::NetworkSessionFailedError)), AppLanguage::english));
}

TEST_F(GeminiServiceTest, RefusesToSendOverPlainHttpOrWithAnUnsendableKey)
{
    GeminiService insecure(settings(QStringLiteral("http://example.com")));
    const std::exception_ptr plain
        = failureOf(insecure.generateWithRetry(QStringLiteral("p"), kApiKey, recordRetries()));
    EXPECT_EQ(as<QuiblyError>(plain).code(), GeminiService::insecureBaseUrl);
    EXPECT_FALSE(isRetryableError(plain));

    GeminiService service(settings(server.baseUrl()));
    // A line break ends an HTTP header, so the part after it would be sent as a header of its own.
    // The key is refused before anything is sent, and the error must not quote it.
    const std::exception_ptr badKey = failureOf(
        service.generateWithRetry(QStringLiteral("p"), QStringLiteral("key\r\nX-Evil: 1"), recordRetries()));
    EXPECT_EQ(as<QuiblyError>(badKey).code(), GeminiService::invalidApiKey);
    EXPECT_FALSE(ErrorText::localizedDescription(badKey).contains(QStringLiteral("key\r\n")));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(retries.isEmpty());
}

// Whatever goes wrong, the key shows up in no error text and no log line.
TEST_F(GeminiServiceTest, TheKeyNeverReachesErrorsOrLogs)
{
    // Three ways to fail: a plain status whose body has the first four characters of the key, an
    // error object, and a timeout, which is also retried and therefore writes retry lines to the
    // log.
    const QList<Response> script { Response::plainStatus(400, "bad key " + kApiKey.toLatin1().left(4)),
        Response::apiError(403, QStringLiteral("API key not valid. Please pass a valid API key.")),
        Response::stalled() };
    for (const Response& response : script) {
        GeminiServerFake fake;
        fake.setFallback(response);
        GeminiService service(settings(fake.baseUrl(), 300ms));
        AppLogCapture log;
        // With an empty callback the stalled case still has to go through its retries, so the
        // callback must be optional.
        const std::exception_ptr failure = failureOf(service.generateWithRetry(QStringLiteral("p"), kApiKey, {}));
        ASSERT_TRUE(failure);
        EXPECT_THAT(log.text().toStdString(), Not(HasSubstr(kApiKey.toStdString())));
        EXPECT_THAT(ErrorText::localizedDescription(failure).toStdString(), Not(HasSubstr(kApiKey.toStdString())));
        for (AppLanguage language : allCases<AppLanguage>())
            EXPECT_THAT(userFacingMessage(failure, language).toStdString(), Not(HasSubstr(kApiKey.toStdString())));
    }
}

// The service may repeat the key in its own texts (a 401 naming the invalid key, a gateway
// echoing the request). Whatever path the failure takes, the key must come back replaced.
TEST_F(GeminiServiceTest, AKeyTheServiceEchoesIsRemovedOnEveryPath)
{
    const QString canary = QStringLiteral("AIzaCANARY-9f8e7d6c5b4a-key_0123");
    const QString echoedRequest
        = QStringLiteral("Invalid request: POST /v1beta/models/gemini-2.0-flash:generateContent "
                         "x-goog-api-key: %1 body={...}")
              .arg(canary);
    struct Case {
        const char* name;
        QList<Response> script;
        int attempts;
    };
    // In the last row maxServiceTextLength - 5 filler characters come before the key, so just five
    // of its characters fit within the limit. A cut made first would leave a fragment that no
    // longer equals the key and could not be replaced, so the replacement has to come first. The
    // 503 row sends the key in a body without an error object and then fails with a 400, so the
    // log lines of the first attempt are searched too.
    const Case cases[] = {
        { "401 naming the key", { Response::apiError(401, QStringLiteral("API key not valid: ") + canary) }, 1 },
        { "400 echoing the request", { Response::apiError(400, echoedRequest) }, 1 },
        { "429 naming the key twice",
            { Response::apiError(429, QStringLiteral("Quota exceeded for %1 (key %1)").arg(canary)) }, 1 },
        { "500 echoing the request", { Response::apiError(500, echoedRequest) }, 1 },
        { "503 then 400 after a retry",
            { Response::plainStatus(503, canary.toLatin1()), Response::apiError(400, echoedRequest) }, 2 },
        { "key at the cut of a long message",
            { Response::apiError(400, QString(GeminiError::maxServiceTextLength - 5, QLatin1Char('x')) + canary) }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeminiServerFake fake;
        fake.enqueue(c.script);
        GeminiService service(settings(fake.baseUrl()));
        AppLogCapture log;
        const std::exception_ptr failure = failureOf(service.generateWithRetry(QStringLiteral("p"), canary, {}));
        EXPECT_EQ(fake.requestCount(), c.attempts);
        const GeminiError error = as<GeminiError>(failure);
        EXPECT_EQ(error.kind(), GeminiError::Kind::apiError);
        // The mark itself may be cut off at the end of a long message.
        EXPECT_TRUE(
            error.message().contains(GeminiError::redactedKeyMark) || error.message().endsWith(QStringLiteral("…")))
            << error.message().toStdString();
        const QStringList texts { error.message(), error.localizedDescription(), QString::fromUtf8(error.what()),
            ErrorText::localizedDescription(failure), log.text(), userFacingMessage(failure, AppLanguage::japanese),
            userFacingMessage(failure, AppLanguage::english), userFacingMessage(failure, AppLanguage::chinese) };
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(canary)) << text.toStdString();
            // Not even the start of the key survives a cut.
            EXPECT_FALSE(text.contains(canary.left(12))) << text.toStdString();
        }
    }

    // A reply can only hold the key as an echo of the request: it never reaches the user.
    server.enqueue(Response::reply(QStringLiteral("Your key is ") + canary));
    GeminiService service(settings(server.baseUrl()));
    ASSERT_FALSE(failureOf(service.sendRequest(QStringLiteral("p"), canary)));
    EXPECT_EQ(reply, QStringLiteral("Your key is ") + GeminiError::redactedKeyMark);
}

// A service text of any size is cut before it is logged, kept in the error or shown.
TEST_F(GeminiServiceTest, ServiceTextsAreCutToABoundedLength)
{
    // Large, yet it has to stay below maxResponseBytes, or the request would end with the
    // too-large error and the cut would not be reached.
    const QString message(900 * 1000, QLatin1Char('m'));
    server.enqueue(Response::apiError(400, message));
    GeminiService service(settings(server.baseUrl()));
    AppLogCapture log;
    const std::exception_ptr failure = failureOf(service.generateWithRetry(QStringLiteral("p"), kApiKey, {}));
    const GeminiError error = as<GeminiError>(failure);
    // The limit counts the kept characters without the mark, so the result is one longer than
    // maxServiceTextLength.
    EXPECT_EQ(error.message(), QString(GeminiError::maxServiceTextLength, QLatin1Char('m')) + QStringLiteral("…"));
    EXPECT_LT(log.text().size(), 4 * GeminiError::maxServiceTextLength);
    for (AppLanguage language : allCases<AppLanguage>())
        EXPECT_LT(userFacingMessage(failure, language).size(), 2 * GeminiError::maxServiceTextLength);

    // A cut never splits a character made of two UTF-16 units.
    const QString emoji = QString(GeminiError::maxServiceTextLength - 1, QLatin1Char('a')) + QStringLiteral("😀😀");
    const QString cut = GeminiError::serviceText(emoji, QString());
    EXPECT_EQ(cut, QString(GeminiError::maxServiceTextLength - 1, QLatin1Char('a')) + QStringLiteral("…"));
}

// A reply past the size limit is not read to its end: the request fails at once, is not
// retried, and the body is never parsed (with or without a declared length).
TEST_F(GeminiServiceTest, AReplyPastTheSizeLimitFailsTheRequest)
{
    const QString big(static_cast<qsizetype>(GeminiService::maxResponseBytes) + 1, QLatin1Char('r'));
    struct Case {
        const char* name;
        Response response;
    };
    // The size outranks the status: a plain 503 is normally repeated and an error object normally
    // gives apiError, but here the three end as the same final error after one request.
    const Case cases[] = {
        { "200 reply", Response::reply(big) },
        { "error message", Response::apiError(500, big) },
        { "plain error body", Response::plainStatus(503, big.toLatin1()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeminiServerFake fake;
        fake.setFallback(c.response);
        GeminiService service(settings(fake.baseUrl()));
        const std::exception_ptr failure
            = failureOf(service.generateWithRetry(QStringLiteral("p"), kApiKey, recordRetries()));
        ASSERT_TRUE(failure) << "accepted a reply of " << reply.size() << " characters";
        const GeminiError error = as<GeminiError>(failure);
        EXPECT_EQ(error.kind(), GeminiError::Kind::invalidResponse);
        // responseTooLarge shares its kind with the ordinary invalid response, so the description
        // is compared to tell them apart.
        EXPECT_EQ(error.localizedDescription(),
            GeminiError::responseTooLarge(GeminiService::maxResponseBytes).localizedDescription());
        EXPECT_EQ(fake.requestCount(), 1);
    }

    // A server that declares no length and streams until it closes the connection.
    QTcpServer streaming;
    ASSERT_TRUE(streaming.listen(QHostAddress::LocalHost, 0));
    qint64 sent = 0;
    QObject::connect(&streaming, &QTcpServer::newConnection, &streaming, [&streaming, &sent] {
        QTcpSocket* socket = streaming.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &sent] {
            socket->readAll();
            // readyRead can fire more than once for one request, and a second answer must not
            // follow the first.
            if (sent > 0)
                return;
            QByteArray data = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
            // Eight times the limit without a Content-Length, so the size shows just by counting
            // what arrives. Nothing here closes the socket after the write, and a timeout would be
            // a UrlError, so the GeminiError expected below has to come from the size check.
            data += QByteArray(8 * GeminiService::maxResponseBytes, ' ');
            sent = data.size();
            socket->write(data);
        });
    });
    GeminiService service(settings(QStringLiteral("http://127.0.0.1:%1").arg(streaming.serverPort())));
    const std::exception_ptr failure = failureOf(service.sendRequest(QStringLiteral("p"), kApiKey));
    ASSERT_TRUE(failure);
    EXPECT_EQ(as<GeminiError>(failure).localizedDescription(),
        GeminiError::responseTooLarge(GeminiService::maxResponseBytes).localizedDescription());
}

TEST_F(GeminiServiceTest, StandardSettingsFollowTheEnvironment)
{
    // Has to come before the default-constructed service, which takes its address from the
    // environment.
    server.exportAsGeminiBaseUrl();
    server.enqueue(Response::reply(QStringLiteral("from env")));
    GeminiService service;
    EXPECT_FALSE(failureOf(service.sendRequest(QStringLiteral("p"), kApiKey)));
    EXPECT_EQ(reply, QStringLiteral("from env"));
    EXPECT_EQ(server.requestCount(), 1);
    const GeminiService::Settings standard = GeminiService::Settings::standard();
    EXPECT_EQ(standard.transferTimeout, 30s);
    QElapsedTimer clock;
    clock.start();
    // Here the standard sleeper really waits. The limit is 45 and not 50 because a coarse Qt timer
    // may fire up to 5 percent early.
    TestUtils::await(standard.sleeper(50ms));
    EXPECT_GE(clock.elapsed(), 45);
}

// Two requests in flight at once finish independently, and the event loop keeps running
// while they wait.
TEST_F(GeminiServiceTest, OverlappingRequestsDoNotBlockTheLoop)
{
    server.enqueue({ Response::reply(QStringLiteral("first")), Response::reply(QStringLiteral("second")) });
    GeminiService service(settings(server.baseUrl()));
    // A zero timer fires on every turn of the loop: however fast the answers come, the loop turned
    // while they were awaited (a 1 ms timer missed it when both came within a millisecond).
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(0);

    QStringList replies;
    // The prompt is taken by value so that it lives in the coroutine frame. The captures live in
    // the lambda object, so run, service and replies have to outlast both tasks.
    auto run = [&service, &replies](QString prompt) -> QCoro::Task<void> {
        replies.append(co_await service.sendRequest(std::move(prompt), kApiKey));
    };
    // QCoro tasks start when called, so both requests are under way before the loop turns; the
    // wait below watches replies and does not await either task.
    auto a = run(QStringLiteral("a"));
    auto b = run(QStringLiteral("b"));
    ASSERT_TRUE(TestUtils::waitUntil([&replies] { return replies.size() == 2; }));
    // The order in which the answers arrive is not fixed, so it is taken out of the comparison.
    replies.sort();
    EXPECT_EQ(replies, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
    EXPECT_GT(ticks, 0);
}

// The connection opened when the user's double tap is seen is the one the request goes out on.
TEST_F(GeminiServiceTest, ARequestAfterAWarmUpUsesTheConnectionAlreadyOpen)
{
    server.enqueue(Response::reply(QStringLiteral("Sure.")));
    GeminiService service(settings(server.baseUrl()));

    service.warmUp();
    ASSERT_TRUE(TestUtils::waitUntil([&] { return server.connectionCount() == 1; }));
    // The warm-up may open a connection but must not send a request, which would use up the queued
    // reply.
    EXPECT_EQ(server.requestCount(), 0);
    ASSERT_FALSE(failureOf(service.sendRequest(QStringLiteral("Lunch?"), kApiKey)));
    EXPECT_EQ(reply, QStringLiteral("Sure."));
    // Still one after the request: a second connection would mean that the open one was not
    // reused.
    EXPECT_EQ(server.connectionCount(), 1);

    // An address the request would refuse is not contacted either.
    GeminiService refused(settings(QStringLiteral("http://example.com")));
    refused.warmUp();
    EXPECT_EQ(server.connectionCount(), 1);
}
