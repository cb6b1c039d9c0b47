// Editing slide text in the .ppt records: the run arithmetic, the record primitives on a small deck built
// record by record (widening, run extension, hyperlink ranges, field markers, animation ranges, the
// placeholder flag, levels, surrogate pairs), the selection messages, editability, the clipboard and
// replacing, undo and redo byte for byte, typing and batch steps, damaged records, a randomized run
// against a plain-text model, and recovery after a kill.
#include "foundation/base/ByteOrder.h"
#include "slides/model/PptMessages.h"
#include "slides/model/PptRecordIO.h"
#include "slides/model/PresTextProperties.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptTextEdit.h"
#include "slides/ppt/testing/PptDeckBuilder.h"
#include "slides/ppt/testing/PptTestDeck.h"

#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "wince/testing/KillSweep.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace ppt_text_edit_test {

namespace {

using pptdeck::Chars;
using pptdeck::Container;
using pptdeck::Rec;
using pptdeck::TextHeader;
using pptdeck::U16;
using pptdeck::U32;

// ---- Run arithmetic ----

std::vector<PptRunSpan> Runs(std::initializer_list<uint32_t> counts) {
    std::vector<PptRunSpan> runs;
    uint32_t at = 0;
    for (uint32_t c : counts) {
        runs.push_back({at, 8, c});
        at += 8;
    }
    return runs;
}

std::vector<uint32_t> Counts(const std::vector<PptRunSpan>& runs) {
    std::vector<uint32_t> out;
    for (const PptRunSpan& r : runs)
        out.push_back(r.count);
    return out;
}

TEST(PptRunArithmetic, AnInsertionGrowsTheRunOfTheCharacterBeforeItExceptBehindAMark) {
    // "ab\rcd": paragraphs "ab\r" and "cd" + the closing mark; "ab\r": "ab\r" and an empty last paragraph
    // (its run holds only the closing mark, as after a break typed at the end and a level change there).
    const struct {
        const char* what;
        std::u16string text;
        uint32_t position, other;
        uint32_t grown;
    } cases[] = {
        {"caret at 0", u"ab\rcd", 0, 0, 0},
        {"caret inside the first paragraph", u"ab\rcd", 2, 2, 0},
        {"caret right behind the mark", u"ab\rcd", 3, 3, 1},
        {"caret at the end", u"ab\rcd", 5, 5, 1},
        {"range inside the first paragraph", u"ab\rcd", 1, 2, 0},
        {"range starting on the mark", u"ab\rcd", 2, 4, 0},
        {"range starting behind the mark", u"ab\rcd", 3, 5, 1},
        {"caret in the empty last paragraph", u"ab\r", 3, 3, 1},
        {"caret before the last mark", u"ab\r", 2, 2, 0},
    };
    for (const auto& c : cases) {
        const std::vector<uint16_t> text(c.text.begin(), c.text.end());
        auto runs = Runs({3, uint32_t(text.size()) - 2});
        const uint32_t grownTo = runs[c.grown].count + 1;
        std::vector<uint8_t> body(16, 0);
        EXPECT_EQ(PptExtendRunAt(&runs, &body, c.position, c.other, 1, text), c.grown) << c.what;
        EXPECT_EQ(runs[c.grown].count, grownTo) << c.what;
        EXPECT_EQ(ReadU32LE(body.data() + 8 * c.grown), grownTo) << c.what;
    }
}

TEST(PptRunArithmetic, DeletedRangesLeaveTheRunsAFreshReadingExpects) {
    const struct {
        const char* what;
        PptRunKind kind;
        std::vector<uint32_t> before;
        uint32_t start, end;
        std::vector<uint32_t> after;
    } cases[] = {
        {"the mark between two paragraphs joins them", kPptRunParagraph, {3, 3}, 2, 3, {5, 0}},
        {"across the mark: the first paragraph takes the rest", kPptRunParagraph, {3, 3}, 1, 4, {3, 0}},
        {"a whole first paragraph goes", kPptRunParagraph, {3, 3}, 0, 3, {0, 3}},
        {"inside one paragraph", kPptRunParagraph, {3, 3}, 3, 4, {3, 2}},
        {"across character runs", kPptRunCharacter, {2, 2, 2}, 1, 5, {2, 0, 0}},
        {"character runs are not joined at a run end", kPptRunCharacter, {2, 2}, 0, 2, {0, 2}},
        {"everything: one run stays", kPptRunParagraph, {3, 3}, 0, 6, {0, 1}},
    };
    for (const auto& c : cases) {
        std::vector<PptRunSpan> runs;
        uint32_t at = 0;
        for (uint32_t n : c.before) {
            runs.push_back({at, 8, n});
            at += 8;
        }
        PptDeleteRunCounts(&runs, c.kind, c.start, c.end);
        EXPECT_EQ(Counts(runs), c.after) << c.what;
    }
}

// ---- A deck built for the edits ----

std::string Visual(uint32_t shape, uint32_t start, uint32_t end) {
    return Rec(0, 11003, U32(0) + U32(0) + U32(shape) + U32(start) + U32(end));
}

std::string TimeNode(const std::string& children) {
    return Container(0xF144, children);
}

std::string PlaceholderShape(uint32_t id, uint32_t position, const std::string& more = "") {
    const std::string table = Rec(uint16_t(1 << 4 | 3), 0xF00B, U16(0x01FF) + U32(0x00080000));
    const std::string data = Container(0xF011, Rec(0, 0x0BC3, U32(position) + U32(0)));
    return pptdeck::Shape(1, id, 0xA00, table + data + more);
}

// Slide 0: an 8-bit title "Hi"; a body of three paragraphs (levels 0, 1, 0) with special information,
// a hyperlink on "Last" (18..22) and a slide-number field at 25, whose shape has two animated ranges,
// 10..20 and 4..6, in one build step. Slide 1: a title placeholder without a text record, a body "x", a
// text of type 4, and a notes page without notes text. Slide 0's notes text is "Notes". The titles and
// bodies are the outline's, each shown by its placeholder shape (the master has none to make one from).
pptdeck::Deck EditDeck() {
    pptdeck::Deck d;
    pptdeck::Slide s0;
    s0.id = 256;
    const std::u16string body = u"Line one\rLine two\rLast ln*";
    s0.listRecords = TextHeader(0) + pptdeck::Bytes("Hi") + TextHeader(1) + Chars(body) +
                     pptdeck::Style(pptdeck::ParagraphRun(9, 0, 0) + pptdeck::ParagraphRun(9, 1, 0) +
                                    pptdeck::ParagraphRun(9, 0, 0) + pptdeck::CharacterRun(27, 0)) +
                     Rec(0, 4010, U32(27) + U32(0)) + Container(4082, Rec(0, 4083, std::string(16, '\0'))) +
                     Rec(0, 4063, U32(18) + U32(22)) + Rec(0, 4056, U32(25));
    const std::string anim = Container(
        5000, Container(5003, TimeNode(TimeNode(TimeNode(TimeNode(Visual(0x402, 10, 20))) +
                                                TimeNode(TimeNode(Visual(0x402, 4, 6)))))));
    s0.containerBody = pptdeck::SlideAtom(0x80000000, 0) +
                       pptdeck::Drawing(PlaceholderShape(0x401, 0, pptdeck::TextBox(Rec(0, 3998, U32(0)))) +
                                        PlaceholderShape(0x402, 1, pptdeck::TextBox(Rec(0, 3998, U32(1))))) +
                       anim;
    s0.notesBody = pptdeck::Drawing(pptdeck::Shape(1, 0x601, 0, pptdeck::TextBox(TextHeader(2) + Chars(u"Notes"))));
    pptdeck::Slide s1;
    s1.id = 257;
    s1.listRecords = TextHeader(0) + Rec(0, 4006, U32(0)) + TextHeader(1) + Chars(u"x") + TextHeader(4) +
                     Chars(u"other");
    s1.containerBody = pptdeck::SlideAtom(0x80000000, 0) +
                       pptdeck::Drawing(PlaceholderShape(0x502, 1, pptdeck::TextBox(Rec(0, 3998, U32(1)))) +
                                        PlaceholderShape(0x501, 0, pptdeck::TextBox(Rec(0, 3998, U32(0)))));
    s1.notesBody = pptdeck::Drawing(pptdeck::Shape(1, 0x602, 0, pptdeck::TextBox(TextHeader(1) + Chars(u"no"))));
    d.slides = {s0, s1};
    d.Build();
    return d;
}


class Services : public TestModelExtender {
public:
    IModelResourceManager* GetResourceManager(uint32_t) override { return &notices; }
    TestModelResources notices;
};

// What the model posts, one line per message.
class Recorder : public IListener {
public:
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        char line[160];
        switch (message->GetType()) {
        case kPresMessageCursorChange: {
            auto* m = static_cast<DCursorChangeMessage*>(message);
            std::snprintf(line, sizeof line, "caret %u %u/%u@%u", m->show, m->slide, m->text, m->position);
            break;
        }
        case kPresMessageSelectionChange: {
            auto* m = static_cast<DSelectionChangeMessage*>(message);
            std::snprintf(line, sizeof line, "region %u/%u %u..%u", m->firstSlide, m->firstText, m->start, m->end);
            break;
        }
        case kPresMessageDataChange: {
            auto* m = static_cast<DPowerPointDataChangeMessage*>(message);
            std::snprintf(line, sizeof line, "change %u/%u %u..%u -> %u..%u %+d flag %u", m->slideIndex,
                          m->textObject, m->oldStart, m->oldEnd, m->newStart, m->newEnd, m->lengthDifference,
                          m->flag);
            break;
        }
        case kPresMessageDataShift: {
            auto* m = static_cast<DPowerPointDataShiftMessage*>(message);
            std::snprintf(line, sizeof line, "shift %u %+d", m->offset, m->delta);
            break;
        }
        default:
            std::snprintf(line, sizeof line, "key %u type %u", key, message->GetType());
        }
        lines.push_back(line);
        return kQelOk;
    }
    std::vector<std::string> lines;
};

struct ModelRelease {
    void operator()(DPowerPointFile* m) const {
        if (m)
            m->Release();
    }
};
using Model = std::unique_ptr<DPowerPointFile, ModelRelease>;

std::u16string TextOf(DPowerPointFile* m, uint32_t slideIndex, uint32_t object) {
    uint32_t id = 0;
    ISlide* slide = nullptr;
    if (m->GetSlideId(slideIndex, &id, 0) != kQelOk || m->GetSlide(id, &slide) != kQelOk)
        return u"<no slide>";
    uint16_t* chars = nullptr;
    uint32_t length = 0;
    const QelError e = slide->GetText(object, &chars, &length);
    slide->Release();
    std::u16string out = e == kQelOk ? (chars ? std::u16string(chars, chars + length) : u"") : u"<error>";
    std::free(chars);
    return out;
}

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c == 13 ? '|' : c == 11 ? '~' : c < 128 ? char(c) : '?';
    return out;
}

class PptTextEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Docs"));
        ASSERT_EQ(document.SetPath(u"\\Docs\\a.ppt"), 0u);
    }
    void WriteEditDeck() {
        const pptdeck::Deck built = EditDeck();
        ppt_test::Deck deck;
        deck.document = built.document;
        deck.user = built.user;
        ASSERT_EQ(ppt_test::WriteDeck(device, u"\\Docs\\a.ppt", deck), 0u);
    }
    // Copies a corpus deck to the device document; false when the corpus is absent.
    bool WriteCorpusDeck(const std::string& name) {
        const std::string root = CorpusPath("");
        std::string bytes;
        if (root.empty() || !ReadHostFile(root + "/ole2/ppt/" + name, bytes))
            return false;
        WriteHostFile(device.HostPath("/Docs/a.ppt"), bytes);
        return true;
    }
    Model Open() {
        auto* m = new DPowerPointFile();
        m->UseFixedTempNumber(true);
        Model model(m);
        EXPECT_EQ(m->OpenWithServices(&document, &services), 0u);
        return model;
    }
    std::string WorkStream(DPowerPointFile* m) {
        EXPECT_EQ(m->FlushRecordLengths(), 0u);
        EXPECT_EQ(m->DocumentStream()->FlushBuffer(), 0u);
        std::string s;
        ReadHostFile(device.HostPath("/Temp/1PptStream.qel"), s);
        return s;
    }
    static QelError Select(DPowerPointFile* m, uint16_t slide, uint16_t object, uint32_t anchor, uint32_t active) {
        const PresSelection s{slide, object, anchor, slide, object, active};
        return m->SetSelection(&s);
    }
    // Key by key, the caret moving after each as the views move it.
    static QelError Type(DPowerPointFile* m, const std::u16string& keys) {
        for (char16_t c : keys) {
            const uint16_t unit = c;
            QelError e = m->InsertText(&unit, 1, 0);
            PresSelection s{};
            if (e == kQelOk)
                e = m->GetSelection(&s);
            if (e == kQelOk)
                e = m->SetSelection(&s);
            if (e != kQelOk)
                return e;
        }
        return kQelOk;
    }
    static QelError Key(DPowerPointFile* m, bool forward) {
        QelError e = m->InsertText(nullptr, 0, forward ? 1 : 0);
        PresSelection s{};
        if (e == kQelOk)
            e = m->GetSelection(&s);
        return e == kQelOk ? m->SetSelection(&s) : e;
    }
    Model SaveAndReopen(Model m) {
        EXPECT_EQ(m->Save(), 0u);
        EXPECT_EQ(m->Close(), 0u);
        m.reset();
        return Open();
    }
    DPowerPointSlide* Slide(DPowerPointFile* m, uint32_t index) {
        uint32_t id = 0;
        ISlide* slide = nullptr;
        EXPECT_EQ(m->GetSlideId(index, &id, 0), 0u);
        EXPECT_EQ(m->GetSlide(id, &slide), 0u);
        slide->Release(); // the model's cache keeps it
        return static_cast<DPowerPointSlide*>(slide);
    }
    std::vector<uint32_t> ParagraphRuns(DPowerPointFile* m, uint32_t slide, uint32_t object,
                                        std::vector<uint16_t>* levels = nullptr) {
        std::vector<uint32_t> out;
        DPowerPointSlide* s = Slide(m, slide);
        for (uint32_t run = 0; run < 64; ++run) {
            uint32_t length = 0;
            uint16_t level = 0;
            ParagraphProperties p{};
            if (s->GetParagraphProperties(object, -1, run, &length, &level, &p) != kQelOk)
                break;
            out.push_back(length);
            if (levels)
                levels->push_back(level);
            uint32_t sum = 0;
            for (uint32_t n : out)
                sum += n;
            uint32_t textLength = 0;
            (void)s->GetText(object, nullptr, &textLength);
            if (sum >= textLength)
                break;
        }
        return out;
    }
    TestDevice device;
    Services services;
    VFile document;
};

TEST_F(PptTextEditTest, TypingIntoEightBitTextWidensItFromItsDataStart) {
    WriteEditDeck();
    Model m = Open();
    const PptTextEntry before = Slide(m.get(), 0)->TextEntries()[0];
    ASSERT_EQ(before.textRecordType, 4008u);
    Recorder shifts;
    ASSERT_EQ(ListenerMapAdd(services.GetListenerMap(), kPresKeyModelInternal, &shifts), 0u);
    ASSERT_EQ(Select(m.get(), 0, 0, 2, 2), 0u);
    ASSERT_EQ(Type(m.get(), u"!"), 0u);
    ASSERT_EQ(ListenerMapRemove(services.GetListenerMap(), kPresKeyModelInternal, &shifts), 0u);
    const PptTextEntry after = Slide(m.get(), 0)->TextEntries()[0];
    EXPECT_EQ(after.textRecordType, 4000u);
    EXPECT_EQ(after.textByteLength, 6u);
    EXPECT_EQ(TextOf(m.get(), 0, 0), u"Hi!");
    // The widening's own shift: +2 at the data start of the text record (wherever the slide copy put it).
    bool widened = false;
    for (const std::string& line : shifts.lines)
        widened = widened || line == "shift " + std::to_string(after.textOffset + 8) + " +2";
    EXPECT_TRUE(widened);
    m = SaveAndReopen(std::move(m));
    EXPECT_EQ(TextOf(m.get(), 0, 0), u"Hi!");
    EXPECT_EQ(Slide(m.get(), 0)->TextEntries()[0].textRecordType, 4000u);
}

TEST_F(PptTextEditTest, RunsFollowTypingEnterAndDeletion) {
    WriteEditDeck();
    const struct {
        const char* what;
        uint32_t anchor, active;
        std::u16string keys; // typed; "\b" backspace, "\x7f" delete forward
        std::u16string text;
        std::vector<uint32_t> runs;
        std::vector<uint16_t> levels;
    } cases[] = {
        {"behind a mark the next paragraph grows", 9, 9, u"X", u"Line one\rXLine two\rLast ln ", {9, 10, 9}, {0, 1, 0}},
        {"at 0 the first run grows", 0, 0, u"X", u"XLine one\rLine two\rLast ln ", {10, 9, 9}, {0, 1, 0}},
        {"Enter in the middle: both halves keep the paragraph's run", 4, 4, u"\r", u"Line\r one\rLine two\rLast ln ",
         {10, 9, 9}, {0, 1, 0}},
        {"Enter at the end: the new paragraph joins the last run", 26, 26, u"\r", u"Line one\rLine two\rLast ln \r",
         {9, 9, 10}, {0, 1, 0}},
        {"backspace across a mark joins the paragraphs", 9, 9, u"\b", u"Line oneLine two\rLast ln ", {17, 9}, {0, 0}},
        {"delete across runs", 7, 7, u"\x7f\x7f\x7f", u"Line onine two\rLast ln ", {15, 9}, {0, 0}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        WriteEditDeck();
        Model m = Open();
        ASSERT_EQ(Select(m.get(), 0, 1, c.anchor, c.active), 0u) << c.what;
        for (char16_t k : c.keys) {
            if (k == u'\b' || k == 0x7f)
                ASSERT_EQ(Key(m.get(), k == 0x7f), 0u) << c.what;
            else
                ASSERT_EQ(Type(m.get(), std::u16string(1, k)), 0u) << c.what;
        }
        EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)), Narrow(c.text)) << c.what;
        m = SaveAndReopen(std::move(m));
        EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)), Narrow(c.text)) << c.what;
        std::vector<uint16_t> levels;
        EXPECT_EQ(ParagraphRuns(m.get(), 0, 1, &levels), c.runs) << c.what;
        EXPECT_EQ(levels, c.levels) << c.what;
        ASSERT_EQ(m->Close(), 0u);
    }
}

// The range atom of the first hyperlink and the position of every field marker, read from the records.
struct LinksAndFields {
    uint32_t linkStart = 0, linkEnd = 0;
    std::vector<uint32_t> fields;
};

LinksAndFields ReadLinksAndFields(DPowerPointFile* m, DPowerPointSlide* slide, uint32_t object) {
    LinksAndFields out;
    VFile* stream = m->DocumentStream();
    const PptTextEntry& e = slide->TextEntries()[object];
    if (!e.links.empty() && e.links[0].second) {
        EXPECT_EQ(stream->SeekTo(e.links[0].second + 8), 0u);
        EXPECT_EQ(stream->ReadU32(&out.linkStart), 0u);
        EXPECT_EQ(stream->ReadU32(&out.linkEnd), 0u);
    }
    for (uint32_t f : e.fieldOffsets) {
        uint32_t p = 0;
        EXPECT_EQ(stream->SeekTo(f + 8), 0u);
        EXPECT_EQ(stream->ReadU32(&p), 0u);
        out.fields.push_back(p);
    }
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> AnimationRanges(DPowerPointFile* m, DPowerPointSlide* slide) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const PptAnimationLink& link : slide->AnimationLinks()) {
        uint32_t a = 0, b = 0;
        EXPECT_EQ(m->DocumentStream()->SeekTo(link.atomOffset + 8 + 12), 0u);
        EXPECT_EQ(m->DocumentStream()->ReadU32(&a), 0u);
        EXPECT_EQ(m->DocumentStream()->ReadU32(&b), 0u);
        out.push_back({a, b});
    }
    return out;
}

TEST_F(PptTextEditTest, HyperlinksFieldsAndAnimationRangesFollowTheText) {
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    const struct {
        const char* what;
        uint32_t anchor, active;
        std::u16string insert; // replaces the selection
        uint32_t linkStart, linkEnd;
        std::vector<uint32_t> fields;
        Ranges animation; // after save and reopen: switched-off builds are gone
    } cases[] = {
        {"nothing changed", 0, 0, u"", 18, 22, {25}, {{10, 20}, {4, 6}}},
        {"typing at 2 moves everything behind it", 2, 2, u"ab", 20, 24, {27}, {{12, 22}, {6, 8}}},
        {"deleting 3..7: 10..20 to 6..16, 4..6 switched off", 3, 7, u"", 14, 18, {21}, {{6, 16}}},
        {"deleting the field's range removes the marker", 24, 26, u"", 18, 22, {}, {{10, 20}, {4, 6}}},
        {"a link cut at its start keeps its tail", 16, 20, u"", 16, 18, {21}, {{10, 16}, {4, 6}}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        WriteEditDeck();
        Model m = Open();
        EXPECT_EQ(AnimationRanges(m.get(), Slide(m.get(), 0)), (Ranges{{10, 20}, {4, 6}})) << c.what;
        ASSERT_EQ(Select(m.get(), 0, 1, c.anchor, c.active), 0u) << c.what;
        if (c.anchor != c.active || !c.insert.empty()) {
            ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(c.insert.data()), uint32_t(c.insert.size()), 0),
                      0u)
                << c.what;
        }
        m = SaveAndReopen(std::move(m));
        const LinksAndFields got = ReadLinksAndFields(m.get(), Slide(m.get(), 0), 1);
        EXPECT_EQ(got.linkStart, c.linkStart) << c.what;
        EXPECT_EQ(got.linkEnd, c.linkEnd) << c.what;
        EXPECT_EQ(got.fields, c.fields) << c.what;
        EXPECT_EQ(AnimationRanges(m.get(), Slide(m.get(), 0)), c.animation) << c.what;
        ASSERT_EQ(m->Close(), 0u);
    }
}

uint8_t PlaceholderFlagByte(DPowerPointFile* m, const std::string& stream, uint32_t slideIndex) {
    (void)m;
    (void)slideIndex;
    // The 0x01FF property of the title of the deck's slide 1 lies in the last property table of its drawing.
    const std::string needle = std::string("\xFF\x01", 2);
    const size_t at = stream.rfind(std::string("\x13\x00\x0B\xF0", 4));
    if (at == std::string::npos)
        return 0xEE;
    const size_t p = stream.find(needle, at);
    return p == std::string::npos ? 0xEE : uint8_t(stream[p + 2]);
}

TEST_F(PptTextEditTest, TheFirstCharacterOfAnEmptyPlaceholderSetsItsTextFlagAndTheLastClearsIt) {
    WriteEditDeck();
    Model m = Open();
    EXPECT_EQ(TextOf(m.get(), 1, 0), u"");
    ASSERT_EQ(Select(m.get(), 1, 0, 0, 0), 0u);
    ASSERT_EQ(Type(m.get(), u"T"), 0u);
    EXPECT_EQ(TextOf(m.get(), 1, 0), u"T");
    EXPECT_EQ(PlaceholderFlagByte(m.get(), WorkStream(m.get()), 1) & 1, 1);
    m = SaveAndReopen(std::move(m));
    EXPECT_EQ(TextOf(m.get(), 1, 0), u"T");
    ASSERT_EQ(Select(m.get(), 1, 0, 1, 1), 0u);
    ASSERT_EQ(Key(m.get(), false), 0u);
    EXPECT_EQ(TextOf(m.get(), 1, 0), u"");
    EXPECT_EQ(PlaceholderFlagByte(m.get(), WorkStream(m.get()), 1) & 1, 0);
    // Backspace at 0 and delete at the end do nothing and succeed.
    ASSERT_EQ(Key(m.get(), false), 0u);
    ASSERT_EQ(Key(m.get(), true), 0u);
    EXPECT_EQ(TextOf(m.get(), 1, 0), u"");
}

TEST_F(PptTextEditTest, ASurrogatePairIsDeletedWholeAndSelectionEndsStayOutsideIt) {
    const std::u16string pair = u"\U0001F600";
    const struct {
        const char* what;
        uint32_t anchor, active;
        bool forward;
        std::u16string left;
    } cases[] = {
        {"backspace behind the pair", 3, 3, false, u"x"},
        {"delete before the pair", 1, 1, true, u"x"},
        {"a range ending inside the pair takes it", 0, 2, true, u""},
        {"a range starting inside the pair takes it", 2, 3, true, u"x"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        WriteEditDeck();
        Model m = Open();
        ASSERT_EQ(Select(m.get(), 1, 1, 1, 1), 0u);
        ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(pair.data()), 2, 0), 0u);
        ASSERT_EQ(TextOf(m.get(), 1, 1), u"x" + pair);
        ASSERT_EQ(Select(m.get(), 1, 1, c.anchor, c.active), 0u) << c.what;
        ASSERT_EQ(m->InsertText(nullptr, 0, c.forward ? 1 : 0), 0u) << c.what;
        const std::u16string left = TextOf(m.get(), 1, 1);
        EXPECT_EQ(left, c.left) << c.what;
        for (char16_t u : left)
            EXPECT_FALSE(u >= 0xD800 && u <= 0xDFFF) << c.what << ": a lone surrogate was left";
    }
}

TEST_F(PptTextEditTest, LevelsChangeByOneWithinZeroToFour) {
    WriteEditDeck();
    Model m = Open();
    std::vector<uint16_t> levels;
    // Demote the second paragraph (level 1) up to 4 and once more: it stays at 4.
    ASSERT_EQ(Select(m.get(), 0, 1, 12, 12), 0u);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(m->DemoteParagraph(), 0u);
    ParagraphRuns(m.get(), 0, 1, &levels);
    EXPECT_EQ(levels, (std::vector<uint16_t>{0, 4, 0}));
    // A selection ending just behind a mark does not take in the next paragraph.
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 9), 0u);
    ASSERT_EQ(m->DemoteParagraph(), 0u);
    levels.clear();
    ParagraphRuns(m.get(), 0, 1, &levels);
    EXPECT_EQ(levels, (std::vector<uint16_t>{1, 4, 0}));
    ASSERT_EQ(Select(m.get(), 0, 1, 3, 20), 0u);
    ASSERT_EQ(m->PromoteParagraph(), 0u);
    m = SaveAndReopen(std::move(m));
    levels.clear();
    EXPECT_EQ(ParagraphRuns(m.get(), 0, 1, &levels), (std::vector<uint32_t>{9, 9, 9}));
    EXPECT_EQ(levels, (std::vector<uint16_t>{0, 3, 0}));
    // A title takes no levels.
    ASSERT_EQ(Select(m.get(), 0, 0, 0, 0), 0u);
    const std::string before = WorkStream(m.get());
    ASSERT_EQ(m->DemoteParagraph(), 0u);
    EXPECT_EQ(WorkStream(m.get()), before);
}

TEST_F(PptTextEditTest, SelectionMessages) {
    WriteEditDeck();
    Model m = Open();
    Recorder r;
    ASSERT_EQ(ListenerMapAdd(services.GetListenerMap(), kPresKeySelection, &r), 0u);
    const struct {
        const char* what;
        PresSelection to;
        std::vector<std::string> posted;
    } steps[] = {
        {"first caret", {0, 0, 1, 0, 0, 1}, {"caret 1 0/0@1"}},
        {"caret to another text object", {0, 1, 1, 0, 1, 1}, {"caret 0 0/0@1", "caret 1 0/1@1"}},
        {"a caret at 5", {0, 1, 5, 0, 1, 5}, {"caret 0 0/1@1", "caret 1 0/1@5"}},
        {"extended to 5..9", {0, 1, 5, 0, 1, 9}, {"caret 0 0/1@5", "region 0/1 5..9"}},
        {"extended to 5..12", {0, 1, 5, 0, 1, 12}, {"region 0/1 9..12"}},
        {"another anchor", {0, 1, 2, 0, 1, 7}, {"region 0/1 2..12"}},
        {"back to a caret", {0, 1, 4, 0, 1, 4}, {"region 0/1 2..7", "caret 1 0/1@4"}},
        {"to the other slide's title", {1, 0, 0, 1, 0, 0}, {"caret 0 0/1@4", "caret 1 1/0@0"}},
    };
    for (const auto& s : steps) {
        r.lines.clear();
        ASSERT_EQ(m->SetSelection(&s.to), 0u) << s.what;
        EXPECT_EQ(r.lines, s.posted) << s.what;
    }
    const PresSelection outside{0, 9, 0, 0, 9, 0};
    EXPECT_EQ(m->SetSelection(&outside), ssdmErrSelectionOutOfRange);
    const PresSelection noSlide{5, 0, 0, 5, 0, 0};
    EXPECT_EQ(m->SetSelection(&noSlide), ssdmErrSelectionOutOfRange);
    ASSERT_EQ(ListenerMapRemove(services.GetListenerMap(), kPresKeySelection, &r), 0u);
}

TEST_F(PptTextEditTest, EditabilityAndItsNotices) {
    WriteEditDeck();
    Model m = Open();
    const struct {
        const char* what;
        PresSelection at;
        bool editable;
        std::vector<uint32_t> notices;
    } cases[] = {
        {"no selection", {kPresNone16, kPresNone16, kPresNonePosition, kPresNone16, kPresNone16, kPresNonePosition},
         false, {}},
        {"the slide itself", {0, kPresWholeSlide, 0, 0, kPresWholeSlide, 0}, false, {11}},
        {"a body", {0, 1, 0, 0, 1, 0}, true, {}},
        {"a text of type 4", {1, 2, 0, 1, 2, 0}, false, {11}},
        {"notes with a notes text", {0, kPresNotesText, 0, 0, kPresNotesText, 0}, true, {}},
        {"a notes page without notes text", {1, kPresNotesText, 0, 1, kPresNotesText, 0}, false, {10}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(m->SetSelection(&c.at), 0u) << c.what;
        services.notices.messages.clear();
        bool editable = !c.editable;
        ASSERT_EQ(m->CanEditSelection(&editable, true), 0u) << c.what;
        EXPECT_EQ(editable, c.editable) << c.what;
        EXPECT_EQ(services.notices.messages, c.notices) << c.what;
        services.notices.messages.clear();
        ASSERT_EQ(m->CanEditSelection(&editable, false), 0u) << c.what;
        EXPECT_TRUE(services.notices.messages.empty()) << c.what;
    }
    // Typing into text that may not be edited changes nothing.
    const std::string before = WorkStream(m.get());
    ASSERT_EQ(Select(m.get(), 1, 2, 0, 0), 0u);
    ASSERT_EQ(Type(m.get(), u"z"), 0u);
    EXPECT_EQ(WorkStream(m.get()), before);
}

TEST_F(PptTextEditTest, ClipboardAndReplace) {
    WriteEditDeck();
    Model m = Open();
    VFile clip;
    ASSERT_EQ(clip.SetPath(u"\\Temp\\clip.bin"), 0u);
    ASSERT_EQ(clip.Create(), 0u);
    ASSERT_EQ(clip.Open(kVFileReadWrite), 0u);
    ASSERT_EQ(clip.Write(4, "keep", nullptr), 0u);
    // An empty selection leaves the clipboard as it was.
    ASSERT_EQ(Select(m.get(), 0, 1, 3, 3), 0u);
    ASSERT_EQ(m->CopyToClipboard(&clip), 0u);
    uint32_t size = 0;
    ASSERT_EQ(clip.GetSize(&size), 0u);
    EXPECT_EQ(size, 4u);
    // Copy is raw UTF-16LE without terminator or mark.
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 4), 0u);
    ASSERT_EQ(m->CopyToClipboard(&clip), 0u);
    ASSERT_EQ(clip.GetSize(&size), 0u);
    ASSERT_EQ(size, 8u);
    char bytes[8];
    ASSERT_EQ(clip.SeekTo(0), 0u);
    ASSERT_EQ(clip.Read(8, bytes, nullptr), 0u);
    EXPECT_EQ(std::string(bytes, 8), std::string("L\0i\0n\0e\0", 8));
    // Cut removes it as one step; paste brings it back.
    ASSERT_EQ(m->CutToClipboard(&clip), 0u);
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)), " one|Line two|Last ln ");
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), 0u);
    ASSERT_EQ(m->PasteFromClipboard(&clip), 0u);
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)), "Line one|Line two|Last ln ");
    // A paragraph mark pasted into a title becomes a line break.
    const std::u16string two = u"one\rtwo";
    ASSERT_EQ(clip.SetSize(0), 0u);
    ASSERT_EQ(clip.SeekTo(0), 0u);
    ASSERT_EQ(clip.Write(uint32_t(two.size() * 2), two.data(), nullptr), 0u);
    ASSERT_EQ(Select(m.get(), 0, 0, 0, 2), 0u);
    ASSERT_EQ(m->PasteFromClipboard(&clip), 0u);
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 0)), "one~two");
    // Replacing a selection that ends with a mark keeps the mark.
    VString word;
    ASSERT_EQ(word.SetBytes("New", 3, kVStringCp1252), 0u);
    ASSERT_EQ(Select(m.get(), 0, 1, 1, 9), 0u);
    ASSERT_EQ(m->ReplaceSelectedText(&word), 0u);
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)), "LNew|Line two|Last ln ");
    // Replacing only a mark inserts before it.
    ASSERT_EQ(Select(m.get(), 0, 1, 4, 5), 0u);
    ASSERT_EQ(m->ReplaceSelectedText(&word), 0u);
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)), "LNewNew|Line two|Last ln ");
    (void)clip.Close();
    m = SaveAndReopen(std::move(m));
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 0)), "one~two");
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)), "LNewNew|Line two|Last ln ");
}

TEST_F(PptTextEditTest, TypingModeMakesOneStepAndBatchModeOneUndo) {
    WriteEditDeck();
    Model m = Open();
    // Outside typing mode each key is a step.
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), 0u);
    ASSERT_EQ(Type(m.get(), u"abc"), 0u);
    ASSERT_EQ(m->Undo(), 0u);
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)).substr(0, 6), "abLine");
    ASSERT_EQ(m->Undo(), 0u);
    ASSERT_EQ(m->Undo(), 0u);
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)).substr(0, 4), "Line");
    // In typing mode three keys are one.
    ASSERT_EQ(m->SetTypingMode(true), 0u);
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), 0u);
    ASSERT_EQ(Type(m.get(), u"xyz"), 0u);
    ASSERT_EQ(m->SetTypingMode(false), 0u);
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), 0u); // the caret moves: the step ends
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)).substr(0, 7), "xyzLine");
    ASSERT_EQ(m->Undo(), 0u);
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)).substr(0, 4), "Line");
    // A replace-all over five matches in batch mode, driven as the find engine drives it.
    ASSERT_EQ(Select(m.get(), 0, 1, 0, 0), 0u);
    ASSERT_EQ(Type(m.get(), u"e e e "), 0u);
    const std::string before = Narrow(TextOf(m.get(), 0, 1));
    ASSERT_EQ(m->SetBatchEditMode(true), 0u);
    VString by;
    ASSERT_EQ(by.SetBytes("EE", 2, kVStringCp1252), 0u);
    uint32_t replaced = 0;
    for (uint32_t from = 0; replaced < 5;) {
        const std::u16string text = TextOf(m.get(), 0, 1);
        const size_t at = text.find(u'e', from);
        ASSERT_NE(at, std::u16string::npos);
        ASSERT_EQ(Select(m.get(), 0, 1, uint32_t(at), uint32_t(at + 1)), 0u);
        ASSERT_EQ(m->ReplaceSelectedText(&by), 0u);
        from = uint32_t(at + 2);
        ++replaced;
    }
    ASSERT_EQ(m->SetBatchEditMode(false), 0u);
    bool modified = false;
    ASSERT_EQ(m->IsModified(&modified), 0u); // ends the step
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)).substr(0, 14), "EE EE EE LinEE");
    ASSERT_EQ(m->Undo(), 0u);
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)), before);
}

TEST_F(PptTextEditTest, DamagedStyleOrSpecialInformationAnswersAnErrorAndUndoRestoresTheBytes) {
    const struct {
        const char* what;
        std::string good, bad;
        QelError error;
    } cases[] = {
        // The body's second paragraph run claims more characters than the text has.
        {"style runs past the text", U32(9) + U16(1), U32(900) + U16(1), ssdmErrInvalidTextLength},
        // The special-information run has mask bits the format does not know.
        {"special information masks above 7", Rec(0, 4010, U32(27) + U32(0)), Rec(0, 4010, U32(27) + U32(0x40)),
         ssdmErrUnsupportedAttributeFlags},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        pptdeck::Deck built = EditDeck();
        const size_t at = built.document.find(c.good);
        ASSERT_NE(at, std::string::npos) << c.what;
        built.document.replace(at, c.good.size(), c.bad);
        ppt_test::Deck deck;
        deck.document = built.document;
        deck.user = built.user;
        ASSERT_EQ(ppt_test::WriteDeck(device, u"\\Docs\\a.ppt", deck), 0u);
        Model m = Open();
        const std::string opened = WorkStream(m.get());
        ASSERT_EQ(Select(m.get(), 0, 1, 2, 2), 0u);
        const uint16_t x = 'x';
        EXPECT_EQ(m->InsertText(&x, 1, 0), c.error) << c.what;
        bool modified = false;
        ASSERT_EQ(m->IsModified(&modified), 0u);
        while (modified) {
            ASSERT_EQ(m->Undo(), 0u);
            ASSERT_EQ(m->IsModified(&modified), 0u);
        }
        EXPECT_EQ(WorkStream(m.get()), opened) << c.what;
        ASSERT_EQ(m->Close(), 0u);
    }
}

// ---- Corpus decks ----

struct CorpusEdit {
    const char* deck;
};

// The first editable text object of a slide with a text of at least min characters; false when none.
bool FindEditable(DPowerPointFile* m, uint32_t minLength, uint16_t* slideOut, uint16_t* objectOut) {
    uint16_t count = 0;
    (void)m->GetSlideCount(&count, 0);
    for (uint16_t s = 0; s < count; ++s) {
        uint32_t id = 0;
        ISlide* slide = nullptr;
        if (m->GetSlideId(s, &id, 0) || m->GetSlide(id, &slide))
            continue;
        uint32_t objects = 0;
        (void)slide->GetTextObjectCount(&objects);
        for (uint32_t o = 0; o < objects; ++o) {
            uint32_t flags = 1, length = 0;
            if (slide->GetTextObjectFlags(o, &flags) == kQelOk && !(flags & 1) &&
                slide->GetText(o, nullptr, &length) == kQelOk && length >= minLength) {
                slide->Release();
                *slideOut = s;
                *objectOut = uint16_t(o);
                return true;
            }
        }
        slide->Release();
    }
    return false;
}

TEST_F(PptTextEditTest, CorpusDecksTakeEditsThatReopenAndUndoByteForByte) {
    const char* decks[] = {"SampleShow.ppt",     "basic_test_ppt_file.ppt", "bullets.ppt",   "numbers.ppt",
                           "master_text.ppt",    "text_shapes.ppt",         "with_textbox.ppt", "WithLinks.ppt",
                           "datetime.ppt",       "headers_footers.ppt",     "54880_chinese.ppt", "empty.ppt"};
    bool any = false;
    std::vector<std::string> skipped;
    for (const char* name : decks) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        if (!WriteCorpusDeck(name))
            continue;
        any = true;
        auto* fresh = new DPowerPointFile();
        fresh->UseFixedTempNumber(true);
        Model m(fresh);
        const QelError opened = m->OpenWithServices(&document, &services);
        if (opened == ssdmErrNoSlidePersistInfo) {
            skipped.push_back(name);
            continue; // a deck without a slide list has no text to type into before a slide is made
        }
        ASSERT_EQ(opened, 0u);
        uint16_t slide = 0, object = 0;
        if (!FindEditable(m.get(), 0, &slide, &object)) {
            skipped.push_back(name);
            continue;
        }
        const std::string atOpen = WorkStream(m.get());
        std::u16string expected = TextOf(m.get(), slide, object);
        const uint32_t n = uint32_t(expected.size());
        // Type a word, Enter in the middle and at the end, backspace across the mark, delete across runs,
        // replace a range.
        ASSERT_EQ(Select(m.get(), slide, object, 0, 0), 0u);
        ASSERT_EQ(Type(m.get(), u"Word "), 0u);
        expected.insert(0, u"Word ");
        ASSERT_EQ(Select(m.get(), slide, object, 3, 3), 0u);
        ASSERT_EQ(Type(m.get(), u"\r"), 0u);
        expected.insert(3, u"\r");
        ASSERT_EQ(Key(m.get(), false), 0u);
        expected.erase(3, 1);
        ASSERT_EQ(Select(m.get(), slide, object, n + 5, n + 5), 0u);
        ASSERT_EQ(Type(m.get(), u"\rEnd"), 0u);
        expected += u"\rEnd";
        ASSERT_EQ(Select(m.get(), slide, object, 2, 2), 0u);
        ASSERT_EQ(Key(m.get(), true), 0u);
        ASSERT_EQ(Key(m.get(), true), 0u);
        expected.erase(2, 2);
        const std::u16string now = TextOf(m.get(), slide, object);
        EXPECT_EQ(Narrow(now), Narrow(expected));
        const std::string edited = WorkStream(m.get());
        // Undo everything: the working stream is as after the open; redo everything: as after the edits.
        bool modified = true;
        for (int guard = 0; guard < 100 && modified; ++guard) {
            ASSERT_EQ(m->Undo(), 0u);
            ASSERT_EQ(m->IsModified(&modified), 0u);
        }
        EXPECT_EQ(WorkStream(m.get()) == atOpen, true) << "undo all";
        DPowerPointChange* journal = nullptr;
        ASSERT_EQ(m->GetChangeJournal(&journal), 0u);
        for (int guard = 0; guard < 100 && journal->CanRedo(); ++guard)
            ASSERT_EQ(m->Redo(), 0u);
        EXPECT_EQ(WorkStream(m.get()) == edited, true) << "redo all";
        EXPECT_EQ(Narrow(TextOf(m.get(), slide, object)), Narrow(expected));
        m = SaveAndReopen(std::move(m));
        EXPECT_EQ(Narrow(TextOf(m.get(), slide, object)), Narrow(expected));
        ASSERT_EQ(m->Close(), 0u);
    }
    if (!any)
        GTEST_SKIP() << "no corpus";
    // Only decks whose slides hold no text but free text boxes (type 4, not editable).
    EXPECT_EQ(skipped, (std::vector<std::string>{"with_textbox.ppt", "headers_footers.ppt", "54880_chinese.ppt"}));
}

// ---- A randomized run against a plain-text model ----

// Every container of every persist object holds children that fill it exactly; "" when they do.
std::string TreeFault(const std::string& stream, uint32_t at, uint32_t end, int depth) {
    while (at < end) {
        if (end - at < 8)
            return "a header cut at " + std::to_string(at);
        const uint16_t vi = uint16_t(uint8_t(stream[at]) | uint8_t(stream[at + 1]) << 8);
        const uint16_t type = uint16_t(uint8_t(stream[at + 2]) | uint8_t(stream[at + 3]) << 8);
        const uint32_t length = ppt_test::Get32(stream, at + 4);
        if (uint64_t(at) + 8 + length > end)
            return "record " + std::to_string(type) + " at " + std::to_string(at) + " runs past its parent";
        if ((vi & 0xF) == 0xF && depth < 64 && type != 8888) {
            const std::string inner = TreeFault(stream, at + 8, at + 8 + length, depth + 1);
            if (!inner.empty())
                return inner;
        }
        at += 8 + length;
    }
    return "";
}

std::string StreamFault(DPowerPointFile* m, const std::string& stream) {
    for (const PptPersistEntry& entry : m->Structure().directory) {
        if (entry.offset + 8 > stream.size())
            return "persist object past the end";
        const uint32_t length = ppt_test::Get32(stream, entry.offset + 4);
        const std::string fault = TreeFault(stream, entry.offset, uint32_t(std::min<uint64_t>(stream.size(), uint64_t(entry.offset) + 8 + length)), 0);
        if (!fault.empty())
            return "persist " + std::to_string(entry.persistId) + ": " + fault;
    }
    return "";
}

// The text of an object of the slide at an index, the notes text for kPresNotesText.
std::u16string ObjectText(DPowerPointFile* m, uint32_t slideIndex, uint32_t object) {
    if (object != kPresNotesText)
        return TextOf(m, slideIndex, object);
    uint32_t id = 0;
    ISlide* slide = nullptr;
    if (m->GetSlideId(slideIndex, &id, 0) != kQelOk || m->GetSlide(id, &slide) != kQelOk)
        return u"<no slide>";
    uint16_t* chars = nullptr;
    uint32_t length = 0;
    const QelError e = slide->GetNotesText(&chars, &length);
    slide->Release();
    std::u16string out = e == kQelOk ? (chars ? std::u16string(chars, chars + length) : u"") : u"<error>";
    std::free(chars);
    return out;
}

TEST_F(PptTextEditTest, TwoThousandRandomEditsAgreeWithAPlainTextModel) {
    WriteEditDeck();
    Model m = Open();
    // The plain model: per slide, in order, the texts of its editable objects (the notes text included).
    struct PlainSlide {
        std::map<uint16_t, std::u16string> texts;
        bool notesTake = true; // false: a notes page without a notes text, which typing leaves alone
    };
    std::vector<PlainSlide> plain(2);
    plain[1].notesTake = false;
    for (uint16_t s = 0; s < 2; ++s)
        for (uint16_t o : {uint16_t(0), uint16_t(1), kPresNotesText})
            plain[s].texts[o] = ObjectText(m.get(), s, o);
    auto ids = [&] {
        std::vector<uint32_t> out;
        for (const PptSlideEntry& e : m->Structure().slides.entries)
            out.push_back(e.slideId);
        return out;
    };
    auto selectSlide = [&](uint16_t index) {
        const PresSelection s = m->NormalisedSelection(index, false);
        return m->SetSelection(&s);
    };
    // Reading back: every text of every slide as the plain model has it (a field marker shows blank).
    auto check = [&](const char* when) {
        ASSERT_EQ(ids().size(), plain.size()) << when;
        for (uint16_t s = 0; s < plain.size(); ++s)
            for (const auto& [object, shown] : plain[s].texts) {
                const std::u16string got = ObjectText(m.get(), s, object);
                ASSERT_EQ(got.size(), shown.size()) << when << " " << s << "/" << object;
                for (size_t i = 0; i < got.size(); ++i)
                    if (got[i] != shown[i])
                        ASSERT_EQ(got[i], u' ') << when << " at " << i << " of " << s << "/" << object << " '"
                                                << Narrow(got) << "' for '" << Narrow(shown) << "'";
            }
    };
    std::mt19937 random(110);
    std::string atReopen = WorkStream(m.get());
    std::vector<PlainSlide> plainAtReopen = plain;
    int stepsSinceReopen = 0;
    // Every fifth step is undone and redone at once: the stream before it and after it come back byte for
    // byte.
    std::string beforeStep;
    bool checkStep = false;
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        if (checkStep) {
            checkStep = false;
            bool modified = false;
            ASSERT_EQ(m->IsModified(&modified), 0u);
            const std::string after = WorkStream(m.get());
            if (modified && after != beforeStep) {
                ASSERT_EQ(m->Undo(), 0u);
                ASSERT_TRUE(WorkStream(m.get()) == beforeStep) << "undo of step " << step - 1;
                ASSERT_EQ(m->Redo(), 0u);
                ASSERT_TRUE(WorkStream(m.get()) == after) << "redo of step " << step - 1;
            }
        }
        if (step % 5 == 0) {
            beforeStep = WorkStream(m.get());
            checkStep = true;
        }
        ++stepsSinceReopen;
        const uint16_t slideIndex = uint16_t(random() % plain.size());
        const uint32_t command = uint32_t(random() % 40);
        if (command < 4) {
            // Slide commands: new, duplicate, delete, reorder.
            ASSERT_EQ(selectSlide(slideIndex), 0u);
            if (command == 0 && plain.size() < 12) {
                ASSERT_EQ(m->InsertNewSlide(), 0u);
                PlainSlide fresh;
                fresh.texts = {{0, u""}, {1, u""}, {kPresNotesText, u""}};
                plain.insert(plain.begin() + slideIndex + 1, fresh);
            } else if (command == 1 && plain.size() < 12) {
                ASSERT_EQ(m->DuplicateSlide(), 0u);
                PlainSlide copy = plain[slideIndex];
                copy.texts[kPresNotesText] = u""; // a copy has no notes
                copy.notesTake = true;
                plain.insert(plain.begin() + slideIndex + 1, copy);
            } else if (command == 2 && plain.size() > 1) {
                ASSERT_EQ(m->DeleteSlide(), 0u);
                plain.erase(plain.begin() + slideIndex);
            } else if (command == 3) {
                std::vector<uint32_t> order = ids();
                std::vector<size_t> moved(order.size());
                for (size_t i = 0; i < moved.size(); ++i)
                    moved[i] = i;
                std::shuffle(moved.begin(), moved.end(), random);
                std::vector<uint32_t> newOrder;
                std::vector<PlainSlide> newPlain;
                for (size_t i : moved) {
                    newOrder.push_back(order[i]);
                    newPlain.push_back(plain[i]);
                }
                ASSERT_EQ(m->SetSlideOrder(newOrder.data()), 0u);
                plain = newPlain;
            }
            check("after a slide command");
            continue;
        }
        // Text edits on one editable object of the slide.
        PlainSlide& target = plain[slideIndex];
        const uint16_t objects[] = {0, 1, kPresNotesText};
        const uint16_t object = objects[random() % 3];
        std::u16string& text = target.texts[object];
        const uint32_t n = uint32_t(text.size());
        const uint32_t a = n ? uint32_t(random() % (n + 1)) : 0;
        const int kind = int(random() % 6);
        if (kind == 5 && object != kPresNotesText) {
            ASSERT_EQ(Select(m.get(), slideIndex, object, a, a), 0u);
            ASSERT_EQ(random() % 2 ? m->DemoteParagraph() : m->PromoteParagraph(), 0u);
            continue;
        }
        if (kind <= 1 || kind == 5) {
            static const char16_t keys[] = u"ab \rZ";
            const char16_t k = keys[random() % 5];
            ASSERT_EQ(Select(m.get(), slideIndex, object, a, a), 0u);
            ASSERT_EQ(Type(m.get(), std::u16string(1, k)), 0u);
            if (object != kPresNotesText || target.notesTake)
                text.insert(a, 1, k);
        } else if (kind == 2) {
            ASSERT_EQ(Select(m.get(), slideIndex, object, a, a), 0u);
            ASSERT_EQ(Key(m.get(), false), 0u) << slideIndex << "/" << object << " at " << a << " of '" << Narrow(text) << "'";
            if (a > 0)
                text.erase(a - 1, 1);
        } else if (kind == 3) {
            ASSERT_EQ(Select(m.get(), slideIndex, object, a, a), 0u);
            ASSERT_EQ(Key(m.get(), true), 0u) << slideIndex << "/" << object << " at " << a << " of '" << Narrow(text) << "'";
            if (a < n)
                text.erase(a, 1);
        } else {
            const uint32_t b = n ? uint32_t(random() % (n + 1)) : 0;
            uint32_t s = std::min(a, b);
            const uint32_t e = std::max(a, b);
            static const std::u16string words[] = {u"", u"new", u"x\ry"};
            const std::u16string& w = words[random() % 3];
            ASSERT_EQ(Select(m.get(), slideIndex, object, a, b), 0u);
            ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(w.data()), uint32_t(w.size()), 0), 0u)
                << slideIndex << "/" << object << " " << a << ".." << b << " by '" << Narrow(w) << "' in '"
                << Narrow(text) << "'";
            if (object == kPresNotesText && !target.notesTake)
                continue;
            uint32_t t = e;
            // A replacement keeps a selected closing paragraph mark; nothing at a caret is a backspace.
            if (!w.empty() && s < t && text[t - 1] == 13 && !(t - s > 1 && text[t - 2] == 13))
                --t;
            if (w.empty() && s == t && s > 0)
                --s;
            text.replace(s, t - s, w);
        }
        if (step % 97 == 0) {
            ASSERT_EQ(StreamFault(m.get(), WorkStream(m.get())), "");
            check("read back");
        }
        if (step % 500 == 499 && step < 1999) {
            m = SaveAndReopen(std::move(m));
            check("reopened");
            atReopen = WorkStream(m.get());
            plainAtReopen = plain;
            stepsSinceReopen = 0;
        }
    }
    ASSERT_EQ(StreamFault(m.get(), WorkStream(m.get())), "");
    check("at the end");
    // Undoing every step since the last reopen gives that stream back byte for byte, and its texts;
    // redoing them all gives the edited stream again.
    const std::string edited = WorkStream(m.get());
    const std::vector<PlainSlide> plainEdited = plain;
    bool modified = true;
    for (int guard = 0; modified && guard <= stepsSinceReopen; ++guard) {
        ASSERT_EQ(m->Undo(), 0u);
        ASSERT_EQ(m->IsModified(&modified), 0u);
    }
    EXPECT_FALSE(modified);
    EXPECT_TRUE(WorkStream(m.get()) == atReopen) << "undo all";
    plain = plainAtReopen;
    check("undone");
    DPowerPointChange* journal = nullptr;
    ASSERT_EQ(m->GetChangeJournal(&journal), 0u);
    for (int guard = 0; guard <= stepsSinceReopen && journal->CanRedo(); ++guard)
        ASSERT_EQ(m->Redo(), 0u);
    EXPECT_TRUE(WorkStream(m.get()) == edited) << "redo all";
    plain = plainEdited;
    check("redone");
    m = SaveAndReopen(std::move(m));
    check("saved at the end");
}

TEST_F(PptTextEditTest, DeletingTheSlideWhoseNotesEndTheDocumentUndoesByteForByte) {
    // The notes list is the document's last child and slide 1's notes atom its last record: put back by
    // undo, the atom goes into the list again, not behind it.
    WriteEditDeck();
    Model m = Open();
    const std::string opened = WorkStream(m.get());
    const PresSelection second = m->NormalisedSelection(1, false);
    ASSERT_EQ(m->SetSelection(&second), 0u);
    ASSERT_EQ(m->DeleteSlide(), 0u);
    const std::string deleted = WorkStream(m.get());
    ASSERT_EQ(m->Undo(), 0u);
    EXPECT_TRUE(WorkStream(m.get()) == opened) << "undo";
    EXPECT_EQ(StreamFault(m.get(), WorkStream(m.get())), "");
    ASSERT_EQ(m->Redo(), 0u);
    EXPECT_TRUE(WorkStream(m.get()) == deleted) << "redo";
    ASSERT_EQ(m->Undo(), 0u);
    m = SaveAndReopen(std::move(m));
    EXPECT_EQ(Narrow(ObjectText(m.get(), 0, kPresNotesText)), "Notes");
    EXPECT_EQ(Narrow(TextOf(m.get(), 1, 1)), "x");
    // A new slide has no notes page yet: a backspace or delete in its notes has nothing to take and succeeds.
    ASSERT_EQ(m->SetSelection(&second), 0u);
    ASSERT_EQ(m->InsertNewSlide(), 0u);
    const std::string made = WorkStream(m.get());
    for (bool forward : {false, true}) {
        ASSERT_EQ(Select(m.get(), 2, kPresNotesText, 0, 0), 0u);
        EXPECT_EQ(Key(m.get(), forward), 0u);
    }
    EXPECT_TRUE(WorkStream(m.get()) == made);
}

// ---- Bullet groups ----

TEST(PptBulletRecords, ARunJoinsOrLeavesABulletGroupThroughItsStyleWord) {
    const struct {
        const char* what;
        std::string run;
        int32_t group;
        std::string after;
        int32_t change;
    } cases[] = {
        {"no style word: one is added", U32(3) + U32(0x10000) + U16(7), 5, U32(3) + U32(0x13C00) + U16(5 << 10) + U16(7), 2},
        {"a style word keeps its other bits", U32(3) + U32(0x3C03) + U16(0x0403), 18, U32(3) + U32(0x3C03) + U16(0x0803), 0},
        {"group 0 is a group", U32(3) + U32(0), 0, U32(3) + U32(0x3C00) + U16(0), 2},
        {"leaving cuts a word that only named the group", U32(3) + U32(0x3C00) + U16(0x0C00) + U16(9), -1,
         U32(3) + U32(0) + U16(9), -2},
        {"leaving keeps a word with bold", U32(3) + U32(0x3C01) + U16(0x0C01), -1, U32(3) + U32(0x0001) + U16(0x0001), 0},
        {"leaving a run outside every group", U32(3) + U32(0x1), -1, U32(3) + U32(0x1), 0},
        {"a run cut short is left alone", U32(3) + U32(0x3C00), 2, U32(3) + U32(0x3C00), 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> body(c.run.begin(), c.run.end());
        EXPECT_EQ(PptSetRunBulletGroup(&body, 0, c.group), c.change) << c.what;
        EXPECT_EQ(std::string(body.begin(), body.end()), c.after) << c.what;
    }
}

TEST(PptBulletRecords, EntriesAreReadOnlyInsideTheirRecord) {
    auto sizes = [](const std::string& data) {
        std::vector<uint32_t> out;
        for (const PptRunSpan& e : PptParseBulletEntries(std::vector<uint8_t>(data.begin(), data.end())))
            out.push_back(e.size);
        return out;
    };
    const std::string numbered = U32(0x3000000) + U32(1) + U16(1) + U32(0) + U32(0);
    EXPECT_EQ(sizes(numbered + U32(0) + U32(0) + U32(0)), (std::vector<uint32_t>{18, 12}));
    EXPECT_EQ(sizes(numbered + U32(0)), (std::vector<uint32_t>{18, 4})) << "the last entry without its 8 bytes";
    EXPECT_EQ(sizes(numbered + U32(0x3000000) + U16(1)), (std::vector<uint32_t>{18})) << "fields past the end";
    EXPECT_EQ(sizes(U16(0)), (std::vector<uint32_t>{}));
    EXPECT_EQ(sizes(""), (std::vector<uint32_t>{}));
}

namespace {

std::string BulletEntry(uint32_t scheme, uint16_t start) {
    return U32(0x3000000) + U32(1 | scheme << 16) + U16(start) + U32(0) + U32(0);
}

// Slide 256: a title and a body of six bulleted paragraphs "One Two sub-a sub-b Three Four" at levels
// 0 0 1 1 0 0; the level-0 paragraphs number "1." (entries 0 and 2), the level-1 ones "a." (entry 1).
// bullets, when given, replaces the bullet extension record's data.
pptdeck::Deck NumberedDeck(const std::string* bullets = nullptr) {
    pptdeck::Deck d;
    pptdeck::Slide s;
    s.id = 256;
    const std::string bullet = U16(1) + U16('*');
    auto para = [&](uint32_t n, uint16_t level) { return pptdeck::ParagraphRun(n, level, 0x1 | 0x80, bullet); };
    auto group = [](uint32_t n, uint32_t g) { return pptdeck::CharacterRun(n, 0x3C00, U16(uint16_t(g << 10))); };
    s.listRecords = TextHeader(0) + Chars(u"Numbers") + TextHeader(1, 1) + Chars(u"One\rTwo\rsub a\rsub b\rThree\rFour") +
                    pptdeck::Style(para(4, 0) + para(4, 0) + para(6, 1) + para(6, 1) + para(6, 0) + para(5, 0) +
                                   group(8, 0) + group(12, 1) + group(11, 2));
    s.containerBody = pptdeck::SlideAtom(0x80000000, 0) +
                      pptdeck::Drawing(PlaceholderShape(0x401, 0, pptdeck::TextBox(Rec(0, 3998, U32(0)))) +
                                       PlaceholderShape(0x402, 1, pptdeck::TextBox(Rec(0, 3998, U32(1)))));
    const std::string entries = bullets ? *bullets : BulletEntry(3, 1) + BulletEntry(0, 1) + BulletEntry(3, 1);
    // The document's "___PPT9" binary tag: its outline text properties name the slide and the body.
    std::string name;
    for (char c : std::string("___PPT9"))
        name += U16(uint16_t(c));
    d.documentTail = Container(
        5000, Container(5002, Rec(0, 4026, name) +
                                  Rec(0, 5003, Container(4014, Rec(uint16_t(1 << 4), 4015, U32(256) + U32(1)) +
                                                                   Rec(0, 4012, entries)))));
    d.slides = {s};
    d.Build();
    return d;
}

} // namespace

class PptBulletEditTest : public PptTextEditTest {
protected:
    void WriteDeck(const pptdeck::Deck& built) {
        ppt_test::Deck deck;
        deck.document = built.document;
        deck.user = built.user;
        ASSERT_EQ(ppt_test::WriteDeck(device, u"\\Docs\\a.ppt", deck), 0u);
    }
    // The bullet of every paragraph of the body, in order.
    std::string Bullets(DPowerPointFile* m) {
        const std::u16string text = TextOf(m, 0, 1);
        std::string out;
        for (uint32_t start = 0; start <= text.size();) {
            VString bullet;
            bool isCharacter = false;
            if (Slide(m, 0)->GetBulletText(1, -1, start, &bullet, &isCharacter) != kQelOk)
                return "<error>";
            VString copy;
            EXPECT_EQ(copy.Assign(&bullet), kQelOk);
            EXPECT_EQ(copy.ConvertTo(kVStringCp1252), kQelOk);
            const std::string shown(copy.GetNarrowText(), copy.GetByteLength());
            out += (out.empty() ? "" : " ") + (isCharacter ? "*" : shown);
            const size_t mark = text.find(u'\r', start);
            if (mark == std::u16string::npos)
                break;
            start = uint32_t(mark + 1);
        }
        return out;
    }
    // The data of the body's bullet extension record.
    std::string BulletData(DPowerPointFile* m) {
        const PptTextEntry* entry = Slide(m, 0)->EditableEntry(1);
        const std::string stream = WorkStream(m);
        const uint32_t length = ppt_test::Get32(stream, entry->style9Offset + 4);
        return stream.substr(entry->style9Offset + 8, length);
    }
    size_t BulletEntries(DPowerPointFile* m) {
        const std::string data = BulletData(m);
        return PptParseBulletEntries(std::vector<uint8_t>(data.begin(), data.end())).size();
    }
};

TEST_F(PptBulletEditTest, ParagraphsTakeTheNumberingOfTheListAtTheirNewLevel) {
    const struct {
        const char* what;
        int32_t delta; // +1 demote, -1 promote, 0 delete the range
        uint32_t start, end;
        const char* bullets;
        size_t entries;
    } cases[] = {
        {"as read", 0, 0, 0, "1. 2. a. b. 3. 4.", 3},
        {"Three demoted continues the letters", +1, 22, 22, "1. 2. a. b. c. 3.", 3},
        {"sub a promoted continues the numbers", -1, 8, 8, "1. 2. 3. a. 4. 5.", 3},
        {"Two demoted takes the letters of the list behind it", +1, 5, 5, "1. a. b. c. 2. 3.", 3},
        {"Two and sub a demoted together", +1, 5, 10, "1. a. a. b. 2. 3.", 3},
        {"the mark between sub b and Three deleted", 0, 19, 20, "1. 2. a. b. 3.", 3},
        {"a range from Two into sub b deleted", 0, 5, 17, "1. 2. 3. 4.", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        WriteDeck(NumberedDeck());
        Model m = Open();
        const std::string opened = WorkStream(m.get());
        ASSERT_EQ(Select(m.get(), 0, 1, c.start, c.end), 0u);
        if (c.delta > 0)
            ASSERT_EQ(m->DemoteParagraph(), 0u);
        else if (c.delta < 0)
            ASSERT_EQ(m->PromoteParagraph(), 0u);
        else if (c.end > c.start)
            ASSERT_EQ(m->InsertText(nullptr, 0, 0), 0u);
        EXPECT_EQ(Bullets(m.get()), c.bullets);
        EXPECT_EQ(BulletEntries(m.get()), c.entries) << "one entry per group";
        const std::string edited = WorkStream(m.get());
        EXPECT_EQ(StreamFault(m.get(), edited), "");
        // Undo gives the opened bytes back, redo the edited ones.
        bool modified = false;
        ASSERT_EQ(m->IsModified(&modified), 0u);
        if (modified) {
            ASSERT_EQ(m->Undo(), 0u);
            EXPECT_TRUE(WorkStream(m.get()) == opened) << "undo";
            EXPECT_EQ(Bullets(m.get()), "1. 2. a. b. 3. 4.");
            ASSERT_EQ(m->Redo(), 0u);
            EXPECT_TRUE(WorkStream(m.get()) == edited) << "redo";
        }
        m = SaveAndReopen(std::move(m));
        EXPECT_EQ(Bullets(m.get()), c.bullets) << "reopened";
        ASSERT_EQ(m->Close(), 0u);
    }
}

// The deck above is committed for the peer check of numbered lists (slides/ppt/tests/peer_text_edits.py);
// TESSARY_WRITE_FIXTURES=1 writes it again after a change here.
TEST_F(PptBulletEditTest, TheCommittedNumberedDeckIsTheOneBuiltHere) {
    WriteDeck(NumberedDeck());
    std::string built, committed;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/Docs/a.ppt"), built));
    const std::string path = SourceDir() + "/slides/ppt/tests/data/numbered_lists.ppt";
    if (std::getenv("TESSARY_WRITE_FIXTURES"))
        WriteHostFile(path, built);
    ASSERT_TRUE(ReadHostFile(path, committed));
    EXPECT_TRUE(built == committed);
}

TEST_F(PptBulletEditTest, ADamagedBulletRecordIsReadAndRewrittenOnlyWithinItself) {
    const struct {
        const char* what;
        std::string bullets;
    } cases[] = {
        {"one entry: groups 1 and 2 read past the entries present", BulletEntry(3, 1)},
        {"the second entry names fields past the record's end", BulletEntry(3, 1) + U32(0x3000000) + U16(1)},
        {"a record too short for one entry", U16(0)},
        {"an empty record", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        WriteDeck(NumberedDeck(&c.bullets));
        Model m = Open();
        const std::string opened = WorkStream(m.get());
        const std::string before = Bullets(m.get());
        // Each paragraph demoted and promoted again, then a join: the record never grows past what its
        // entries hold, the stream's containers stay whole, and undo gives the opened bytes back.
        for (uint32_t at : {0u, 5u, 10u, 17u, 24u}) {
            ASSERT_EQ(Select(m.get(), 0, 1, at, at), 0u);
            const QelError demoted = m->DemoteParagraph();
            EXPECT_TRUE(demoted == kQelOk || demoted == ssdmErrInvalidTextLength) << demoted;
            (void)m->PromoteParagraph();
        }
        ASSERT_EQ(Select(m.get(), 0, 1, 19, 20), 0u);
        const QelError joined = m->InsertText(nullptr, 0, 0);
        EXPECT_TRUE(joined == kQelOk || joined == ssdmErrInvalidTextLength) << joined;
        EXPECT_EQ(StreamFault(m.get(), WorkStream(m.get())), "");
        // Rewritten, the record holds whole entries copied from the ones it had; a record without one whole
        // entry is never rewritten.
        const std::string data = BulletData(m.get());
        const std::vector<PptRunSpan> entries = PptParseBulletEntries(std::vector<uint8_t>(data.begin(), data.end()));
        if (entries.empty()) {
            EXPECT_EQ(data, c.bullets);
        } else {
            EXPECT_EQ(entries.back().at + entries.back().size, data.size());
            for (const PptRunSpan& e : entries)
                EXPECT_EQ(data.substr(e.at, e.size), BulletEntry(3, 1));
        }
        bool modified = false;
        ASSERT_EQ(m->IsModified(&modified), 0u);
        for (int guard = 0; modified && guard < 100; ++guard) {
            ASSERT_EQ(m->Undo(), 0u);
            ASSERT_EQ(m->IsModified(&modified), 0u);
        }
        EXPECT_TRUE(WorkStream(m.get()) == opened) << "undo all";
        EXPECT_EQ(Bullets(m.get()), before);
        ASSERT_EQ(m->Close(), 0u);
    }
}

// ---- A deck made by LibreOffice with builds by paragraph ----

// The version words of the switched-off builds (type 8888) inside the containers of a stream.
void SwitchedOff(const std::string& stream, uint32_t at, uint32_t end, int depth, std::vector<uint16_t>* out) {
    while (at + 8 <= end && depth < 64) {
        const uint16_t vi = uint16_t(uint8_t(stream[at]) | uint8_t(stream[at + 1]) << 8);
        const uint16_t type = uint16_t(uint8_t(stream[at + 2]) | uint8_t(stream[at + 3]) << 8);
        const uint32_t length = ppt_test::Get32(stream, at + 4);
        if (uint64_t(at) + 8 + length > end)
            return;
        if (type == 8888)
            out->push_back(vi);
        else if ((vi & 0xF) == 0xF || type == 5003)
            SwitchedOff(stream, at + 8, at + 8 + length, depth + 1, out);
        at += 8 + length;
    }
}

TEST_F(PptTextEditTest, AnimationRangesOfBuildsByParagraphFollowTheText) {
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    const std::string fixture = SourceDir() + "/slides/ppt/tests/data/paragraph_builds.ppt";
    // Slide 0's body "First point|Second point|Third point|Fourth point" shows one paragraph a click;
    // slide 1's body flies in whole (no bounds).
    const Ranges asMade{{0, 12}, {12, 25}, {25, 37}, {37, 50}};
    const uint32_t kAll = 0xFFFFFFFF;
    const struct {
        const char* what;
        uint16_t slide;
        uint32_t anchor, active;
        std::u16string insert;
        Ranges ranges; // after save and reopen: switched-off builds are gone
    } cases[] = {
        {"as made", 0, 0, 0, u"", asMade},
        {"typing at 0 leaves the first start", 0, 0, 0, u"ab", {{0, 14}, {14, 27}, {27, 39}, {39, 52}}},
        {"deleting 3..7 inside the first paragraph", 0, 3, 7, u"", {{0, 8}, {8, 21}, {21, 33}, {33, 46}}},
        {"the second paragraph deleted whole", 0, 12, 25, u"", {{0, 12}, {12, 24}, {24, 37}}},
        {"the last paragraph deleted: the one before takes the end again", 0, 36, 49, u"", {{0, 12}, {12, 25}, {25, 37}}},
        {"every paragraph deleted", 0, 0, 49, u"", {}},
        {"a replacement across two paragraphs", 0, 5, 30, u"X", {{0, 6}, {6, 13}, {13, 26}}},
        {"typing into a shape built whole", 1, 2, 2, u"ab", {{kAll, kAll}}},
        {"a shape built whole emptied", 1, 0, 13, u"", {}},
    };
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(fixture, bytes)) << fixture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        WriteHostFile(device.HostPath("/Docs/a.ppt"), bytes);
        Model m = Open();
        // The body is the text object whose text the slide's builds point into.
        uint16_t body = 0xFFFF;
        for (uint16_t o = 0; o < 8 && body == 0xFFFF; ++o) {
            const std::u16string t = TextOf(m.get(), c.slide, o);
            if (t.rfind(c.slide == 0 ? u"First point" : u"Shown at once", 0) == 0)
                body = o;
        }
        ASSERT_NE(body, 0xFFFF);
        const Ranges made = c.slide == 0 ? asMade : Ranges{{kAll, kAll}};
        EXPECT_EQ(AnimationRanges(m.get(), Slide(m.get(), c.slide)), made);
        const std::string opened = WorkStream(m.get());
        ASSERT_EQ(Select(m.get(), c.slide, body, c.anchor, c.active), 0u);
        if (c.anchor != c.active || !c.insert.empty()) {
            ASSERT_EQ(m->InsertText(reinterpret_cast<const uint16_t*>(c.insert.data()), uint32_t(c.insert.size()), 0),
                      0u);
        }
        const std::string edited = WorkStream(m.get());
        EXPECT_EQ(StreamFault(m.get(), edited), "");
        // A build switched off is an atom of zeros: readers that step into containers step over it.
        std::vector<uint16_t> off;
        SwitchedOff(edited, 0, uint32_t(edited.size()), 0, &off);
        for (uint16_t vi : off)
            EXPECT_EQ(vi & 0xF, 0);
        if (c.ranges.size() < made.size())
            EXPECT_FALSE(off.empty());
        bool modified = false;
        ASSERT_EQ(m->IsModified(&modified), 0u);
        if (modified) {
            ASSERT_EQ(m->Undo(), 0u);
            EXPECT_TRUE(WorkStream(m.get()) == opened) << "undo";
            ASSERT_EQ(m->Redo(), 0u);
            EXPECT_TRUE(WorkStream(m.get()) == edited) << "redo";
        }
        m = SaveAndReopen(std::move(m));
        EXPECT_EQ(AnimationRanges(m.get(), Slide(m.get(), c.slide)), c.ranges);
        ASSERT_EQ(m->Close(), 0u);
    }
}

// ---- Recovery after a kill ----

TEST_F(PptTextEditTest, AKilledRunRecoversTheTextsOfTheLastEndedStep) {
    WriteEditDeck();
    uint32_t ids[2] = {};
    const std::string idsPath = device.HostPath("/ids.txt");
    const int code = RunInChild([&] {
        Model m = Open();
        uint32_t mine[2] = {};
        (void)m->GetTempId(mine);
        WriteHostFile(idsPath, std::to_string(mine[0]) + " " + std::to_string(mine[1]));
        if (Select(m.get(), 0, 1, 0, 0) || Type(m.get(), u"Done ") || Select(m.get(), 0, 1, 0, 0))
            EndChild(3);
        // Typing mode: these keys are one step that never ends.
        (void)m->SetTypingMode(true);
        if (Type(m.get(), u"lost"))
            EndChild(4);
        std::raise(SIGKILL);
    });
    ASSERT_EQ(code, 128 + SIGKILL);
    std::string line;
    ASSERT_TRUE(ReadHostFile(idsPath, line));
    std::sscanf(line.c_str(), "%u %u", &ids[0], &ids[1]);
    services.notices.answers = {1};
    auto* fresh = new DPowerPointFile();
    fresh->UseFixedTempNumber(true);
    Model m(fresh);
    bool handled = false;
    ASSERT_EQ(m->OpenFromSavedStateWithServices(&document, &services, ids, nullptr, &handled), 0u);
    ASSERT_FALSE(handled);
    EXPECT_EQ(services.notices.messages, (std::vector<uint32_t>{8}));
    EXPECT_EQ(Narrow(TextOf(m.get(), 0, 1)), "Done Line one|Line two|Last ln ");
}

// A run types, saves into its document, types on (on the saved slide and on one not touched before the
// save, whose copy goes behind everything the save wrote), and is killed: the run's ids (as the program
// keeps them), the first texts of slide 0 and of the last slide before the run, and that slide's index.
struct RunKilledAfterASave {
    uint32_t ids[2] = {};
    std::u16string first, last;
    uint16_t lastSlide = 0;
};

class PptKilledAfterASaveTest : public PptTextEditTest {
protected:
    void KillARunAfterASave(RunKilledAfterASave* run) {
        {
            Model m = Open();
            uint16_t count = 0;
            ASSERT_EQ(m->GetSlideCount(&count, 0), 0u);
            ASSERT_GT(count, 1u);
            run->lastSlide = uint16_t(count - 1);
            run->first = TextOf(m.get(), 0, 0);
            run->last = TextOf(m.get(), run->lastSlide, 0);
            ASSERT_EQ(m->Close(), 0u);
        }
        const uint16_t lastSlide = run->lastSlide;
        const std::string idsPath = device.HostPath("/ids.txt");
        const int code = RunInChild([&] {
            Model m = Open();
            if (Select(m.get(), 0, 0, 0, 0) || Type(m.get(), u"Done ") || Select(m.get(), 0, 0, 0, 0))
                EndChild(3);
            if (m->Save())
                EndChild(4);
            uint32_t mine[2] = {};
            (void)m->GetTempId(mine);
            WriteHostFile(idsPath, std::to_string(mine[0]) + " " + std::to_string(mine[1]));
            if (Select(m.get(), lastSlide, 0, 0, 0) || Type(m.get(), u"Other ") ||
                Select(m.get(), 0, 0, 0, 0) || Type(m.get(), u"Later ") ||
                Select(m.get(), lastSlide, 0, 0, 0))
                EndChild(5);
            std::raise(SIGKILL);
        });
        ASSERT_EQ(code, 128 + SIGKILL);
        std::string line;
        ASSERT_TRUE(ReadHostFile(idsPath, line));
        ASSERT_EQ(std::sscanf(line.c_str(), "%u %u", &run->ids[0], &run->ids[1]), 2);
    }
    Model Recover(const RunKilledAfterASave& run) {
        services.notices.answers = {1};
        services.notices.messages.clear();
        auto* fresh = new DPowerPointFile();
        fresh->UseFixedTempNumber(true);
        Model m(fresh);
        bool handled = false;
        EXPECT_EQ(m->OpenFromSavedStateWithServices(&document, &services, run.ids, nullptr, &handled), 0u);
        EXPECT_FALSE(handled);
        EXPECT_EQ(services.notices.messages, (std::vector<uint32_t>{8}));
        return m;
    }
    // Both sides of the save, once each.
    void ExpectEveryStep(DPowerPointFile* m, const RunKilledAfterASave& run) {
        EXPECT_EQ(Narrow(TextOf(m, 0, 0)), Narrow(u"Later Done " + run.first));
        EXPECT_EQ(Narrow(TextOf(m, run.lastSlide, 0)), Narrow(u"Other " + run.last));
    }
};

// The restore brings back both sides of the save once each, and the restored deck saves and opens with
// all of it.
TEST_F(PptKilledAfterASaveTest, TheRestoreHasEveryStepSinceAndTheRestoredDeckSaves) {
    const struct {
        const char* corpus; // "": the edit deck
        bool saveAs;        // the restored deck saved under another name
    } decks[] = {{"", false}, {"", true}, {"SampleShow.ppt", false}, {"basic_test_ppt_file.ppt", true}};
    for (const auto& [corpus, saveAs] : decks) {
        SCOPED_TRACE(std::string(*corpus ? corpus : "edit deck") + (saveAs ? ", saved as" : ""));
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        if (!*corpus)
            WriteEditDeck();
        else if (!WriteCorpusDeck(corpus))
            continue;
        RunKilledAfterASave run;
        KillARunAfterASave(&run);
        Model m = Recover(run);
        ExpectEveryStep(m.get(), run);
        VFile other;
        ASSERT_EQ(other.SetPath(u"\\Docs\\b.ppt"), 0u);
        ASSERT_EQ(saveAs ? m->SaveAs(&other, false) : m->Save(), 0u);
        ASSERT_EQ(m->Close(), 0u);
        m.reset();
        if (saveAs)
            ASSERT_EQ(document.SetPath(u"\\Docs\\b.ppt"), 0u);
        Model reopened = Open();
        ExpectEveryStep(reopened.get(), run);
        ASSERT_EQ(reopened->Close(), 0u);
        ASSERT_EQ(document.SetPath(u"\\Docs\\a.ppt"), 0u);
    }
}

// The restore itself killed at any write: the next one still has every step.
TEST_F(PptKilledAfterASaveTest, ARestoreKilledAtAnyWriteLeavesTheWholeWorkToTheNextOne) {
    WriteEditDeck();
    RunKilledAfterASave run;
    KillARunAfterASave(&run);
    const int last = KillAtEveryFewWrites(
        device.HostPath("/Temp"),
        [&] {
            services.notices.answers = {1};
            auto* fresh = new DPowerPointFile();
            fresh->UseFixedTempNumber(true);
            Model m(fresh);
            bool handled = false;
            return m->OpenFromSavedStateWithServices(&document, &services, run.ids, nullptr, &handled) ? 3
                                                                                                       : 0;
        },
        [&](unsigned n, int status) {
            SCOPED_TRACE(testing::Message() << "restore killed at write " << n);
            EXPECT_TRUE(status == 0 || status == 42) << "child failed with " << status;
            Model m = Recover(run);
            ExpectEveryStep(m.get(), run);
            return m->Close() == 0 && !testing::Test::HasFailure();
        });
    EXPECT_EQ(last, 0);
}

} // namespace

namespace {

// ---- Notes typed into a slide that has none ----

TEST_F(PptTextEditTest, NotesTypedIntoASlideWithoutNotesGoIntoANewNotesPage) {
    struct Deck {
        const char* what;
        std::string corpus; // empty: the one-slide deck whose document names no notes master
    };
    const Deck decks[] = {{"no notes master", ""}, {"with_textbox.ppt", "with_textbox.ppt"},
                          {"text_shapes.ppt", "text_shapes.ppt"}, {"SampleShow.ppt", "SampleShow.ppt"}};
    for (const Deck& d : decks) {
        SCOPED_TRACE(d.what);
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        if (d.corpus.empty())
            ASSERT_EQ(ppt_test::WriteDeck(device, u"\\Docs\\a.ppt", ppt_test::MakeDeck()), 0u);
        else if (!WriteCorpusDeck(d.corpus))
            continue;
        Model m = Open();
        uint16_t count = 0;
        ASSERT_EQ(m->GetSlideCount(&count, 0), 0u);
        int16_t target = -1;
        for (uint16_t s = 0; s < count && target < 0; ++s)
            if (!Slide(m.get(), s)->HasNotesPage())
                target = int16_t(s);
        if (target < 0)
            continue; // every slide of this deck has notes
        const uint16_t s = uint16_t(target);
        const std::string atOpen = WorkStream(m.get());
        ASSERT_EQ(Select(m.get(), s, kPresNotesText, 0, 0), 0u);
        bool editable = false;
        ASSERT_EQ(m->CanEditSelection(&editable, true), 0u);
        EXPECT_TRUE(editable);
        ASSERT_EQ(Type(m.get(), u"Say hi"), 0u);
        EXPECT_EQ(TextOf(m.get(), s, kPresNotesText), u"Say hi");
        // Undo takes the notes page (and a notes master made for it) away again.
        bool modified = true;
        for (int guard = 0; guard < 20 && modified; ++guard) {
            ASSERT_EQ(m->Undo(), 0u);
            ASSERT_EQ(m->IsModified(&modified), 0u);
        }
        EXPECT_TRUE(WorkStream(m.get()) == atOpen) << "undo all";
        DPowerPointChange* journal = nullptr;
        ASSERT_EQ(m->GetChangeJournal(&journal), 0u);
        for (int guard = 0; guard < 20 && journal->CanRedo(); ++guard)
            ASSERT_EQ(m->Redo(), 0u);
        EXPECT_EQ(TextOf(m.get(), s, kPresNotesText), u"Say hi");
        m = SaveAndReopen(std::move(m));
        EXPECT_TRUE(Slide(m.get(), s)->HasNotesPage());
        EXPECT_EQ(TextOf(m.get(), s, kPresNotesText), u"Say hi");
        ASSERT_EQ(m->Close(), 0u);
    }
}

} // namespace

}  // namespace ppt_text_edit_test

}  // namespace vistrel
