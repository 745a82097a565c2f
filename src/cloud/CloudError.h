#pragma once

#include "cloud/Value.h"
#include "common/QuiblyError.h"

namespace cloud {

// The failure of every hosted-service call. Database, file-store and function failures use the
// document-database style codes; authentication failures use the 17xxx codes the app maps to
// its own texts. The user info never carries a password, token or request body.
class CloudError : public QuiblyError {
public:
    enum Code : int {
        cancelled = 1,
        unknown = 2,
        invalidArgument = 3,
        deadlineExceeded = 4,
        notFound = 5,
        alreadyExists = 6,
        permissionDenied = 7,
        resourceExhausted = 8,
        failedPrecondition = 9,
        aborted = 10,
        outOfRange = 11,
        unimplemented = 12,
        internal = 13,
        unavailable = 14,
        dataLoss = 15,
        unauthenticated = 16,
    };

    enum AuthCode : int {
        userDisabled = 17005,
        emailAlreadyInUse = 17007,
        invalidEmail = 17008,
        wrongPassword = 17009,
        tooManyRequests = 17010,
        userNotFound = 17011,
        networkError = 17020,
        weakPassword = 17026,
        internalError = 17999,
    };

    static const QString databaseDomain;
    static const QString authDomain;
    static const QString storageDomain;
    static const QString functionsDomain;
    // User-info key of the reason behind a failure (read by the sign-in log).
    static const QString failureReasonKey;
    // The failure reason of a server whose TLS certificate this machine does not trust (a
    // self-signed one, a private CA not installed): no retry helps, the user is told so.
    static const QString untrustedCertificateReason;

    CloudError(QString domain, int code, QString description, QMap<QString, QString> userInfo = {}, Value details = {});

    static CloudError database(Code code, QString description);
    static CloudError auth(AuthCode code, QString description, QString failureReason = {});
    static CloudError storage(Code code, QString description);
    static CloudError functions(Code code, QString description, Value details = {});

    // A failure of the moment on the service's side (its database restarting or out of
    // connections, a lock waited out, an outcome lost with a connection): asking again later may
    // succeed, so it ends nothing that is still wanted (a listener).
    bool isTransient() const;

    // Extra data a callable function attached to its failure (null when none).
    const Value& details() const { return m_details; }

    // The full textual form: domain, code, description and user info.
    QString description() const;

private:
    Value m_details;
};

} // namespace cloud
