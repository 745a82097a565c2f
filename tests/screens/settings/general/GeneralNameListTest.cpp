/*
 * Table tests for the two list functions behind the name settings. adding() trims the typed name
 * and returns the longer list, or no list when the name is refused; removing() returns the list
 * without the entries equal to a name. Both treat composed and decomposed Unicode spellings as the
 * same name, but keep entries in the form in which they were entered.
 */
#include "screens/settings/general/GeneralNameList.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kNfc = QStringLiteral("Jos\u00e9"); // é as one code point
const QString kNfd = QStringLiteral("Jose\u0301"); // e + combining acute
const QString kGaNfc = QStringLiteral("\u304c"); // が
const QString kGaNfd = QStringLiteral("\u304b\u3099"); // か + combining voiced mark

// No value in expected means that the name is refused, which differs from an empty list.
struct AddCase {
    const char* name;
    QStringList names;
    QString typed;
    std::optional<QStringList> expected;
};

} // namespace

TEST(GeneralNameListTest, AddingTable)
{
    const QList<AddCase> cases {
        { "plain name at the end", { QStringLiteral("A") }, QStringLiteral("Taro"),
            QStringList { QStringLiteral("A"), QStringLiteral("Taro") } },
        { "spaces and tabs trimmed", {}, QStringLiteral(" \tTaro  "), QStringList { QStringLiteral("Taro") } },
        { "ideographic and no-break spaces trimmed", {}, QStringLiteral("\u3000太郎\u00a0"),
            QStringList { QStringLiteral("太郎") } },
        { "inner spaces kept", {}, QStringLiteral(" Taro Yamada "), QStringList { QStringLiteral("Taro Yamada") } },
        { "line breaks are not trimmed", {}, QStringLiteral("Taro\n"), QStringList { QStringLiteral("Taro\n") } },
        { "empty refused", {}, QString(), std::nullopt },
        { "only spaces refused", {}, QStringLiteral(" \t\u3000 "), std::nullopt },
        { "duplicate refused", { QStringLiteral("Taro") }, QStringLiteral("Taro"), std::nullopt },
        { "duplicate after trimming refused", { QStringLiteral("Taro") }, QStringLiteral("  Taro "), std::nullopt },
        { "case counts", { QStringLiteral("taro") }, QStringLiteral("Taro"),
            QStringList { QStringLiteral("taro"), QStringLiteral("Taro") } },
        { "NFD of a listed NFC name is a duplicate", { kNfc }, kNfd, std::nullopt },
        { "NFC of a listed NFD name is a duplicate", { kNfd }, kNfc, std::nullopt },
        { "kana in both forms is a duplicate", { kGaNfc }, kGaNfd, std::nullopt },
        { "full-width letters are not the same name", { QStringLiteral("A") }, QStringLiteral("\uff21"),
            QStringList { QStringLiteral("A"), QStringLiteral("\uff21") } },
    };
    for (const AddCase& c : cases)
        EXPECT_EQ(GeneralNameList::adding(c.names, c.typed), c.expected) << c.name;
}

TEST(GeneralNameListTest, RemovingTakesEveryEqualEntryAndKeepsTheOrder)
{
    // Holds both spellings of é, a list adding() would not produce. Removing kNfc takes the second
    // and fourth entries and leaves A, B, A.
    const QStringList names { QStringLiteral("A"), kNfc, QStringLiteral("B"), kNfd, QStringLiteral("A") };
    EXPECT_EQ(GeneralNameList::removing(names, kNfc),
        (QStringList { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A") }));
    // QString equality compares code units, so this also proves that the survivors keep their own
    // spelling.
    EXPECT_EQ(GeneralNameList::removing(names, QStringLiteral("A")), (QStringList { kNfc, QStringLiteral("B"), kNfd }));
    EXPECT_EQ(GeneralNameList::removing(names, QStringLiteral("missing")), names);
}
