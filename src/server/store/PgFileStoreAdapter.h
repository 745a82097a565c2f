#pragma once

#include "server/store/FileStore.h"
#include "server/store/PgFileStore.h"

namespace server {

// The PostgreSQL file store of one lane, as the transport's FileStore.
class PgFileStoreAdapter final : public FileStore {
public:
    explicit PgFileStoreAdapter(PgFileStore& store)
        : m_store(store)
    {
    }

    void put(const QString& path, const QByteArray& data, const QString& contentType) override
    {
        m_store.put(path, data, contentType);
    }
    std::optional<FileContent> get(const QString& path) override
    {
        std::optional<StoredFile> file = m_store.get(path);
        if (!file)
            return std::nullopt;
        return FileContent { std::move(file->bytes), std::move(file->contentType) };
    }
    // Logos are small: reading one to see whether it is there costs little.
    bool exists(const QString& path) override { return m_store.get(path).has_value(); }
    bool remove(const QString& path) override { return m_store.remove(path); }

private:
    PgFileStore& m_store;
};

} // namespace server
