// The password request message: its buffers start cleared and go with the message.
#include "foundation/messaging/DPasswordMessage.h"

#include "foundation/text/VString.h"

#include <gtest/gtest.h>

TEST(DPasswordMessageTest, BuffersStartClearedAndGoWithTheMessage) {
    DPasswordMessage* m = new DPasswordMessage;
    EXPECT_EQ(m->GetType(), 0u);
    EXPECT_EQ(m->refCount, 1);
    EXPECT_EQ(m->password, nullptr);
    ASSERT_EQ(m->InitBuffers(), kQelOk);
    ASSERT_NE(m->password, nullptr);
    ASSERT_NE(m->fileName, nullptr);
    EXPECT_EQ(*m->answered, 0);
    EXPECT_EQ(*m->cancelled, 0);
    EXPECT_EQ(m->retry, 0u);
    ASSERT_EQ(m->password->SetBytes("secret", kQelUnknown, 3), kQelOk);
    *m->answered = 1;
    // Setting up again keeps the strings and clears the bytes.
    VString* kept = m->password;
    ASSERT_EQ(m->InitBuffers(), kQelOk);
    EXPECT_EQ(m->password, kept);
    EXPECT_EQ(*m->answered, 0);
    m->AddRef();
    m->Release();
    EXPECT_EQ(m->refCount, 1);
    m->Release();  // frees the message and its buffers (the leak checker watches)
}
