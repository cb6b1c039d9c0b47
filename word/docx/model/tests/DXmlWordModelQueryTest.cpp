// The command queries of the .docx model answer for the selection in its own story, whichever story the
// view last read: the program asks them each time its menu opens.
#include "word/docx/model/tests/DocxModelWorld.h"

#include <gtest/gtest.h>

#include <memory>

namespace scribon {

TEST(DXmlWordModelQueryTest, CommandQueriesReadTheSelectionInItsOwnStory) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("q.docx", DocxTestMinimal("<w:p><w:r><w:t>abc def ghi</w:t></w:r></w:p>"
                                                      "<w:p><w:r><w:t>jkl</w:t></w:r></w:p>")));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "q.docx"), kQelOk);
    // command, what it answers for "def" selected in the main text: table commands (2 insert table, 3 in a
    // table, 4 page break), 5 and 6 cut and copy.
    const struct {
        uint32_t command;
        uint8_t enabled;
    } rows[] = {{2, 1}, {3, 0}, {4, 1}, {5, 1}, {6, 1}};
    for (uint32_t other : {uint32_t(kStoryMain), uint32_t(kStoryFootnotes), uint32_t(kStoryHeaders),
                           uint32_t(kStoryEndnotes)}) {
        SCOPED_TRACE(other);
        ASSERT_EQ(model->SetActiveStory(kStoryMain), kQelOk);
        const CpRange range{4, 7};
        ASSERT_EQ(model->StoreSelection(1, &range, 1), kQelOk);
        // Another story read since (a pane or the layout); the selection stays in the main text.
        (void)model->SetActiveStory(other);
        for (const auto& row : rows) {
            uint8_t enabled = 9;
            EXPECT_EQ(model->IsCommandEnabled(row.command, &enabled), kQelOk) << row.command;
            EXPECT_EQ(enabled, row.enabled) << row.command;
        }
    }
}

}  // namespace scribon
