#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

// Thrown for relay settings that cannot be used; the text says which value is wrong and never
// holds the password.
class SmtpSettingsError final : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Where and how the server hands its mail over: an SMTP relay.
struct SmtpRelaySettings {
    enum class Security {
        none, // plain SMTP: only to a relay on this machine (loopback)
        startTls, // SMTP upgraded with STARTTLS, which must succeed
        tls, // SMTP inside TLS from the first byte ("smtps")
    };

    QString host;
    int port = 0;
    Security security = Security::startTls;
    QString user; // empty: no authentication
    QString password;
    QString sender; // the envelope and From address
    QString senderName; // the From's display name; empty: none

    // "smtp://host:port" or "smtps://host:port" (IPv6 literals in brackets).
    QString url() const;

    // The settings from named values ("smtp-host", "smtp-port", "smtp-security" = none | starttls
    // | tls, "smtp-user", "smtp-password", "smtp-password-file", "smtp-sender"); `lookup` returns
    // an empty text for a value that is not given. The port defaults to 25, 587 or 465 by
    // security. The password comes from "smtp-password" or from the file named by
    // "smtp-password-file" (one trailing line break dropped), never both; the file must be a
    // regular file of this process's user that neither group nor others may read or write.
    // Throws SmtpSettingsError.
    // "smtp-sender" is an address or, as operators write it, a name and an address (RFC 5322
    // name-addr: `Quibly <quibly@example.com>`, the name optionally in double quotes).
    // The server's settings (server::ServerSettings) name where each value comes from.
    static SmtpRelaySettings fromValues(const std::function<QString(const QString& name)>& lookup);
};
