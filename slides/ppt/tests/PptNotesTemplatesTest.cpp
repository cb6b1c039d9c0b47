// The notes page and notes master appended for typing into notes: their sizes, where the slide id goes,
// record trees whose every container length is the sum of its children, and the landmarks a reader of
// the notes looks for (placeholder types, text types, the sample text as it is stored).
#include "slides/ppt/PptNotesTemplates.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace vistrel {

namespace {

struct Walked {
    uint16_t type;
    uint32_t offset;
    uint32_t length;
    int depth;
};

// Walks the record tree as a reader does: containers (version 15) are entered, every child must end
// inside its parent, and the children must fill the parent exactly. Answers false on the first mismatch.
bool Walk(const uint8_t* bytes, uint32_t begin, uint32_t end, int depth, std::vector<Walked>* out,
          std::string* why) {
    uint32_t at = begin;
    while (at < end) {
        if (end - at < 8) {
            *why = "header cut at " + std::to_string(at);
            return false;
        }
        const uint16_t vi = ReadU16LE(bytes + at);
        const uint16_t type = ReadU16LE(bytes + at + 2);
        const uint32_t length = ReadU32LE(bytes + at + 4);
        if (length > end - at - 8) {
            *why = "record at " + std::to_string(at) + " runs past its parent";
            return false;
        }
        out->push_back({type, at, length, depth});
        if ((vi & 0xF) == 0xF && !Walk(bytes, at + 8, at + 8 + length, depth + 1, out, why))
            return false;
        at += 8 + length;
    }
    return at == end;
}

const Walked* Find(const std::vector<Walked>& records, uint16_t type, int nth = 0) {
    for (const Walked& r : records)
        if (r.type == type && nth-- == 0)
            return &r;
    return nullptr;
}

TEST(PptNotesTemplates, TreesAreWholeAndTheirLandmarksSitWhereReadersLook) {
    uint8_t page[kPptNotesPageTemplateBytes];
    uint8_t master[kPptNotesMasterTemplateBytes];
    PptNotesPageTemplate(page, 0x1234);
    PptNotesMasterTemplate(master);
    struct Case {
        const char* name;
        const uint8_t* bytes;
        uint32_t size;
        uint32_t containerLength;
        uint32_t slideRef;
        // (type, nth occurrence, expected offset) landmarks
        std::vector<std::tuple<uint16_t, int, uint32_t>> at;
    };
    const Case cases[] = {
        {"notes page", page, kPptNotesPageTemplateBytes, 524, 0x1234,
         {{0x040C, 0, 24}, {0xF002, 0, 32}, {0xF008, 0, 40}, {0xF003, 0, 56}, {0xF004, 1, 112}, {0xF004, 2, 208},
          {0xF00D, 0, 310}, {0x0FAA, 0, 330}, {0xF004, 3, 348}, {0x07F0, 0, 428}, {0x1388, 0, 468},
          {0x0FBA, 0, 484}, {0x138B, 0, 508}}},
        {"notes master", master, kPptNotesMasterTemplateBytes, 1394, 0x80000000u,
         {{0x040C, 0, 24}, {0xF003, 0, 56}, {0xF004, 1, 112}, {0xF004, 2, 302}, {0xF004, 3, 494}, {0xF004, 4, 602},
          {0xF004, 5, 888}, {0xF004, 6, 1084}, {0xF004, 7, 1282}, {0x07F0, 0, 1362}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Walked> records;
        std::string why;
        ASSERT_TRUE(Walk(c.bytes, 0, c.size, 0, &records, &why)) << why;
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].type, 0x03F0);
        EXPECT_EQ(records[0].length, c.containerLength);
        EXPECT_EQ(ReadU32LE(c.bytes + kPptNotesPageSlideIdOffset), c.slideRef);
        for (const auto& [type, nth, offset] : c.at) {
            const Walked* r = Find(records, type, nth);
            ASSERT_NE(r, nullptr) << std::hex << type;
            EXPECT_EQ(r->offset, offset) << std::hex << type << " #" << nth;
        }
    }
    // The master's placeholders name the master's own placeholder kinds, in position order.
    std::vector<Walked> records;
    std::string why;
    ASSERT_TRUE(Walk(master, 0, kPptNotesMasterTemplateBytes, 0, &records, &why));
    const uint8_t kinds[] = {10, 7, 5, 6, 9, 8};
    for (int i = 0; i < 6; ++i) {
        const Walked* p = Find(records, 0x0BC3, i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ReadU32LE(master + p->offset + 8), uint32_t(i));
        EXPECT_EQ(master[p->offset + 12], kinds[i]);
    }
    // The notes body's sample text is stored as written, and its paragraph runs cover it plus the end.
    const Walked* text = Find(records, 0x0FA8);
    ASSERT_NE(text, nullptr);
    const std::string sample(reinterpret_cast<const char*>(master + text->offset + 8), text->length);
    EXPECT_EQ(sample, "Clixx to edit Master text styles\rSecond level\rThird level\rFourth level\rFifth level");
    const Walked* runs = Find(records, 0x0FA2);
    ASSERT_NE(runs, nullptr);
    uint32_t covered = 0;
    for (uint32_t at = 0; at < runs->length; at += 6)
        covered += ReadU32LE(master + runs->offset + 8 + at);
    EXPECT_EQ(covered, text->length + 1);
}

class PptNotesAppendTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        ASSERT_EQ(stream.SetPath(u"\\Temp\\1PptStream.qel"), kQelOk);
        ASSERT_EQ(stream.Create(), kQelOk);
        ASSERT_EQ(stream.Open(kVFileReadWrite), kQelOk);
    }
    void TearDown() override { (void)stream.Close(); }
    std::string Bytes() {
        uint32_t size = 0;
        EXPECT_EQ(stream.GetSize(&size), kQelOk);
        std::string s(size, '\0');
        EXPECT_EQ(stream.SeekTo(0), kQelOk);
        if (size) {
            EXPECT_EQ(stream.Read(size, s.data(), nullptr), kQelOk);
        }
        return s;
    }
    TestDevice device;
    VFile stream;
};

TEST_F(PptNotesAppendTest, AppendsAtTheEndAndLeavesWhatWasThere) {
    const std::string before(301, '\x5A');
    ASSERT_EQ(stream.Write(uint32_t(before.size()), before.data(), nullptr), kQelOk);
    ASSERT_EQ(stream.SeekTo(7), kQelOk); // the append must not write where the caller left the position
    uint32_t pageAt = 0, masterAt = 0;
    ASSERT_EQ(PptAppendNotesPage(&stream, 0x00000105, &pageAt), kQelOk);
    ASSERT_EQ(PptAppendNotesMaster(&stream, &masterAt), kQelOk);
    EXPECT_EQ(pageAt, 301u);
    EXPECT_EQ(masterAt, 301u + kPptNotesPageTemplateBytes);
    const std::string all = Bytes();
    ASSERT_EQ(all.size(), 301u + kPptNotesPageTemplateBytes + kPptNotesMasterTemplateBytes);
    EXPECT_EQ(all.substr(0, 301), before);
    const auto* b = reinterpret_cast<const uint8_t*>(all.data());
    EXPECT_EQ(ReadU32LE(b + pageAt + 16), 0x105u);
    EXPECT_EQ(ReadU32LE(b + masterAt + 16), 0x80000000u);
    uint8_t master[kPptNotesMasterTemplateBytes];
    PptNotesMasterTemplate(master);
    EXPECT_EQ(all.substr(masterAt), std::string(reinterpret_cast<const char*>(master), sizeof master));
}

TEST_F(PptNotesAppendTest, NullArgumentsAreRefused) {
    uint32_t at = 0;
    EXPECT_NE(PptAppendNotesPage(nullptr, 1, &at), kQelOk);
    EXPECT_NE(PptAppendNotesPage(&stream, 1, nullptr), kQelOk);
    EXPECT_NE(PptAppendNotesMaster(nullptr, &at), kQelOk);
    uint32_t size = 1;
    ASSERT_EQ(stream.GetSize(&size), kQelOk);
    EXPECT_EQ(size, 0u);
}

} // namespace

}  // namespace vistrel
