/*
 * Rebuilds a client's invitation mail from stored data and names the account, team and mailbox a
 * mail counts against. For a client's mail, the mail and its invitation are loaded under one
 * shared id and checked against each other before the mail is overwritten. A backend mail is only
 * read, not stored again. Both paths end in a MailCharge; no limit is checked here.
 */
#include "server/mail/MailIntake.h"

#include "cloud/CloudError.h"
#include "cloud/DocumentFields.h"
#include "cloud/local/DocumentStore.h"
#include "cloud/local/InvitationMail.h"
#include "common/AppConstants.h"

namespace MailIntake {

namespace {

namespace Collection = AppConstants::FirestoreCollection;
using InvitationKey = cloud::DocumentFields::Invitation;
using MailKey = cloud::DocumentFields::Mail;

// A missing document and a value that is not a string both give nullopt, so callers can compare
// fields without checking first.
std::optional<QString> textOf(const std::optional<cloud::ValueMap>& document, const QString& key)
{
    if (!document)
        return std::nullopt;
    const cloud::Value value = document->value(key);
    return value.string() ? std::optional<QString>(*value.string()) : std::nullopt;
}

cloud::CloudError notAnInvitationMail()
{
    return cloud::CloudError::database(cloud::CloudError::permissionDenied,
        QStringLiteral("An e-mail can be queued only with a pending invitation to its address."));
}

} // namespace

MailCharge composeInvitationMail(
    cloud::local::DocumentStore& store, const QString& id, const cloud::local::Actor& writer)
{
    const std::optional<cloud::ValueMap> mail = store.load(Collection::mail, id);
    const std::optional<cloud::ValueMap> invitation = store.load(Collection::invitations, id);
    const std::optional<QString> to = textOf(invitation, InvitationKey::email);
    const std::optional<QString> teamId = textOf(invitation, InvitationKey::teamId);
    const cloud::Value expiresAt = invitation ? invitation->value(InvitationKey::expiresAt) : cloud::Value();
    // The addresses must match exactly, letter case included. As `to` is known to be set here, a
    // missing mail gives nullopt, differs from it and throws; the later `mail->` relies on that.
    if (!to || to->isEmpty() || !teamId || textOf(mail, MailKey::to) != to
        || textOf(invitation, InvitationKey::status) != QLatin1String("pending") || !expiresAt.timestamp())
        throw notAnInvitationMail();
    // A team the same batch deleted leaves its name out rather than the client's text in.
    const QString teamName
        = textOf(store.load(Collection::teams, *teamId), cloud::DocumentFields::Team::name).value_or(QString());
    const QString role = cloud::local::InvitationMail::roleLabel(textOf(invitation, InvitationKey::role));
    // The expiry is written in the inviter's zone, as the app wrote it; a mail that names no
    // usable zone gets the server's.
    const std::optional<QTimeZone> zone
        = cloud::local::InvitationMail::namedZone(mail->value(cloud::local::InvitationMail::timeZoneField));
    store.store(Collection::mail, id,
        cloud::local::makeInvitationMail(*to, teamName, writer.email, role, expiresAt.timestamp()->time, zone));
    return { writer.uid.value_or(QString()), *teamId, *to, MailPurpose::invitation };
}

// A field that is not a string becomes empty, and an empty field counts against nothing.
MailCharge chargeOfBackendMail(const cloud::ValueMap& mail, const QString& caller)
{
    const auto text = [&](const QString& key) {
        const cloud::Value value = mail.value(key);
        return value.string() ? *value.string() : QString();
    };
    return { caller, text(MailKey::teamId), text(MailKey::to), MailPurpose::notice };
}

} // namespace MailIntake
