// What the rules ask of a change: which fields it touched. Walked over both states at once, so
// keys one state lacks, keys past the other's last and keys in every order must all be seen.
#include "cloud/local/RuleFields.h"

#include <gtest/gtest.h>

using namespace cloud;
using namespace cloud::local::RuleFields;

namespace {

struct ChangeCase {
    const char* name;
    Document before;
    Document after;
    QSet<QString> changed;
};

std::vector<ChangeCase> changeCases()
{
    const ValueMap base { { "a", qint64(1) }, { "m", ValueMap { { "x", true } } }, { "s", QStringLiteral("t") } };
    ValueMap nested = base;
    nested.insert("m", ValueMap { { "x", false } });
    ValueMap grown = base;
    grown.insert("0", Value());
    grown.insert("z", qint64(2));
    ValueMap shrunk = base;
    shrunk.remove("a");
    shrunk.remove("s");
    // Keys either side of the surrogates in UTF-16 order: the walk must follow the maps' own order.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    const QString privateUse = QString(QChar(0xE000));
    return {
        { "no documents", std::nullopt, std::nullopt, {} },
        { "created", std::nullopt, base, { "a", "m", "s" } },
        { "deleted", base, std::nullopt, { "a", "m", "s" } },
        { "same map", base, base, {} },
        { "equal copies", base, ValueMap(base.toStdMap()), {} },
        { "nested value", base, nested, { "m" } },
        { "added first and last", base, grown, { "0", "z" } },
        { "removed", base, shrunk, { "a", "s" } },
        { "kind changed", ValueMap { { "n", qint64(1) } }, ValueMap { { "n", 1.0 } }, { "n" } },
        { "negative zero", ValueMap { { "n", 0.0 } }, ValueMap { { "n", -0.0 } }, {} },
        { "surrogate order", ValueMap { { astral, qint64(1) }, { privateUse, qint64(1) }, { "b", qint64(1) } },
            ValueMap { { astral, qint64(2) }, { privateUse, qint64(1) }, { "c", qint64(1) } }, { astral, "b", "c" } },
    };
}

TEST(RuleFieldsTest, changesAreTheKeysAddedRemovedOrChanged)
{
    for (const ChangeCase& test : changeCases()) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(changedKeys(test.before, test.after), test.changed);
        EXPECT_EQ(changedKeys(test.after, test.before), test.changed);
        // changesOnly: true exactly when every changed key is allowed; keepsKeys: when none is fixed.
        EXPECT_TRUE(changesOnly(test.before, test.after, test.changed));
        EXPECT_TRUE(keepsKeys(test.before, test.after, { "other", "unknown" }));
        for (const QString& key : test.changed) {
            SCOPED_TRACE(key.toStdString());
            QSet<QString> allowed = test.changed;
            allowed.remove(key);
            allowed.insert("other");
            EXPECT_FALSE(changesOnly(test.before, test.after, allowed));
            EXPECT_FALSE(keepsKeys(test.before, test.after, { "other", key }));
            EXPECT_FALSE(keepsKeys(test.after, test.before, { key }));
        }
    }
}

} // namespace
