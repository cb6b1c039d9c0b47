// Tests of the document action manager against a scripted kit and test doubles of the canvas,
// progress and search managers: opening with passwords, page and zoom steps, progress and closing.
#include "pdfviewer/DFoxitActionManager.h"
#include "pdfviewer/tests/FakePdfKit.h"

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "foundation/messaging/DPasswordMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// ---- Test doubles -------------------------------------------------------------------------------

// The document as a device file. The manager opens the file it is given and the program makes a new
// one per document, so each Open here gets the file closed and rewritten.
struct MemFile {
    // Fresh() writes the file from these bytes, so a change made between two opens takes effect at
    // the next one.
    std::string bytes = "%PDF-1.4 fake";
    // When set, Fresh() still sets the path but leaves no file behind it, so the failure shows up
    // in the manager's open and not here.
    bool missing = false;
    TestDevice device;
    VFile vfile;
    // Returns the same member each time, closed and with its path set again. The caller opens it
    // but must not delete it, and a pointer from an earlier call sees the new content.
    VFile* Fresh() {
        (void)vfile.Close();
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::string host = device.HostPath("/Temp/doc.pdf");
        // Removing a file that does not exist is no error, so the first call needs no special
        // case.
        std::filesystem::remove(host);
        if (!missing) {
            EXPECT_TRUE(WriteHostFile(host, bytes));
        }
        EXPECT_EQ(vfile.SetPath(u"\\Temp\\doc.pdf"), kQelOk);
        return &vfile;
    }
};

// Holds both what FakeCanvas saw and what it is to answer. The test keeps the log while the
// manager owns and deletes the canvas, so a test can read the calls and change the script between
// two steps.
struct CanvasLog {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    std::vector<bool> resets;
    int destroys = 0, starts = 0, continues = 0, draws = 0, copies = 0;
    int startAnswer = kPdfKitToBeContinued;
    int renderSteps = 2;  // continue steps until done
    int continueAnswer = 0;  // forced failure when not 0
    QelError setSizeError = 0;
    bool lastDocumentOpen = false;
    uint16_t lastPage = 0, lastAlpha = 0;
    int32_t lastW = 0, lastH = 0;
    uint32_t lastScroll = 99;
};

// Keeps only the count of remaining render steps itself; everything else goes through the log,
// which must outlive it.
struct FakeCanvas : IFoxitCanvasManager {
    CanvasLog* log;
    int left = 0;
    explicit FakeCanvas(CanvasLog* l) : log(l) {}
    QelError SetPageSize(int32_t w, int32_t h, bool reset) override {
        log->sizes.push_back({w, h});
        log->resets.push_back(reset);
        return log->setSizeError;
    }
    QelError DestroyBitmap() override {
        log->destroys++;
        return 0;
    }
    QelError CopyToScreen() override {
        log->copies++;
        return 0;
    }
    int StartRender(PdfKitPage*, PdfPause* pause) override {
        // The pause record has to ask for a pause at every check, which is what makes rendering go
        // in steps.
        EXPECT_EQ(pause->NeedToPauseNow(pause), 1);
        log->starts++;
        // Refilled at every start, so a render that was broken off does not shorten the next one.
        left = log->renderSteps;
        return log->startAnswer;
    }
    // Reports progress through the fake kit before it answers. With renderSteps at 3 the calls set
    // 33, 66 and 100; the first two answer "to be continued" and the third answers 0. A forced
    // failure returns first and leaves both the progress and the step count alone.
    int ContinueRender(PdfKitPage*, PdfPause*) override {
        log->continues++;
        if (log->continueAnswer) return log->continueAnswer;
        g_fakeKit.renderProgress = 100 * (log->renderSteps - left + 1) / log->renderSteps;
        return --left > 0 ? kPdfKitToBeContinued : 0;
    }
    QelError Draw(bool open, uint16_t page, IFoxitSearchManager*, int32_t w, int32_t h, uint16_t alpha) override {
        log->draws++;
        log->lastDocumentOpen = open;
        log->lastPage = page;
        log->lastW = w;
        log->lastH = h;
        log->lastAlpha = alpha;
        return 0;
    }
    QelError OnScroll(uint32_t direction) override {
        log->lastScroll = direction;
        return 0;
    }
    QelError OnPenDown(uint32_t, uint32_t, uint32_t, const POINT*, uint8_t* handled) override {
        *handled = 1;
        return 0;
    }
    QelError OnPenUp(uint32_t, uint32_t, uint32_t, const POINT*, uint8_t*) override { return 0; }
    QelError OnPenMove(uint32_t, uint32_t, uint32_t, const POINT*, uint8_t*) override { return 0; }
    QelError SetScrollStep(uint32_t) override { return 0; }
    // An arbitrary value that lets a test see that the manager passes the canvas's answer through.
    uint32_t GetScrollStep() override { return 7; }
};

struct ProgressLog {
    std::vector<std::string> calls;  // "B100", "U46", "E"
};

// Writes each call as a letter and its number, so a test can compare the order and the values of a
// whole run in one check.
struct FakeProgress : IFoxitProgressManager {
    ProgressLog* log;
    explicit FakeProgress(ProgressLog* l) : log(l) {}
    QelError Begin(uint32_t total) override {
        log->calls.push_back("B" + std::to_string(total));
        return 0;
    }
    QelError Update(uint32_t done, bool clamp) override {
        // Checked on every call, since the log does not record this argument.
        EXPECT_FALSE(clamp);
        log->calls.push_back("U" + std::to_string(done));
        return 0;
    }
    QelError End() override {
        log->calls.push_back("E");
        return 0;
    }
};

// Reports no results and only remembers its listener, so that a test can check that Init connected
// the two.
struct FakeSearch : IFoxitSearchManager {
    IListener* listener = nullptr;
    void SetListener(IListener* l) override { listener = l; }
    bool HasResultsForPage(uint16_t) const override { return false; }
    uint32_t GetResultCount() const override { return 0; }
    QelError GetResultRect(uint32_t, PdfKitRect*) const override { return 0; }
};

// The main view's side: records every message and answers password requests from a script.
struct Answer {
    // kPassword fills in the text and sets answered, kCancel sets both cancelled and answered,
    // kDismiss sets neither and still returns 0, and kFail returns an error with the flags
    // untouched. The manager has to tell all four apart.
    enum Kind { kPassword, kCancel, kDismiss, kFail } kind;
    std::u16string password;
};

// Password requests take the scripted answers in order through next. A test that replaces the
// answers after some were used must also set next back to 0.
struct Listener : IListener {
    std::vector<uint32_t> kinds;
    std::vector<uint16_t> progress;
    std::vector<uint32_t> retries;
    std::vector<Answer> answers;
    size_t next = 0;
    QelError statusAnswer = 0;
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        EXPECT_EQ(key, kFoxitStatusKey);
        // During the call the message carries the sender's reference alone; this listener adds
        // none, so releasing it is up to the manager.
        EXPECT_EQ(static_cast<DMessage*>(message)->refCount, 1);
        kinds.push_back(message->GetType());
        // The kind decides the cast: whatever is not a password request is read as a status
        // message.
        if (message->GetType() != kPasswordMessageKind) {
            progress.push_back(static_cast<DFoxitStatusMessage*>(message)->progress);
            return statusAnswer;
        }
        auto* m = static_cast<DPasswordMessage*>(message);
        retries.push_back(m->retry);
        // Both flags must be clear at every request, retries included, or an earlier answer would
        // count for this one.
        EXPECT_EQ(*m->answered, 0);
        EXPECT_EQ(*m->cancelled, 0);
        // A request beyond the script fails. Open hands a listener's error back, so a password
        // loop that asks too often ends here instead of running forever.
        if (next >= answers.size()) return generalErrUnknownError;
        const Answer& a = answers[next++];
        switch (a.kind) {
        case Answer::kPassword:
            // As the main view does: the typed text, then code page 1252.
            EXPECT_EQ(m->password->SetWide(a.password.c_str(), uint32_t(a.password.size()), 1), kQelOk);
            EXPECT_EQ(m->password->ConvertTo(3), kQelOk);
            *m->answered = 1;
            return 0;
        case Answer::kCancel:
            *m->cancelled = 1;
            *m->answered = 1;
            return 0;
        case Answer::kDismiss:
            return 0;
        case Answer::kFail:
            return generalErrBufferTooSmall;
        }
        return 0;
    }
};

class DFoxitActionManagerTest : public ::testing::Test {
protected:
    // The fake kit is a global shared by the tests, so its script and counters are reset before
    // the manager is set up.
    void SetUp() override {
        ResetFakeKit();
        // The manager takes ownership of the three doubles. The search pointer is kept only for
        // looking at and is valid as long as mgr lives.
        ASSERT_EQ(mgr.Init(QelRect{0, 0, 230, 270}, &listener, new FakeCanvas(&canvas), new FakeProgress(&progress),
                           search = new FakeSearch),
                  kQelOk);
    }
    // Opens the file and runs the first page's parse to its end.
    void OpenAndParse() {
        // A failed ASSERT leaves only this helper, not the test that called it, so later failures
        // in that test may merely follow from this one.
        ASSERT_EQ(mgr.Open(file.Fresh()), kQelOk);
        ASSERT_EQ(mgr.GoToPage(1), kQelOk);
        while (mgr.parseRunning) ASSERT_EQ(mgr.ContinueParse(), kQelOk);
    }
    // Does nothing when no render is running, and stops at the first step that fails.
    void RenderToEnd() {
        while (mgr.renderRunning) ASSERT_EQ(mgr.ContinueRender(), kQelOk);
    }

    MemFile file;
    CanvasLog canvas;
    ProgressLog progress;
    FakeSearch* search = nullptr;
    Listener listener;
    // Declared last so that it is destroyed first: its destructor still calls doubles that write
    // to the logs above, and the file and listener must also be alive then.
    DFoxitActionManager mgr;
};

// ---- Callback records ---------------------------------------------------------------------------

TEST(FoxitCallbacksTest, RecordsReachTheHeapTheFileAndTheKit) {
    ResetFakeKit();
    PdfMemCallbacks mem;
    PdfMemCallbacksInit(&mem);
    void* p = mem.Alloc(&mem, 100);
    ASSERT_NE(p, nullptr);
    // The block may move when it grows, so the old pointer is replaced at once and only the new
    // one is freed.
    p = mem.Realloc(&mem, p, 5000);
    ASSERT_NE(p, nullptr);
    mem.Free(&mem, p);
    int a = 0, b = 0;
    EXPECT_EQ(mem.ReturnSecond(&a, &b), &b);
    EXPECT_EQ(mem.ReturnFirst(&a, &b), &a);
    mem.ReleaseMemory(&mem);
    EXPECT_EQ(g_fakeKit.releases, 1);

    PdfPause pause;
    PdfPauseInit(&pause);
    EXPECT_EQ(pause.NeedToPauseNow(&pause), 1);

    MemFile file;
    file.bytes = "0123456789";
    PdfFileAccess access;
    // A record without a file must still answer: a size of 0 and a failed read, not a crash.
    PdfFileAccessInit(&access, nullptr);
    char buf[8] = {};
    EXPECT_EQ(access.GetSize(&access), 0u);
    EXPECT_EQ(access.ReadBlock(&access, buf, 0, 4), 2);
    VFile* doc = file.Fresh();
    // No manager is involved here, so the test opens and closes the file itself.
    ASSERT_EQ(doc->Open(kVFileReadOnly), kQelOk);
    PdfFileAccessInit(&access, doc);
    EXPECT_EQ(access.user, doc);
    EXPECT_EQ(access.GetSize(&access), 10u);
    // The last four of ten bytes: 6 + 4 is exactly the size, so this read still succeeds, while
    // the one from 7 below would need an eleventh byte.
    EXPECT_EQ(access.ReadBlock(&access, buf, 6, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(access.ReadBlock(&access, buf, 7, 4), 2);   // a short read: past the end
    EXPECT_EQ(access.ReadBlock(&access, buf, 20, 1), 2);  // a position past the end
    ASSERT_EQ(doc->Close(), kQelOk);
    EXPECT_EQ(access.ReadBlock(&access, buf, 0, 4), 2);  // the file cannot be read
}

// ---- Opening and passwords ----------------------------------------------------------------------

TEST_F(DFoxitActionManagerTest, OpenMapsTheKitsAnswers) {
    EXPECT_EQ(mgr.Open(nullptr), generalErrInvalidParameter);
    file.missing = true;
    EXPECT_EQ(mgr.Open(file.Fresh()), vfileErrFileNotFound);
    file.missing = false;
    struct Case {
        int kit;
        QelError result;
    } cases[] = {
        {kPdfKitErrMemory, generalErrMemoryError}, {kPdfKitErrFormat, pdfDocErrLoadFailed},
        {kPdfKitErrFile, vfileErrFileAccesDenied}, {kPdfKitErrError, generalErrUnknownError},
        {kPdfKitErrParam, generalErrUnknownError}, {0, kQelOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kit);
        g_fakeKit.loadAnswer = c.kit;
        EXPECT_EQ(mgr.Open(file.Fresh()), c.result);
        // A failed open must not leave a half-open document behind.
        EXPECT_EQ(mgr.HasDocument(), c.result == kQelOk);
    }
    EXPECT_EQ(g_fakeKit.initCalls, 7);  // before every load
    // The file's reads reach the kit through the record.
    EXPECT_EQ(mgr.fileAccess.user, &file.vfile);
    // The last case left the scripted load answer at 0, so the error expected next comes from the
    // empty file and not from the script.
    file.bytes.clear();  // the kit's reads fail
    EXPECT_EQ(mgr.Open(file.Fresh()), vfileErrFileAccesDenied);
}

TEST_F(DFoxitActionManagerTest, PasswordLoopAsksUntilTheRightOne) {
    // The password is one byte per character here, while the listener types the same letter as
    // U+00E4. The two match only if the conversion to the code page took place.
    g_fakeKit.userPassword = "p\xE4ss";  // code page 1252
    listener.answers = {{Answer::kPassword, u"wrong"}, {Answer::kPassword, u"also wrong"},
                        {Answer::kPassword, u"p\u00e4ss"}};
    ASSERT_EQ(mgr.Open(file.Fresh()), kQelOk);
    EXPECT_TRUE(mgr.HasDocument());
    // The first request carries retry 0 and each one after a wrong password carries 1; it is a
    // flag, not a count.
    EXPECT_EQ(listener.retries, (std::vector<uint32_t>{0, 1, 1}));
    // Four tries for three requests: the first load is made without a password, and only its
    // refusal makes the manager ask.
    EXPECT_EQ(g_fakeKit.passwordsSeen,
              (std::vector<std::string>{"(none)", "wrong", "also wrong", "p\xE4ss"}));
    // Each request's message was released (the leak checker watches the rest).
}

TEST_F(DFoxitActionManagerTest, PasswordRequestEndings) {
    g_fakeKit.userPassword = "secret";
    struct Case {
        Answer answer;
        QelError result;
    } cases[] = {
        {{Answer::kCancel, u""}, pdfDocErrPasswordCanceled},
        {{Answer::kDismiss, u""}, pdfDocErrNoPassword},
        {{Answer::kFail, u""}, generalErrBufferTooSmall},
        // 32 characters do not fit the 32-byte buffer with its terminator; the kit never sees them.
        {{Answer::kPassword, std::u16string(32, u'x')}, vstringErrBufferTooSmall},
    };
    for (const Case& c : cases) {
        // Each round gets a fresh script and an empty list of tries, so the count below belongs to
        // this open alone.
        listener.answers = {c.answer};
        listener.next = 0;
        g_fakeKit.passwordsSeen.clear();
        EXPECT_EQ(mgr.Open(file.Fresh()), c.result);
        EXPECT_FALSE(mgr.HasDocument());
        // The single try is the one without a password. None of these endings may lead to a second
        // load.
        EXPECT_EQ(g_fakeKit.passwordsSeen.size(), 1u);
    }
    // 31 characters do.
    g_fakeKit.userPassword = std::string(31, 'y');
    listener.answers = {{Answer::kPassword, std::u16string(31, u'y')}};
    listener.next = 0;
    // With the terminator, 31 characters fill the 32-byte buffer exactly.
    EXPECT_EQ(mgr.Open(file.Fresh()), kQelOk);
}

// ---- Pages and parsing --------------------------------------------------------------------------

TEST_F(DFoxitActionManagerTest, GoToPageRulesAndParseSteps) {
    EXPECT_EQ(mgr.GoToPage(1), kQelOk);  // no document: nothing
    g_fakeKit.parseSteps = 3;
    ASSERT_EQ(mgr.Open(file.Fresh()), kQelOk);
    // Pages count from 1 and the fake document has three, so these are the nearest numbers outside
    // the range on either side.
    for (uint16_t bad : {0, 4}) EXPECT_EQ(mgr.GoToPage(bad), pdfViewErrBadPage);
    EXPECT_EQ(mgr.GetCurrentPage(), kFoxitNoPage);

    ASSERT_EQ(mgr.GoToPage(2), kQelOk);
    EXPECT_EQ(mgr.GetCurrentPage(), 2);
    EXPECT_TRUE(mgr.parseRunning);
    while (mgr.parseRunning) ASSERT_EQ(mgr.ContinueParse(), kQelOk);
    // Three parse steps give four messages: one when the parse starts and one after each step.
    EXPECT_EQ(listener.kinds, (std::vector<uint32_t>{5, 5, 5, 5}));
    EXPECT_EQ(listener.progress, (std::vector<uint16_t>{0, 33, 66, 100}));
    // Parse fills 0-40 % of the bar.
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"B100", "U0", "U13", "U26", "U40"}));

    // The current page again is refused and changes nothing.
    EXPECT_EQ(mgr.GoToPage(2), pdfViewErrBadPage);
    EXPECT_EQ(g_fakeKit.openPages, 1);

    // A parse that is not running is not continued, and the kit is not asked.
    int calls = g_fakeKit.continueParseCalls;
    EXPECT_EQ(mgr.ContinueParse(), generalErrUnknownError);
    EXPECT_EQ(g_fakeKit.continueParseCalls, calls);

    // A page that cannot be loaded leaves the current one as it was.
    g_fakeKit.loadPageAnswer = kPdfKitErrMemory;
    EXPECT_EQ(mgr.GoToPage(3), generalErrMemoryError);
    EXPECT_EQ(mgr.GetCurrentPage(), 2);
    EXPECT_NE(mgr.page, nullptr);
    EXPECT_EQ(g_fakeKit.openPages, 1);
    // Loading works again from here, so the next failure can only come from the parse.
    g_fakeKit.loadPageAnswer = 0;

    // A failing parse start ends without a status message.
    g_fakeKit.parseAnswer = kPdfKitErrError;
    size_t messages = listener.kinds.size();
    EXPECT_EQ(mgr.GoToPage(3), generalErrUnknownError);
    EXPECT_FALSE(mgr.parseRunning);
    EXPECT_EQ(listener.kinds.size(), messages);
    // The failed start must not leave both the old and the new page open.
    EXPECT_EQ(g_fakeKit.openPages, 1);
}

TEST_F(DFoxitActionManagerTest, PageCountIsClampedNotCut) {
    struct Case {
        int kit;
        uint16_t count;
    } cases[] = {{0, 0}, {1, 1}, {65535, 65535}, {65536, 65535}, {70000, 65535}, {-1, 0}};
    ASSERT_EQ(mgr.Open(file.Fresh()), kQelOk);
    for (const Case& c : cases) {
        g_fakeKit.pageCount = c.kit;
        // Starts at a value no case expects, so a count that was never written cannot pass, not
        // even where 0 is right.
        uint16_t n = 1234;
        ASSERT_EQ(mgr.GetPageCount(&n), kQelOk);
        EXPECT_EQ(n, c.count) << c.kit;
    }
    g_fakeKit.pageCount = 65536;
    EXPECT_EQ(mgr.GoToPage(65535), kQelOk);
    // The manager counts pages from 1 and the kit from 0.
    EXPECT_EQ(g_fakeKit.pagesLoaded.back(), 65534);
}

TEST_F(DFoxitActionManagerTest, StatusMessagesAreReleasedWhateverTheListenerAnswers) {
    ASSERT_EQ(mgr.Open(file.Fresh()), kQelOk);
    // The listener's error becomes the result of GoToPage, although the page itself could be
    // loaded.
    listener.statusAnswer = generalErrUnknownError;
    EXPECT_EQ(mgr.GoToPage(1), generalErrUnknownError);
    // The leak checker sees a message kept by mistake.
}

// ---- Zoom and rendering -------------------------------------------------------------------------

TEST_F(DFoxitActionManagerTest, ZoomGivesThePagesPixelSize) {
    // The expected sizes are cut, not rounded. For a page of 612 x 792 points, zoom 1 fits the
    // width: 230 - 10 = 220, and 220 * 792 / 612 = 284.7 gives 284. Zoom 0 fits the whole page:
    // 270 - 10 = 260 high, and 260 * 612 / 792 = 200.9 gives 200. Zoom 100 at resolution 96 gives
    // 612 * 96 / 144 = 408.
    struct Case {
        int pageW, pageH;  // hundredths of a point
        int viewW, viewH;
        uint16_t zoom;
        uint32_t resolution;
        int32_t w, h;
    } cases[] = {
        {61200, 79200, 230, 270, 1, 96, 220, 284},
        {61200, 79200, 230, 270, 0, 96, 200, 260},
        {79200, 61200, 230, 270, 0, 96, 220, 170},
        {61200, 79200, 230, 270, 30, 96, 0, 0},
        {61200, 79200, 230, 270, 100, 96, 408, 528},
        {61200, 79200, 230, 270, 200, 136, 1156, 1496},
        {61200, 79200, 230, 270, 25, 72, 76, 99},
        // Pages below one point, and views smaller than their margins, divide by at least 1.
        {50, 50, 230, 270, 1, 96, 220, 220},
        {50, 50, 230, 270, 0, 96, 220, 260},
        {0, 0, 230, 270, 0, 96, 220, 260},
        {61200, 79200, 8, 5, 0, 96, 0, 1},
        {61200, 79200, 8, 5, 1, 96, 1, 1},
        // A huge page gives a huge size, which the bitmap then refuses; nothing overflows here.
        {2000000000, 2000000000, 230, 270, 200, 96, 26666667, 26666667},
    };
    ASSERT_EQ(mgr.Open(file.Fresh()), kQelOk);
    uint16_t page = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageW) + "x" + std::to_string(c.pageH) + " zoom " + std::to_string(c.zoom));
        g_fakeKit.pageWidth = c.pageW;
        g_fakeKit.pageHeight = c.pageH;
        mgr.SetViewRect(QelRect{0, 0, c.viewW, c.viewH});
        // Cycles through pages 1, 2 and 3, because GoToPage refuses the page already shown and
        // each case needs its new page size loaded.
        ASSERT_EQ(mgr.GoToPage(uint16_t(page % 3 + 1)), kQelOk);
        ++page;
        while (mgr.parseRunning) ASSERT_EQ(mgr.ContinueParse(), kQelOk);
        // Leaves only the size set by the SetZoom call below to be counted.
        canvas.sizes.clear();
        ASSERT_EQ(mgr.SetZoom(c.zoom, true, c.resolution), kQelOk);
        // The zoom is kept as given even where it yields no size, as 30 does.
        EXPECT_EQ(mgr.GetZoom(), c.zoom);
        ASSERT_EQ(canvas.sizes.size(), 1u);
        EXPECT_EQ(canvas.sizes[0].first, c.w);
        EXPECT_EQ(canvas.sizes[0].second, c.h);
        // Ends this render so that the next case starts with none running.
        RenderToEnd();
    }
}

TEST_F(DFoxitActionManagerTest, RenderStepsShowAndEndTheirProgress) {
    EXPECT_EQ(mgr.SetZoom(100, true, 96), pdfViewErrBadPage);  // no document
    OpenAndParse();
    EXPECT_EQ(mgr.ContinueRender(), generalErrUnknownError);  // nothing to continue
    // Drops what opening and parsing logged, so the checks below see the render alone.
    progress.calls.clear();
    listener.kinds.clear();
    listener.progress.clear();
    canvas.renderSteps = 3;
    ASSERT_EQ(mgr.SetZoom(1, false, 96), kQelOk);
    EXPECT_TRUE(mgr.renderRunning);
    // A single entry also shows that parsing on its own never sized the bitmap.
    EXPECT_EQ(canvas.resets, (std::vector<bool>{false}));
    RenderToEnd();
    EXPECT_EQ(canvas.continues, 3);
    // Rendering reports under kind 6, where parsing used 5, again with one message at the start
    // and one per step.
    EXPECT_EQ(listener.kinds, (std::vector<uint32_t>{6, 6, 6, 6}));
    EXPECT_EQ(listener.progress, (std::vector<uint16_t>{0, 33, 66, 100}));
    // Each new render value shows from its second report on; the end draws 100 %.
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.front(), "B100");
    EXPECT_EQ(progress.calls[progress.calls.size() - 2], "E");
    EXPECT_EQ(mgr.CopyPageToScreen(), kQelOk);
    EXPECT_EQ(canvas.copies, 1);

    // Repeated values: 40 % for a new value, its own share from the second report.
    progress.calls.clear();
    // Puts the manager's memory of earlier reports back to the start. The fake kit still holds 100
    // from the last render, which then counts as a new value.
    mgr.lastRenderValue = 0;
    mgr.renderRepeatCount = 0;
    ASSERT_EQ(mgr.SetZoom(50, false, 96), kQelOk);  // reports 100 from the last render: a new value
    g_fakeKit.renderProgress = 100;
    canvas.startAnswer = kPdfKitToBeContinued;
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"B100", "U40"}));
    RenderToEnd();
}

TEST_F(DFoxitActionManagerTest, RenderFailuresStopCleanly) {
    OpenAndParse();
    // The render fails in turn at its start, at its first continued step, and before it starts,
    // when the bitmap cannot be sized.
    struct Case {
        int start, cont;
        QelError setSize;
        QelError result;
    } cases[] = {
        {kPdfKitErrMemory, 0, 0, canvasErrMemoryError},
        {kPdfKitToBeContinued, kPdfKitErrError, 0, canvasErrMemoryError},
        {kPdfKitToBeContinued, 0, canvasErrMemoryError, canvasErrMemoryError},
    };
    for (const Case& c : cases) {
        canvas.startAnswer = c.start;
        canvas.continueAnswer = c.cont;
        canvas.setSizeError = c.setSize;
        // The counter runs on across the cases, so each one compares with its own starting value.
        int trims = g_fakeKit.trims;
        progress.calls.clear();
        QelError err = mgr.SetZoom(100, true, 96);
        while (!err && mgr.renderRunning) err = mgr.ContinueRender();
        EXPECT_EQ(err, c.result);
        EXPECT_FALSE(mgr.renderRunning);
        // A failure in a continued step comes after the bar was begun, so the bar has to be ended.
        // The other two fail before any step and must instead have the kit trim its memory once.
        if (c.cont) {
            ASSERT_FALSE(progress.calls.empty());
            EXPECT_EQ(progress.calls.back(), "E");
        } else {
            EXPECT_EQ(g_fakeKit.trims, trims + 1);
        }
    }
}

// ---- Closing ------------------------------------------------------------------------------------

TEST_F(DFoxitActionManagerTest, CloseGoesThroughTheKitAndTheNextDocumentStartsAfresh) {
    // Closing without a document is allowed and reports no error.
    EXPECT_EQ(mgr.Close(), kQelOk);  // nothing open
    OpenAndParse();
    ASSERT_EQ(mgr.SetZoom(0, true, 96), kQelOk);
    // Makes sure that Close meets a render in progress, which is the harder case.
    ASSERT_TRUE(mgr.renderRunning);
    ASSERT_EQ(mgr.Close(), kQelOk);  // between render steps
    EXPECT_FALSE(mgr.renderRunning);
    EXPECT_FALSE(mgr.HasDocument());
    EXPECT_EQ(g_fakeKit.openPages, 0);
    EXPECT_EQ(g_fakeKit.openDocuments, 0);
    // One string compares both the number and the order of the kit's memory calls.
    EXPECT_EQ(g_fakeKit.memoryCalls, "TR");
    EXPECT_GE(canvas.destroys, 1);
    // A step that was still due when the document closed must be refused, since its page is gone.
    EXPECT_EQ(mgr.ContinueRender(), generalErrUnknownError);

    // The first page of the next document is not taken for the page already shown.
    ASSERT_EQ(mgr.Open(file.Fresh()), kQelOk);
    EXPECT_EQ(mgr.GoToPage(1), kQelOk);
    // A page number left over from the first document would have page 1 refused, and no page would
    // be open here.
    EXPECT_EQ(g_fakeKit.openPages, 1);
}

TEST_F(DFoxitActionManagerTest, DestructionClosesThroughTheKit) {
    {
        // The logs outlive the manager: its destructor still reports to the doubles that write them.
        CanvasLog log;
        ProgressLog plog;
        DFoxitActionManager other;
        ASSERT_EQ(other.Init(QelRect{0, 0, 100, 100}, &listener, new FakeCanvas(&log), new FakeProgress(&plog),
                             new FakeSearch),
                  kQelOk);
        ASSERT_EQ(other.Open(file.Fresh()), kQelOk);
        ASSERT_EQ(other.GoToPage(1), kQelOk);
        // Shows that a page is open just before the block ends, so the zeros after it are the
        // destructor's work.
        EXPECT_EQ(g_fakeKit.openPages, 1);
    }
    EXPECT_EQ(g_fakeKit.openPages, 0);
    EXPECT_EQ(g_fakeKit.openDocuments, 0);
    // A missing manager is reported, and what was given is still owned (and freed).
    CanvasLog log;
    DFoxitActionManager partial;
    EXPECT_EQ(partial.Init(QelRect{}, &listener, new FakeCanvas(&log), nullptr, new FakeSearch),
              generalErrMemoryError);
}

TEST_F(DFoxitActionManagerTest, PaintAndInputGoToTheCanvas) {
    // Painting without a document still reaches the canvas, with the open flag false and a page
    // size of 0.
    ASSERT_EQ(mgr.Paint(), kQelOk);
    EXPECT_FALSE(canvas.lastDocumentOpen);
    EXPECT_EQ(canvas.lastW, 0);
    OpenAndParse();
    mgr.overlayAlpha = 120;
    ASSERT_EQ(mgr.Paint(), kQelOk);
    EXPECT_TRUE(canvas.lastDocumentOpen);
    EXPECT_EQ(canvas.lastPage, 1);
    // The canvas gets the page size in the kit's hundredths of a point, not in pixels.
    EXPECT_EQ(canvas.lastW, 61200);
    EXPECT_EQ(canvas.lastH, 79200);
    EXPECT_EQ(canvas.lastAlpha, 120);
    // The canvas takes a single scroll value, and it is the first argument that must arrive there.
    EXPECT_EQ(mgr.OnScroll(3, 0), kQelOk);
    EXPECT_EQ(canvas.lastScroll, 3u);
    POINT pt{1, 2};
    uint8_t handled = 0;
    EXPECT_EQ(mgr.OnPenDown(0, 0, 0, &pt, &handled), kQelOk);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(mgr.GetScrollStep(), 7u);
    // Init itself must have connected the listener to the search manager; nothing in this test
    // does so.
    EXPECT_EQ(search->listener, &listener);
}

} // namespace
