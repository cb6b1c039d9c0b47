// The viewer's action manager over the real kit: encrypted documents opened through the password
// loop (with the viewer's code-page-1252 passwords), and a page parsed and rendered step by step.
#include "pdfkit/PdfKit.h"
#include "pdfviewer/DFoxitActionManager.h"
#include "wince/testing/TestSupport.h"

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "foundation/messaging/DPasswordMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs a DFoxitActionManager against real PDF files that a script writes into a directory beside
// the test binary. A Viewer joins the manager to a listener that types passwords, a canvas that
// owns a kit bitmap, and progress and search objects that do almost nothing. Both tests call
// HaveData first and skip if it fails, then load a file's bytes and open the VFile that Fresh
// returns. The second test also drives parsing and rendering by hand, calling the manager for as
// long as its running flags stay set.
bool HaveData(std::string& dir) {
    dir = BinaryDir() + "/pdfkit-testdata";
    // The chain stops at the first failing command, so a missing module, a missing tool or a
    // failing script all end in a nonzero status. The lock makes test processes that share the
    // directory take turns writing it.
    std::string cmd = "/usr/bin/python3 -c 'import cairo' 2>/dev/null && command -v qpdf >/dev/null && mkdir -p '" + dir +
                      "' && flock '" + dir + ".lock' /usr/bin/python3 '" + SourceDir() +
                      "/pdfkit/tests/data/make_pdfs.py' '" + dir + "'";
    return std::system(cmd.c_str()) == 0;
}

// A document file on the test device, fresh for each Open (the manager opens what it is given).
struct HostDocument {
    std::string bytes;
    TestDevice device;
    VFile vfile;
    // Writes whatever bytes holds at that moment, so fill bytes before calling. The returned
    // pointer belongs to this object and must not outlive it.
    VFile* Fresh() {
        (void)vfile.Close();
        std::filesystem::create_directories(device.HostPath("/Temp"));
        EXPECT_TRUE(WriteHostFile(device.HostPath("/Temp/doc.pdf"), bytes));
        EXPECT_EQ(vfile.SetPath(u"\\Temp\\doc.pdf"), kQelOk);
        return &vfile;
    }
};

// The page bitmap over the kit, as the viewer's canvas manager drives it.
struct KitCanvas : IFoxitCanvasManager {
    PdfKitBitmap* bitmap = nullptr;
    int32_t width = 0, height = 0;
    ~KitCanvas() override { (void)DestroyBitmap(); }
    // The old bitmap goes first, so a failed creation leaves none. Rows are w * 4 bytes with no
    // padding, which the pixel count in the render test relies on; 220 by 284 takes 249,920 bytes,
    // all set to white.
    QelError SetPageSize(int32_t w, int32_t h, bool) override {
        QelError err = DestroyBitmap();
        if (err) return err;
        width = w;
        height = h;
        if (PdfKitCreateBitmap(w, h, kPdfKitFormatBgrx, nullptr, w * 4, &bitmap)) return canvasErrMemoryError;
        std::memset(PdfKitGetBitmapBuffer(bitmap), 0xFF, size_t(w) * h * 4);
        return 0;
    }
    // Harmless to repeat: without a bitmap it answers 0. The pointer is cleared even when the kit
    // reports a failure, so the destructor cannot destroy the same bitmap twice.
    QelError DestroyBitmap() override {
        if (!bitmap) return 0;
        int answer = PdfKitDestroyBitmap(bitmap);
        bitmap = nullptr;
        return answer ? canvasErrMemoryError : 0;
    }
    QelError CopyToScreen() override { return 0; }
    int StartRender(PdfKitPage* page, PdfPause* pause) override {
        return PdfKitStartRender(bitmap, page, 0, 0, width, height, 0, 0, nullptr, pause);
    }
    int ContinueRender(PdfKitPage* page, PdfPause* pause) override { return PdfKitContinueRender(page, pause); }
    QelError Draw(bool, uint16_t, IFoxitSearchManager*, int32_t, int32_t, uint16_t) override { return 0; }
    QelError OnScroll(uint32_t) override { return 0; }
    QelError OnPenDown(uint32_t, uint32_t, uint32_t, const POINT*, uint8_t*) override { return 0; }
    QelError OnPenUp(uint32_t, uint32_t, uint32_t, const POINT*, uint8_t*) override { return 0; }
    QelError OnPenMove(uint32_t, uint32_t, uint32_t, const POINT*, uint8_t*) override { return 0; }
    QelError SetScrollStep(uint32_t) override { return 0; }
    uint32_t GetScrollStep() override { return 0; }
};

struct NoProgress : IFoxitProgressManager {
    int ends = 0;
    QelError Begin(uint32_t) override { return 0; }
    QelError Update(uint32_t, bool) override { return 0; }
    QelError End() override {
        ++ends;
        return 0;
    }
};

struct NoSearch : IFoxitSearchManager {
    void SetListener(IListener*) override {}
    bool HasResultsForPage(uint16_t) const override { return false; }
    uint32_t GetResultCount() const override { return 0; }
    QelError GetResultRect(uint32_t, PdfKitRect*) const override { return 0; }
};

// Types the passwords of its list in turn (empty pointer: cancel), as the main view's dialog does.
struct PasswordTyper : IListener {
    std::vector<const char16_t*> typed;
    // Counts the list entries used, a null one included. A request past the end of the list
    // cancels without moving it, so an extra request shows in the result of Open and not in this
    // count.
    size_t next = 0;
    int statusMessages = 0;
    QelError ReceiveMessage(uint32_t, IMessage* message) override {
        if (message->GetType() != kPasswordMessageKind) {
            ++statusMessages;
            return 0;
        }
        auto* m = static_cast<DPasswordMessage*>(message);
        const char16_t* text = next < typed.size() ? typed[next++] : nullptr;
        *m->answered = 1;
        if (!text) {
            *m->cancelled = 1;
            return 0;
        }
        // If SetWide fails, the conversion is skipped and its error returned; answered is already
        // 1 by then.
        QelError err = m->password->SetWide(text, kQelUnknown, 1);
        return err ? err : m->password->ConvertTo(3);
    }
};

struct Viewer {
    HostDocument file;
    PasswordTyper typer;
    KitCanvas* canvas = new KitCanvas;
    NoProgress* progress = new NoProgress;
    // Declared after file and typer, so it is destroyed before them and never outlives the objects
    // it was given.
    DFoxitActionManager mgr;
    Viewer() { EXPECT_EQ(mgr.Init(QelRect{0, 0, 230, 270}, &typer, canvas, progress, new NoSearch), kQelOk); }
};

TEST(PdfViewerKitTest, EncryptedDocumentsOpenThroughThePasswordLoop) {
    std::string dir;
    if (!HaveData(dir)) GTEST_SKIP() << "python3-cairo or qpdf is missing";
    struct Case {
        const char* file;
        std::vector<const char16_t*> typed;
        QelError result;
        size_t asked;
    } cases[] = {
        {"text.pdf", {}, kQelOk, 0},
        {"rc4-40.pdf", {u"wrong", u"user"}, kQelOk, 2},
        {"rc4-128.pdf", {u"owner"}, kQelOk, 1},
        {"aes-256.pdf", {u"x", u"y", u"z", u"user"}, kQelOk, 4},
        {"aes-256.pdf", {u"wrong", nullptr}, pdfDocErrPasswordCanceled, 2},
        {"non-ascii.pdf", {u"p\u00e4ssw\u00f6rd"}, kQelOk, 1},
        {"non-ascii-aes.pdf", {u"passwort", u"p\u00e4ssw\u00f6rd"}, kQelOk, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new viewer for each case starts the typer at entry 0 with no document open.
        Viewer v;
        ASSERT_TRUE(ReadHostFile(dir + "/" + c.file, v.file.bytes));
        v.typer.typed = c.typed;
        EXPECT_EQ(v.mgr.Open(v.file.Fresh()), c.result);
        // For x, y, z, user the fourth entry opens the file and next ends at 4; for wrong and then
        // null it ends at 2 with the open cancelled.
        EXPECT_EQ(v.typer.next, c.asked);
        EXPECT_EQ(v.mgr.HasDocument(), c.result == kQelOk);
        if (c.result == kQelOk) {
            uint16_t count = 0;
            ASSERT_EQ(v.mgr.GetPageCount(&count), kQelOk);
            EXPECT_EQ(count, 3);
        }
        // Expected to succeed after a cancelled open too, when there is no document.
        EXPECT_EQ(v.mgr.Close(), kQelOk);
    }
}

TEST(PdfViewerKitTest, APageIsParsedAndRenderedStepByStep) {
    std::string dir;
    if (!HaveData(dir)) GTEST_SKIP() << "python3-cairo or qpdf is missing";
    Viewer v;
    ASSERT_TRUE(ReadHostFile(dir + "/long.pdf", v.file.bytes));
    ASSERT_EQ(v.mgr.Open(v.file.Fresh()), kQelOk);
    uint16_t count = 0;
    ASSERT_EQ(v.mgr.GetPageCount(&count), kQelOk);
    EXPECT_EQ(count, 200);
    ASSERT_EQ(v.mgr.GoToPage(200), kQelOk);
    int steps = 0;
    // A failing ASSERT leaves the test, so an error that keeps the flag set cannot loop forever.
    while (v.mgr.parseRunning) {
        ASSERT_EQ(v.mgr.ContinueParse(), kQelOk);
        ++steps;
    }
    EXPECT_EQ(steps, 1);
    ASSERT_EQ(v.mgr.SetZoom(1, true, 96), kQelOk);  // fit width: 220 x 284
    EXPECT_EQ(v.canvas->width, 220);
    EXPECT_EQ(v.canvas->height, 284);
    steps = 0;
    while (v.mgr.renderRunning) {
        ASSERT_EQ(v.mgr.ContinueRender(), kQelOk);
        ++steps;
    }
    int rows = PdfKitRenderBandRows(220, 284);
    // Rounds up, since the last band may be shorter: with 100 rows a band, 284 rows would take 3
    // steps of 100, 100 and 84.
    EXPECT_EQ(steps, (284 + rows - 1) / rows);
    EXPECT_EQ(v.progress->ends, 1);
    // Something was drawn: the page's red frame.
    const uint32_t* px = static_cast<const uint32_t*>(PdfKitGetBitmapBuffer(v.canvas->bitmap));
    int red = 0;
    // Read as a little-endian word, a pixel has red in bits 16 to 23 and blue in the lowest byte.
    // White, 0xFFFFFF, passes the red test but fails the blue one, so untouched background is not
    // counted.
    for (int i = 0; i < 220 * 284; ++i)
        if ((px[i] & 0xFF0000) > 0xA00000 && (px[i] & 0xFF) < 0x60) ++red;
    EXPECT_GT(red, 200);
    // Closing between steps of the next render drops it cleanly.
    ASSERT_EQ(v.mgr.SetZoom(100, false, 96), kQelOk);
    EXPECT_TRUE(v.mgr.renderRunning);
    EXPECT_EQ(v.mgr.Close(), kQelOk);
    EXPECT_FALSE(v.mgr.renderRunning);
    // With the document closed, a late step answers an error.
    EXPECT_EQ(v.mgr.ContinueRender(), generalErrUnknownError);
}

} // namespace
