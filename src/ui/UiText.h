#pragma once

#include "common/LocalizationService.h"

#include <QString>

#include <functional>

class QObject;

// Two kinds of screen text: trKey("日本語") (common/LocalizationService.h), read in the interface
// language from the app's catalogue, and plain QStrings, shown as written in every language.

// Runs `refresh` once now and again whenever the interface language changes, for as long as
// `owner` lives. Widgets whose texts come from trKey() re-render through this.
void bindToLanguage(QObject* owner, std::function<void()> refresh);

// Sets a widget's text from a catalogue key now and again whenever the interface language
// changes: `followKey(button, "ログアウト", &QPushButton::setText)`.
template <class W, class S> W* followKey(W* widget, const char* key, void (S::*set)(const QString&))
{
    bindToLanguage(widget, [widget, key, set] { (widget->*set)(trKey(key)); });
    return widget;
}
