// A stored document's bytes (the database holds what the server wrote, but a damaged row must
// be refused, never crash an instance).
#include "FuzzCheck.h"

#include "cloud/CloudError.h"
#include "cloud/local/ValueCodec.h"
#include "cloud/wire/WireJson.h"

#include <cstddef>
#include <cstdint>

using cloud::local::ValueCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cloud::ValueMap document;
    try {
        document = ValueCodec::decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const cloud::CloudError&) {
        return 0;
    }
    // Whatever was read is written back the same way every time. Compared through the wire
    // form: NaN is no Value equal to itself.
    const QByteArray stored = ValueCodec::encode(document);
    const cloud::ValueMap again = ValueCodec::decode(stored);
    fuzzCheck(cloud::wire::WireJson::fromFields(again) == cloud::wire::WireJson::fromFields(document),
        "a document read from storage reads the same once stored again");
    fuzzCheck(ValueCodec::encode(again) == stored, "a stored document is written the same every time");
    return 0;
}
