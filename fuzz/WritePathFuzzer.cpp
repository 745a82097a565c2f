// Write batches as a signed-in account sends them, through the whole write path the server runs:
// the wire JSON, the checks and caps, the precheck, the update operators, the size limit, the
// access rules and the stored (jsonb) form. Run with a time limit per input (scripts/fuzz.sh
// passes -timeout and -report_slow_units): a step whose cost grows faster than the request shows
// up as a slow input long before it pins a server's thread.
#include "FuzzCheck.h"
#include "MemoryDocumentStore.h"

#include "cloud/CloudError.h"
#include "cloud/local/BackendCore.h"
#include "cloud/wire/WireJson.h"
#include "server/store/SizeLimitedDocumentStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>

using namespace cloud;
using namespace cloud::local;

namespace {

// What the server's defaults allow (ServerLimits): larger inputs are refused before this point.
constexpr qsizetype maxBodyBytes = 1024 * 1024;
constexpr qsizetype maxBatchWrites = 500;
constexpr std::size_t maxDocumentBytes = 1024 * 1024;

const Actor owner { QStringLiteral("owner"), QStringLiteral("owner@example.com"), false, true };

WriteOperation set(const QString& collection, const QString& id, ValueMap data)
{
    return { WriteOperation::Kind::set, collection, id, std::move(data), {} };
}

// The account's own document, its team and a stranger's document, as each input finds them.
void seed(BackendCore& core)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1765432109, QTimeZone::utc());
    core.write(Actor::backend(),
        { set("teams", "T",
              { { "teamId", "T" }, { "name", "Team" }, { "memberIds", ValueList { "owner" } },
                  { "adminIds", ValueList { "owner" } }, { "totalUsageCount", qint64(0) },
                  { "billingAnchorDay", qint64(now.date().day()) }, { "currentPeriodStart", Value(now) } }),
            set("users", "owner",
                { { "uid", "owner" }, { "email", "owner@example.com" }, { "teamId", "T" }, { "teamRole", "admin" },
                    { "list", ValueList { "a", "b", "c" } } }),
            set("users", "other", { { "uid", "other" }, { "email", "other@example.com" } }) });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (qsizetype(size) > maxBodyBytes)
        return 0;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    const QJsonValue list = document.object().value(QStringLiteral("writes"));
    if (!list.isArray() || list.toArray().size() > maxBatchWrites)
        return 0;

    MemoryDocumentStore memory;
    server::SizeLimitedDocumentStore store(memory, maxDocumentBytes);
    FunctionRegistry functions;
    BackendCore core(store, functions, [] { return QDateTime::fromSecsSinceEpoch(1765432109, QTimeZone::utc()); });
    seed(core);
    try {
        QList<WriteOperation> writes;
        for (const QJsonValue& item : list.toArray())
            writes.append(wire::WireJson::toWrite(item));
        core.write(owner, writes);
    } catch (const CloudError&) {
        // A refusal is a right answer; what it cost is what the time limit judges.
    }
    // Whatever was written reads back as the stored form holds it.
    const DocumentSnapshot mine = core.get(owner, QStringLiteral("users"), QStringLiteral("owner"));
    fuzzCheck(!mine.exists || mine.data.value(QStringLiteral("uid")) == Value("owner"),
        "an account's document keeps its uid");
    return 0;
}
