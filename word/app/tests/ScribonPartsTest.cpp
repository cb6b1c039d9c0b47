// The main view's window-free rules: the loop's key filter, scroll-bar arithmetic, tap counts, the
// error table, copy names, bounded messages, characters in two halves, link addresses, path matching
// and the toolbar's images and zoom.
#include "word/app/ScribonParts.h"
#include "word/app/DScribonMainView.h"

#include <gtest/gtest.h>

#include "appshell/AppShellErrorWords.h"
#include "appshell/AppShellSettings.h"
#include "appshell/testing/ErrorWordsCheck.h"
#include "word/layout/DPlatformExtenderWin.h"
#include "wince/Registry.h"
#include "wince/WinError.h"
#include "wince/testing/TestSupport.h"

#include <algorithm>
#include <climits>
#include <set>
#include <vector>

namespace scribon {

namespace {

bool OnlyF1IsHardware(WPARAM key, LPARAM) {
    return key == 0x70;
}

MSG Message(UINT message, WPARAM wParam, LPARAM lParam, DWORD time) {
    MSG m{};
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = time;
    return m;
}

} // namespace

TEST(ScribonLoopFilter, DropsHardwareKeysQueuedBeforeTheLastOneWasHandled) {
    struct Row {
        const char* what;
        MSG message;
        DWORD lastKeyDown, lastHotKey;
        bool dropped;
        DWORD hotKeyAfter;
    };
    const Row rows[] = {
        {"hardware key before the stamp", Message(WM_KEYDOWN, 0x70, 0, 99), 100, 0, true, 0},
        {"hardware key at the stamp", Message(WM_KEYDOWN, 0x70, 0, 100), 100, 0, false, 0},
        {"hardware key after the stamp", Message(WM_KEYDOWN, 0x70, 0, 101), 100, 0, false, 0},
        {"no stamp yet", Message(WM_KEYDOWN, 0x70, 0, 5), 0, 0, false, 0},
        {"unclassified key before the stamp", Message(WM_KEYDOWN, 'A', 0, 5), 100, 0, false, 0},
        {"hot key at its stamp", Message(WM_HOTKEY, 2, 0, 200), 0, 200, true, 200},
        {"hot key before its stamp", Message(WM_HOTKEY, 2, 0, 150), 0, 200, true, 200},
        {"hot key after its stamp", Message(WM_HOTKEY, 2, 0, 201), 0, 200, false, 7000},
        {"first hot key", Message(WM_HOTKEY, 2, 0, 1), 0, 0, false, 7000},
        {"hot key with a modifier", Message(WM_HOTKEY, 2, 1, 150), 0, 200, false, 200},
        {"another hot key", Message(WM_HOTKEY, 3, 0, 150), 0, 200, false, 200},
    };
    for (const Row& row : rows) {
        ScribonLoopFilter filter;
        filter.isThrottledKey = OnlyF1IsHardware;
        filter.lastKeyDown = row.lastKeyDown;
        filter.lastHotKey = row.lastHotKey;
        EXPECT_EQ(filter.Drop(row.message, 7000), row.dropped) << row.what;
        EXPECT_EQ(filter.lastHotKey, row.hotKeyAfter) << row.what;
    }
}

TEST(ScribonLoopFilter, OnlyHardwareKeysTakeTheStamp) {
    ScribonLoopFilter filter;
    filter.isThrottledKey = OnlyF1IsHardware;
    filter.Dispatched(Message(WM_KEYDOWN, 'A', 0, 1), 500);
    EXPECT_EQ(filter.lastKeyDown, 0u);
    filter.Dispatched(Message(WM_KEYDOWN, 0x70, 0, 1), 500);
    EXPECT_EQ(filter.lastKeyDown, 500u);
    // A burst queued during the slow key goes; the first key pressed after it stays.
    EXPECT_TRUE(filter.Drop(Message(WM_KEYDOWN, 0x70, 0, 300), 600));
    EXPECT_TRUE(filter.Drop(Message(WM_KEYDOWN, 0x70, 0, 499), 600));
    EXPECT_FALSE(filter.Drop(Message(WM_KEYDOWN, 0x70, 0, 500), 600));
}

TEST(ScribonScrollbars, BarsOverTheToolbarAreShortenedByTheOverlapAndTwo) {
    const CanvasRect toolbar{0, 280, 240, 40};
    struct Row {
        const char* what;
        CanvasRect bar;
        bool horizontal;
        CanvasRect expected;
    };
    const Row rows[] = {
        {"vertical into the toolbar", {228, 0, 12, 300}, false, {228, 0, 12, 278}},
        {"vertical above it", {228, 0, 12, 280}, false, {228, 0, 12, 280}},
        {"horizontal inside it", {0, 290, 200, 12}, true, {0, 290, 0, 12}},
        {"horizontal beside it", {0, 100, 200, 12}, true, {0, 100, 200, 12}},
    };
    for (const Row& row : rows) {
        const CanvasRect r = ScribonFitScrollbar(row.bar, row.horizontal, toolbar);
        EXPECT_EQ(r.x, row.expected.x) << row.what;
        EXPECT_EQ(r.y, row.expected.y) << row.what;
        EXPECT_EQ(r.width, row.expected.width) << row.what;
        EXPECT_EQ(r.height, row.expected.height) << row.what;
    }
    const CanvasRect partly = ScribonFitScrollbar({0, 270, 100, 12}, true, {60, 260, 100, 40});
    EXPECT_EQ(partly.width, 100 - 40 - 2);
}

TEST(ScribonScrollbars, PageAndHorizontalThumb) {
    EXPECT_EQ(ScribonScrollPage(1), 1);
    EXPECT_EQ(ScribonScrollPage(998), 998);
    EXPECT_EQ(ScribonScrollPage(999), 998);
    EXPECT_EQ(ScribonScrollPage(5000), 998);
    struct Row {
        int32_t position, page, expected;
    };
    const Row rows[] = {{0, 1, 0},       {499, 1, 499},   {400, 199, 499},
                        {800, 199, 999}, {700, 499, 999}, {3, 998, 999}};
    for (const Row& row : rows)
        EXPECT_EQ(ScribonHorizontalThumb(row.position, row.page), row.expected)
            << row.position << " " << row.page;
}

TEST(ScribonTaps, CountsFollowTimeAndDistance) {
    ScribonTapCounter taps;
    struct Row {
        DWORD time;
        int32_t x, y;
        uint32_t count;
    };
    const Row rows[] = {
        {1000, 50, 50, 1}, {1200, 51, 51, 2}, {1400, 50, 50, 3}, {1600, 50, 50, 1}, // fourth tap starts over
        {2100, 50, 50, 1},                                                          // 500 ms later
        {2200, 50, 50, 2}, {2300, 53, 50, 2},                                       // 3 pixels away: kept
        {2400, 53, 50, 3},
    };
    for (const Row& row : rows)
        EXPECT_EQ(taps.Tap(row.time, row.x, row.y), row.count) << row.time;
}

// With the GB input method a typed key first keeps the caret's top 120 pixels above the window's
// bottom; the keys that act on the document, modifiers and the input method's own keys do not.
TEST(ScribonGbInput, WhichKeysKeepTheCaretClearAndHowFar) {
    struct Key {
        WPARAM key;
        LPARAM lParam;
        bool modifier;
        bool keeps;
    };
    const Key keys[] = {
        {'A', 0x1e0001, false, true},  {'7', 1, false, true},  {8, 1, false, true}, // backspace too
        {13, 1, false, false},         {32, 1, false, false},  {37, 1, false, false},
        {40, 1, false, false},         {16, 1, true, false},   {229, 0xD00001, false, false},
        {229, 0xD10001, false, false}, {229, 1, false, true},  {145, 0x510001, false, false},
        {145, 1, false, true},         {146, 1, false, false}, {148, 1, false, false},
        {147, 0x510001, false, true},  {41, 1, false, true},   {36, 1, false, true},
    };
    for (const Key& k : keys)
        EXPECT_EQ(ScribonGbKeyKeepsCaretUp(k.key, k.lParam, k.modifier), k.keeps) << k.key << " " << k.lParam;
    struct Caret {
        int32_t top, bottom, by;
    };
    const Caret carets[] = {
        {100, 320, 0},
        {200, 320, 0},
        {201, 320, 1},
        {300, 320, 100},
        {400, 320, 200},
        {-50, 320, 0},
        {INT32_MAX, 0, INT32_MAX}, // never wraps
    };
    for (const Caret& c : carets)
        EXPECT_EQ(ScribonGbScrollBy(c.top, c.bottom), c.by) << c.top << " " << c.bottom;
}

// The input edit's mode when it loses the focus comes back with the focus: in portrait orientation the
// edit's own answer, on device kind 2 only whether bit 0 was set; nothing before a mode was kept.
TEST(ScribonInputModes, KeptOnLeavingAndPutBackOnReturning) {
    struct Step {
        bool lose; // else gain
        bool portrait;
        int deviceKind;
        int32_t answer; // the edit's mode when it loses the focus
        bool restores;  // when it gains it
        int32_t restored;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        {"nothing kept yet", {{false, true, 0, 0, false, 0}, {false, false, 2, 0, false, 0}}},
        {"portrait",
         {{true, true, 0, 3, false, 0}, {false, true, 0, 0, true, 3}, {false, true, 5, 0, true, 3}}},
        {"portrait answer -1", {{true, true, 0, -1, false, 0}, {false, true, 0, 0, false, 0}}},
        {"kind 2, bit 0 set", {{true, false, 2, 5, false, 0}, {false, false, 2, 0, true, 1}}},
        {"kind 2, bit 0 clear", {{true, false, 2, 4, false, 0}, {false, false, 2, 0, false, 0}}},
        {"other kinds keep nothing in landscape",
         {{true, false, 3, 5, false, 0}, {false, false, 3, 0, false, 0}}},
        // Portrait wins when a portrait mode was kept; otherwise a kind-2 mode still comes back.
        {"turned to portrait", {{true, false, 2, 1, false, 0}, {false, true, 2, 0, true, 1}}},
        {"both kept",
         {{true, false, 2, 1, false, 0},
          {true, true, 2, 7, false, 0},
          {false, true, 2, 0, true, 7},
          {false, false, 2, 0, true, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScribonInputModes modes;
        for (const Step& step : row.steps) {
            if (step.lose) {
                modes.LostFocus(step.portrait, step.deviceKind, step.answer);
                continue;
            }
            int32_t mode = 12345;
            EXPECT_EQ(modes.GainedFocus(step.portrait, step.deviceKind, &mode), step.restores);
            EXPECT_EQ(step.restores ? mode : 12345, step.restores ? step.restored : 12345);
        }
    }
}

TEST(ScribonErrors, EveryRowOfTheMessageTable) {
    using K = ScribonErrorMessage;
    struct Row {
        QelError code;
        uint32_t type;
        bool full, memory;
        K::Kind kind;
        UINT text;
    };
    const Row rows[] = {
        {vfileErrFileAccesDenied, 0, false, false, K::kString, 646},
        {wordErrNotWordDocument, 1, false, false, K::kOfficeNotice, 0},
        {wordErrNotWordDocument, 2, false, false, K::kString, 553},
        {wordErrNotWordDocument, 3, false, false, K::kString, 554},
        {wordErrNotWordDocument, 4, false, false, K::kString, 596},
        {wordErrNotWordDocument, 5, false, false, K::kString, 555},
        {wordErrNotWordDocument, 6, false, false, K::kString, 579},
        {wordErrNotWordDocument, 12, false, false, K::kEncryptedNotice, 0},
        {wordErrNotWordDocument, 0, false, false, K::kString, 580},
        {wordErrNotWordDocument, 7, false, false, K::kString, 580},
        {wordErrNotWordDocument, 11, false, false, K::kString, 580},
        {wordErrNotWordDocument, 13, false, false, K::kString, 580},
        {wpdmErrPasswordNotGiven, 0, false, false, K::kNothing, 0},
        {wpdmErrPasswordCancelled, 2, false, false, K::kNothing, 0},
        {wpdmErrGlossaryDocument, 0, false, false, K::kString, 584},
        {wpdmErrMasterDocument, 0, false, false, K::kString, 585},
        {wpdmErrUnsupportedFibEntry, 0, false, false, K::kString, 587},
        {wpdmErrPageNumberNext, 0, false, false, K::kString, 588},
        {wpdmErrEncryptionVersion, 0, false, false, K::kString, 581},
        // Storage before memory; the listed codes before both.
        {0x07370107, 0, true, true, K::kString, 590},
        {generalErrMemoryError, 0, false, true, K::kString, 589},
        {wpdmErrMasterDocument, 0, true, true, K::kString, 585},
        {0x07379999, 0, false, false, K::kString, 45468},
        // A file whose own data does not read is damaged, whatever layer found it; a storage or
        // memory failure on the way says that instead.
        {oleErrUnexpectedEOF, 2, false, false, K::kString, 553},
        {oleErrNotAStream, 2, false, false, K::kString, 553},
        {vfileErrEOF, 1, false, false, K::kString, 553},
        {wordErrCorruptData, 1, false, false, K::kString, 553},
        {zlibErrInflateError, 1, false, false, K::kString, 553},
        {oleErrUnexpectedEOF, 2, true, false, K::kString, 590},
        {vfileErrFileNotFound, 0, false, false, K::kString, 45462},
        {wpdmErrNoStorageForCopy, 0, false, false, K::kString, 45460},
    };
    for (const Row& row : rows) {
        const ScribonErrorMessage m = ScribonMessageFor(row.code, row.type, row.full, row.memory);
        EXPECT_EQ(m.kind, row.kind) << std::hex << row.code << " type " << row.type;
        if (row.text) {
            EXPECT_EQ(m.text, row.text) << std::hex << row.code << " type " << row.type;
        }
    }
}

// Every code of the suite and of the platform has words in Scribon's table, whatever file type the open
// flow passes; the codes that show nothing are the cancels the shared words keep silent too.
TEST(ScribonMessages, EveryCodeHasWords) {
    const ErrorWordsCheck check(u"SCRIBON");
    DPlatformExtenderWin platform;
    for (const SuiteErrorCode& c : EverySuiteErrorCode())
        for (const uint32_t type : {0u, 2u, 5u, 9u}) {
            const ScribonErrorMessage m = ScribonMessageFor(c.code, type, platform.IsStorageFullError(c.code) != 0,
                                                            platform.IsMemoryError(c.code) != 0);
            if (m.kind == ScribonErrorMessage::kString)
                check.ExpectWords(m.text, c.name + " (type " + std::to_string(type) + ")");
            else if (m.kind == ScribonErrorMessage::kNothing)
                EXPECT_EQ(AppShellErrorWordsText(c.code), 0u) << c.name << " shows nothing";
        }
}

TEST(ScribonCopyName, FirstFreeNameBesideTheDocument) {
    std::set<std::u16string> taken{u"\\My Documents\\a_1.doc"};
    auto exists = [&](const std::u16string& p) { return taken.count(p) > 0; };
    EXPECT_EQ(ScribonMakeCopyName(u"\\My Documents\\a.doc", exists), u"\\My Documents\\a_2.doc");
    EXPECT_EQ(ScribonMakeCopyName(u"\\My Documents\\b.doc", exists), u"\\My Documents\\b_1.doc");
    // A dot in a folder name is not the extension.
    EXPECT_EQ(ScribonMakeCopyName(u"\\v1.2\\notes", exists), u"\\v1.2\\notes_1");
    // Within 259 characters: a name that cannot grow gives none.
    const std::u16string longPath = u"\\" + std::u16string(253, u'x') + u".doc";
    ASSERT_EQ(longPath.size(), 258u);
    EXPECT_EQ(ScribonMakeCopyName(longPath, exists), u"");
    // n stops at 9999.
    int asked = 0;
    EXPECT_EQ(ScribonMakeCopyName(u"\\c.doc", [&](const std::u16string&) { return ++asked > 0; }), u"");
    EXPECT_EQ(asked, 9999);
}

TEST(ScribonMessages, FormattingIsCutToTheBuffer) {
    WCHAR out[260];
    const std::u16string name(255, u'n');
    ScribonFormatBounded(out, 260, u"Save changes to %s?", {name.c_str()});
    const std::u16string text(out);
    EXPECT_EQ(text.size(), 259u);
    EXPECT_EQ(text.substr(0, 16), u"Save changes to ");
    EXPECT_EQ(text.substr(text.size() - 1), u"?");
    // Two arguments: the later one is cut first.
    ScribonFormatBounded(out, 20, u"%s|%s", {u"abcdef", u"0123456789012345"});
    EXPECT_EQ(std::u16string(out), u"abcdef|012345678901");
    ScribonFormatBounded(out, 260, u"Code %s.", {u"07370999"});
    EXPECT_EQ(std::u16string(out), u"Code 07370999.");
    ScribonFormatBounded(out, 260, u"100%% %s", {u"x"});
    EXPECT_EQ(std::u16string(out), u"100% x");
    WCHAR tiny[4];
    ScribonFormatBounded(tiny, 4, u"abcdef", {});
    EXPECT_EQ(std::u16string(tiny), u"abc");
}

TEST(ScribonCharacters, HalvesOfACharacterAreJoined) {
    WCHAR pending = 0;
    EXPECT_EQ(ScribonJoinSurrogates(&pending, u'a'), u"a");
    EXPECT_EQ(ScribonJoinSurrogates(&pending, 0xD83D), u"");
    EXPECT_EQ(ScribonJoinSurrogates(&pending, 0xDE00), std::u16string(u"\xD83D\xDE00"));
    EXPECT_EQ(pending, 0);
    // A high half followed by something else: the half becomes U+FFFD, the other goes in.
    EXPECT_EQ(ScribonJoinSurrogates(&pending, 0xD83D), u"");
    EXPECT_EQ(ScribonJoinSurrogates(&pending, u'b'), u"\xFFFD"
                                                     u"b");
    // A low half alone.
    EXPECT_EQ(ScribonJoinSurrogates(&pending, 0xDE00), u"\xFFFD");
    // Two high halves: the first is lost as U+FFFD, the second waits.
    EXPECT_EQ(ScribonJoinSurrogates(&pending, 0xD83D), u"");
    EXPECT_EQ(ScribonJoinSurrogates(&pending, 0xD83C), u"\xFFFD");
    EXPECT_EQ(ScribonJoinSurrogates(&pending, 0xDF89), std::u16string(u"\xD83C\xDF89"));
}

TEST(ScribonLinks, OnlyWebAddressesOpen) {
    struct Row {
        const WCHAR* address;
        bool opens;
    };
    const Row rows[] = {{u"http://example.org/", true},
                        {u"HTTPS://example.org", true},
                        {u"file:///Windows/x.exe", false},
                        {u"\\Windows\\calc.exe", false},
                        {u"javascript:alert(1)", false},
                        {u"httpx://a", false},
                        {u"http:", false},
                        {u"", false}};
    for (const Row& row : rows)
        EXPECT_EQ(ScribonIsWebAddress(row.address), row.opens);
    EXPECT_FALSE(ScribonIsWebAddress(nullptr));
}

TEST(ScribonPaths, TheDeviceMatchesNamesWithoutCase) {
    EXPECT_TRUE(ScribonSamePath(u"\\My Documents\\Report.DOC", u"\\my documents\\report.doc"));
    EXPECT_TRUE(ScribonSamePath(u"\\My Documents\\a.doc", u"/My Documents/a.doc"));
    EXPECT_FALSE(ScribonSamePath(u"\\My Documents\\a.doc", u"\\My Documents\\a.docx"));
    EXPECT_FALSE(ScribonSamePath(u"\\a.doc", u"\\b.doc"));
}

TEST(ScribonToolbar, ImagesFollowTheIconWidth) {
    struct Row {
        uint32_t index, state;
        uint32_t small, large;
    };
    const Row rows[] = {{0, 0, 140, 234},
                        {0, 1, 141, 233},
                        {0, 2, kScribonNone, kScribonNone},
                        {22, 2, 194, 231},
                        {23, 2, 195, 240},
                        {24, 1, 146, 242},
                        {6, 0, kScribonNone, kScribonNone},
                        {27, 0, 193, 225},
                        {28, 0, kScribonNone, kScribonNone}};
    for (const Row& row : rows) {
        EXPECT_EQ(ScribonButtonImageAt(row.index, row.state, 55), row.small) << row.index << "/" << row.state;
        EXPECT_EQ(ScribonButtonImageAt(row.index, row.state, 56), row.large) << row.index << "/" << row.state;
    }
}

TEST(ScribonToolbar, ZoomIndexAndBand) {
    const WORD list[] = {200, 150, 100, 75, 50, 25};
    EXPECT_EQ(ScribonZoomIndexOf(list, 6, 75, 2), 3u);
    EXPECT_EQ(ScribonZoomIndexOf(list, 6, 80, 2), 2u);
    const WORD repeated[] = {100, 75, 75};
    EXPECT_EQ(ScribonZoomIndexOf(repeated, 3, 75, 0), 1u);
    EXPECT_EQ(ScribonZoomBand(75), 0u);
    EXPECT_EQ(ScribonZoomBand(76), 1u);
    EXPECT_EQ(ScribonZoomBand(124), 1u);
    EXPECT_EQ(ScribonZoomBand(125), 2u);
}

namespace {

// One open request: the situation, the answer given to any question, and what the request does.
struct OpenRow {
    const char* what;
    ScribonOpenCase situation;
    bool answer;           // to the restore question, when one is asked
    UINT question;         // its text: 0 none, 148 (a file came), 45446 (the recorded one came), 634 (after a failed run)
    ScribonOpenStep step;
};

} // namespace

TEST(ScribonOpenRequest, QuestionsAndStepsOfEveryCase) {
    // situation: shown, recorded, without file, last run failed, open dialog, the file is the recorded one
    const OpenRow rows[] = {
        {"fresh start, nothing recorded", {false, false, true, false, false}, true, 0, ScribonOpenStep::kOpen},
        {"file given, nothing recorded", {false, false, false, false, false}, true, 0, ScribonOpenStep::kOpen},
        {"fresh start after a failed run, nothing recorded", {false, false, true, true, false}, true, 0,
         ScribonOpenStep::kOpen},
        {"clean start, recorded: restored unasked", {false, true, true, false, false}, false, 0,
         ScribonOpenStep::kRestore},
        {"start after a failed run, recorded, OK", {false, true, true, true, false}, true, 634,
         ScribonOpenStep::kRestore},
        {"start after a failed run, recorded, Cancel", {false, true, true, true, false}, false, 634,
         ScribonOpenStep::kCloseQuietly},
        {"file given, recorded, OK", {false, true, false, false, false}, true, 148, ScribonOpenStep::kRestore},
        {"file given, recorded, Cancel", {false, true, false, false, false}, false, 148,
         ScribonOpenStep::kCloseQuietly},
        {"file given after a failed run, recorded", {false, true, false, true, false}, true, 148,
         ScribonOpenStep::kRestore},
        {"file handed to a shown document", {true, true, false, false, false}, true, 0, ScribonOpenStep::kClose},
        {"file handed to a shown unrecorded document", {true, false, false, false, false}, true, 0,
         ScribonOpenStep::kClose},
        {"open dialog, nothing restorable", {false, false, false, false, true}, true, 0, ScribonOpenStep::kClose},
        {"open dialog, recorded, OK", {false, true, false, false, true}, true, 148, ScribonOpenStep::kRestore},
        // The file that came is the recorded document: the question speaks of this document.
        {"recorded document given again, OK", {false, true, false, false, false, true}, true, 45446,
         ScribonOpenStep::kRestore},
        {"recorded document given again, Cancel", {false, true, false, false, false, true}, false, 45446,
         ScribonOpenStep::kCloseQuietly},
        {"recorded document, started without a file", {false, true, true, false, false, true}, true, 0,
         ScribonOpenStep::kRestore},
    };
    for (const OpenRow& row : rows) {
        std::vector<UINT> asked;
        const ScribonOpenStep step = ScribonPlanOpen(row.situation, [&](UINT caption, UINT text) {
            asked.push_back(text);
            EXPECT_EQ(caption, text == 148 || text == 45446 ? 147u : 635u) << row.what;
            return row.answer;
        });
        EXPECT_EQ(step, row.step) << row.what;
        EXPECT_EQ(asked, row.question ? std::vector<UINT>{row.question} : std::vector<UINT>{}) << row.what;
    }
}

TEST(ScribonOpenRequest, TheRestoresOutcome) {
    struct Row {
        bool failed;
        uint32_t reply;
        ScribonRestoreOutcome outcome;
    } rows[] = {
        {false, 0, ScribonRestoreOutcome::kDone},       // the recorded file was there and came back
        {true, 0, ScribonRestoreOutcome::kOpenInstead}, // its error is not reported: the file is opened
        {false, 1, ScribonRestoreOutcome::kEndProgram}, // the file is gone and the user chose to end
        {false, 2, ScribonRestoreOutcome::kOpenInstead}, // gone, and the user chose to go on
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScribonAfterRestore(row.failed, row.reply), row.outcome) << row.failed << " " << row.reply;
}

TEST(ScribonOpenRecord, APathOfUpTo259CharactersIsReadWhole) {
    TestDevice device;
    struct Row {
        size_t length;
        bool whole; // else read as no path at all, never cut or past the buffer
    } rows[] = {{1, true}, {259, true}, {260, false}, {600, false}};
    for (const Row& row : rows) {
        std::u16string path = u"\\My Documents\\" + std::u16string(row.length - std::min<size_t>(row.length, 14), u'a');
        path.resize(row.length, u'b');
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD id = 9;
        RegSetValueExW(key, u"CurrentId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof id);
        RegSetValueExW(key, u"CurrentPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       DWORD((path.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
        WCHAR read[260];
        std::fill(std::begin(read), std::end(read), u'x');
        uint32_t readId = 0;
        ASSERT_EQ(ScribonReadOpenRecord(read, &readId, nullptr), kQelOk);
        EXPECT_EQ(readId, 9u);
        EXPECT_EQ(std::u16string(read), row.whole ? path : u"") << row.length;
    }
}

// The zoom list at the window's creation: a fresh device gets the default list and index, written for
// the next start; a stored list and index are taken as they are (an index past the list counts as 0).
TEST(ScribonZoomList, AFreshDeviceGetsTheDefaultsAndAStoredListIsKept) {
    struct Row {
        const char16_t* stored; // null: nothing stored
        DWORD index;
        std::vector<WORD> list;
        uint32_t current;
    } rows[] = {
        {nullptr, 0, {200, 150, 100, 75, 50, 25}, 2},
        {u"0,1,100", 2, {0, 1, 100}, 2},
        {u"150,50", 7, {150, 50}, 0},
    };
    for (const Row& row : rows) {
        TestDevice device;
        if (row.stored) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, nullptr, 0, 0, nullptr, &key,
                                      nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
            ASSERT_EQ(AppShellSetZoomSettings(kAppShellScribonKey, row.stored, row.index, false), 0u);
        }
        DScribonMainView view;
        view.ReadZoomList();
        EXPECT_EQ(std::vector<WORD>(view.zoomList, view.zoomList + view.zoomCount), row.list);
        EXPECT_EQ(view.zoomIndex, row.current);
        WCHAR text[64] = {};
        DWORD index = 99;
        ASSERT_EQ(AppShellGetZoomSettings(kAppShellScribonKey, text, 64, &index, false), 0u);
        EXPECT_EQ(std::u16string(text), row.stored ? row.stored : u"200,150,100,75,50,25");
        EXPECT_EQ(index, row.stored ? row.index : 2u);
    }
}

}  // namespace scribon
