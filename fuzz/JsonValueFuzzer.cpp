// Tagged values and document fields as a client sends them.
#include "RequestDecoders.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // fromRawData() does not copy the bytes, which is fine as the parse ends before `data` goes
    // away.
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (document.isObject()) {
        RequestDecoders::fields(document.object());
        RequestDecoders::value(document.object());
    }
    // array() is empty for an object or a failed parse, so only a top-level array gets here.
    for (const QJsonValue& item : document.array())
        RequestDecoders::value(item);
    return 0;
}
