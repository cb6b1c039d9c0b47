// The scripted kit: just enough of the kit's behaviour for the action manager's tests.
#include "pdfviewer/tests/FakePdfKit.h"

#include <set>
#include <vector>

// Stands in for the PDF kit without parsing or drawing a PDF: each call reads its settings from
// g_fakeKit and most record there what happened. Documents and pages pass from load to close
// through one set of live handles, which the calls that use them check first. Parsing and
// rendering are countdowns begun by a start call and moved on by continue calls. The render in
// progress is shared state outside g_fakeKit.
FakeKit g_fakeKit;

struct PdfKitDocument {
    int id;
};
struct PdfKitPage {
    int index;
    int parseLeft;
    bool parsing;
};

namespace {
// Holds documents and pages alike, by address. Looking a pointer up here never dereferences it, so
// a null or already closed handle gets an error answer or 0.
std::set<const void*> g_live;
}

// Resets settings and counters only. Handles still open stay in g_live, and closing one afterwards
// takes its counter to -1, so close everything first.
void ResetFakeKit() { g_fakeKit = FakeKit(); }

int PdfKitInit(PdfMemCallbacks*) {
    g_fakeKit.initCalls++;
    return 0;
}

int PdfKitLoadDocument(PdfFileAccess* file, const char* password, PdfKitDocument** document, int) {
    g_fakeKit.loadCalls++;
    *document = nullptr;
    // Recorded before any check, so refused attempts are listed too; "(none)" keeps a null
    // password apart from an empty one.
    g_fakeKit.passwordsSeen.push_back(password ? password : "(none)");
    if (g_fakeKit.loadAnswer) return g_fakeKit.loadAnswer;
    // The file must be readable through the viewer's record.
    char head[4];
    if (!file || file->GetSize(file) < 4 || file->ReadBlock(file, head, 0, 4) != 0) return kPdfKitErrFile;
    // With no userPassword set, whatever password the caller passes is accepted.
    if (!g_fakeKit.userPassword.empty() && (!password || g_fakeKit.userPassword != password))
        return kPdfKitErrPassword;
    *document = new PdfKitDocument{1};
    g_live.insert(*document);
    g_fakeKit.openDocuments++;
    return 0;
}

int PdfKitCloseDocument(PdfKitDocument* document) {
    // Erasing comes before the delete, so a second close is refused instead of freeing twice.
    // Pages of the document stay open and need their own close.
    if (!g_live.erase(document)) return kPdfKitErrParam;
    delete document;
    g_fakeKit.openDocuments--;
    return 0;
}

int PdfKitGetPageCount(PdfKitDocument* document) { return g_live.count(document) ? g_fakeKit.pageCount : 0; }

int PdfKitLoadPage(PdfKitDocument* document, int index, PdfKitPage** page, int) {
    *page = nullptr;
    // Checked ahead of the forced answer: a bad index gives kPdfKitErrParam even when
    // loadPageAnswer is set.
    if (!g_live.count(document) || index < 0 || index >= g_fakeKit.pageCount) return kPdfKitErrParam;
    if (g_fakeKit.loadPageAnswer) return g_fakeKit.loadPageAnswer;
    *page = new PdfKitPage{index, 0, false};
    g_live.insert(*page);
    g_fakeKit.openPages++;
    g_fakeKit.pagesLoaded.push_back(index);
    return 0;
}

int PdfKitClosePage(PdfKitPage* page) {
    if (!g_live.erase(page)) return kPdfKitErrParam;
    delete page;
    g_fakeKit.openPages--;
    g_fakeKit.closedPages++;
    return 0;
}

int PdfKitGetPageSize(PdfKitPage* page, int* width, int* height) {
    if (!g_live.count(page)) return kPdfKitErrParam;
    *width = g_fakeKit.pageWidth;
    *height = g_fakeKit.pageHeight;
    return 0;
}

int PdfKitStartParse(PdfKitPage* page, int, PdfPause*) {
    if (!g_live.count(page)) return kPdfKitErrParam;
    if (g_fakeKit.parseAnswer) return g_fakeKit.parseAnswer;
    // With parseSteps 3, this call and the next two continues answer kPdfKitToBeContinued and the
    // third continue answers 0. With 0 steps the parse is done here.
    page->parseLeft = g_fakeKit.parseSteps;
    page->parsing = page->parseLeft > 0;
    return page->parsing ? kPdfKitToBeContinued : 0;
}

int PdfKitContinueParse(PdfKitPage* page, PdfPause*) {
    g_fakeKit.continueParseCalls++;
    if (!g_live.count(page) || !page->parsing) return kPdfKitErrStatus;
    // A forced failure leaves the countdown untouched, so the parse can go on once parseAnswer is
    // cleared.
    if (g_fakeKit.parseAnswer) return g_fakeKit.parseAnswer;
    if (--page->parseLeft > 0) return kPdfKitToBeContinued;
    page->parsing = false;
    return 0;
}

int PdfKitGetParseProgress(PdfKitPage* page) {
    if (!g_live.count(page)) return 0;
    // With 4 steps and 3 left this is 100 * 1 / 4 = 25. A page not being parsed reports 100, even
    // before its first parse. Keep parseSteps unchanged during a parse, since it is the divisor.
    return page->parsing ? 100 * (g_fakeKit.parseSteps - page->parseLeft) / g_fakeKit.parseSteps : 100;
}

int PdfKitGetRenderProgress(PdfKitPage* page) { return g_live.count(page) ? g_fakeKit.renderProgress : 0; }

int PdfKitTrimMemory() {
    g_fakeKit.trims++;
    g_fakeKit.memoryCalls += "T";
    return 0;
}

int PdfKitReleaseMemory() {
    g_fakeKit.releases++;
    g_fakeKit.memoryCalls += "R";
    return 0;
}

// Bitmaps hold real pixels; a render fills the target with the scripted colour, one step per call.
struct PdfKitBitmap {
    int width, height, stride;
    std::vector<uint32_t> pixels;
};
struct PdfKitResultSet {
    std::vector<PdfKitRect> rects;
};

namespace {
// One render at a time for the whole kit: a new start replaces the target, whichever page it is
// for.
PdfKitBitmap* g_renderTarget = nullptr;
int g_renderLeft = 0;
}  // namespace

int PdfKitCreateBitmap(int width, int height, int format, void*, int stride, PdfKitBitmap** bitmap) {
    if (!bitmap || width < 1 || height < 1 || format != kPdfKitFormatBgrx) return kPdfKitErrParam;
    // On failure the caller's pointer is left as it was, unlike in the load calls, which null it
    // first.
    if (g_fakeKit.bitmapAnswer) return g_fakeKit.bitmapAnswer;
    auto* b = new PdfKitBitmap{width, height, stride ? stride : width * 4, {}};
    // Stride is in bytes: width 10 with stride 0 gives 40, so 10 pixels a row. The pixels do not
    // start out blank.
    b->pixels.assign(size_t(b->stride / 4) * size_t(height), 0x12345678u);
    *bitmap = b;
    g_fakeKit.liveBitmaps++;
    return kPdfKitOk;
}

int PdfKitDestroyBitmap(PdfKitBitmap* bitmap) {
    if (!bitmap) return kPdfKitErrParam;
    // Without this, a later continue would write into freed pixels; now it answers
    // kPdfKitErrStatus.
    if (g_renderTarget == bitmap) g_renderTarget = nullptr;
    delete bitmap;
    g_fakeKit.liveBitmaps--;
    return kPdfKitOk;
}

int PdfKitGetBitmapWidth(PdfKitBitmap* bitmap) { return bitmap ? bitmap->width : 0; }
int PdfKitGetBitmapHeight(PdfKitBitmap* bitmap) { return bitmap ? bitmap->height : 0; }
void* PdfKitGetBitmapBuffer(PdfKitBitmap* bitmap) { return bitmap ? bitmap->pixels.data() : nullptr; }
int PdfKitGetBitmapStride(PdfKitBitmap* bitmap) { return bitmap ? bitmap->stride : 0; }

int PdfKitStartRender(PdfKitBitmap* bitmap, PdfKitPage* page, int, int, int, int, int, int, void*, PdfPause*) {
    if (!bitmap || !g_live.count(page)) return kPdfKitErrParam;
    g_renderTarget = bitmap;
    // Even with renderSteps 0, finishing takes one continue call.
    g_renderLeft = g_fakeKit.renderSteps;
    return kPdfKitToBeContinued;
}

int PdfKitContinueRender(PdfKitPage* page, PdfPause*) {
    if (!g_live.count(page) || !g_renderTarget) return kPdfKitErrStatus;
    if (g_fakeKit.renderAnswer) return g_fakeKit.renderAnswer;
    if (--g_renderLeft > 0) return kPdfKitToBeContinued;
    // Fills the whole bitmap, whatever position and size the start was given.
    for (uint32_t& p : g_renderTarget->pixels) p = g_fakeKit.renderColor;
    return kPdfKitOk;
}

int PdfKitRenderBandRows(int, int height) { return height; }

// The set gets its own copy of the scripted rectangles, so changing g_fakeKit.results later does
// not affect it.
int PdfKitFindText(PdfKitPage*, const char*, PdfKitResultSet** results) {
    if (!results) return kPdfKitErrParam;
    *results = new PdfKitResultSet{g_fakeKit.results};
    return kPdfKitOk;
}

int PdfKitDestroyResultSet(PdfKitResultSet* results) {
    delete results;
    return kPdfKitOk;
}

int PdfKitGetResultCount(PdfKitResultSet* results) { return results ? int(results->rects.size()) : 0; }

int PdfKitGetResultRect(PdfKitResultSet* results, int index, PdfKitRect* rect) {
    // The negative test must precede the cast, which would turn -1 into a huge index.
    if (!results || !rect || index < 0 || size_t(index) >= results->rects.size()) return kPdfKitErrParam;
    *rect = results->rects[size_t(index)];
    return kPdfKitOk;
}
