/*
 * Decides whether a failed attempt may be repeated by finding the error's concrete class and
 * applying that class's own rule. An exception_ptr is rethrown to recover its object and then
 * takes the same path as a direct reference. Nothing is stored between calls.
 */
#include "app/gemini/RetryPolicy.h"

#include "app/gemini/GeminiError.h"
#include "app/gemini/UrlError.h"
#include "app/network/NetworkError.h"

namespace {

bool isRetryable(const NetworkError& error)
{
    switch (error.kind()) {
    case NetworkError::Kind::serverError:
    case NetworkError::Kind::noConnection:
    case NetworkError::Kind::timeout:
    case NetworkError::Kind::unknown:
        return true;
    case NetworkError::Kind::clientError:
    case NetworkError::Kind::invalidResponse:
        return false;
    }
    return false;
}

bool isRetryable(const UrlError& error)
{
    return error.reason() != UrlError::Reason::other;
}

// Both bounds count: 503 is retried, while 429 and 600 are final even as httpError.
bool isRetryable(const GeminiError& error)
{
    return error.kind() == GeminiError::Kind::httpError && error.statusCode() >= 500 && error.statusCode() <= 599;
}

} // namespace

bool isRetryableError(const std::exception& error)
{
    if (const auto* network = dynamic_cast<const NetworkError*>(&error))
        return isRetryable(*network);
    if (const auto* transport = dynamic_cast<const UrlError*>(&error))
        return isRetryable(*transport);
    if (const auto* gemini = dynamic_cast<const GeminiError*>(&error))
        return isRetryable(*gemini);
    // Must follow the UrlError test: a UrlError with Reason::other carries this same domain and
    // would be retried here.
    if (const auto* other = dynamic_cast<const QuiblyError*>(&error))
        return other->domain() == UrlError::errorDomain;
    return false;
}

bool isRetryableError(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isRetryableError(e);
    } catch (...) {
        return false;
    }
}
