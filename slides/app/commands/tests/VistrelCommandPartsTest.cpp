// Vistrel's window-free command rules: menu id ranges, slide-list labels, zoom entries and size classes, the
// view cycle, slide steps, the replace count, the error messages, path comparison, the hand-over with the
// restore offer and the timed show's timer step.
#include "appshell/AppShellErrorWords.h"
#include "appshell/testing/ErrorWordsCheck.h"
#include "slides/app/commands/VistrelCommandParts.h"

#include "foundation/text/VString.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vistrel {

namespace {

std::u16string Wide(const VString& s) {
    const WCHAR* w = s.GetWideText();
    return w ? std::u16string(w) : std::u16string();
}

TEST(VistrelCommandParts, MenuIdRangesStayApart) {
    struct Case {
        UINT id;
        uint32_t zoomCount, slideCount;
        bool zoom, slide;
        uint32_t index;
    } cases[] = {
        {50000, 8, 3, true, false, 0},
        {50007, 8, 3, true, false, 7},
        {50008, 8, 3, false, false, 0},
        // A registry list of 150 entries shows 100: id 50100 stays the first slide's.
        {50099, 150, 3, true, false, 99},
        {50100, 150, 3, false, true, 0},
        {50102, 8, 3, false, true, 2},
        {50103, 8, 3, false, false, 0},
        // A long deck lists its first 7,500 slides: New, Open and Save keep their ids.
        {57599, 8, 9000, false, true, 7499},
        {57600, 8, 9000, false, false, 0},
        {57603, 8, 9000, false, false, 0},
        {49999, 8, 3, false, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t zi = 12345, si = 12345;
        EXPECT_EQ(VistrelZoomCommand(c.id, c.zoomCount, &zi), c.zoom) << c.id;
        EXPECT_EQ(VistrelSlideCommand(c.id, c.slideCount, &si), c.slide) << c.id;
        if (c.zoom) {
            EXPECT_EQ(zi, c.index);
        }
        if (c.slide) {
            EXPECT_EQ(si, c.index);
        }
    }
    EXPECT_EQ(VistrelListedSlides(9000), 7500u);
    EXPECT_EQ(VistrelListedZoomEntries(1000), 100u);
}

TEST(VistrelCommandParts, SlideListLabels) {
    struct Case {
        std::u16string title;
        uint32_t index;
        int deviceKind;
        std::u16string label; // empty: the caller shows string 30
    } cases[] = {
        {u"Plans & Goals", 0, 1, u"1. Plans && Goals"},
        {u"Plans & Goals", 11, 4, u"Plans && Goals"},
        {u"First line\rSecond", 2, 1, u"3. First line"},
        {u"Tab\tcut", 0, 1, u"1. Tab"},
        {u"", 0, 1, u""},
        {u"\vEmpty before the break", 0, 1, u""},
    };
    for (const Case& c : cases) {
        const std::u16string clean = VistrelCleanSlideTitle(c.title);
        if (c.label.empty()) {
            EXPECT_TRUE(clean.empty());
            continue;
        }
        EXPECT_EQ(VistrelSlideMenuLabel(c.index, clean, c.deviceKind), c.label);
    }
    // Long titles stop at 259 units and never keep half of a doubled ampersand.
    const std::u16string ampersands(400, u'&');
    const std::u16string label = VistrelSlideMenuLabel(0, ampersands, 1);
    EXPECT_LE(label.size(), kVistrelSlideLabelLimit);
    EXPECT_EQ((label.size() - 3) % 2, 0u);
    EXPECT_EQ(VistrelSlideMenuLabel(9, std::u16string(400, u'x'), 1).size(), kVistrelSlideLabelLimit);
}

TEST(VistrelCommandParts, ZoomEntriesAndSizeClasses) {
    struct Entry {
        uint32_t index, count, defaultEntry, used;
    } entries[] = {
        {3, 8, 0, 3},
        {kVistrelNoChoice, 8, 0, 0}, // not chosen yet: the default
        {7, 3, 1, 1},            // a stored index past a shorter list: the default
        {7, 3, 9, 0},            // the default outside the list too: the first entry
        {0, 0, 0, 0},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(VistrelZoomEntry(e.index, e.count, e.defaultEntry), e.used) << e.index << " " << e.count;
    struct Size {
        uint32_t tenths, size;
    } sizes[] = {{750, 0}, {500, 0}, {799, 0}, {800, 1}, {1000, 1}, {1200, 1}, {1201, 2}, {1500, 2}, {0, 1}};
    for (const Size& s : sizes)
        EXPECT_EQ(VistrelImageSizeClass(s.tenths), s.size) << s.tenths;
}

TEST(VistrelCommandParts, ViewCycleAndSwitchChoice) {
    uint32_t view = kVistrelViewSlide;
    std::vector<UINT> texts;
    for (int i = 0; i < 4; ++i) {
        uint32_t next = 0;
        ASSERT_TRUE(VistrelChooseView(false, view, kVistrelNoChoice, &next));
        view = next;
        texts.push_back(VistrelViewKeyText(view));
    }
    EXPECT_EQ(texts, (std::vector<UINT>{333, 334, 332, 333}));
    EXPECT_EQ(VistrelNextView(kVistrelViewShow), kVistrelViewNotes);
    EXPECT_EQ(VistrelViewKeyText(kVistrelViewShow), 332u);
    uint32_t chosen = 0;
    EXPECT_FALSE(VistrelChooseView(false, kVistrelViewOutline, kVistrelViewOutline, &chosen));
    EXPECT_FALSE(VistrelChooseView(true, kVistrelViewOutline, kVistrelViewOutline, &chosen));
    ASSERT_TRUE(VistrelChooseView(true, kVistrelViewOutline, kVistrelNoChoice, &chosen));
    EXPECT_EQ(chosen, kVistrelViewOutline);
    ASSERT_TRUE(VistrelChooseView(false, kVistrelViewOutline, kVistrelViewNotes, &chosen));
    EXPECT_EQ(chosen, kVistrelViewNotes);
    EXPECT_TRUE(VistrelUsesTextZoom(kVistrelViewNotes));
    EXPECT_FALSE(VistrelUsesTextZoom(kVistrelViewShow));
}

TEST(VistrelCommandParts, SlideStepsAndShowRange) {
    struct Step {
        uint32_t value, current, count;
        bool moves;
        uint32_t target;
    } steps[] = {
        {kVistrelNextSlide, 0, 3, true, 1},     {kVistrelNextSlide, 2, 3, false, 0},
        {kVistrelPreviousSlide, 0, 3, false, 0}, {kVistrelPreviousSlide, 2, 3, true, 1},
        {1, 0, 3, true, 1},                      {3, 0, 3, false, 0},
        {kVistrelNextSlide, 0, 0, false, 0},
    };
    for (const Step& s : steps) {
        uint32_t target = 99;
        EXPECT_EQ(VistrelGoToTarget(s.value, s.current, s.count, &target), s.moves) << s.value << " " << s.current;
        if (s.moves) {
            EXPECT_EQ(target, s.target);
        }
    }
    EXPECT_TRUE(VistrelShowGoesOn(0, 5, 3));
    EXPECT_FALSE(VistrelShowGoesOn(3, 5, 3));
    EXPECT_FALSE(VistrelShowGoesOn(4, 5, 10));
    EXPECT_FALSE(VistrelShowGoesOn(0, 5, -1));
}

TEST(VistrelCommandParts, ReplaceCountText) {
    struct Case {
        const char16_t* text;
        uint32_t count;
        const char16_t* shown;
    } cases[] = {
        {u"XX replacements made.", 12, u"12 replacements made."},
        {u"Made XX replacements (XX).", 0, u"Made 0 replacements (XX)."},
        // Without the placeholder the text shows as it stands.
        {u"Replacements made.", 7, u"Replacements made."},
        {u"", 7, u""},
    };
    for (const Case& c : cases) {
        VString text;
        ASSERT_EQ(text.SetWideString(c.text, kVStringUtf16LE), kQelOk);
        ASSERT_EQ(VistrelFillReplaceCount(&text, c.count), kQelOk);
        EXPECT_EQ(Wide(text), std::u16string(c.shown));
    }
    VString narrow;
    ASSERT_EQ(narrow.SetBytes("Done: XX", kQelUnknown, kVStringCp1252), kQelOk);
    ASSERT_EQ(VistrelFillReplaceCount(&narrow, 3), kQelOk);
    ASSERT_EQ(narrow.ConvertTo(kVStringUtf16LE), kQelOk);
    EXPECT_EQ(Wide(narrow), u"Done: 3");
}

TEST(VistrelCommandParts, ErrorMessageRows) {
    struct Case {
        QelError code;
        bool storageFull, memory;
        uint32_t context;
        UINT caption, text, style;
    } cases[] = {
        {0x0737010B, false, false, 3, 364, 646, 16},
        {0x07372C01, false, false, 3, 955, 954, 48},
        {0x07372C15, false, false, 3, 957, 169, 48},
        {0x07372C30, false, false, 3, 957, 677, 48},
        {0x07370107, true, false, 3, 364, 594, 16},
        {0x07370001, false, true, 3, 364, 593, 16},
        // The fixed rows come before the platform's tests.
        {0x07372C01, true, true, 3, 955, 954, 48},
        // Storage and memory codes have their words without the platform's say.
        {ssdmErrLowStorageCannotSave, false, false, 3, 364, 594, 16},
        {ssdmErrMemoryError, false, false, 3, 364, 593, 16},
        {generalErrMemoryError, false, false, 3, 364, 593, 16},
        {vfileErrMemoryError, false, false, 3, 364, 593, 16},
        {oleErrMemoryAllocationErr, false, false, 3, 364, 593, 16},
        {vstringErrMemoryError, false, false, 3, 364, 593, 16},
        {zlibErrMemoryError, false, false, 3, 364, 593, 16},
        {graphicsErrMemoryError, false, false, 3, 364, 593, 16},
        {toolbarErrMemoryError, false, false, 3, 364, 593, 16},
        {timerErrMemoryError, false, false, 3, 364, 593, 16},
        {canvasErrMemoryError, false, false, 3, 364, 593, 16},
        {ssPlatformExtenderErrMemoryError, false, false, 3, 364, 593, 16},
        {ssResourcesErrMemoryError, false, false, 3, 364, 593, 16},
        {ssViewErrMemoryError, false, false, 3, 364, 593, 16},
        // A damaged file: refused by name while it opens, a damaged part afterwards.
        {oleErrCorruptFile, false, false, 1, 955, 954, 48},
        {ssdmErrNoSlidePersistInfo, false, false, 0, 955, 954, 48},
        {oleErrCorruptFile, false, false, 3, 364, kVistrelDamagedText, 16},
        {ssdmErrInvalidXml, false, false, 3, 364, kVistrelDamagedText, 16},
        {vfileErrFileNotFound, false, false, 3, 364, kVistrelNotFoundText, 16},
        {vfileErrFileAlreadyOpen, false, false, 3, 364, 646, 16},
        {presCtrlErrCannotWrite, false, false, 3, 364, kVistrelCannotWriteText, 16},
        {ssdmErrWorkingFileIsTooNew, false, false, 3, 364, kVistrelTooNewText, 16},
        // A presentation of a PowerPoint before 97 is not called damaged, wherever it is met.
        {ssdmErrOlderFileVersion, false, false, 0, 955, kVistrelOlderVersionText, 48},
        {ssdmErrOlderFileVersion, false, false, 3, 955, kVistrelOlderVersionText, 48},
        // Codes without a row take the suite's words for their kind; a cancel shows nothing.
        {0x07372A05, false, false, 3, 364, 45468, 16},
        {ssResourcesErrUserCancelled, false, false, 3, 364, 0, 16},
    };
    for (const Case& c : cases) {
        const VistrelErrorMessage m = VistrelMessageFor(c.code, c.storageFull, c.memory, c.context);
        EXPECT_EQ(m.caption, c.caption) << std::hex << c.code;
        EXPECT_EQ(m.text, c.text) << std::hex << c.code;
        EXPECT_EQ(m.style, c.style) << std::hex << c.code;
    }
}

// Every code of the suite and of the platform has words in Vistrel's table; the codes that show nothing
// are the cancels the shared words keep silent too.
TEST(VistrelCommandParts, EveryCodeHasWords) {
    const ErrorWordsCheck check(u"VISTREL");
    for (const SuiteErrorCode& c : EverySuiteErrorCode()) {
        const VistrelErrorMessage m =
            VistrelMessageFor(c.code, AppShellIsStorageFullError(c.code), AppShellIsMemoryError(c.code));
        if (m.text)
            check.ExpectWords(m.text, c.name);
        else
            EXPECT_EQ(AppShellErrorWordsText(c.code), 0u) << c.name << " shows nothing";
    }
}

TEST(VistrelCommandParts, SaveAsKeepsAPackagesOwnKind) {
    const struct {
        const char16_t* name;
        const char16_t* extension;
    } cases[] = {
        {u"Deck.pptx", u".pptx"}, {u"Show.PPSX", u".ppsx"}, {u"Plan.potx", u".potx"}, {u"Macro.potm", u".potm"},
        {u"Macro.pptm", u".pptm"}, {u"Show.ppsm", u".ppsm"}, {u"a.b.potx", u".potx"}, {u"Deck", u".pptx"},
        {u"Deck.ppt", u".pptx"}, {u"Deck.potxx", u".pptx"}, {u"", u".pptx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(VistrelPackageExtension(c.name)), std::u16string(c.extension));
    EXPECT_EQ(std::u16string(VistrelPackageExtension(nullptr)), u".pptx");
}

TEST(VistrelCommandParts, PathsMatchWithoutCase) {
    EXPECT_TRUE(VistrelSamePath(u"\\My Documents\\Deck.PPT", u"\\my documents\\deck.ppt"));
    EXPECT_TRUE(VistrelSamePath(u"/My Documents/Deck.ppt", u"\\My Documents\\Deck.ppt"));
    EXPECT_FALSE(VistrelSamePath(u"\\Deck.ppt", u"\\Deck.pptx"));
    EXPECT_FALSE(VistrelSamePath(u"\\Deck.ppt", nullptr));
}

// The program as the hand-over sees it: registry values, the open document, the answers and what ran.
struct HandOverWorld : IVistrelHandOverHost {
    // Inputs.
    bool documentOpen = false, dialog = false, pending = false, startWithNew = false, errorOccurred = false;
    bool answerOk = true;           // every question's answer
    bool closeCancels = false;      // the save question at the close
    uint32_t restoreAnswer = 0;     // 0 restored, 1/2 the missing file's OK/Cancel, 3 an encrypted file
    QelError restoreError = kQelOk; // a restore that failed (its own message shown)
    bool fileToOpen = true;
    // What happened.
    std::vector<std::pair<UINT, UINT>> questions;
    std::string opened; // "", "new", "file", "restored"
    bool alive = true, tempCleaned = false, dialogClosed = false, closed = false;

    bool TakeErrorOccurred() override {
        const bool was = errorOccurred;
        errorOccurred = false;
        return was;
    }
    QelError SetupViews() override { return kQelOk; }
    bool IsDocumentOpen() override { return documentOpen; }
    bool IsOpenDialogShown() override { return dialog; }
    bool IsRecoveryPending() override { return pending && !documentOpen; }
    bool StartsWithNew() override { return startWithNew; }
    void ClearStartWithNew() override { startWithNew = false; }
    QelError CloseDocument(bool* cancelled) override {
        *cancelled = closeCancels;
        if (!closeCancels) {
            documentOpen = false;
            closed = true;
        }
        return kQelOk;
    }
    bool Ask(UINT caption, UINT text) override {
        questions.push_back({caption, text});
        return answerOk;
    }
    QelError RestoreFromRecovery(uint32_t* answer) override {
        *answer = restoreAnswer == 3 ? 2 : restoreAnswer;
        if (restoreError) {
            alive = false;
            return restoreError;
        }
        if (restoreAnswer == 0) {
            documentOpen = true;
            opened = "restored";
            pending = false;
        } else if (restoreAnswer == 3) {
            startWithNew = true;
        }
        return kQelOk;
    }
    void CloseOpenDialog() override { dialogClosed = true; }
    void CleanTempFolder() override { tempCleaned = true; }
    QelError NewPresentation() override {
        documentOpen = true;
        opened = "new";
        pending = false; // the new document's values replace the pending ones
        return kQelOk;
    }
    QelError OpenFileToOpen() override {
        if (fileToOpen) {
            documentOpen = true;
            opened = "file";
            pending = false;
        }
        return kQelOk;
    }
    void DestroyMainWindow() override { alive = false; }
    void Redraw() override {}
};

TEST(VistrelCommandParts, HandOverDecisionTable) {
    using Q = std::vector<std::pair<UINT, UINT>>;
    struct Case {
        const char* name;
        bool documentOpen, pending, errorOccurred, startWithNew, answerOk;
        uint32_t restoreAnswer;
        Q questions;
        const char* opened;
        bool pendingAfter, alive;
    } cases[] = {
        {"file, nothing pending", false, false, false, false, true, 0, {}, "file", false, true},
        {"no file, nothing pending", false, false, false, true, true, 0, {}, "new", false, true},
        {"no file, clean last run: silent restore", false, true, false, true, true, 0, {}, "restored", false, true},
        {"no file, failed last run, OK", false, true, true, true, true, 0, {{635, 634}}, "restored", false, true},
        {"no file, failed last run, Cancel", false, true, true, true, false, 0, {{635, 634}}, "new", false, true},
        {"file while pending, OK restores", false, true, false, false, true, 0, {{147, 148}}, "restored", false, true},
        {"file while pending, Cancel opens it", false, true, false, false, false, 0, {{147, 148}}, "file", false, true},
        {"file while pending, error flag alone asks 147", false, true, true, false, true, 0, {{147, 148}}, "restored",
         false, true},
        {"missing presentation, OK ends", false, true, false, true, true, 1, {}, "", true, false},
        {"missing presentation, Cancel goes on", false, true, false, false, true, 2, {{147, 148}}, "file", false,
         true},
        {"encrypted presentation: a new one", false, true, false, true, true, 3, {}, "new", false, true},
        {"document open: closed, then the file", true, false, false, false, true, 0, {}, "file", false, true},
    };
    for (const Case& c : cases) {
        HandOverWorld w;
        w.documentOpen = c.documentOpen;
        w.pending = c.pending;
        w.errorOccurred = c.errorOccurred;
        w.startWithNew = c.startWithNew;
        w.answerOk = c.answerOk;
        w.restoreAnswer = c.restoreAnswer;
        ASSERT_EQ(VistrelHandOver(&w), kQelOk) << c.name;
        EXPECT_EQ(w.questions, c.questions) << c.name;
        EXPECT_EQ(w.opened, std::string(c.opened)) << c.name;
        EXPECT_EQ(w.pending, c.pendingAfter) << c.name;
        EXPECT_EQ(w.alive, c.alive) << c.name;
        EXPECT_FALSE(w.errorOccurred) << c.name;
        EXPECT_FALSE(w.startWithNew) << c.name;
        // The temporary folder holds the interrupted work: it is emptied only when something else opens.
        EXPECT_EQ(w.tempCleaned, std::string(c.opened) == "new" || std::string(c.opened) == "file") << c.name;
    }
}

TEST(VistrelCommandParts, HandOverStopsAtACancelledCloseOrAFailedRestore) {
    HandOverWorld cancelled;
    cancelled.documentOpen = true;
    cancelled.closeCancels = true;
    cancelled.dialog = true;
    ASSERT_EQ(VistrelHandOver(&cancelled), kQelOk);
    EXPECT_TRUE(cancelled.documentOpen);
    EXPECT_EQ(cancelled.opened, "");
    EXPECT_TRUE(cancelled.dialogClosed);
    EXPECT_FALSE(cancelled.tempCleaned);

    HandOverWorld failed;
    failed.pending = true;
    failed.startWithNew = true;
    failed.restoreError = 0x07372C01;
    EXPECT_EQ(VistrelHandOver(&failed), 0x07372C01);
    EXPECT_EQ(failed.opened, "");
    EXPECT_FALSE(failed.tempCleaned);
    EXPECT_FALSE(failed.alive);

    // The open dialog showing with nothing pending closes (nothing open: nothing asked) and opens the file.
    HandOverWorld dialog;
    dialog.dialog = true;
    ASSERT_EQ(VistrelHandOver(&dialog), kQelOk);
    EXPECT_EQ(dialog.opened, "file");
}

// A deck with advance times as the timed show sees it.
struct ShowWorld : IVistrelShowHost {
    std::vector<uint32_t> advance; // 0: no advance time
    uint32_t current = 0;
    int32_t first = 0, last = 0;
    bool fullScreen = true, running = true, timerOn = true, endShown = false;
    std::vector<uint32_t> timers; // the milliseconds of each timer started
    QelError StopShowTimer() override {
        timerOn = false;
        return kQelOk;
    }
    QelError GetCurrentSlide(uint32_t* index) override {
        *index = current;
        return kQelOk;
    }
    QelError GetSlideCount(uint32_t* count) override {
        *count = uint32_t(advance.size());
        return kQelOk;
    }
    QelError GetShowRange(int32_t* f, int32_t* l) override {
        *f = first;
        *l = last;
        return kQelOk;
    }
    QelError GoToSlide(uint32_t index) override {
        if (index >= advance.size())
            return 0x07372B01;
        current = index;
        return kQelOk;
    }
    void Redraw() override {}
    QelError StartShowTimer() override {
        if (advance[current]) {
            timers.push_back(advance[current]);
            timerOn = true;
        }
        return kQelOk;
    }
    void ShowEndMessage() override { endShown = true; }
    bool IsFullScreen() override { return fullScreen; }
    QelError ToggleFullScreen() override {
        fullScreen = !fullScreen;
        return kQelOk;
    }
    void EndShow() override { running = false; }
};

TEST(VistrelCommandParts, TimedShowStepsThroughItsRange) {
    ShowWorld w;
    w.advance = {1000, 2500, 0, 4000, 500};
    w.first = 0;
    w.last = 3;
    std::vector<uint32_t> visited;
    while (w.running) {
        ASSERT_TRUE(w.timerOn || w.current == 2) << w.current;
        ASSERT_EQ(VistrelShowTimerStep(&w), kQelOk);
        visited.push_back(w.current);
        ASSERT_LE(visited.size(), 10u);
    }
    // Slide 2 has no advance time: no timer starts there (keys move on); its step still ends in range.
    EXPECT_EQ(visited, (std::vector<uint32_t>{1, 2, 3, 0}));
    EXPECT_EQ(w.timers, (std::vector<uint32_t>{2500, 4000}));
    EXPECT_TRUE(w.endShown);
    EXPECT_FALSE(w.fullScreen);

    // The range's end at the deck's end; a show already out of full screen stays so.
    ShowWorld out;
    out.advance = {100, 100};
    out.last = 5;
    out.current = 1;
    out.fullScreen = false;
    ASSERT_EQ(VistrelShowTimerStep(&out), kQelOk);
    EXPECT_EQ(out.current, 0u);
    EXPECT_FALSE(out.fullScreen);
    EXPECT_FALSE(out.running);
}

} // namespace

}  // namespace vistrel
