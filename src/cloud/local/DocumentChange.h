#pragma once

#include "cloud/Value.h"

#include <optional>

namespace cloud::local {

// One committed change of a document: its content before and after (absent = no document).
struct DocumentChange {
    QString collection;
    QString id;
    std::optional<ValueMap> before;
    std::optional<ValueMap> after;
};

} // namespace cloud::local
