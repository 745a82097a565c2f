#pragma once

#include <exception>

// Whether a failure of the reply road looks temporary and is worth another attempt:
// NetworkError serverError/noConnection/timeout/unknown; a transport failure (UrlError) that
// means offline, connection lost, timed out, refused or host not found; a GeminiError
// httpError 500-599; any other QuiblyError whose domain is the transport domain.
// Everything else (client errors, service error messages, unreadable replies) is final.
bool isRetryableError(const std::exception& error);

// The same for a caught exception of any type; anything that is no std::exception is final.
bool isRetryableError(const std::exception_ptr& error);
