#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace server {

// A snapshot as pg_current_snapshot() writes it ("xmin:xmax:xip,xip,..."), asked whether
// transactions whose 32-bit ids came from the write-ahead log count as committed in it.
//
// The log holds a commit a moment before the committing session lets others see it: a change
// handed on at once could be read by a listener that still finds the old row.
class PgSnapshotText final {
public:
    // False also for a text that is no snapshot.
    static bool showsAll(std::string_view snapshot, const std::vector<std::uint32_t>& transactionIds);
};

} // namespace server
