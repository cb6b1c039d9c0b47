// Pictures through the model: the kind of every inline picture of the corpus files in
// data/picture-kinds.tsv (what an independent olefile reader finds in the Data stream), with the bytes
// of bitmaps behind a stream; floating pictures found through their shapes, and a drawing that is no
// picture.
#include "word/doc/model/tests/DocModelWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

namespace {

// The first bytes of a picture's stream (empty when it has none or the read fails).
std::string PicturesHead(const PictureRecord& picture, uint32_t count) {
    std::string head(count, '\0');
    uint32_t got = 0;
    if (!picture.pictureData || picture.pictureData->Read(count, head.data(), &got) != kQelOk) return "";
    head.resize(got);
    return head;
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
            // Bitmaps come with their bytes as stored; metafiles (kept deflated) come inflated when the
            // platform gives an inflating stream, and here, without one, with their kind and size only.
            const bool bitmap = kind == 3 || kind == 4 || kind == 5;
            EXPECT_EQ(picture.pictureData != nullptr, bitmap) << cp;
            const std::string head = PicturesHead(picture, 4);
            if (kind == 3) EXPECT_EQ(uint8_t(head[0]), 0xFF) << cp;
            if (kind == 5) EXPECT_EQ(head.substr(1, 3), "PNG") << cp;
            EXPECT_GT(picture.nativeWidth, 0);
            if (picture.pictureData) picture.pictureData->Release();
            ++compared;
        }
    }
    EXPECT_GE(compared, 20);
}

// Floating pictures: the PNG of PngPicture.doc through its shape anchor; the WordArt and autoshapes of
// WithArtShapes.doc are drawings without a picture (kind 0, no stream, no error); the header's JPEG of
// header_image.doc inline in the header story.
TEST(DWordModelPicturesTest, ShapesAndHeaderPictures) {
    struct Case {
        const char* file;
        uint32_t story;
        char16_t mark; // 8: a drawing's anchor, 1: an inline picture
        uint32_t kind;
        const char* head;
    } cases[] = {
        {"PngPicture.doc", kStoryMain, 8, 5, "\x89PNG"},
        {"WithArtShapes.doc", kStoryMain, 8, 0, nullptr},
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
            EXPECT_EQ(picture.pictureData != nullptr, c.head != nullptr) << cp;
            if (c.head) EXPECT_EQ(PicturesHead(picture, uint32_t(std::strlen(c.head))), c.head) << cp;
            if (picture.pictureData) picture.pictureData->Release();
            ++found;
        }
        EXPECT_GT(found, 0);
    }
}

} // namespace
