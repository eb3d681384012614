// Attachments read back from a temporary documents folder: plain and
// encrypted files, the attachment cache and the content kind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ServiceTestSupport.h"
#include "VIDodidOvar/Cryption.h"
#include "app/Models/DataMimeType.h"
#include "app/Util/LocalDataExtensions.h"
#include "app/Models/AttachmentCache.h"

namespace {

using app::AttachmentKind;
using Bytes = std::vector<std::uint8_t>;

class LocalDataRead : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        // The base class has to run first, since the temporary folder used on the next line comes
        // from it.
        ServiceFixture::SetUp();
        documents = folder->path() / "Documents";
        std::filesystem::create_directories(documents / "attachments");
        // The tests use the fixture's own cache and not the shared one, so counts start at zero
        // and nothing carries over to the next test.
        context.cache = &cache;
        context.logger = logger;
        context.documentsDirectory = documents.string();
    }

    void write(const std::string& pathInDocuments, const Bytes& bytes) {
        // The path starts with a slash, so it is appended as text. The path operator '/' would
        // treat it as absolute and drop the documents folder.
        std::ofstream out(documents.string() + pathInDocuments, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Round brackets matter: this is 32 bytes of value 7, while braces would make a list of the
    // two bytes 32 and 7.
    Bytes key = Bytes(32, 7);
    std::filesystem::path documents;
    app::AttachmentCache cache;
    app::LocalDataContext context;
};

TEST_F(LocalDataRead, SecondReadComesFromTheCache) {
    const Bytes plain{'h', 'e', 'l', 'l', 'o'};
    write("/attachments/a.bin", vidodidovar::encrypt(plain, key).value());
    const framework::LocalData data{"/attachments/a.bin", key};
    EXPECT_EQ(app::decrypted(data, context), plain);
    // With the file gone, the second read can succeed only from the cache, which holds the
    // decrypted bytes under the file's URL text.
    std::filesystem::remove(documents / "attachments" / "a.bin");
    EXPECT_EQ(app::decrypted(data, context), plain);
    EXPECT_TRUE(cache.object("file://" + documents.string() + "/attachments/a.bin"));
    EXPECT_EQ(app::localDataURLText(data, context), "file://" + documents.string() + "/attachments/a.bin");
}

TEST_F(LocalDataRead, WithoutKeyTheFileComesAsItIs) {
    const Bytes bytes{0, 1, 2, 0xFF};
    write("/attachments/plain name.bin", bytes);
    const framework::LocalData data{"/attachments/plain name.bin", std::nullopt};
    EXPECT_EQ(app::decrypted(data, context), bytes);
    EXPECT_EQ(cache.count(), 1u);
    // The cache key is the escaped URL, so a lookup must go through localDataURLText: with the
    // space left as it is, the entry would not be found.
    EXPECT_TRUE(cache.object(app::localDataURLText(data, context)));
    EXPECT_NE(app::localDataURLText(data, context).find("plain%20name.bin"), std::string::npos);
}

TEST_F(LocalDataRead, WrongKeyGivesOneLineAndCachesNothing) {
    write("/attachments/b.bin", vidodidovar::encrypt(Bytes{'x', 'y'}, key).value());
    // The key has the right length but other bytes, so the failure comes from decrypting and not
    // from a malformed key. Nothing may be cached then, or later reads would get a wrong result.
    const framework::LocalData data{"/attachments/b.bin", Bytes(32, 8)};
    EXPECT_FALSE(app::decrypted(data, context));
    EXPECT_EQ(capture->count("decrypt data error: "), 1);
    EXPECT_EQ(cache.count(), 0u);
}

TEST_F(LocalDataRead, KindByExtensionThenByContent) {
    // The bytes that reveal the kind are encrypted here, so the file must be decrypted before its
    // content can be judged.
    write("/attachments/anim.dat", vidodidovar::encrypt(Bytes{'G', 'I', 'F', '8', '9', 'a'}, key).value());
    write("/attachments/photo.dat", Bytes{0xFF, 0xD8, 0xFF});
    write("/attachments/doc.dat", Bytes{'%', 'P', 'D', 'F'});
    struct Row {
        framework::LocalData data;
        AttachmentKind kind;
    };
    // Extensions are matched with regard to case, so PHOTO.JPG is not recognized. Where the name
    // settles the kind, the file need not exist.
    const std::vector<Row> rows{
        {{"/attachments/anim.dat", key}, AttachmentKind::gif},
        {{"/attachments/photo.dat", std::nullopt}, AttachmentKind::image},
        {{"/attachments/doc.dat", std::nullopt}, AttachmentKind::other},
        {{"/attachments/missing.dat", std::nullopt}, AttachmentKind::other},
        {{"/attachments/missing.mov", std::nullopt}, AttachmentKind::video},  // the name alone decides
        {{"/attachments/voice.caf", std::nullopt}, AttachmentKind::audio},
        {{"/attachments/clip.m4a", std::nullopt}, AttachmentKind::other},
        {{"/attachments/PHOTO.JPG", std::nullopt}, AttachmentKind::other},
        {{"/attachments/x.gifv", std::nullopt}, AttachmentKind::gif},
        {{"/attachments/list.m3u8", std::nullopt}, AttachmentKind::video},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data.pathInDocuments);
        EXPECT_EQ(app::attachmentKind(row.data, context), row.kind);
    }
    // The three are missing.dat, clip.m4a and PHOTO.JPG. Their names settle nothing, so a read is
    // tried and fails.
    EXPECT_EQ(capture->count("decrypt data error: "), 3);  // the three missing files without a telling name
}

TEST_F(LocalDataRead, MissingFileAndPathsLeavingTheFolderGiveNothing) {
    // The file really exists one level above the documents folder, so without the path check
    // "/../secret.txt" would be read with success.
    std::ofstream(folder->path() / "secret.txt") << "secret";
    for (const char* path : {"/attachments/missing.bin", "/../secret.txt", "/attachments/../../secret.txt", "/.."}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(app::decrypted({path, std::nullopt}, context));
    }
    EXPECT_EQ(capture->count("decrypt data error: "), 4);
    // This text contains the shorter one counted above, so three of the four lines are refusals
    // and the fourth is the missing file.
    EXPECT_EQ(capture->count("decrypt data error: the path leaves the documents folder"), 3);
    EXPECT_EQ(cache.count(), 0u);
    // A name merely containing dots is no parent step.
    write("/attachments/a..b", Bytes{1});
    EXPECT_TRUE(app::decrypted({"/attachments/a..b", std::nullopt}, context));
}

TEST(AttachmentCacheBound, LeastRecentlyUsedGoesFirstAndOversizedIsNotKept) {
    app::AttachmentCache cache(10);
    cache.setObject("a", Bytes(4));
    cache.setObject("b", Bytes(4));
    EXPECT_TRUE(cache.object("a"));  // a is now the most recent
    // Eight of ten bytes are in use, so four more would make 12. The entry b goes because a was
    // just read, which leaves a and c with 8 bytes.
    cache.setObject("c", Bytes(4));
    EXPECT_TRUE(cache.object("a"));
    EXPECT_FALSE(cache.object("b"));
    EXPECT_TRUE(cache.object("c"));
    EXPECT_EQ(cache.totalBytes(), 8u);
    cache.setObject("big", Bytes(11));
    EXPECT_FALSE(cache.object("big"));
    cache.setObject("a", Bytes(1));  // replaced, not added
    // One byte for a and four for c. The refused entry of 11 bytes therefore pushed nothing out.
    EXPECT_EQ(cache.totalBytes(), 5u);
    EXPECT_EQ(&app::AttachmentCache::shared(), &app::AttachmentCache::shared());
}

TEST(DataMimeTypeTable, FirstByteAndRawValue) {
    using Case = app::DataMimeType::Case;
    const std::vector<std::pair<std::uint8_t, Case>> bytes{{0xFF, Case::jpg},       {0x89, Case::png},
                                                           {0x47, Case::gif},       {0x49, Case::tiff},
                                                           {0x4D, Case::tiff},      {0x25, Case::pdf},
                                                           {0xD0, Case::vnd},       {0x46, Case::plainText},
                                                           {0x00, Case::octetStream}};
    for (const auto& [byte, kind] : bytes) {
        // The second byte is a filler: the kind is decided by the first one, and one that matches
        // no signature gives octetStream, as empty data does.
        const Bytes data{byte, 0x00};
        EXPECT_EQ(app::DataMimeType::fromData(data).kind(), kind) << int(byte);
    }
    EXPECT_EQ(app::DataMimeType::fromData({}).kind(), Case::octetStream);
    EXPECT_EQ(app::DataMimeType::fromRawValue("image/png").kind(), Case::png);
    // Raw values are compared with regard to case. An unknown text is no error but is kept
    // unchanged under the raw case.
    const auto upper = app::DataMimeType::fromRawValue("IMAGE/PNG");
    EXPECT_EQ(upper.kind(), Case::raw);
    EXPECT_EQ(upper.rawValue(), "IMAGE/PNG");
    EXPECT_EQ(app::DataMimeType::fromData(Bytes{0x25}).rawValue(), "application/pdf");
}

}  // namespace
