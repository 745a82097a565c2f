#pragma once

#include <QString>

namespace cloud::wire {

// The client's own id for one write batch or function call, sent in the request body under
// `field`. The server answers a repeat of the same request with the same key by the first
// answer instead of doing the work again, so a client that lost an answer may send it again.
class IdempotencyKey final {
public:
    static const QString field;
    static constexpr int minLength = 16;
    static constexpr int maxLength = 64;

    // 128 random bits, base64url without padding (22 characters).
    static QString generate();
    // minLength to maxLength characters of A-Z, a-z, 0-9, "-" and "_": what a key may be, so
    // that nothing else a client sends ends up in the server's table.
    static bool isWellFormed(const QString& key);
};

} // namespace cloud::wire
