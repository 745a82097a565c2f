// Where plain HTTP and SMTP are allowed: the backend's server address, the update feed, the
// Gemini address, the mail relay and the server's own public address all ask these two.
#include "common/LoopbackHost.h"

#include <QUrl>

#include <gtest/gtest.h>

TEST(LoopbackHost, OnlyThisMachineIsLoopback)
{
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        { "localhost", true },
        { "LOCALHOST", true },
        { "LocalHost", true },
        { "127.0.0.1", true },
        { "127.255.255.254", true },
        { "127.1.2.3", true },
        { "::1", true },
        { "0:0:0:0:0:0:0:1", true },
        { "::ffff:127.0.0.1", true }, // IPv4-mapped: still this machine
        { "127.1", true }, // short forms of 127.0.0.1, as the resolver reads them
        { "2130706433", true },
        { "[::1]", false }, // a host is given without brackets; a URL's host() drops them
        { "0.0.0.0", false }, // every address of the machine, the network's included
        { "::", false },
        { "128.0.0.1", false },
        { "10.0.0.1", false },
        { "192.168.1.5", false },
        { "::2", false },
        { "fe80::1", false },
        { "127.evil.com", false },
        { "127.0.0.1.example.com", false },
        { "localhost.evil.com", false },
        { "evil-localhost", false },
        { "localhost.", false },
        { " localhost", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLoopbackHost(QString::fromLatin1(c.host)), c.loopback) << '"' << c.host << '"';
}

TEST(LoopbackHost, HttpsAnywhereHttpOnlyOnThisMachine)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        { "https://quibly.example.com", true },
        { "HTTPS://quibly.example.com/feed.json", true },
        { "https://10.0.0.1:8443", true },
        { "http://localhost", true },
        { "http://LOCALHOST:8480/v1", true },
        { "http://127.0.0.1:8480", true },
        { "http://127.9.8.7", true },
        { "http://[::1]:9000", true },
        { "HTTP://127.0.0.1", true },
        { "http://0.0.0.0:8480", false },
        { "http://quibly.example.com", false },
        { "http://10.0.0.1", false },
        { "http://127.evil.com", false },
        { "http://localhost.evil.com", false },
        { "http://127.0.0.1.example.com", false },
        { "http://[::2]", false },
        { "http://127.0.0.1:80@evil.com", false }, // the host is after the "@"
        { "http://evil.com#@127.0.0.1", false },
        { "http://[::ffff:10.0.0.1]", false },
        { "ftp://127.0.0.1", false },
        { "ws://localhost", false },
        { "smtp://localhost", false },
        { "file:///tmp/feed.json", false },
        { "https://", false },
        { "https:///path", false },
        { "localhost:8480", false }, // "localhost" is read as the scheme
        { "127.0.0.1", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSecureOrLoopback(QUrl(QString::fromLatin1(c.url), QUrl::StrictMode)), c.allowed)
            << '"' << c.url << '"';
}
