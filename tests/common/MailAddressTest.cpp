// The keys addresses are known by: one key for every spelling of one address, and one mailbox
// for the tags of one local part.
#include "common/MailAddress.h"

#include <gtest/gtest.h>

namespace {

struct Spelling {
    const char16_t* address;
    const char* key;
    const char* mailbox;
    bool normalized;
};

const Spelling spellings[] = {
    { u"ann@example.org", "ann@example.org", "ann@example.org", true },
    { u"Ann@Example.ORG", "ann@example.org", "ann@example.org", true },
    // The Kelvin sign folds to the letter k.
    { u"\u212Aate@example.org", "kate@example.org", "kate@example.org", false },
    // Full-width letters are the plain ones.
    { u"\uFF41nn@example.org", "ann@example.org", "ann@example.org", false },
    { u"ann@example.org.", "ann@example.org", "ann@example.org", true },
    { u"ann@example.org..", "ann@example.org", "ann@example.org", true },
    { u"Ann+News@example.org", "ann+news@example.org", "ann@example.org", true },
    { u"ann+1+2@example.org.", "ann+1+2@example.org", "ann@example.org", true },
    // A local part that is nothing but a tag stays a mailbox of its own.
    { u"+x@example.org", "+x@example.org", "+x@example.org", true },
    // A "+" in the domain is no tag.
    { u"ann@ex+ample.org", "ann@ex+ample.org", "ann@ex+ample.org", true },
};

TEST(MailAddressTest, everySpellingOfAnAddressHasOneKeyAndEveryTagOneMailbox)
{
    for (const Spelling& spelling : spellings) {
        const QString address = QString::fromUtf16(spelling.address);
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(MailAddress::key(address), QString::fromUtf8(spelling.key));
        EXPECT_EQ(MailAddress::mailbox(address), QString::fromUtf8(spelling.mailbox));
        EXPECT_EQ(MailAddress::isNormalized(address), spelling.normalized);
    }
}

} // namespace
