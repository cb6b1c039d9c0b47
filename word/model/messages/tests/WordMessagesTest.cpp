// Message records and the data change message.
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/messages/WordMessageRecords.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

TEST(WordMessageRecordsTest, Table) {
    WordMessageRecord r{};
    ASSERT_TRUE(GetWordMessageRecord(6, &r));
    EXPECT_EQ(r.style, 3u);
    EXPECT_EQ(r.captionId, 17u);
    EXPECT_EQ(r.textId, 18u);
    EXPECT_EQ(r.buttons, 0u);
    ASSERT_TRUE(GetWordMessageRecord(1, &r));
    EXPECT_EQ(r.textId, 12u);
    ASSERT_TRUE(GetWordMessageRecord(9, &r));
    EXPECT_EQ(r.captionId, 23u);
    // 10: the change the full storage refused, an error with its own caption and text.
    ASSERT_TRUE(GetWordMessageRecord(10, &r));
    EXPECT_EQ(r.style, 3u);
    EXPECT_EQ(r.captionId, 25u);
    EXPECT_EQ(r.textId, 26u);
    // 11 and 12: the two reasons a key is refused, information under one caption.
    for (const uint32_t message : {kWordMessageBoundText, kWordMessageTextKept}) {
        ASSERT_TRUE(GetWordMessageRecord(message, &r)) << message;
        EXPECT_EQ(r.style, 0u);
        EXPECT_EQ(r.captionId, 27u);
        EXPECT_EQ(r.textId, message == kWordMessageBoundText ? 28u : 29u);
    }
    EXPECT_FALSE(GetWordMessageRecord(0, &r));
    EXPECT_FALSE(GetWordMessageRecord(13, &r));
}

TEST(DDataChangeMessageTest, ResetAndInsertion) {
    auto* m = new DDataChangeMessage();
    EXPECT_EQ(m->GetType(), 14u);
    EXPECT_EQ(m->refCount, 1);
    ASSERT_NE(m->entries, nullptr);
    for (uint32_t i = 0; i < 7; ++i) {
        const DDataChangeEntry& e = m->entries[i];
        EXPECT_EQ(e.story, int32_t(i));
        EXPECT_EQ(uint32_t(e.oldStart), kQelNone);
        EXPECT_EQ(uint32_t(e.newEnd), kQelNone);
        EXPECT_EQ(e.lengthChange, 0);
        EXPECT_EQ(uint32_t(e.extraEnd), kQelNone);
    }
    m->SetRange(0, 10, 10);
    m->ExtendRange(0, 5);
    m->AddLengthChange(0, 5);
    const DDataChangeEntry& e = m->entries[0];
    EXPECT_EQ(e.oldStart, 10);
    EXPECT_EQ(e.oldEnd, 10);
    EXPECT_EQ(e.newStart, 10);
    EXPECT_EQ(e.newEnd, 15);
    EXPECT_EQ(e.lengthChange, 5);

    m->SetRange(1, 20, 20);
    m->ExtendOldRange(1, -5); // a deletion: the old range reaches back
    EXPECT_EQ(m->entries[1].oldStart, 15);
    EXPECT_EQ(m->entries[1].oldEnd, 20);

    m->SetRange(5, 3, 3);
    m->ExtendRange(5, -5); // reversed as signed numbers even after ordering
    EXPECT_EQ(m->entries[5].newStart, 0);
    EXPECT_EQ(m->entries[5].newEnd, 0);
    m->ResetEntries();
    EXPECT_EQ(uint32_t(m->entries[0].newEnd), kQelNone);
    m->Release();
}

} // namespace

}  // namespace scribon
