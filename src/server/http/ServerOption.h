#pragma once

#include <QString>

#include <functional>
#include <span>

namespace server {

struct ServerSettings;

// One setting an operator may give: its option, its variable, what --help says, how its value is
// read into ServerSettings and the default --help and the README show. Every option is one row of
// ServerOption::all(), so adding one is a row there and the field it sets.
struct ServerOption {
    // How an option is given on the command line.
    enum class Form {
        value, // --name value, or --name=value
        flag, // --name alone means on
        environmentOnly, // no option at all: only the variable
    };

    // What an option's value sets, and its default.
    struct Value {
        // Reads a value into the settings; throws std::invalid_argument with what is wrong
        // ("must be ..."), which the caller prefixes with the option.
        std::function<void(ServerSettings&, const QString& value)> apply;
        // The default as --help and the README show it.
        std::function<QString()> defaultText;

        // The same value with a default described in words (one that depends on the machine, or
        // is worked out from other settings).
        Value shownAs(const char* text) const;
    };

    const char* name; // command line: --name
    const char* environment; // or this variable
    const char* help;
    Value value;
    Form form = Form::value;

    // Every option, in the order --help lists them.
    static std::span<const ServerOption> all();
    // The option given as --name on a command line, or null (environment-only ones have none).
    static const ServerOption* find(const QString& name);
};

} // namespace server
