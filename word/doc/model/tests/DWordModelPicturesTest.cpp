// Pictures through the model: the kind of every inline picture of the corpus files in
// data/picture-kinds.tsv (what an independent olefile reader finds in the Data stream), with the bytes
// of bitmaps behind a stream and metafiles inflated through the platform's zlib stream; floating
// pictures found through their shapes, and a drawing that is no picture.
#include "word/doc/model/tests/DocModelWorld.h"

#include "foundation/base/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

namespace scribon {

namespace {

// The first bytes of a picture's stream (empty when it has none or the read fails).
std::string PicturesHead(const PictureRecord& picture, uint32_t count) {
    std::string head(count, '\0');
    uint32_t got = 0;
    if (!picture.pictureData || picture.pictureData->Read(count, head.data(), &got) != kQelOk) return "";
    head.resize(got);
    return head;
}

// All of a picture's bytes, read in odd-sized steps.
std::string PicturesBytes(const PictureRecord& picture) {
    std::string all;
    char step[777];
    for (uint32_t got = 1; picture.pictureData && got;) {
        if (picture.pictureData->Read(sizeof step, step, &got) != kQelOk)
            return "read failed";
        all.append(step, got);
    }
    return all;
}

// The length a metafile's own header gives (0 when the header is not one of its kind): a WMF header
// (after the placeable one, when there is one) counts 16-bit words, an EMF header bytes.
uint32_t MetafileOwnLength(uint32_t kind, const std::string& b) {
    const auto* u = reinterpret_cast<const uint8_t*>(b.data());
    if (kind == 2) {
        const uint32_t at = b.size() >= 4 && ReadU32LE(u) == 0x9AC6CDD7u ? 22 : 0;
        if (b.size() < at + 18 || ReadU16LE(u + at + 2) != 9)
            return 0;
        return at + 2 * ReadU32LE(u + at + 6);
    }
    if (kind == 6) {
        if (b.size() < 52 || ReadU32LE(u) != 1 || b.compare(40, 4, " EMF") != 0)
            return 0;
        return ReadU32LE(u + 48);
    }
    return 0;
}

TEST(DWordModelPicturesTest, InlinePictureKindsMatchTheirReader) {
    std::ifstream tsv(SourceDir() + "/word/doc/model/tests/data/picture-kinds.tsv");
    std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> expected;
    for (std::string line; std::getline(tsv, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        ASSERT_EQ(f.size(), 3u) << line;
        expected[f[0]].push_back({uint32_t(std::stoul(f[1])), uint32_t(std::stoul(f[2]))});
    }
    ASSERT_GE(expected.size(), 10u);
    int compared = 0;
    for (const auto& [file, pictures] : expected) {
        const std::string path = CorpusPath("ole2/doc/" + file);
        if (path.empty()) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(file);
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "p.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "p.doc"), 0u);
        for (const auto& [cp, kind] : pictures) {
            PictureRecord picture{};
            ASSERT_EQ(model->GetPictureData(kStoryMain, cp, 0, &picture), 0u);
            EXPECT_EQ(picture.pictureType, kind) << cp;
            // Bitmaps come with their bytes as stored, metafiles (kept deflated) inflated whole: as
            // long as their own header says.
            ASSERT_NE(picture.pictureData, nullptr) << cp;
            // The size is known before the first read: the metafile players read against it.
            uint32_t size = 0;
            ASSERT_EQ(picture.pictureData->GetSize(&size), 0u) << cp;
            const std::string bytes = PicturesBytes(picture);
            EXPECT_EQ(size, bytes.size()) << cp;
            ASSERT_GE(bytes.size(), 4u) << cp;
            if (kind == 3) {
                EXPECT_EQ(uint8_t(bytes[0]), 0xFF) << cp;
            } else if (kind == 5) {
                EXPECT_EQ(bytes.substr(1, 3), "PNG") << cp;
            } else if (kind == 2 || kind == 6) {
                EXPECT_EQ(MetafileOwnLength(kind, bytes), bytes.size()) << cp;
            }
            // Reading again from the start gives the same bytes.
            ASSERT_EQ(picture.pictureData->Seek(0, kStreamSeekStart), 0u);
            EXPECT_EQ(PicturesBytes(picture), bytes) << cp;
            EXPECT_GT(picture.nativeWidth, 0);
            if (picture.pictureData) picture.pictureData->Release();
            ++compared;
        }
    }
    EXPECT_GE(compared, 20);
}

// Floating pictures: the PNG of PngPicture.doc and the deflated metafiles of Bug50936_1.doc (a
// metafile header once inflated) through their shape anchors; the WordArt and autoshapes of
// WithArtShapes.doc are drawings without a picture (kind 0, no stream, no error); the header's JPEG of
// header_image.doc inline in the header story.
TEST(DWordModelPicturesTest, ShapesAndHeaderPictures) {
    struct Case {
        const char* file;
        uint32_t story;
        char16_t mark; // 8: a drawing's anchor, 1: an inline picture
        uint32_t kind;
        std::string head; // empty: no picture stream
    } cases[] = {
        {"PngPicture.doc", kStoryMain, 8, 5, "\x89PNG"},
        {"Bug50936_1.doc", kStoryMain, 8, 2, std::string("\x01\x00\x09\x00", 4)},
        {"WithArtShapes.doc", kStoryMain, 8, 0, ""},
        {"header_image.doc", kStoryHeaders, 1, 3, "\xFF\xD8"},
    };
    for (const Case& c : cases) {
        const std::string path = CorpusPath(std::string("ole2/doc/") + c.file);
        if (path.empty()) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(c.file);
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "s.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "s.doc"), 0u);
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, c.story, &text), 0u);
        int found = 0;
        for (uint32_t cp = 0; cp < text.size(); ++cp) {
            if (text[cp] != c.mark) continue;
            PictureRecord picture{};
            ASSERT_EQ(model->GetPictureData(c.story, cp, c.mark == 8 ? 1 : 0, &picture), 0u) << cp;
            EXPECT_EQ(picture.pictureType, c.kind) << cp;
            EXPECT_EQ(picture.pictureData != nullptr, !c.head.empty()) << cp;
            uint32_t size = 0;
            if (picture.pictureData) EXPECT_EQ(picture.pictureData->GetSize(&size), 0u) << cp << " size unknown";
            if (!c.head.empty()) EXPECT_EQ(PicturesHead(picture, uint32_t(c.head.size())), c.head) << cp;
            if (picture.pictureData) picture.pictureData->Release();
            ++found;
        }
        EXPECT_GT(found, 0);
    }
}

// A platform without zlib streams: metafiles are no pictures (kind 0, no error), bitmaps are unchanged.
TEST(DWordModelPicturesTest, MetafilesWithoutAnInflatingStreamAreNoPictures) {
    const std::string path = CorpusPath("ole2/doc/two_images.doc");
    const std::string vector = CorpusPath("ole2/doc/vector_image.doc");
    if (path.empty() || vector.empty())
        GTEST_SKIP() << "no corpus";
    struct Case {
        const std::string& file;
        uint32_t cp;
        uint32_t kind;
    } cases[] = {{path, 0, 3}, {path, 16, 5}, {vector, 0, 0}};
    for (const Case& c : cases) {
        DocModelWorld world;
        world.extender.makeZlibStream = nullptr;
        world.extender.setZlibSource = nullptr;
        ASSERT_TRUE(world.Place(c.file, "n.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "n.doc"), 0u);
        PictureRecord picture{};
        ASSERT_EQ(model->GetPictureData(kStoryMain, c.cp, 0, &picture), 0u);
        EXPECT_EQ(picture.pictureType, c.kind) << c.cp;
        EXPECT_EQ(picture.pictureData != nullptr, c.kind != 0) << c.cp;
        if (picture.pictureData)
            picture.pictureData->Release();
    }
}

} // namespace

}  // namespace scribon
