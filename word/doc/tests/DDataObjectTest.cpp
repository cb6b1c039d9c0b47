// Data object base: the default operations do nothing and succeed; the two required ones reach the
// concrete object through the base.
#include "word/model/records/DDataObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace scribon {

namespace {

class Recorder : public DDataObject {
public:
    QelError Flush() override {
        ++flushes;
        return 0;
    }
    QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream*) override {
        lastPosition = position;
        lastDelta = delta;
        return 0;
    }
    int flushes = 0;
    uint32_t lastPosition = 0;
    int32_t lastDelta = 0;
};

TEST(DDataObjectTest, DefaultsAndRequiredSlots) {
    auto owned = std::make_unique<Recorder>();
    DDataObject* o = owned.get();
    EXPECT_EQ(o->CloseFiles(true), 0u);
    EXPECT_EQ(o->CompleteLoad(), 0u);
    EXPECT_EQ(o->StartChange(), 0u);
    EXPECT_EQ(o->EndChange(), 0u);
    EXPECT_EQ(o->Undo(), 0u);
    EXPECT_EQ(o->Redo(), 0u);
    EXPECT_EQ(o->FlushJournal(), 0u);
    EXPECT_EQ(o->ClearJournal(), 0u);
    EXPECT_EQ(o->DiscardRedo(), 0u);
    EXPECT_EQ(o->Refresh(), 0u);
    EXPECT_EQ(o->Flush(), 0u);
    EXPECT_EQ(o->OnStreamShift(40, -8, nullptr), 0u);
    EXPECT_EQ(owned->flushes, 1);
    EXPECT_EQ(owned->lastPosition, 40u);
    EXPECT_EQ(owned->lastDelta, -8);
}

} // namespace

}  // namespace scribon
