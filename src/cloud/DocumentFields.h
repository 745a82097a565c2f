#pragma once

#include <QString>

// The field names of the stored documents, one struct per collection. The app's records, the
// access rules, the dissolve function and the server's mail all take their names from here: the
// rules judge a write by the names it touches, so a name spelled in two places could drift apart
// and the rules would refuse every write of that field without anything failing to compile.
// The texts are the stored format that existing databases and the other clients rely on: change
// the C++ name if need be, never the text.
namespace cloud::DocumentFields {

// "users", one document per account (document id = uid).
struct User {
    static inline const QString uid = QStringLiteral("uid");
    static inline const QString email = QStringLiteral("email");
    static inline const QString usageCount = QStringLiteral("usageCount");
    static inline const QString usageResetMonth = QStringLiteral("usageResetMonth");
    static inline const QString teamId = QStringLiteral("teamId");
    static inline const QString teamRole = QStringLiteral("teamRole");
    static inline const QString selectedLanguage = QStringLiteral("selectedLanguage");
    static inline const QString replyTone = QStringLiteral("replyTone");
    static inline const QString userNames = QStringLiteral("userNames");
    static inline const QString customPrompt = QStringLiteral("customPrompt");
    static inline const QString triggerKey = QStringLiteral("triggerKey");
    static inline const QString createdAt = QStringLiteral("createdAt");
    static inline const QString updatedAt = QStringLiteral("updatedAt");
};

// "teams" (document id = teamId).
struct Team {
    static inline const QString teamId = QStringLiteral("teamId");
    static inline const QString name = QStringLiteral("name");
    static inline const QString logoURL = QStringLiteral("logoURL");
    static inline const QString adminIds = QStringLiteral("adminIds");
    static inline const QString memberIds = QStringLiteral("memberIds");
    static inline const QString customPrompt = QStringLiteral("customPrompt");
    static inline const QString totalUsageCount = QStringLiteral("totalUsageCount");
    static inline const QString billingAnchorDay = QStringLiteral("billingAnchorDay");
    static inline const QString currentPeriodStart = QStringLiteral("currentPeriodStart");
    static inline const QString createdAt = QStringLiteral("createdAt");
    static inline const QString updatedAt = QStringLiteral("updatedAt");
};

// "invitations" (document id = invitationId).
struct Invitation {
    static inline const QString invitationId = QStringLiteral("invitationId");
    static inline const QString email = QStringLiteral("email");
    // MailAddress::key of email: what the invitee's app looks its invitations up by, whatever
    // spelling the inviter typed. Missing in invitations written by older apps.
    static inline const QString emailKey = QStringLiteral("emailKey");
    static inline const QString teamId = QStringLiteral("teamId");
    static inline const QString invitedBy = QStringLiteral("invitedBy");
    static inline const QString role = QStringLiteral("role");
    static inline const QString status = QStringLiteral("status");
    static inline const QString createdAt = QStringLiteral("createdAt");
    static inline const QString expiresAt = QStringLiteral("expiresAt");
};

// "feedbacks" (document id = feedbackId).
struct Feedback {
    static inline const QString feedbackId = QStringLiteral("feedbackId");
    static inline const QString userId = QStringLiteral("userId");
    static inline const QString userEmail = QStringLiteral("userEmail");
    static inline const QString type = QStringLiteral("type");
    static inline const QString content = QStringLiteral("content");
    static inline const QString appVersion = QStringLiteral("appVersion");
    static inline const QString osVersion = QStringLiteral("osVersion");
    static inline const QString status = QStringLiteral("status");
    static inline const QString createdAt = QStringLiteral("createdAt");
};

// "mail": one message waiting to be sent. An invitation mail is stored under its invitation's id.
struct Mail {
    static inline const QString to = QStringLiteral("to");
    // A map with the fields of MailMessage.
    static inline const QString message = QStringLiteral("message");
    // Only in a team's dissolution notice: the team whose mail limit the notice counts against.
    static inline const QString teamId = QStringLiteral("teamId");
    // Only in the server's own mail: true when the message holds a one-time sign-in link.
    static inline const QString oneTimeLink = QStringLiteral("oneTimeLink");
};

// The "message" map inside a "mail" document.
struct MailMessage {
    static inline const QString subject = QStringLiteral("subject");
    static inline const QString html = QStringLiteral("html");
    static inline const QString text = QStringLiteral("text");
};

} // namespace cloud::DocumentFields
