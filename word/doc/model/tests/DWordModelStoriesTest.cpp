// Every story of every corpus .doc the model opens, through GetText, against the plain story reader
// (piece table and story text over fresh copies of the streams, whose own tests hold it to antiword,
// catdoc, LibreOffice and an olefile reader): the load's repairs and folding must not change a
// character, and the text cache must answer slices as the whole does.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/doc/DPieceTable.h"
#include "word/doc/testing/DocStoryText.h"
#include "word/doc/testing/DocTestWorld.h"

#include <gtest/gtest.h>

#include <cstring>

namespace scribon {

namespace {

// The model's story of each of the reader's story names (the macro story is not one of the model's).
uint32_t StoriesModelStory(const char* name) {
    static const struct {
        const char* name;
        uint32_t story;
    } kNames[] = {{"main", kStoryMain},
                  {"footnotes", kStoryFootnotes},
                  {"headers", kStoryHeaders},
                  {"comments", kStoryComments},
                  {"endnotes", kStoryEndnotes},
                  {"textboxes", kStoryTextBoxes},
                  {"headertextboxes", kStoryHeaderTextBoxes}};
    for (const auto& n : kNames)
        if (std::strcmp(n.name, name) == 0)
            return n.story;
    return kStoryNone;
}

std::u16string StoriesModelText(DWordModel& model, uint32_t story, uint32_t length, uint32_t slice) {
    std::u16string out;
    for (uint32_t at = 0; at < length; at += slice) {
        VString text;
        const QelError e = model.GetText(story, at, length - at < slice ? length - at : slice, &text);
        EXPECT_EQ(e, 0u) << "story " << story << " at " << at;
        if (e != kQelOk)
            break;
        for (uint32_t i = 0; i < text.GetLength(); ++i)
            out += char16_t(text.GetWideText()[i]);
    }
    return out;
}

TEST(DWordModelStoriesTest, EveryStoryMatchesTheStoryReader) {
    const std::string root = CorpusPath("ole2/doc");
    if (root.empty())
        GTEST_SKIP() << "no corpus";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(root))
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    int compared = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "s.doc"));
        std::unique_ptr<DWordModel> model;
        if (world.Load(model, "s.doc") != kQelOk)
            continue; // refusals are pinned by the open tests

        TestDevice device;
        DocTestWorld reader(device.Root());
        ASSERT_EQ(reader.OpenDocFile(path), 0u);
        DPieceTable* pieces = nullptr;
        DTextObject* text = nullptr;
        ASSERT_EQ(DocOpenStoryText(&reader, &pieces, &text), 0u);
        for (const DocStoryRange& s : DocStoryRanges(reader)) {
            const uint32_t story = StoriesModelStory(s.name);
            if (story == kStoryNone)
                continue;
            SCOPED_TRACE(s.name);
            std::u16string expected;
            ASSERT_EQ(DocReadText(pieces, text, s.start, s.end, &expected), 0u);
            const uint32_t length = s.end - s.start;
            // Whole, and in slices that cross pieces and the cache's size in odd places.
            EXPECT_TRUE(StoriesModelText(*model, story, length, length ? length : 1) == expected)
                << DocUtf8(StoriesModelText(*model, story, length, length ? length : 1)) << "\n---\n"
                << DocUtf8(expected);
            if (length > 700)
                EXPECT_TRUE(StoriesModelText(*model, story, length, 613) == expected);
        }
        ++compared;
    }
    EXPECT_GE(compared, 40);
}

} // namespace

}  // namespace scribon
