/*
 * Wraps another document store and passes reads and writes on to it, adding a size check before a
 * write and per-collection hooks around creations and commits. begin() arms the commit hooks,
 * prepareCommit() runs them at most once per transaction, and commit() goes through
 * prepareCommit() before the inner commit.
 */
#include "server/store/SizeLimitedDocumentStore.h"

#include "cloud/CloudError.h"
#include "cloud/local/ValueCodec.h"

namespace server {

SizeLimitedDocumentStore::SizeLimitedDocumentStore(cloud::local::DocumentStore& inner, std::size_t maxBytes)
    : m_inner(inner)
    , m_maxBytes(maxBytes)
{
}

std::optional<cloud::ValueMap> SizeLimitedDocumentStore::load(const QString& collection, const QString& id)
{
    return m_inner.load(collection, id);
}

void SizeLimitedDocumentStore::store(const QString& collection, const QString& id, const cloud::ValueMap& data)
{
    // Counted, not encoded: the size decides before any stored form is built.
    if (std::size_t(cloud::local::ValueCodec::encodedSize(data)) > m_maxBytes)
        throw cloud::CloudError::database(cloud::CloudError::invalidArgument,
            QStringLiteral("Document \"%1/%2\" is larger than %3 bytes.").arg(collection, id).arg(m_maxBytes));
    if (!m_hooks.empty()) {
        const auto hooks = m_hooks.find(collection);
        // The extra load happens only where a created hook is set. It has to come before the
        // write, which would make the document exist.
        if (hooks != m_hooks.end() && hooks->second.created && !m_inner.load(collection, id))
            hooks->second.created(id);
    }
    m_inner.store(collection, id, data);
}

void SizeLimitedDocumentStore::remove(const QString& collection, const QString& id)
{
    m_inner.remove(collection, id);
}

QList<cloud::DocumentSnapshot> SizeLimitedDocumentStore::query(const cloud::Query& query)
{
    return m_inner.query(query);
}

void SizeLimitedDocumentStore::begin()
{
    m_prepared = false;
    m_inner.begin();
}

void SizeLimitedDocumentStore::prepareCommit()
{
    if (m_prepared)
        return;
    // Set before the hooks run, so commit() after an early prepareCommit(), or a hook that gets
    // back here, does not run them twice.
    m_prepared = true;
    for (const auto& [collection, hooks] : m_hooks) {
        if (hooks.beforeCommit)
            hooks.beforeCommit();
    }
}

void SizeLimitedDocumentStore::setHooks(const QString& collection, Hooks hooks)
{
    // Erasing keeps m_hooks empty when nothing is hooked, which lets store() skip the lookup.
    if (!hooks.created && !hooks.beforeCommit)
        m_hooks.erase(collection);
    else
        m_hooks.insert_or_assign(collection, std::move(hooks));
}

void SizeLimitedDocumentStore::commit()
{
    prepareCommit();
    m_inner.commit();
}

void SizeLimitedDocumentStore::rollback()
{
    m_inner.rollback();
}

} // namespace server
