// The shared values of the slideshow's model interfaces: the none values of a selection, and the
// message types the views tell messages apart by.
#include "slides/model/IModel.h"
#include "slides/model/PptMessages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vistrel {

TEST(PresSelection, ResetGivesNoneAndEveryNoneFieldInvalidates) {
    PresSelection s;
    std::memset(&s, 0xAA, sizeof s);
    PresSelectionReset(&s);
    EXPECT_EQ(s.anchorSlide, 0x7FFE);
    EXPECT_EQ(s.activeText, 0x7FFE);
    EXPECT_EQ(s.anchorPosition, 0x7FFE7FFEu);
    EXPECT_EQ(s.activePosition, 0x7FFE7FFEu);
    EXPECT_FALSE(PresSelectionIsValid(&s));

    const PresSelection caret{1, 0, 5, 1, 0, 5};
    EXPECT_TRUE(PresSelectionIsValid(&caret));
    // One none field anywhere is enough; notes text and whole-slide objects are real values.
    for (int field = 0; field < 6; ++field) {
        PresSelection t = caret;
        switch (field) {
        case 0:
            t.anchorSlide = 0x7FFE;
            break;
        case 1:
            t.anchorText = 0x7FFE;
            break;
        case 2:
            t.anchorPosition = 0x7FFE7FFE;
            break;
        case 3:
            t.activeSlide = 0x7FFE;
            break;
        case 4:
            t.activeText = 0x7FFE;
            break;
        case 5:
            t.activePosition = 0x7FFE7FFE;
            break;
        }
        EXPECT_FALSE(PresSelectionIsValid(&t)) << "field " << field;
    }
    const PresSelection notes{2, 0x8000, 0, 2, 0x4000, 0};
    EXPECT_TRUE(PresSelectionIsValid(&notes));

    // Collapsed only when all three fields of the ends agree.
    EXPECT_TRUE(PresSelectionIsCollapsed(&caret));
    EXPECT_FALSE(PresSelectionIsCollapsed(&notes));
    for (int field = 0; field < 3; ++field) {
        PresSelection t = caret;
        if (field == 0)
            t.activeSlide = 2;
        if (field == 1)
            t.activeText = 1;
        if (field == 2)
            t.activePosition = 6;
        EXPECT_FALSE(PresSelectionIsCollapsed(&t)) << "field " << field;
    }
}

TEST(PresMessages, TypesAndReferenceCounts) {
    auto* shift = new DPowerPointDataShiftMessage;
    auto* redraw = new DPowerPointDataRedrawMessage;
    auto* cursor = new DCursorChangeMessage(1, 3, 0x8000, 17);
    const struct {
        IMessage* message;
        uint32_t type;
    } cases[] = {
        {shift, 1},
        {new DPowerPointSlideContainerReloadMessage(256), 3},
        {new DPowerPointSlideDeleteMessage(257), 4},
        {new DPowerPointDataChangeMessage, 5},
        {redraw, 6},
        {new DSelectionChangeMessage, 16},
        {cursor, 18},
    };
    EXPECT_EQ(cursor->slide, 3);
    EXPECT_EQ(cursor->text, 0x8000);
    for (const auto& c : cases) {
        EXPECT_EQ(c.message->GetType(), c.type);
        EXPECT_EQ(static_cast<DMessage*>(c.message)->refCount, 1);
        c.message->Release(); // the sender's reference; ASan reports a leak if it does not free
    }
}

}  // namespace vistrel
