/*
 * Groups the accounts by the key their address has today, chooses one holder per group and reports
 * just the accounts whose stored key has to differ.
 */
#include "common/AccountKeys.h"

#include "common/MailAddress.h"

#include <algorithm>
#include <map>

namespace AccountKeys {

std::vector<Change> changes(const QList<Stored>& accounts)
{
    std::map<QString, QList<Stored>> byKey;
    for (const Stored& account : accounts)
        byKey[MailAddress::key(account.email)].append(account);
    std::vector<Change> result;
    for (auto& [key, group] : byKey) {
        if (group.size() == 1 && group.first().key == key)
            continue;
        std::stable_sort(group.begin(), group.end(), [](const Stored& a, const Stored& b) {
            return a.verified != b.verified ? a.verified : a.createdMs < b.createdMs;
        });
        for (qsizetype i = 0; i < group.size(); ++i) {
            // With u1 unconfirmed and u2 confirmed, u2 gets the key and u1 "superseded:u1"; once
            // both are stored, another run finds nothing to change.
            const QString target = i == 0 ? key : QStringLiteral("superseded:") + group[i].uid;
            if (group[i].key != target)
                result.push_back({ group[i].uid, target });
        }
    }
    return result;
}

} // namespace AccountKeys
