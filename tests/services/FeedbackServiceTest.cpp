/*
 * Drives FeedbackService against a test cloud and checks both what the caller sees and what is
 * left behind. A call to submitFeedback passes through text and sign-in checks before it writes
 * one document, and the tests follow that path through the returned bool, the service's state, the
 * stored documents, the log and the telemetry. The fixture starts signed out, so a test that needs
 * a user calls signIn() first. Refusals and failed writes both come back as false with a message
 * for the user, and neither leaves a document.
 */
#include "app/telemetry/AppTelemetry.h"
#include "support/AppLogCapture.h"
#include "support/services/UserTestSupport.h"

#include "common/AppConstants.h"
#include "services/FeedbackService.h"
#include "support/TestUtils.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using TestUtils::await;

namespace {

const QString kFeedbacks = AppConstants::FirestoreCollection::feedbacks;

class FeedbackServiceTest : public ::testing::Test {
protected:
    void signIn()
    {
        // The uid is kept so that tests can compare it with the stored userId.
        uid = cloud.createAccountSignedIn(QStringLiteral("voice@example.com"), QStringLiteral("password-1"));
    }

    TelemetryCapture telemetry;
    TestCloud cloud;
    // Members are built in declaration order, so the cloud must stay above the service that takes
    // its services here.
    FeedbackService service { cloud.services(), QStringLiteral("1.4.2"), std::make_shared<AppTelemetry>() };
    QString uid;
};

// n user-perceived characters, each a family emoji of seven code points.
QString families(int n)
{
    // Four emoji of two UTF-16 units and three joiners make 11 units each, so families(1000) has a
    // size() of 11000. A limit measured with size() would refuse it.
    return QStringLiteral("👨‍👩‍👧‍👦").repeated(n);
}

} // namespace

TEST_F(FeedbackServiceTest, LengthIsCountedInCharactersPeopleSee)
{
    signIn();
    struct Case {
        const char* name;
        QString content;
        bool accepted;
    };
    // The row with blanks holds 3 + 1000 + 2 = 1005 characters as typed. It is accepted because
    // the limit applies to the text left after trimming.
    const QList<Case> cases {
        { "1000 letters", QStringLiteral("あ").repeated(1000), true },
        { "1001 letters", QStringLiteral("あ").repeated(1001), false },
        { "1000 letters inside blanks",
            QStringLiteral(" \n\t") + QStringLiteral("a").repeated(1000) + QStringLiteral("\u3000\n"), true },
        { "1000 emoji of several code points", families(1000), true },
        { "1001 emoji", families(1001), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the last row could pass on the message that the second row left
        // behind.
        service.setErrorMessage(std::nullopt);
        EXPECT_EQ(await(service.submitFeedback(FeedbackType::feedback, c.content)), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(service.errorMessage(), QStringLiteral("内容は1000文字以内で入力してください"));
        }
    }
    const auto stored = cloud.documents(kFeedbacks);
    // Three of the five rows are accepted, so a fourth document would mean that a refused text was
    // written.
    ASSERT_EQ(stored.size(), 3);
    for (const auto& document : stored) {
        const QString content = *cloud::valueAt(document.data, QStringLiteral("content")).string();
        EXPECT_EQ(content, content.trimmed());
        // Also holds for the row with blanks: its five outer characters are gone from the stored
        // text.
        EXPECT_EQ(FeedbackService::characterCount(content), 1000);
    }
}

TEST_F(FeedbackServiceTest, RefusalsComeInOrderAndWriteNothing)
{
    AppLogCapture log;
    // Blank text is refused before anyone is asked who is signed in.
    EXPECT_FALSE(await(service.submitFeedback(FeedbackType::feedback, QStringLiteral(" \n\u3000\t"))));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("内容を入力してください"));
    // The text is valid this time, so being signed out is the remaining reason to refuse.
    EXPECT_FALSE(await(service.submitFeedback(FeedbackType::feedback, QStringLiteral("ありがとう"))));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("ログインが必要です"));
    EXPECT_FALSE(service.isSubmitting());
    EXPECT_FALSE(service.submitSuccess());
    EXPECT_TRUE(log.lines().isEmpty());

    signIn();
    // With a user signed in, the refusal can only come from the blank text.
    EXPECT_FALSE(await(service.submitFeedback(FeedbackType::inquiry, QStringLiteral("\n\n"))));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("内容を入力してください"));
    EXPECT_TRUE(cloud.documents(kFeedbacks).isEmpty());
}

TEST_F(FeedbackServiceTest, SubmissionWritesOneNewDocument)
{
    signIn();
    AppLogCapture log;
    // The two leading blanks and the line break must be missing from the stored content below.
    EXPECT_TRUE(await(service.submitFeedback(FeedbackType::inquiry, QStringLiteral("  請求書について\n"))));
    EXPECT_TRUE(service.submitSuccess());
    EXPECT_FALSE(service.isSubmitting());
    EXPECT_FALSE(service.errorMessage());

    const auto stored = cloud.documents(kFeedbacks);
    ASSERT_EQ(stored.size(), 1);
    const cloud::ValueMap& data = stored.first().data;
    // The exact count makes a tenth field fail here even though no line below looks for it.
    EXPECT_EQ(data.size(), 9);
    EXPECT_EQ(data.value("feedbackId"), cloud::Value(stored.first().id));
    // Upper-case hex without braces; QUuid::toString() on its own gives lower case with braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(stored.first().id)
                    .hasMatch());
    EXPECT_EQ(data.value("userId"), cloud::Value(uid));
    EXPECT_EQ(data.value("userEmail"), cloud::Value("voice@example.com"));
    EXPECT_EQ(data.value("type"), cloud::Value("inquiry"));
    EXPECT_EQ(data.value("content"), cloud::Value("請求書について"));
    EXPECT_EQ(data.value("appVersion"), cloud::Value("1.4.2"));
    // The value depends on the machine running the test, so it only has to be non-empty.
    EXPECT_FALSE(cloud::valueAt(data, "osVersion").string()->isEmpty());
    EXPECT_EQ(data.value("status"), cloud::Value("new"));
    EXPECT_NE(cloud::valueAt(data, "createdAt").timestamp(), nullptr);

    EXPECT_TRUE(log.contains(QStringLiteral("✅ フィードバック送信成功: お問い合わせ")));
    // The whole object is compared, so adding the text or the address to the event would fail.
    EXPECT_EQ(
        telemetry.lastEvent(QStringLiteral("feedback_submitted")), QJsonObject({ { "feedback_type", "inquiry" } }));
}

TEST_F(FeedbackServiceTest, MissingAddressAndVersionAreStoredAsUnknown)
{
    signIn();
    // The account still has its uid but shows no address, which separates a missing address from a
    // missing user.
    ProbeAuthentication probe(cloud.auth());
    probe.hideEmail = true;
    auto services = cloud.servicesWith(probe);
    FeedbackService unversioned { *services, QString(), std::make_shared<AppTelemetry>() };
    EXPECT_TRUE(await(unversioned.submitFeedback(FeedbackType::feedback, QStringLiteral("ok"))));
    const cloud::ValueMap data = cloud.documents(kFeedbacks).first().data;
    EXPECT_EQ(data.value("appVersion"), cloud::Value("不明"));
    EXPECT_EQ(data.value("userEmail"), cloud::Value("不明"));
    EXPECT_EQ(data.value("userId"), cloud::Value(uid));
}

TEST_F(FeedbackServiceTest, FailedWriteIsReportedNeverThrown)
{
    signIn();
    // Fails one setDocument call; the checks on text and sign-in have passed by then.
    cloud.faults().failNext(cloud::CloudCall::setDocument, 1,
        cloud::CloudError::database(cloud::CloudError::unavailable, QStringLiteral("offline")));
    AppLogCapture log;
    // Starts as true so that the false expected below must come from the call.
    bool result = true;
    EXPECT_NO_THROW(result = await(service.submitFeedback(FeedbackType::feedback, QStringLiteral("便利です"))));
    EXPECT_FALSE(result);
    EXPECT_FALSE(service.submitSuccess());
    EXPECT_FALSE(service.isSubmitting());
    EXPECT_EQ(service.errorMessage(), QStringLiteral("送信に失敗しました。しばらく経ってから再度お試しください。"));
    const QStringList lines = log.lines();
    const int first = lines.indexOf(QStringLiteral("❌ フィードバック送信エラー: offline"));
    const int second = lines.indexOf(QStringLiteral("❌ Error: offline | Context: フィードバック送信"));
    // indexOf() gives -1 for a missing line. Without this check, a missing first line and a second
    // one at index 0 would still pass the order check.
    EXPECT_GE(first, 0);
    EXPECT_GT(second, first);
    const QJsonObject error = telemetry.lastEvent(QStringLiteral("error_occurred"));
    EXPECT_EQ(error.value("error_type").toString(), QStringLiteral("feedback_submit_failed"));
    EXPECT_EQ(error.value("error_context").toString(), QStringLiteral("FeedbackService.submitFeedback"));
    ASSERT_EQ(telemetry.crashRecords().size(), 1);
    EXPECT_EQ(telemetry.crashRecords().first().value("context").toString(), QStringLiteral("フィードバック送信"));
    EXPECT_TRUE(cloud.documents(kFeedbacks).isEmpty());
}
