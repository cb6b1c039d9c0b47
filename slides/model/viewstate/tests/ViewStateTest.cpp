// The saved view state: its 40 bytes in the file in both byte orders, the empty record a read leaves
// behind, failures of the file, and the repair of states that no longer fit the presentation.
#include "slides/model/viewstate/ViewState.h"

#include "foundation/io/VFile.h"
#include "slides/views/testing/TestSlideModel.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace vistrel {

namespace {

// Pins down the saved view state from both sides: the bytes it leaves in a real file, and what
// validation makes of states that do or do not fit. The fixture serves the file tests; they put
// known content in a file on the test device, run Write or Read through a VFile, close it and
// compare the bytes from the host side. The validation tests need no file and use a model parsed
// from a small text deck, whose call and reference counts are checked as well.
class ViewStateTest : public ::testing::Test {
protected:
    // The ASSERT macros end this helper, not the calling test, so a test goes on after a failed
    // Open with the failure already recorded.
    void Open(VFile& f, const std::string& content, uint32_t mode = kVFileReadWrite) {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/state.qel"), content));
        ASSERT_EQ(f.SetPath(u"\\Temp\\state.qel"), kQelOk);
        ASSERT_EQ(f.Open(mode), kQelOk);
    }
    // Reads through the host file, not through the VFile, so the tests close the VFile first.
    std::string Bytes() {
        std::string s;
        EXPECT_TRUE(ReadHostFile(device.HostPath("/Temp/state.qel"), s));
        return s;
    }
    TestDevice device;
};

// The values differ from field to field, and most differ from byte to byte, so two swapped fields
// or a wrong byte order show up in the comparison. The origin's -2 covers the sign.
ViewState Sample() {
    ViewState s;
    s.SetViewCode(kViewCodeNotes);
    s.SetSlideIndex(0x01020304);
    s.SetSlideOrigin(-2, 0x11223344);
    s.SetScrollPosition(0x0A0B0C0D);
    s.SetNotesScrollPosition(0x55);
    const PresSelection sel{0x0102, 0x8000, 0x0000ABCD, 0x0304, 0x0005, 0x00010000};
    s.SetSelection(&sel);
    return s;
}

// The narrowing to char keeps the low eight bits: 0x01020304 becomes 04 03 02 01 here and 01 02 03
// 04 in Be32.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Be16(uint16_t v) { return std::string{char(v >> 8), char(v)}; }

TEST_F(ViewStateTest, TheFortyBytesInTheFilesByteOrder) {
    // The record stands at offset 7 between two runs of filler, 7 + 40 + 5 = 52 bytes in all, so a
    // write that strays to either side changes the filler.
    const std::string before(7, 'p'), after(5, 'q');
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        auto u32 = big ? Be32 : Le32;
        auto u16 = big ? Be16 : Le16;
        // Spelled out from literals instead of Sample's fields, so the expected layout does not
        // depend on the class under test.
        const std::string record = u32(0x6E6F7465) + u32(0x01020304) + u32(0xFFFFFFFE) + u32(0x11223344) +
                                   u32(0x0A0B0C0D) + u32(0x55) +
                                   // each end: position, then text object, then slide
                                   u32(0x0000ABCD) + u16(0x8000) + u16(0x0102) + u32(0x00010000) + u16(0x0005) +
                                   u16(0x0304);
        ASSERT_EQ(record.size(), kViewStateStreamSize);
        VFile f;
        // The x bytes must all be gone afterwards; one left over would mean a field that was not
        // written.
        Open(f, before + std::string(40, 'x') + after);
        f.bigEndian = big ? 1 : 0;
        ASSERT_EQ(Sample().Write(&f, 7), kQelOk);
        ASSERT_EQ(f.Close(), kQelOk);
        EXPECT_EQ(Bytes(), before + record + after);

        VFile g;
        Open(g, before + record + after);
        g.bigEndian = big ? 1 : 0;
        ViewState read;
        ASSERT_EQ(read.Read(&g, 7), kQelOk);
        const ViewState expected = Sample();
        EXPECT_EQ(read.viewCode, expected.viewCode);
        EXPECT_EQ(read.slideIndex, expected.slideIndex);
        EXPECT_EQ(read.originX, -2);
        EXPECT_EQ(read.originY, expected.originY);
        EXPECT_EQ(read.scrollPosition, expected.scrollPosition);
        EXPECT_EQ(read.notesScrollPosition, expected.notesScrollPosition);
        // Comparing raw memory works because two 16-bit fields come before each 32-bit one, which
        // leaves no padding between them.
        EXPECT_EQ(0, std::memcmp(read.GetSelection(), expected.GetSelection(), sizeof(PresSelection)));
        // Read once only: the empty record now stands there, and a second read gives it.
        const std::string empty = u32(0x7FFF7FFF) + u32(0x7FFF7FFF) + u32(0) + u32(0) + u32(0x7FFF7FFF) +
                                  u32(0x7FFF7FFF) + u32(0x7FFF7FFF) + u16(0x7FFF) + u16(0x7FFF) + u32(0x7FFF7FFF) +
                                  u16(0x7FFF) + u16(0x7FFF);
        ViewState second;
        // Reading the empty record is a success like any other, and it writes the same empty
        // record again, so the final bytes are the same after one read or two.
        ASSERT_EQ(second.Read(&g, 7), kQelOk);
        EXPECT_EQ(second.viewCode, 0x7FFF7FFFu);
        EXPECT_EQ(second.scrollPosition, 0x7FFF7FFFu);
        EXPECT_EQ(second.selection.anchorSlide, 0x7FFF);
        EXPECT_EQ(second.selection.activePosition, 0x7FFF7FFFu);
        ASSERT_EQ(g.Close(), kQelOk);
        EXPECT_EQ(Bytes(), before + empty + after);
    }
}

TEST_F(ViewStateTest, FileFailures) {
    ViewState s = Sample();
    // The file pointer is tested before the open state, hence a different answer for no file than
    // for a closed one below.
    EXPECT_EQ(s.Write(nullptr, 0), ssViewErrInvalidParam);
    EXPECT_EQ(ViewState::WriteEmpty(nullptr, 0), ssViewErrInvalidParam);
    EXPECT_EQ(s.Read(nullptr, 0), ssViewErrInvalidParam);
    VFile closed;
    EXPECT_EQ(s.Write(&closed, 0), vfileErrInvalidOpenMode);
    EXPECT_EQ(s.Read(&closed, 0), vfileErrInvalidOpenMode);
    // A record cut off by the end of the file: the read fails, the state keeps what it held, and the
    // place is emptied all the same.
    VFile f;
    // With 30 bytes the six head fields take 24, the anchor position 4 and the anchor text 2; the
    // anchor slide is the read that meets the end.
    Open(f, std::string(30, 'z'));
    EXPECT_EQ(s.Read(&f, 0), vfileErrEOF);
    EXPECT_EQ(s.viewCode, kViewCodeNotes);
    EXPECT_EQ(s.slideIndex, 0x01020304u);
    ASSERT_EQ(f.Close(), kQelOk);
    const std::string after = Bytes();
    // Writing the empty record at 0 makes the file grow from 30 to the full 40 bytes.
    ASSERT_EQ(after.size(), 40u);
    // The unknown value 0x7FFF7FFF twice, low byte first: the view code and the slide index.
    EXPECT_EQ(after.substr(0, 8), std::string("\xff\x7f\xff\x7f\xff\x7f\xff\x7f", 8));
    // A read-only file: the read works, the emptying cannot, the read's answer stands.
    VFile ro;
    // Equal bytes give 0x01010101 in either byte order, so the check below does not depend on it.
    Open(ro, std::string(40, '\x01'), kVFileReadOnly);
    ViewState t;
    EXPECT_EQ(t.Read(&ro, 0), kQelOk);
    EXPECT_EQ(t.viewCode, 0x01010101u);
}

// Two slides with text, notes and a title; the third line of each case says where the state pointed.
const char* const kDeck = R"(
slide 256 layout 1
text 0
para 0 Title
text 1
para 0 First point
para 1 Second point
notes Speak slowly
slide 257
text 0
para 0 Only a title
notes Short
)";

TEST(ViewStateValidateTest, StatesThatFitStayAndOthersAreRepaired) {
    TestSlideModel* model = nullptr;
    ASSERT_EQ(TestSlideModel::Parse(kDeck, &model), kQelOk);
    // Selections are given as slide, text, position for the anchor and then for the active end.
    // The limits come from the deck: text 1 of the first slide has 11 and 12 characters and counts
    // 24 with one for the paragraph break, so 24 fits and 25 does not; the second slide's notes,
    // Short, end at 5.
    struct Case {
        const char* what;
        uint32_t view, slide;
        PresSelection selection;
        bool fits;
    } cases[] = {
        {"slide view, slide 1 of 2", kViewCodeSlide, 1, {0, 0, 0, 0, 0, 0}, true},
        {"slide view, slide 12 of 2", kViewCodeSlide, 12, {1, 1, 3, 1, 1, 3}, false},
        {"no view", 0x7FFF7FFF, 0, {0, 0, 0, 0, 0, 0}, false},
        {"outline inside a text", kViewCodeOutline, 0x7FFF7FFF, {0, 1, 2, 0, 1, 23}, true},
        {"outline at the text's end", kViewCodeOutline, 0x7FFF7FFF, {0, 1, 24, 0, 1, 24}, true},
        {"outline past the text's end", kViewCodeOutline, 0x7FFF7FFF, {0, 1, 0, 0, 1, 25}, false},
        {"outline over two texts", kViewCodeOutline, 0x7FFF7FFF, {0, 0, 1, 0, 1, 1}, false},
        {"outline over two texts at 0", kViewCodeOutline, 0x7FFF7FFF, {0, 0, 0, 0, 1, 0}, true},
        {"outline over two slides", kViewCodeOutline, 0x7FFF7FFF, {0, 0, 0, 1, 0, 0}, false},
        {"outline on a missing slide", kViewCodeOutline, 0x7FFF7FFF, {2, 0, 0, 2, 0, 0}, false},
        {"notes inside", kViewCodeNotes, 1, {1, 0x8000, 0, 1, 0x8000, 5}, true},
        {"notes past the end", kViewCodeNotes, 1, {1, 0x8000, 6, 1, 0x8000, 6}, false},
        {"an unknown view at 0", 0x41424344, 0, {1, 0, 0, 1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewState s;
        s.SetViewCode(c.view);
        s.SetSlideIndex(c.slide);
        s.SetSlideOrigin(17, -4);
        s.SetScrollPosition(300);
        s.SetNotesScrollPosition(400);
        s.SetSelection(&c.selection);
        // A repaired state is answered with kQelOk as well; a case tells the two outcomes apart by
        // the fields alone.
        ASSERT_EQ(ViewStateValidate(&s, model), kQelOk);
        int32_t x = 0, y = 0;
        s.GetSlideOrigin(&x, &y);
        EXPECT_EQ(x, 17); // the origin is never touched
        EXPECT_EQ(y, -4);
        if (c.fits) {
            EXPECT_EQ(s.GetViewCode(), c.view);
            EXPECT_EQ(s.GetSlideIndex(), c.slide);
            EXPECT_EQ(s.GetScrollPosition(), 300u);
            EXPECT_EQ(0, std::memcmp(s.GetSelection(), &c.selection, sizeof(PresSelection)));
        } else {
            // Just the unknown view is replaced. An outline or notes view that failed on its
            // selection stays in its view.
            EXPECT_EQ(s.GetViewCode(), c.view == 0x7FFF7FFF ? kViewCodeSlide : c.view);
            EXPECT_EQ(s.GetSlideIndex(), 0u);
            EXPECT_EQ(s.GetScrollPosition(), 0u);
            EXPECT_EQ(s.GetNotesScrollPosition(), 0u);
            const uint16_t text = c.view == kViewCodeNotes ? 0x8000 : 0;
            const PresSelection repaired{0, text, 0, 0, text, 0};
            EXPECT_EQ(0, std::memcmp(s.GetSelection(), &repaired, sizeof(PresSelection)));
        }
    }
    // Every slide fetched was given back.
    for (const auto& slide : model->slides) EXPECT_EQ(slide->references, 0u);
    // The count left after the test gives back its own reference; 0 shows that validation kept
    // none on the model.
    EXPECT_EQ(model->Release(), 0u);
}

TEST(ViewStateValidateTest, AFailingModelRepairsAndAnswersItsFailure) {
    ViewState s;
    s.SetViewCode(kViewCodeOutline);
    s.SetScrollPosition(9);
    // Without a model nothing can be checked, yet the state is still reset, as the scroll position
    // going from 9 to 0 shows.
    EXPECT_EQ(ViewStateValidate(&s, nullptr), ssViewErrInvalidParam);
    EXPECT_EQ(s.GetScrollPosition(), 0u);
    EXPECT_EQ(ViewStateValidate(nullptr, nullptr), ssViewErrInvalidParam);
    // The outline check makes five calls: count, id, slide, text objects, text length. Fail each in turn.
    for (int call = 1; call <= 6; ++call) {
        SCOPED_TRACE(call);
        TestSlideModel* model = nullptr;
        // The added line makes the call with that number fail. The sixth run sets a failure that
        // is never reached, because the check is done after five calls, and so serves as the run
        // that succeeds.
        ASSERT_EQ(TestSlideModel::Parse(std::string(kDeck) + "fail " + std::to_string(call) + " 0x07372CFE\n", &model),
                  kQelOk);
        ViewState t;
        t.SetViewCode(kViewCodeOutline);
        t.SetScrollPosition(50);
        // Positions 2 and 4 lie inside text 1, so the state would fit if no call failed, and a
        // reset can come from the failure alone.
        const PresSelection inside{0, 1, 2, 0, 1, 4};
        t.SetSelection(&inside);
        const QelError e = ViewStateValidate(&t, model);
        if (call <= 5) {
            EXPECT_EQ(e, 0x07372CFEu);
            EXPECT_EQ(t.GetScrollPosition(), 0u);
            EXPECT_EQ(t.GetSelection()->activePosition, 0u);
        } else {
            EXPECT_EQ(e, kQelOk);
            EXPECT_EQ(t.GetScrollPosition(), 50u);
        }
        EXPECT_EQ(model->totalCalls, call <= 5 ? call : 5); // nothing is asked after a failure
        // Holds also where the failure comes after the slide was fetched, in calls 4 and 5: the
        // slide is released before the error is looked at.
        for (const auto& slide : model->slides) EXPECT_EQ(slide->references, 0u);
        EXPECT_EQ(model->Release(), 0u);
    }
}

} // namespace

}  // namespace vistrel
