#pragma once

#include "common/AppLanguage.h"

#include <QString>

#include <exception>

class GeminiError;
class UrlError;

// The messages users see for failures of the reply road, in the interface language.
// Pure functions.

// The text for a transport failure of the Gemini request.
QString urlErrorMessage(const UrlError& error, AppLanguage language);

// The text for a failure reported by the Gemini service.
QString geminiErrorMessage(const GeminiError& error, AppLanguage language);

// The text for any failure: NetworkError, transport failure, GeminiError, else a generic text.
QString userFacingMessage(const std::exception& error, AppLanguage language);
QString userFacingMessage(const std::exception_ptr& error, AppLanguage language);
