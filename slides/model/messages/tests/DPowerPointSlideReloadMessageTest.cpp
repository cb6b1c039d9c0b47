// The slide reload notice: its type and count, its copy of the pairs, and its life through a listener map
// that keeps a reference while the sender drops its own.
#include "slides/model/messages/DPowerPointSlideReloadMessage.h"

#include "foundation/messaging/DMessageQueue.h"
#include "slides/model/IModel.h"
#include "slides/model/PptMessages.h"

#include <gtest/gtest.h>

namespace vistrel {

namespace {

TEST(DPowerPointSlideReloadMessage, CopiesItsPairsAndLivesUntilTheLastRelease) {
    auto* message = new DPowerPointSlideReloadMessage();
    EXPECT_EQ(message->GetType(), kPresMessageSlideReload);
    EXPECT_EQ(message->refCount, 1);
    EXPECT_EQ(message->pending, 1u);
    EXPECT_EQ(message->handled, 0u);
    PresValuePair entry[3] = {{1, 2}, {3, 4}, {0xFFFFFFFF, 0}};
    ASSERT_EQ(message->SetPairs(entry, 3), kQelOk);
    entry[0].first = 99; // a copy, not the model's own entry
    ASSERT_EQ(message->pairCount, 3u);
    EXPECT_EQ(message->pairs[0].first, 1u);
    EXPECT_EQ(message->pairs[2].first, 0xFFFFFFFFu);
    EXPECT_EQ(message->SetPairs(nullptr, 2), generalErrInvalidParameter);
    EXPECT_EQ(message->pairCount, 3u);
    // The model posts it and releases its reference; the queue's reference keeps it alive.
    DMessageQueue queue;
    ASSERT_EQ(queue.ReceiveMessage(kPresKeyModelInternal, message), kQelOk);
    message->Release();
    uint32_t key = 0;
    IMessage* popped = nullptr;
    ASSERT_EQ(queue.PopMessage(&key, &popped), kQelOk);
    EXPECT_EQ(key, 2000u);
    ASSERT_EQ(popped, message);
    EXPECT_EQ(static_cast<DPowerPointSlideReloadMessage*>(popped)->pairs[1].second, 4u);
    ASSERT_EQ(message->SetPairs(nullptr, 0), kQelOk);
    EXPECT_EQ(message->pairs, nullptr);
    popped->Release(); // the last reference: the pairs go with it (the leak checker watches)
}

} // namespace

}  // namespace vistrel
