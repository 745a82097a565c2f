/*
 * Decides from a snapshot's text whether a set of transactions is visible in it. The text is split
 * at its two colons; xmax bounds the ids that had finished, and the list after the second colon
 * names those still running. Each 32-bit id is widened to 64 bits near xmax and then looked up in
 * that list. An unreadable number makes the answer false.
 */
#include "server/store/PgSnapshotText.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace server {

namespace {

std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

bool PgSnapshotText::showsAll(std::string_view snapshot, const std::vector<std::uint32_t>& transactionIds)
{
    const std::size_t first = snapshot.find(':');
    // A missing first colon leaves npos as the start, so this search fails too and one check
    // covers both.
    const std::size_t second = snapshot.find(':', first == std::string_view::npos ? first : first + 1);
    if (second == std::string_view::npos)
        return false;
    const std::optional<std::uint64_t> xmax = number(snapshot.substr(first + 1, second - first - 1));
    if (!xmax)
        return false;
    std::vector<std::uint64_t> running;
    for (std::string_view rest = snapshot.substr(second + 1); !rest.empty();) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        const std::optional<std::uint64_t> id = number(rest.substr(0, comma));
        if (!id)
            return false;
        running.push_back(*id);
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return std::all_of(transactionIds.begin(), transactionIds.end(), [&](std::uint32_t id) {
        // The log's ids are the low 32 bits. One at or above xmax in xmax's epoch has not
        // finished yet; half the id space above it, it is one of the epoch before.
        std::uint64_t full = (*xmax & ~std::uint64_t(0xffffffff)) | id;
        if (full >= *xmax && full - *xmax < (std::uint64_t(1) << 31))
            return false;
        // With xmax 4294967301 (epoch 1, low part 5), id 4294967290 first becomes 8589934586, more
        // than 2^31 above xmax, so it drops to 4294967290 in epoch 0.
        if (full >= *xmax) {
            if (full < (std::uint64_t(1) << 32))
                return false;
            full -= std::uint64_t(1) << 32;
        }
        return std::find(running.begin(), running.end(), full) == running.end();
    });
}

} // namespace server
