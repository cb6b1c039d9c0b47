// The viewer's own parts over the scripted kit: the page bitmap and its 5-6-5 conversion, the
// progress bar's rectangles and the manager's growing percentage, the page view's scrolling,
// clamping, edges and dragging, the go-to-page field, the error-message table, the zoom index
// fallback, the class factory wrapper, the memory budget and the same-path rule of saving a copy.
#include "appshell/AppShellErrorWords.h"
#include "appshell/testing/ErrorWordsCheck.h"
#include "pdfviewer/DFolianClassFactory.h"
#include "pdfviewer/DFolianMainView.h"
#include "pdfviewer/DGoToPageDialog.h"
#include "pdfviewer/FoxitCallbacks.h"
#include "pdfviewer/FoxitCanvas.h"
#include "pdfviewer/FoxitCanvasView.h"
#include "pdfviewer/FoxitProgress.h"
#include "pdfviewer/tests/FakePdfKit.h"

#include "platformlib/canvas/ICanvas.h"
#include "wince/Dialog.h"
#include "wince/Gdi.h"
#include "wince/WinError.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A memory DC with a 1x1 bitmap of its own, as the main view's page DC starts.
struct ViewerPageDc {
    // Init receives the addresses of dc and window, so a test declares this struct before its
    // canvas; the canvas is then destroyed first.
    HDC dc = CreateCompatibleDC(nullptr);
    HWND window = nullptr;
    ~ViewerPageDc() {
        // The bitmap handle is fetched while the DC still exists, and the DC goes first because
        // GDI does not delete a bitmap that is selected into a live DC.
        HGDIOBJ dib = GetCurrentObject(dc, OBJ_BITMAP);
        DeleteDC(dc);
        if (dib) DeleteObject(dib);
    }
    // Reads a pixel straight from the bitmap's memory, so the DC must already hold a 16-bit DIB
    // from Blit. bmWidthBytes is halved to count pixels and includes the padding of rows to four
    // bytes: a 7-pixel row takes 16 bytes, or 8 pixels, so Pixel(6, 4) reads element 4 * 8 + 6 =
    // 38.
    uint16_t Pixel(int x, int y) {
        BITMAP info{};
        GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof info, &info);
        return static_cast<const uint16_t*>(info.bmBits)[y * (info.bmWidthBytes / 2) + x];
    }
};

// The kit's state is global. Resetting at both ends keeps a scripted answer or a count from
// reaching the next test, and the destructor also runs when an ASSERT leaves the test early.
struct ViewerKitReset {
    ViewerKitReset() { ResetFakeKit(); }
    ~ViewerKitReset() { ResetFakeKit(); }
};

uint32_t ViewerFileSize(PdfFileAccess*) { return 4; }
// The position is ignored because each byte of the pretended file is the same.
int ViewerFileRead(PdfFileAccess*, void* buffer, uint32_t, uint32_t count) {
    std::memset(buffer, '%', count);
    return 0;
}

// A kit page for the render calls.
PdfKitPage* ViewerLoadedPage(PdfKitDocument** document) {
    // EXPECT is used here since gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a page. The caller closes the page first, then the document.
    PdfFileAccess file{ViewerFileSize, ViewerFileRead, nullptr};
    EXPECT_EQ(PdfKitLoadDocument(&file, nullptr, document, 0), kPdfKitOk);
    PdfKitPage* page = nullptr;
    EXPECT_EQ(PdfKitLoadPage(*document, 0, &page, 0), kPdfKitOk);
    return page;
}

}  // namespace

// Each channel keeps its top bits, five for red and blue and six for green, cut off rather than
// rounded. 0x00FF8040 gives 0xFF >> 3 = 31, 0x80 >> 2 = 32 and 0x40 >> 3 = 8. The 0x00070307 case
// lies just under the first step of each channel and 0x00080408 right on it; the top byte has no
// effect.
TEST(FolianPageBitmap, ConvertsThirtyTwoBitPixelsToFiveSixFive) {
    struct Case {
        uint32_t in;
        int r, g, b;
    } cases[] = {
        {0x00FF8040u, 31, 32, 8},  {0xFFFFFFFFu, 31, 63, 31}, {0x00FFFFFFu, 31, 63, 31},
        {0x00000000u, 0, 0, 0},    {0xFF000000u, 0, 0, 0},    {0x00070307u, 0, 0, 0},
        {0x00080408u, 1, 1, 1},    {0x00F8FCF8u, 31, 63, 31}, {0x0000FF00u, 0, 63, 0},
    };
    for (const Case& c : cases) {
        uint16_t v = FoxitPixelTo565(c.in);
        EXPECT_EQ(v >> 11, c.r) << std::hex << c.in;
        EXPECT_EQ((v >> 5) & 63, c.g) << std::hex << c.in;
        EXPECT_EQ(v & 31, c.b) << std::hex << c.in;
    }
}

TEST(FolianPageBitmap, NewBitmapIsWhiteAndARenderedPageReachesThePageDc) {
    ViewerKitReset reset;
    ViewerPageDc page;
    DFoxitCanvasWin canvas;
    canvas.Init(&page.dc, &page.window);
    ASSERT_EQ(canvas.CreateBitmap(7, 5), kQelOk);
    // 32-bit pixels fill whole four-byte units, so the buffer is walked as 35 values with no
    // padding between rows. The odd width matters later, because the 16-bit rows made by Blit do
    // need padding.
    auto* pixels = static_cast<uint32_t*>(PdfKitGetBitmapBuffer(canvas.bitmap));
    for (int i = 0; i < 7 * 5; ++i) ASSERT_EQ(pixels[i], 0xFFFFFFFFu) << i;

    PdfKitDocument* document = nullptr;
    PdfKitPage* kitPage = ViewerLoadedPage(&document);
    PdfPause pause{};
    // The scripted kit stops once, so both halves of the rendering path run: StartRender reports
    // unfinished work and ContinueRender completes it before the page is copied to the DC.
    ASSERT_EQ(canvas.StartRender(kitPage, &pause), kPdfKitToBeContinued);
    ASSERT_EQ(canvas.ContinueRender(kitPage, &pause), kPdfKitOk);
    ASSERT_EQ(canvas.Blit(), kQelOk);
    // The expected value is 0x00FF8040 in 5-6-5 form. Checking two opposite corners shows that the
    // copy covers the full width and height and that the row stride is right.
    EXPECT_EQ(page.Pixel(6, 4), uint16_t((31 << 11) | (32 << 5) | 8));
    EXPECT_EQ(page.Pixel(0, 0), uint16_t((31 << 11) | (32 << 5) | 8));
    ASSERT_EQ(canvas.DestroyBitmap(), kQelOk);
    // DestroyBitmap has to hand the bitmap back to the kit, not just forget the pointer.
    EXPECT_EQ(g_fakeKit.liveBitmaps, 0);
    PdfKitClosePage(kitPage);
    PdfKitCloseDocument(document);
}

TEST(FolianPageBitmap, AFailedConversionIsAnErrorAndKeepsThePreviousPage) {
    ViewerKitReset reset;
    ViewerPageDc page;
    DFoxitCanvasWin canvas;
    canvas.Init(&page.dc, &page.window);
    ASSERT_EQ(canvas.CreateBitmap(4, 4), kQelOk);
    ASSERT_EQ(canvas.Blit(), kQelOk);
    // Handle of the page from the successful Blit. The checks below compare against it, which
    // holds only if Blit selects a new bitmap after the conversion has succeeded.
    HGDIOBJ shown = GetCurrentObject(page.dc, OBJ_BITMAP);

    // A DIB the platform cannot make: a failure, never a success with no page.
    canvas.width = 200000;
    // At two bytes a pixel this size would need 80,000,000,000 bytes. Only the canvas fields
    // change; the kit bitmap behind them is still 4 x 4.
    canvas.height = 200000;
    EXPECT_EQ(canvas.Blit(), canvasErrMemoryError);
    EXPECT_EQ(GetCurrentObject(page.dc, OBJ_BITMAP), shown);
    // Nothing to convert.
    canvas.width = 0;
    EXPECT_EQ(canvas.Blit(), canvasErrMemoryError);
    EXPECT_EQ(GetCurrentObject(page.dc, OBJ_BITMAP), shown);
    ASSERT_EQ(canvas.DestroyBitmap(), kQelOk);
    // An empty size is refused with the same code as a lack of memory, so callers have one failure
    // to handle.
    EXPECT_EQ(canvas.CreateBitmap(0, 10), canvasErrMemoryError);
    // From here the kit itself refuses to make bitmaps; the guard at the top of the test restores
    // its normal answer.
    g_fakeKit.bitmapAnswer = kPdfKitErrMemory;
    EXPECT_EQ(canvas.CreateBitmap(10, 10), canvasErrMemoryError);
    EXPECT_EQ(canvas.bitmap, nullptr);
}

namespace {

// Replaces the drawing with a list of the percentages asked for, so the manager's decision to
// redraw or stay quiet can be checked without a window.
struct ProgressRecorder : DFoxitProgressViewWin {
    std::vector<uint32_t> drawn;
    QelError DrawProgress(const QelRect&, uint32_t percent) override {
        drawn.push_back(percent);
        return kQelOk;
    }
};

}  // namespace

TEST(FolianProgress, BarRectanglesAtTheEnds) {
    // View 240 x 300: the bar's left edge is 45, its top 142.
    struct Case {
        // The rectangles are half-open, right and bottom lying just outside. At 0 percent the
        // highlight has no width and the body runs from 48 back to 46; these exact numbers are
        // expected, not tidied empty rectangles. The white rest starts one pixel past the body's
        // right edge: 46 + 1 = 47 at 0 percent, 48 + 1 = 49 at 1 percent.
        uint32_t percent;
        RECT highlight, body, shade;
        // False when the fill already reaches the inner edge at 194, as it does at 99 percent;
        // then there is no ninth part and rest is not compared.
        bool white;
        RECT rest;
    } cases[] = {
        {0, {46, 143, 46, 145}, {48, 145, 46, 151}, {46, 151, 46, 153}, true, {47, 143, 194, 153}},
        {1, {46, 143, 47, 145}, {48, 145, 48, 151}, {46, 151, 47, 153}, true, {49, 143, 194, 153}},
        {99, {46, 143, 194, 145}, {48, 145, 194, 151}, {46, 151, 194, 153}, false, {}},
        {100, {46, 143, 194, 145}, {48, 145, 194, 151}, {46, 151, 194, 153}, false, {}},
    };
    // RECT is a plain C structure without a comparison operator.
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    for (const Case& c : cases) {
        std::vector<FoxitProgressPart> parts = FoxitProgressParts(240, 300, c.percent);
        // An ASSERT, because the lines below index the parts by position and a shorter list would
        // be read past its end. The order is fixed: four frame sides, highlight, left edge, body,
        // shade, then the white rest.
        ASSERT_EQ(parts.size(), c.white ? 9u : 8u) << c.percent;
        // The frame.
        EXPECT_TRUE(same(parts[0].rect, RECT{45, 142, 46, 154}));
        EXPECT_TRUE(same(parts[1].rect, RECT{194, 142, 195, 154}));
        EXPECT_TRUE(same(parts[2].rect, RECT{45, 142, 195, 143}));
        EXPECT_TRUE(same(parts[3].rect, RECT{45, 153, 195, 154}));
        EXPECT_TRUE(same(parts[4].rect, c.highlight)) << c.percent;
        // The left edge is two pixels wide at each percentage tested, even at 0.
        EXPECT_TRUE(same(parts[5].rect, RECT{46, 143, 48, 151})) << c.percent;
        EXPECT_EQ(parts[5].color, RGB(119, 170, 255));
        EXPECT_TRUE(same(parts[6].rect, c.body)) << c.percent;
        EXPECT_EQ(parts[6].color, RGB(0, 0, 180));
        EXPECT_TRUE(same(parts[7].rect, c.shade)) << c.percent;
        EXPECT_EQ(parts[7].color, RGB(0, 0, 90));
        if (c.white) {
            EXPECT_TRUE(same(parts[8].rect, c.rest)) << c.percent;
            EXPECT_EQ(parts[8].color, RGB(255, 255, 255));
            // Nothing of the bar reaches past the frame's inner edge.
            EXPECT_LE(parts[8].rect.right, 194);
        }
    }
}

TEST(FolianProgress, ThePercentageOnlyGrowsWithinARun) {
    DFoxitProgressManager manager;
    auto* view = new ProgressRecorder;
    ASSERT_EQ(manager.Init(view, QelRect{0, 0, 240, 300}), kQelOk);
    EXPECT_EQ(manager.Update(50, false), kQelOk);  // no run: nothing
    // Begin draws 0 percent at once, which is the first entry in the recorded list.
    ASSERT_EQ(manager.Begin(100), kQelOk);
    ASSERT_EQ(manager.Begin(100), kQelOk);  // already running: nothing
    ASSERT_EQ(manager.Update(40, false), kQelOk);
    ASSERT_EQ(manager.Update(30, false), kQelOk);  // lower: nothing
    // 250 of 100 would be 250 percent. An update stops at 99 so that 100 is drawn by End alone in
    // this run.
    ASSERT_EQ(manager.Update(250, true), kQelOk);  // clamped to 99
    ASSERT_EQ(manager.Update(100, true), kQelOk);  // 99 again: nothing
    ASSERT_EQ(manager.End(), kQelOk);
    ASSERT_EQ(manager.End(), kQelOk);  // no run: nothing
    // Ten calls leave four drawings: 0 from Begin, 40, 99 from the clamped update, and 100 from
    // End. The ignored calls return kQelOk as well, so only this list tells them apart.
    EXPECT_EQ(view->drawn, (std::vector<uint32_t>{0, 40, 99, 100}));
    EXPECT_EQ(manager.total, kFoxitProgressIdle);
    // A total of 0 is done at once.
    ASSERT_EQ(manager.Begin(0), kQelOk);
    // Nothing out of nothing has to count as finished, and the percentage must be found without
    // dividing by zero.
    ASSERT_EQ(manager.Update(0, false), kQelOk);
    EXPECT_EQ(view->drawn.back(), 100u);
}

namespace {

// The view is given pointers to the three fields above it, so an instance must stay where it was
// built, and the fields must stay declared before the view to outlive it. With a null window and
// DC, the scrolling arithmetic runs without a real window.
struct ViewerPageView {
    QelRect rect{0, 0, 200, 300};
    HWND window = nullptr;
    HDC dc = nullptr;
    DFoxitCanvasViewWin view;
    ViewerPageView() { view.Init(&window, &dc, &rect); }
};

}  // namespace

TEST(FolianPageView, ScrollingClampsAtTheEdges) {
    ViewerPageView v;
    // Five pixels of margin on each side make the content ten larger than the page. Offsets run
    // from 0 down to client size minus content size: 200 - 410 = -210 across and 300 - 610 = -310
    // down.
    ASSERT_EQ(v.view.SetPageSize(400, 600, true), kQelOk);  // content 410 x 610, client 200 x 300
    struct Case {
        int32_t offset;
        int clamped;
        int32_t result;
    } horizontal[] = {{5, 1, 0}, {0, 0, 0}, {-100, 0, -100}, {-210, 0, -210}, {-211, 1, -210}, {-5000, 1, -210}};
    for (const Case& c : horizontal) {
        // The argument is an absolute position, not a step: after -100, asking for -210 lands on
        // -210 with no clamping. The result is 1 when the request had to be pulled back into
        // range, and 0 on the limit itself.
        EXPECT_EQ(v.view.ScrollHorizontally(c.offset), c.clamped) << c.offset;
        EXPECT_EQ(v.view.horizontalOffset, c.result) << c.offset;
        // pageX is where the page proper begins, so it follows the offset plus the left margin of
        // 5.
        EXPECT_EQ(v.view.pageX, c.result + 5) << c.offset;
    }
    Case vertical[] = {{1, 1, 0}, {-310, 0, -310}, {-311, 1, -310}};
    for (const Case& c : vertical) {
        EXPECT_EQ(v.view.ScrollVertically(c.offset), c.clamped) << c.offset;
        EXPECT_EQ(v.view.verticalOffset, c.result) << c.offset;
    }
    // A page narrower than the view cannot move.
    ASSERT_EQ(v.view.SetPageSize(100, 600, true), kQelOk);
    // The content is 110 wide in a view of 200, which leaves 0 as the sole valid offset, and each
    // other request counts as clamped.
    EXPECT_EQ(v.view.ScrollHorizontally(-5), 1);
    EXPECT_EQ(v.view.horizontalOffset, 0);
}

TEST(FolianPageView, KeysReachTheEdgeOnceThenReportIt) {
    ViewerPageView v;
    ASSERT_EQ(v.view.SetPageSize(400, 600, true), kQelOk);
    ASSERT_EQ(v.view.SetScrollStep(kFoxitScrollStepFixed), kQelOk);
    // The directions are 0 up, 1 down, 2 left and 3 right.
    EXPECT_EQ(v.view.OnScroll(0, 0), pdfViewErrAtEdge);  // already at the top
    int presses = 0;
    QelError err = kQelOk;
    while ((err = v.view.OnScroll(1, 0)) == kQelOk) ++presses;
    // 20 pixels a press: 15 presses reach -300, the 16th reaches the bottom (-310) and succeeds.
    EXPECT_EQ(presses, 16);
    EXPECT_EQ(err, pdfViewErrAtEdge);
    // The last successful press moved just 10 pixels, from -300 to -310. A shortened step still
    // counts as movement; the edge is reported only when a press cannot move at all.
    EXPECT_EQ(v.view.verticalOffset, -310);
    // Page mode: nine tenths of the visible width.
    ASSERT_EQ(v.view.SetScrollStep(kFoxitScrollStepPage), kQelOk);
    ASSERT_EQ(v.view.OnScroll(3, 0), kQelOk);
    // Nine tenths of 200 is 180, still inside the limit of -210, so nothing is clamped.
    EXPECT_EQ(v.view.horizontalOffset, -180);
    ASSERT_EQ(v.view.SetScrollStep(kFoxitScrollStepFine), kQelOk);
    ASSERT_EQ(v.view.OnScroll(2, 0), kQelOk);
    // The fine step is 2 pixels, and going left raises the offset: -180 + 2 = -178.
    EXPECT_EQ(v.view.horizontalOffset, -178);

    // A page smaller than the view: every direction is an edge.
    ASSERT_EQ(v.view.SetPageSize(100, 100, true), kQelOk);
    for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(v.view.OnScroll(d, 0), pdfViewErrAtEdge) << d;
    int32_t x = 0, y = 0;
    v.view.GetPagePlacement(&x, &y);
    // Content that fits is centred, and the margin is then added to reach the page: 45 + 5 = 50
    // across and 95 + 5 = 100 down.
    EXPECT_EQ(x, (200 - 110) / 2 + 5);
    EXPECT_EQ(y, (300 - 110) / 2 + 5);
}

TEST(FolianPageView, DraggingStartsInsideTheViewAndMovesOnlyWhereThePageOverflows) {
    ViewerPageView v;
    ASSERT_EQ(v.view.SetPageSize(400, 600, true), kQelOk);
    uint8_t handled = 0;
    // x = 250 lies beyond the view's width of 200, so the press is left for others: the call
    // succeeds but handled stays 0.
    POINT outside{250, 10};
    ASSERT_EQ(v.view.OnPenDown(0, 0, 0, &outside, &handled), kQelOk);
    EXPECT_EQ(handled, 0);
    POINT start{100, 100}, moved{70, 60};
    ASSERT_EQ(v.view.OnPenDown(0, 0, 0, &start, &handled), kQelOk);
    EXPECT_EQ(handled, 1);
    // Cleared before each call so that a 1 can only come from the call being tested.
    handled = 0;
    ASSERT_EQ(v.view.OnPenMove(0, 0, 0, &moved, &handled), kQelOk);
    EXPECT_EQ(handled, 1);
    // The page follows the pen: 70 - 100 = -30 across and 60 - 100 = -40 down.
    EXPECT_EQ(v.view.horizontalOffset, -30);
    EXPECT_EQ(v.view.verticalOffset, -40);
    handled = 0;
    ASSERT_EQ(v.view.OnPenUp(0, 0, 0, &moved, &handled), kQelOk);
    EXPECT_EQ(handled, 1);
    // The handled pointer is required, and passing null is answered with an error instead of being
    // written through.
    EXPECT_EQ(v.view.OnPenMove(0, 0, 0, &moved, nullptr), generalErrInvalidParameter);

    // A page that fits across: only up and down.
    ASSERT_EQ(v.view.SetPageSize(150, 600, true), kQelOk);
    // The size change reset both offsets, so this drag counts from 0 and ends at -40 again.
    // Content 160 wide fits in 200, which drops the sideways part of the movement.
    ASSERT_EQ(v.view.OnPenDown(0, 0, 0, &start, &handled), kQelOk);
    ASSERT_EQ(v.view.OnPenMove(0, 0, 0, &moved, &handled), kQelOk);
    EXPECT_EQ(v.view.horizontalOffset, 0);
    EXPECT_EQ(v.view.verticalOffset, -40);
}

TEST(FolianPageView, AZoomKeepsThePartOfThePageInViewWhenItStillOverflows) {
    ViewerPageView v;
    ASSERT_EQ(v.view.SetPageSize(400, 600, true), kQelOk);
    (void)v.view.ScrollHorizontally(-100);
    (void)v.view.ScrollVertically(-200);
    ASSERT_EQ(v.view.SetPageSize(800, 1200, false), kQelOk);  // content 810 x 1210
    // The offset keeps its share of the content size. 810 * 100 / 410 is about 197.6 and 1210 *
    // 200 / 610 about 396.7, cut toward zero to -197 and -396. The expected values repeat the
    // float arithmetic so that rounding agrees.
    EXPECT_EQ(v.view.horizontalOffset, int32_t(810 * (-100.0f / 410)));
    EXPECT_EQ(v.view.verticalOffset, int32_t(1210 * (-200.0f / 610)));
    // Resetting, or a page that no longer overflows both ways, goes back to the top left.
    ASSERT_EQ(v.view.SetPageSize(800, 1200, true), kQelOk);
    EXPECT_EQ(v.view.horizontalOffset, 0);
    (void)v.view.ScrollVertically(-200);
    // The content still overflows downwards, 1210 against 300, but at 160 wide it fits across. One
    // fitting direction is enough to drop the vertical position too.
    ASSERT_EQ(v.view.SetPageSize(150, 1200, false), kQelOk);
    EXPECT_EQ(v.view.verticalOffset, 0);
}

// Pages count from 1, so 0 is free to mean that no valid page was named. Reading stops at the
// first character that is not a digit, hence 12abc is page 12, and leading zeros do no harm. A
// number above the count, here 12, or too large for 32 bits is refused rather than clamped to the
// last page.
TEST(FolianGoToPage, TheFieldNamesAPageFromOneToTheCount) {
    struct Case {
        const char16_t* text;
        uint32_t page;
    } cases[] = {
        {u"", 0},    {u"0", 0},       {u"-3", 0},  {u"13", 0},         {u"12", 12},
        {u"1", 1},   {u"12abc", 12},  {u"abc", 0}, {u"99999999999", 0}, {u"007", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(DGoToPageDialog::ParsePage(c.text, 12), c.page);
}

TEST(FolianMessages, EachErrorShowsItsMessage) {
    struct Case {
        // Suite codes and plain Windows error numbers pass through the same parameter, so the
        // table mixes both. Several codes may share one pair of texts, as the five memory errors
        // do with 43 and 44.
        QelError code;
        bool shown;
        UINT caption, text, style;
    } cases[] = {
        {kQelOk, false, 0, 0, 0},
        {pdfDocErrPasswordCanceled, false, 0, 0, 0},
        {generalErrMemoryError, true, 43, 44, MB_ICONHAND},
        {vfileErrMemoryError, true, 43, 44, MB_ICONHAND},
        {vstringErrMemoryError, true, 43, 44, MB_ICONHAND},
        {graphicsErrMemoryError, true, 43, 44, MB_ICONHAND},
        {canvasErrMemoryError, true, 43, 44, MB_ICONHAND},
        {112, true, 45, 46, MB_ICONHAND},
        {vfileErrOutOfStorageSpace, true, 45, 46, MB_ICONHAND},
        {vfileErrCantCreateFile, true, 45, 46, MB_ICONHAND},
        {0x07370324, true, 45, 46, MB_ICONHAND},
        {docCtrlErrLowStorage, true, 45, 46, MB_ICONHAND},
        {vfileErrFileAccesDenied, true, 364, 646, MB_ICONHAND},
        {vfileErrFileNotFound, true, 41, kFolianTextNotFound, MB_OK},
        {vfileErrEOF, true, 41, kFolianTextEmpty, MB_OK},
        {pdfDocErrLoadFailed, true, 39, 40, MB_OK},
        {pdfDocErrFirstLoadError, true, 41, 42, MB_ICONHAND},
        {0x07371C0C, true, 41, 42, MB_ICONHAND},
        {pdfDocErrUnsupportedProtection, true, 37, 38, MB_OK},
        {pdfDocErrNoPassword, true, 35, 36, MB_OK},
        {0x07371C0F, true, 41, 42, MB_ICONHAND},
        {pdfDocErrLastLoadError, true, 41, 42, MB_ICONHAND},
        {0x07371C12, true, 47, 45468, MB_ICONHAND},
        {pdfViewErrRenderFailed, true, 43, 18, MB_ICONHAND},
        {pdfViewErrBadPage, true, 47, 45468, MB_ICONHAND},
        {oleErrCorruptFile, true, 47, 45465, MB_ICONHAND},
        {ERROR_SHARING_VIOLATION, true, 47, 45463, MB_ICONHAND},
    };
    for (const Case& c : cases) {
        // Fresh zeros for each case keep ids left by the previous code from passing as this one's
        // answer.
        UINT caption = 0, text = 0, style = 0;
        ASSERT_EQ(FolianErrorMessageIds(c.code, &caption, &text, &style), c.shown) << std::hex << c.code;
        // The ids mean nothing when the function returns false.
        if (!c.shown) continue;
        EXPECT_EQ(caption, c.caption) << std::hex << c.code;
        EXPECT_EQ(text, c.text) << std::hex << c.code;
        EXPECT_EQ(style, c.style) << std::hex << c.code;
    }
}

// Every code of the suite and of the platform has words in Folian's table; the codes that show nothing
// are the cancels the shared words keep silent too.
TEST(FolianMessages, EveryCodeHasWords) {
    // Walks the full list of suite codes rather than a chosen sample, so a code added to that list
    // without words in the viewer's table makes this test fail.
    const ErrorWordsCheck check(kFolianClassName);
    for (const SuiteErrorCode& c : EverySuiteErrorCode()) {
        UINT caption = 0, text = 0, style = 0;
        if (FolianErrorMessageIds(c.code, &caption, &text, &style))
            check.ExpectWords(text, c.name);
        else
            EXPECT_EQ(AppShellErrorWordsText(c.code), 0u) << c.name << " shows nothing";
    }
}

// Three steps: the index if it is below the count, otherwise the alternative if that one is below
// the count, otherwise 0. Index 9 of 9 with alternative 2 gives 2; with alternative 20 it gives 0.
TEST(FolianZoom, AnIndexOutsideTheListFallsBack) {
    struct Case {
        uint32_t index, alternative, count, expected;
    } cases[] = {
        {3, 0, 9, 3}, {8, 0, 9, 8}, {9, 2, 9, 2}, {kFolianNone, 4, 9, 4}, {0xFFFFFFFFu, 20, 9, 0}, {12, 12, 9, 0},
        {0, 5, 1, 0}, {1, 0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolianCheckedZoomIndex(c.index, c.alternative, c.count), c.expected) << c.index << " " << c.count;
    // The recovery's zoom values back to positions of the default list.
    const uint16_t values[] = {0, 1, 25, 50, 75, 100, 125, 150, 200, 300};
    // The percentages run against the list order, from 200 at position 2 to 25 at position 8,
    // while 0 and 1 keep their own positions. 300 has no position and falls back to 0.
    const uint32_t indices[] = {0, 1, 8, 7, 6, 5, 4, 3, 2, 0};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
        EXPECT_EQ(FolianZoomIndexOfValue(values[i]), indices[i]) << values[i];
}

namespace {

// Stands in for the platform's factory and records what reaches it, so a test can tell a forwarded
// call from one the wrapper answered alone.
struct ViewerPlatformFactory : IQelClassFactory {
    std::vector<uint32_t> created;
    HWND owner = nullptr;
    int32_t resolution = 0;
    int canvases = 0;
    QelError CreateInstance(uint32_t classId, void** objectOut) override {
        created.push_back(classId);
        *objectOut = this;
        // A distinctive code, together with the factory's own address as the object, shows that
        // the wrapper passes both result and pointer through unchanged.
        return 0x07370042;
    }
    QelError CreateCanvasWithFonts(ICanvas**, int32_t, const CanvasRect*) override {
        ++canvases;
        return kQelOk;
    }
    uint32_t GetVersion() override { return 0x12345; }
    QelError SetMainWindow(HWND window) override {
        owner = window;
        return kQelOk;
    }
    void SetResolution(int32_t dotsPerInch) override { resolution = dotsPerInch; }
};

}  // namespace

TEST(FolianClassFactory, AnswersFiveIdsItselfAndForwardsTheRest) {
    ViewerPlatformFactory platform;
    DFolianClassFactory wrapper(&platform);
    for (uint32_t id : {QelClassId('c', 'c', 'v', 's'), QelClassId('c', 'm', 'a', 'p'), QelClassId('d', 'c', 't', 's'),
                        QelClassId('e', 'x', 'p', 'l'), QelClassId('p', 'l', 'w', 'e')}) {
        // Starts as a non-null pointer, so the check below proves that the wrapper clears it and
        // does not merely leave it alone.
        void* out = &platform;
        EXPECT_EQ(wrapper.CreateInstance(id, &out), kQelOk);
        // Nothing was made, so nothing that looks like an object comes back.
        EXPECT_EQ(out, nullptr);
    }
    // None of the five ids reached the platform; without this check, a forwarded call whose result
    // was replaced would go unnoticed.
    EXPECT_TRUE(platform.created.empty());
    void* out = nullptr;
    EXPECT_EQ(wrapper.CreateInstance(kQelClassCanvas, &out), 0x07370042u);
    EXPECT_EQ(out, &platform);
    EXPECT_EQ(platform.created, std::vector<uint32_t>{kQelClassCanvas});
    // The platform answers 0x12345, and only the low four hex digits come through the wrapper.
    EXPECT_EQ(wrapper.GetVersion(), 0x2345u);
    ICanvas* canvas = nullptr;
    const CanvasRect bounds{0, 0, 1, 1};
    EXPECT_EQ(wrapper.CreateCanvasWithFonts(&canvas, 0, &bounds), kQelOk);
    EXPECT_EQ(platform.canvases, 1);
    // An invented handle that is only stored and compared, never used as a window.
    EXPECT_EQ(wrapper.SetMainWindow(reinterpret_cast<HWND>(0x40)), kQelOk);
    EXPECT_EQ(platform.owner, reinterpret_cast<HWND>(0x40));
    wrapper.SetResolution(131);
    EXPECT_EQ(platform.resolution, 131);
}

TEST(FolianMemoryBudget, TheKitRunsOutOfMemoryPastTheBudget) {
    PdfMemCallbacks memory{};
    PdfMemCallbacksInit(&memory);
    // The count covers the whole process and may not start at zero, so the budget and the checks
    // are relative to this value.
    size_t before = PdfMemLiveBytes();
    PdfMemSetBudget(before + 1000);
    void* a = memory.Alloc(&memory, 600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(PdfMemLiveBytes(), before + 600);
    // 600 + 600 would pass the 1000 allowed. The refusal is a null pointer, and the count stays at
    // 600.
    EXPECT_EQ(memory.Alloc(&memory, 600), nullptr);
    // Growing past the budget fails and keeps the block as it was.
    EXPECT_EQ(memory.Realloc(&memory, a, 1200), nullptr);
    // A resize is charged by the difference: 900 replaces 600. Counting old and new together would
    // give 1500 and wrongly refuse it. It also shows that a was still valid after the failed
    // growth.
    void* b = memory.Realloc(&memory, a, 900);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PdfMemLiveBytes(), before + 900);
    b = memory.Realloc(&memory, b, 100);
    ASSERT_NE(b, nullptr);
    // Fits only because shrinking b gave its bytes back: 100 + 800 = 900.
    void* c = memory.Alloc(&memory, 800);
    ASSERT_NE(c, nullptr);
    memory.Free(&memory, b);
    memory.Free(&memory, c);
    // Freeing null must be accepted and must leave the count alone, as the next check confirms.
    memory.Free(&memory, nullptr);
    EXPECT_EQ(PdfMemLiveBytes(), before);
    // A budget of 0 means no limit, not no memory, so the megabyte below succeeds. It also lifts
    // the limit for later tests in the same process.
    PdfMemSetBudget(0);
    void* big = memory.Alloc(&memory, 1 << 20);
    EXPECT_NE(big, nullptr);
    memory.Free(&memory, big);
}

// Letter case is ignored in folders and file name alike, and the whole length must match: a path
// that is only the beginning of the other names a different file.
TEST(FolianSaveCopy, PathsDifferingOnlyInLetterCaseNameTheSameFile) {
    EXPECT_TRUE(FolianSamePath(u"\\My Documents\\Report.pdf", u"\\my documents\\REPORT.PDF"));
    EXPECT_TRUE(FolianSamePath(u"\\a.pdf", u"\\a.pdf"));
    EXPECT_FALSE(FolianSamePath(u"\\a.pdf", u"\\b.pdf"));
    EXPECT_FALSE(FolianSamePath(u"\\a.pdf", u"\\a.pdf2"));
}

// The arguments are a row, a column within it, and which of the two image sets to use. The same
// cell can differ between sets, 161 against 182 for row 6, column 2. kFolianNone is the answer
// both for a cell without an image and for row 13, past the last row tested with one.
TEST(FolianToolbarImages, RowsGiveTheirBitmapsInBothSets) {
    EXPECT_EQ(FolianButtonImage(0, 0, false), 134u);
    EXPECT_EQ(FolianButtonImage(0, 1, true), 164u);
    EXPECT_EQ(FolianButtonImage(0, 2, true), kFolianNone);
    EXPECT_EQ(FolianButtonImage(6, 2, false), 161u);
    EXPECT_EQ(FolianButtonImage(6, 2, true), 182u);
    EXPECT_EQ(FolianButtonImage(12, 0, true), 178u);
    EXPECT_EQ(FolianButtonImage(13, 0, true), kFolianNone);
}
