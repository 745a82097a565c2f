/*
 * Drives the server's JSON readers and checks that whatever they accept survives encoding and
 * decoding. body() parses the bytes once and picks readers by path; a reader's CloudError ends
 * that reader alone, so one input can still exercise the others. Accepted input is encoded to its
 * wire form, decoded and encoded again, and the two results must agree. No state is kept between
 * calls.
 */
#include "RequestDecoders.h"

#include "FuzzCheck.h"

#include "cloud/CloudError.h"
#include "cloud/local/StoragePath.h"
#include "cloud/local/ValueCodec.h"
#include "cloud/wire/WireJson.h"
#include "cloud/wire/WirePaths.h"

#include <QJsonArray>
#include <QJsonDocument>

using cloud::CloudError;
using cloud::wire::WireJson;
namespace Paths = cloud::wire::WirePaths;

namespace {

// Runs one reader; a refusal of the input is its right answer.
template <typename Read> void refusable(Read read)
{
    // Only CloudError is swallowed. Any other exception travels on to the caller, which is how a
    // reader that fails in the wrong way shows up.
    try {
        read();
    } catch (const CloudError&) {
    }
}

// What a client reads back from the server's answer: the compact text the server writes, parsed.
QJsonObject overTheWire(const QJsonObject& object)
{
    QJsonParseError error;
    const QJsonDocument document
        = QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact), &error);
    fuzzCheck(error.error == QJsonParseError::NoError, "an answer the server writes parses again");
    return document.object();
}

// Values are compared through their wire form: NaN is no Value equal to itself, and its wire
// form ("NaN") is.
void checkFields(const cloud::ValueMap& fields)
{
    // The encoder's own output is the reference, not the client's JSON, so input that is accepted
    // but spelled differently from what the encoder writes does not fail the comparisons.
    const QJsonObject wire = WireJson::fromFields(fields);
    fuzzCheck(WireJson::fromFields(WireJson::toFields(wire)) == wire, "fields decode to what they encoded");
    fuzzCheck(overTheWire(wire) == wire, "fields survive the answer's JSON text");
    const cloud::ValueMap stored = cloud::local::ValueCodec::decode(cloud::local::ValueCodec::encode(fields));
    fuzzCheck(WireJson::fromFields(stored) == wire, "fields survive storage");
}

void writes(const QJsonObject& body)
{
    const QJsonValue list = body.value(QStringLiteral("writes"));
    // toArray() gives an empty array for a missing or non-array value, so such a body runs no
    // checks. Each item has its own refusable(): of three writes with the second refused, the
    // first and third are still checked.
    for (const QJsonValue& item : list.toArray()) {
        refusable([&] {
            const cloud::WriteOperation write = WireJson::toWrite(item);
            const QJsonObject wire = WireJson::fromWrite(write);
            fuzzCheck(WireJson::fromWrite(WireJson::toWrite(wire)) == wire, "a write decodes to what it encoded");
            if (write.kind == cloud::WriteOperation::Kind::set)
                checkFields(write.data);
        });
    }
}

void query(const QJsonObject& body)
{
    refusable([&] {
        const cloud::Query query = WireJson::toQuery(body);
        // Queries are compared as objects, unlike writes and values, which are compared in wire
        // form.
        fuzzCheck(WireJson::toQuery(WireJson::fromQuery(query)) == query, "a query decodes to what it encoded");
    });
}

void call(const QJsonObject& body)
{
    refusable([&] {
        // The string itself is not needed. A refused name throws here and skips the data below.
        WireJson::requireString(body, QStringLiteral("name"));
        RequestDecoders::fields(body.value(QStringLiteral("data")));
    });
}

void texts(const QJsonObject& body, std::initializer_list<const char*> keys)
{
    // One refusable() per key, so a missing first key does not keep the later ones from being
    // read.
    for (const char* key : keys)
        refusable([&] { WireJson::requireString(body, QString::fromLatin1(key)); });
}

} // namespace

void RequestDecoders::fields(const QJsonValue& json)
{
    refusable([&] { checkFields(WireJson::toFields(json)); });
}

void RequestDecoders::value(const QJsonValue& json)
{
    refusable([&] {
        const QJsonObject wire = WireJson::fromValue(WireJson::toValue(json));
        fuzzCheck(WireJson::fromValue(WireJson::toValue(wire)) == wire, "a value decodes to what it encoded");
        fuzzCheck(overTheWire(wire) == wire, "a value survives the answer's JSON text");
    });
}

void RequestDecoders::body(const QString& path, const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Both tests are needed: the text [] parses without error but is not an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return; // "The request body is not a JSON object."
    const QJsonObject object = document.object();
    // With an empty path the same object goes through every reader below, whatever endpoint it was
    // meant for.
    const bool any = path.isEmpty();
    if (any || path == Paths::documentsWrite)
        writes(object);
    if (any || path == Paths::documentsQuery)
        query(object);
    if (any || path == Paths::functionsCall)
        call(object);
    if (any || path == Paths::documentsGet)
        texts(object, { "collection", "id" });
    // A prefix match, since this group covers several paths; the other tests want the exact path.
    if (any || path.startsWith(Paths::authGroup))
        texts(object, { "email", "password", "language" });
    // The verdict of isValid is dropped: true and false are both fine answers, and the call only
    // has to return.
    if (any || path == Paths::filesUrl)
        refusable([&] { cloud::local::StoragePath::isValid(WireJson::requireString(object, QStringLiteral("path"))); });
}
