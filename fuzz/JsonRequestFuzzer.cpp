// Request bodies of the JSON endpoints (writes, queries, function calls, auth), each read by
// every endpoint's reader.
#include "RequestDecoders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RequestDecoders::body(QString(), QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
