#pragma once

#include <QString>

class QUrl;

// Plain HTTP or SMTP carries sessions, keys and passwords in the clear, so it is allowed only
// where nobody else can listen: this machine.

// "localhost" (in any case), an address in 127.0.0.0/8, or ::1. A host name is never resolved:
// "127.0.0.1.example.com" and "localhost.example.com" belong to someone else. IPv6 literals come
// without brackets, as QUrl::host() gives them.
bool isLoopbackHost(const QString& host);

// An https URL, or an http one to a loopback host; false for an invalid URL or one without a
// host.
bool isSecureOrLoopback(const QUrl& url);
