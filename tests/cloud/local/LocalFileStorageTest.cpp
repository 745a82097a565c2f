// The file store of the embedded backend: stored bytes, file:// URLs and refused paths.
#include "cloud/local/LocalBackend.h"
#include "support/cloud/CloudTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace cloud;
using CloudTestSupport::codeOf;
using TestUtils::await;

namespace {

// The store keeps its files in a folder named files beside the database. SetUp creates an account,
// which also signs it in, so every storage call here comes from a signed-in user.
class LocalFileStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_services = CloudServices::openLocal(m_folder.filePath("quibly.db"), CloudTestSupport::documentModelOptions());
        await(m_services->auth().createUser("files@example.com", "secret1"));
    }
    FileStorage& storage() { return m_services->storage(); }
    QString filesRoot() const { return m_folder.filePath("files"); }

    QTemporaryDir m_folder;
    std::shared_ptr<CloudServices> m_services;
};

QByteArray contentsOf(const QUrl& url)
{
    // A file that cannot be opened gives the same empty result as an empty one, so compare only
    // with contents that are not empty.
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(LocalFileStorageTest, uploadReplacesAndUrlPointsAtTheStoredBytes)
{
    // The length is given and the bytes are not valid UTF-8, so storing them by way of text would
    // change them.
    const QByteArray jpeg("\xFF\xD8\xFF", 3);
    await(storage().upload("team_logos/T.jpg", jpeg + "first", "image/jpeg"));
    await(storage().upload("team_logos/T.jpg", jpeg + "second", "image/jpeg"));
    const QUrl url = await(storage().downloadUrl("team_logos/T.jpg"));
    EXPECT_EQ(url.scheme(), "file");
    EXPECT_EQ(url.toLocalFile(), QDir(filesRoot()).filePath("team_logos/T.jpg"));
    EXPECT_EQ(contentsOf(url), jpeg + "second");
    EXPECT_EQ(QFile::permissions(url.toLocalFile()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    await(storage().deleteFile("team_logos/T.jpg"));
    EXPECT_FALSE(QFile::exists(url.toLocalFile()));
    EXPECT_EQ(codeOf(storage().downloadUrl("team_logos/T.jpg")), CloudError::notFound);
    // Deleting a file that is gone is an error, not a silent success.
    EXPECT_EQ(codeOf(storage().deleteFile("team_logos/T.jpg")), CloudError::notFound);
}

TEST_F(LocalFileStorageTest, pathsThatLeaveTheStoreAreRefused)
{
    // This file lies beside the store's folder, so "../secret.txt" leads to it, and so does
    // "a/../../secret.txt": into a, back out, then out of the store.
    QFile outside(m_folder.filePath("secret.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("keep");
    outside.close();
    // A link inside the store that points out of it.
    ASSERT_TRUE(QDir().mkpath(filesRoot()));
    // "escape/secret.txt" reaches the same file without any "..", so looking at the path's text is
    // not enough; links have to be resolved.
    ASSERT_TRUE(QFile::link(m_folder.path(), QDir(filesRoot()).filePath("escape")));

    for (const char* path : { "", "/etc/passwd", "../secret.txt", "a/../../secret.txt", "a//b.jpg", "./a.jpg", "a/.",
             "a\\b.jpg", "escape/secret.txt", "team_logos/" }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(codeOf(storage().upload(path, "x", "image/jpeg")), CloudError::invalidArgument);
        EXPECT_EQ(codeOf(storage().downloadUrl(path)), CloudError::invalidArgument);
        EXPECT_EQ(codeOf(storage().deleteFile(path)), CloudError::invalidArgument);
    }
    ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
    EXPECT_EQ(outside.readAll(), "keep");
    // A refused upload leaves nothing behind outside the store, not even a folder.
    EXPECT_EQ(codeOf(storage().upload("escape/made/by/upload/x.jpg", "x", "image/jpeg")), CloudError::invalidArgument);
    // The link leads to the folder that holds the store, so creating the parents of x.jpg would
    // have put the folder made right here.
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath("made")));
    // A link that points nowhere yet is refused too: making folders through it would create them outside.
    ASSERT_TRUE(QFile::link(m_folder.filePath("not-yet"), QDir(filesRoot()).filePath("dangling")));
    EXPECT_EQ(codeOf(storage().upload("dangling/sub/x.jpg", "x", "image/jpeg")), CloudError::invalidArgument);
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath("not-yet")));
}

} // namespace
