// Conformance tests every IQelStream implementation runs: reading, seeking from
// each origin, sizes, writing and reference counting. A folder instantiates the
// typed suite with a trait per stream class:
//
//   struct MyTrait {
//       // A new stream (reference count 1) whose bytes are `content`; files go
//       // in the test's own device folder.
//       static IQelStream* Make(const std::string& content);
//       static constexpr bool kWritable = ...;       // Write and SetSize work
//       // Where Seek(offset, 2) lands for a stream of `size` bytes: each class
//       // pins its own rule here (-1: the class refuses that seek).
//       static int64_t EndSeekTarget(uint32_t size, int32_t offset);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(My, StreamConformance, ::testing::Types<MyTrait>);
#pragma once

#include "foundation/io/IQelStream.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

template <typename Trait>
class StreamConformance : public ::testing::Test {
protected:
    static std::string Pattern(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + 7) & 0xFF);
        return s;
    }
    void TearDown() override {
        if (stream_) stream_->Release();
    }
    IQelStream* Make(const std::string& content) {
        stream_ = Trait::Make(content);
        return stream_;
    }
    std::string ReadAll(IQelStream* s, uint32_t piece) {
        std::string out;
        std::string buf(piece, '\0');
        for (;;) {
            uint32_t got = 0xAAAAAAAA;
            EXPECT_EQ(s->Read(piece, buf.data(), &got), kQelOk);
            if (got == 0 || got == 0xAAAAAAAA) break;
            out.append(buf.data(), got);
        }
        return out;
    }
    TestDevice device_; // a fresh device folder for streams that live in files
    IQelStream* stream_ = nullptr;
};

TYPED_TEST_SUITE_P(StreamConformance);

TYPED_TEST_P(StreamConformance, ReadsEveryByteInAnyPieceSize) {
    const std::string content = this->Pattern(5000);
    IQelStream* s = this->Make(content);
    ASSERT_NE(s, nullptr);
    for (uint32_t piece : {1u, 7u, 512u, 4096u, 10000u}) {
        ASSERT_EQ(s->Seek(0, kStreamSeekStart), kQelOk);
        EXPECT_EQ(this->ReadAll(s, piece), content) << "piece " << piece;
    }
    uint32_t size = 0;
    EXPECT_EQ(s->GetSize(&size), kQelOk);
    EXPECT_EQ(size, content.size());
}

TYPED_TEST_P(StreamConformance, ReadingAtTheEndIsNotAnError) {
    const std::string content = this->Pattern(100);
    IQelStream* s = this->Make(content);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Seek(90, kStreamSeekStart), kQelOk);
    char buf[50];
    uint32_t got = 0;
    EXPECT_EQ(s->Read(50, buf, &got), kQelOk);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::string(buf, 10), content.substr(90));
    EXPECT_EQ(s->Read(50, buf, &got), kQelOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s->Read(50, buf, nullptr), kQelOk); // countOut may be null
}

TYPED_TEST_P(StreamConformance, SeeksFromEachOrigin) {
    const std::string content = this->Pattern(300);
    IQelStream* s = this->Make(content);
    ASSERT_NE(s, nullptr);
    uint32_t at = 0;
    ASSERT_EQ(s->Seek(100, kStreamSeekStart), kQelOk);
    EXPECT_EQ(s->Tell(&at), kQelOk);
    EXPECT_EQ(at, 100u);
    ASSERT_EQ(s->Seek(-40, kStreamSeekCurrent), kQelOk);
    EXPECT_EQ(s->Tell(&at), kQelOk);
    EXPECT_EQ(at, 60u);
    char c = 0;
    EXPECT_EQ(s->Read(1, &c, nullptr), kQelOk);
    EXPECT_EQ(c, content[60]);

    const int32_t offset = -20;
    const int64_t target = TypeParam::EndSeekTarget(300, offset);
    if (target < 0) {
        EXPECT_NE(s->Seek(offset, kStreamSeekEnd), kQelOk);
        EXPECT_EQ(s->Tell(&at), kQelOk);
        EXPECT_EQ(at, 61u); // a refused seek leaves the position alone
        return;
    }
    ASSERT_EQ(s->Seek(offset, kStreamSeekEnd), kQelOk);
    EXPECT_EQ(s->Tell(&at), kQelOk);
    EXPECT_EQ(int64_t(at), target);
    if (target >= 0 && target < 300) {
        EXPECT_EQ(s->Read(1, &c, nullptr), kQelOk);
        EXPECT_EQ(c, content[size_t(target)]);
    }
}

TYPED_TEST_P(StreamConformance, WritesExtendAndReadBack) {
    if (!TypeParam::kWritable) GTEST_SKIP() << "read-only stream";
    const std::string content = this->Pattern(64);
    IQelStream* s = this->Make(content);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Seek(60, kStreamSeekStart), kQelOk);
    uint32_t wrote = 0;
    EXPECT_EQ(s->Write(8, "ABCDEFGH", &wrote), kQelOk);
    EXPECT_EQ(wrote, 8u);
    uint32_t size = 0;
    EXPECT_EQ(s->GetSize(&size), kQelOk);
    EXPECT_EQ(size, 68u);
    ASSERT_EQ(s->Seek(0, kStreamSeekStart), kQelOk);
    EXPECT_EQ(this->ReadAll(s, 13), content.substr(0, 60) + "ABCDEFGH");
    EXPECT_EQ(s->SetSize(10), kQelOk);
    EXPECT_EQ(s->GetSize(&size), kQelOk);
    EXPECT_EQ(size, 10u);
    ASSERT_EQ(s->Seek(0, kStreamSeekStart), kQelOk);
    EXPECT_EQ(this->ReadAll(s, 4), content.substr(0, 10));
}

TYPED_TEST_P(StreamConformance, ReferenceCounting) {
    IQelStream* s = this->Make(this->Pattern(10));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->AddRef(), 2u);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
    this->stream_ = nullptr;
}

REGISTER_TYPED_TEST_SUITE_P(StreamConformance, ReadsEveryByteInAnyPieceSize, ReadingAtTheEndIsNotAnError,
                            SeeksFromEachOrigin, WritesExtendAndReadBack, ReferenceCounting);
