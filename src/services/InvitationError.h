#pragma once

#include "common/QuiblyError.h"

// An invitation operation refused before it wrote anything. The description is the text the
// team screens show (Japanese only, but for emailNotVerified: in the interface language).
class InvitationError final : public QuiblyError {
public:
    enum class Case {
        alreadyMember, // payload: the member's address
        cannotAccept, // payload: the message shown
        notAuthenticated,
        noUserData,
        notAdmin,
        cannotInviteSelf,
        alreadyInvited,
        emailNotVerified, // the server refused the accept or the invitation: the address is not confirmed
        // Not an address the mail relay would send to.
        invalidEmail,
        // The invitation's expiry has passed; accepting it is refused.
        expired,
    };

    static const QString domain;
    // The two messages of cannotAccept.
    static const QString alreadyInThisTeamMessage;
    static const QString inAnotherTeamMessage;

    explicit InvitationError(Case value, QString payload = {});

    static InvitationError alreadyMember(const QString& email) { return InvitationError(Case::alreadyMember, email); }
    static InvitationError cannotAccept(const QString& message) { return InvitationError(Case::cannotAccept, message); }

    // The server's refusal of an accept by an account that has not confirmed its address yet.
    static bool isEmailNotVerified(const QuiblyError& error);

    Case value() const { return m_case; }
    const QString& payload() const { return m_payload; }
    QString errorDescription() const { return localizedDescription(); }

    bool operator==(const InvitationError& other) const
    {
        return m_case == other.m_case && m_payload == other.m_payload;
    }

private:
    static QString describe(Case value, const QString& payload);

    Case m_case;
    QString m_payload;
};
