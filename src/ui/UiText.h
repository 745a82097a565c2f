#pragma once

#include "common/LocalizationService.h"

#include <QString>

#include <functional>

class QObject;

// The three kinds of screen text:
//  - tr3(ja, en, zh) (common/LocalizationService.h): chosen by the interface language each
//    time it is drawn;
//  - trKey("日本語"): a Japanese text looked up as a translation key ("Quibly" context); no
//    translations ship, so it reads in Japanese in every language;
//  - plain QStrings: shown verbatim.
QString trKey(const char* japanese);

// Runs `refresh` once now and again whenever the interface language changes, for as long as
// `owner` lives. Widgets whose texts come from tr3() re-render through this.
void bindToLanguage(QObject* owner, std::function<void()> refresh);
