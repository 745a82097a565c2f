#pragma once

#include <QList>
#include <QString>

#include <vector>

// Accounts made while an address's key was another text (the address in lower case) get the key
// of today's rule (MailAddress::key). Where two spellings of one mailbox made two accounts, one
// keeps the address: the confirmed one, else the oldest. The others lose nothing but can no
// longer be signed in to by address (their key becomes "superseded:" and their uid).
namespace AccountKeys {

struct Stored {
    QString uid;
    QString email;
    QString key; // as stored
    bool verified = false;
    qint64 createdMs = 0;
};

struct Change {
    QString uid;
    QString key;
};

// What to change; nothing when every key is already today's. A store applies the changes in two
// passes, every changed account out of the way first ("rekey:" and its uid) and then the new
// keys, since one account may be given a key another still holds.
std::vector<Change> changes(const QList<Stored>& accounts);

} // namespace AccountKeys
