// The PDF kit over MuPDF. MuPDF reports errors with setjmp/longjmp (fz_try), so this file is written
// in the C style: no object with a destructor lives across a fz_try, every resource is a plain pointer
// released on one path, and every kit object is checked against the list of live objects before use.
#include "pdfkit/PdfKit.h"

extern "C" {
#include <mupdf/fitz.h>
}

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// ---- Live objects ------------------------------------------------------------------------------

enum LiveKind { kLiveDocument = 1, kLivePage, kLiveBitmap, kLiveResults };

struct LiveNode {
    LiveNode* next;
    int kind;
};

// Every object handed out and not yet closed; a pointer not in this list is refused, so a closed
// or foreign object is never touched.
LiveNode* g_live = nullptr;

void LiveAdd(LiveNode* node, int kind) {
    node->kind = kind;
    node->next = g_live;
    g_live = node;
}

void LiveRemove(LiveNode* node) {
    for (LiveNode** p = &g_live; *p; p = &(*p)->next) {
        if (*p == node) {
            *p = node->next;
            return;
        }
    }
}

bool IsLive(const void* object, int kind) {
    if (!object) return false;
    for (LiveNode* n = g_live; n; n = n->next)
        if (n == object && n->kind == kind) return true;
    return false;
}

// ---- Context and memory ------------------------------------------------------------------------

fz_context* g_ctx = nullptr;
// A copy of the latest record: the context outlives any one viewer object that handed it over.
PdfMemCallbacks g_memoryRecord;
PdfMemCallbacks* g_memory = nullptr;

// Pixmap records MuPDF allocates while a band draws. MuPDF 1.21 loses a transparency group's pixmap
// when memory runs out inside the group (it allocates the pixmap, fails on the next allocation and
// unwinds without it), so after a failed band the kit drops every pixmap of the band that is still
// alive and that nothing can reach any more. Only records of a pixmap's size are noted, and only
// while a band draws, so the cost elsewhere is one comparison.
//
// An open-addressed set of block addresses (linear probing, deletion by shifting back), in the C
// heap rather than the viewer's budget: a text page keeps hundreds of records of that size alive
// (glyph cache entries), and every free during a band looks itself up.
struct PixmapWatch {
    bool on;
    bool overflowed;
    size_t count;
    size_t capacity;  // a power of two, or 0
    void** slots;
};
PixmapWatch g_watch;

size_t WatchSlot(const void* block, size_t capacity) {
    uintptr_t h = reinterpret_cast<uintptr_t>(block) >> 3;
    h *= uintptr_t(0x9E3779B97F4A7C15ull);
    return size_t(h >> 16) & (capacity - 1);
}

void WatchInsert(void* block) {
    size_t i = WatchSlot(block, g_watch.capacity);
    while (g_watch.slots[i]) i = (i + 1) & (g_watch.capacity - 1);
    g_watch.slots[i] = block;
    ++g_watch.count;
}

void WatchAllocation(void* block, size_t size) {
    if (!block || !g_watch.on || size != sizeof(fz_pixmap) || g_watch.overflowed) return;
    if ((g_watch.count + 1) * 2 > g_watch.capacity) {
        size_t capacity = g_watch.capacity ? g_watch.capacity * 2 : 256;
        void** old = g_watch.slots;
        size_t oldCapacity = g_watch.capacity;
        void** slots = static_cast<void**>(std::calloc(capacity, sizeof(void*)));
        if (!slots) {
            g_watch.overflowed = true;
            return;
        }
        g_watch.slots = slots;
        g_watch.capacity = capacity;
        g_watch.count = 0;
        for (size_t k = 0; k < oldCapacity; ++k)
            if (old[k]) WatchInsert(old[k]);
        std::free(old);
    }
    WatchInsert(block);
}

void UnwatchAllocation(void* block) {
    const size_t mask = g_watch.capacity - 1;
    size_t i = WatchSlot(block, g_watch.capacity);
    while (g_watch.slots[i] != block) {
        if (!g_watch.slots[i]) return;
        i = (i + 1) & mask;
    }
    g_watch.slots[i] = nullptr;
    --g_watch.count;
    // Shift back the entries that probed past the freed slot.
    for (size_t j = (i + 1) & mask; g_watch.slots[j]; j = (j + 1) & mask) {
        size_t home = WatchSlot(g_watch.slots[j], g_watch.capacity);
        bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            g_watch.slots[i] = g_watch.slots[j];
            g_watch.slots[j] = nullptr;
            i = j;
        }
    }
}

// MuPDF's allocator: the viewer's callbacks. A failure is simply answered: MuPDF then empties its own
// store and tries again before it reports out of memory, so the release word is never called here.
void* KitMalloc(void*, size_t size) {
    PdfMemCallbacks* m = g_memory;
    void* block = m && m->Alloc ? m->Alloc(m, size) : std::malloc(size);
    WatchAllocation(block, size);
    return block;
}

void* KitRealloc(void*, void* old, size_t size) {
    PdfMemCallbacks* m = g_memory;
    if (g_watch.count && old) UnwatchAllocation(old);
    void* block = m && m->Realloc ? m->Realloc(m, old, size) : std::realloc(old, size);
    WatchAllocation(block, size);
    return block;
}

void KitFree(void*, void* p) {
    if (g_watch.count && p) UnwatchAllocation(p);
    PdfMemCallbacks* m = g_memory;
    if (m && m->Free) {
        m->Free(m, p);
        return;
    }
    std::free(p);
}

void* KitAllocZeroed(size_t size) {
    void* p = KitMalloc(nullptr, size);
    if (p) std::memset(p, 0, size);
    return p;
}

void Quiet(void*, const char*) {}

int AnswerForCaught(fz_context* ctx) {
    return fz_caught(ctx) == FZ_ERROR_MEMORY ? kPdfKitErrMemory : kPdfKitErrError;
}

// ---- Objects -----------------------------------------------------------------------------------

// The document's file: read through the viewer's callbacks, never past the size it reported.
struct FileState {
    PdfFileAccess* file;
    int64_t size;
    int* readFailed; // in the owning document, which outlives its stream's failures
    unsigned char buffer[16384];
};

}  // namespace

struct PdfKitDocument {
    LiveNode live;
    fz_document* doc;
    int readFailed;
};

struct PdfKitBitmap {
    LiveNode live;
    int width, height, stride;
    unsigned char* pixels;
    int ownsPixels;
};

enum { kStepNone = 0, kStepRunning, kStepDone };

struct PdfKitPage {
    LiveNode live;
    PdfKitDocument* document;
    fz_page* page;
    fz_rect bounds;
    // Parsing.
    int parseState;
    fz_display_list* list;
    // Rendering.
    int renderState;
    PdfKitBitmap* target;
    fz_matrix ctm;
    int x, y, width, height;
    int nextRow, bandRows;
    int clearRows;  // each band's rows are made white before they are drawn
    int firstRow, lastRow, firstCol, lastCol;  // the part of the page that falls on the bitmap
    fz_pixmap* band;
};

struct PdfKitResultSet {
    LiveNode live;
    int count;
    float pageHeight;
    fz_quad* quads;
};

namespace {

int NextFromFile(fz_context* ctx, fz_stream* stm, size_t) {
    FileState* st = static_cast<FileState*>(stm->state);
    if (stm->pos >= st->size) return EOF;
    int64_t left = st->size - stm->pos;
    uint32_t n = left < int64_t(sizeof st->buffer) ? uint32_t(left) : uint32_t(sizeof st->buffer);
    if (!st->file->ReadBlock || st->file->ReadBlock(st->file, st->buffer, uint32_t(stm->pos), n) != 0) {
        *st->readFailed = 1;
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the document file");
    }
    stm->rp = st->buffer;
    stm->wp = st->buffer + n;
    stm->pos += n;
    return *stm->rp++;
}

void SeekInFile(fz_context*, fz_stream* stm, int64_t offset, int whence) {
    FileState* st = static_cast<FileState*>(stm->state);
    int64_t target = offset;
    if (whence == SEEK_CUR) target = stm->pos - (stm->wp - stm->rp) + offset;
    else if (whence == SEEK_END) target = st->size + offset;
    if (target < 0) target = 0;
    if (target > st->size) target = st->size;
    stm->pos = target;
    stm->rp = stm->wp = st->buffer;
}

void DropFileState(fz_context* ctx, void* state) { fz_free(ctx, state); }

// Code page 1252 to UTF-8; the 0x80-0x9F block maps to its typographic characters.
void Cp1252ToUtf8(const char* in, char* out, size_t outSize) {
    static const uint16_t k80[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                     0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    size_t o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p; ++p) {
        unsigned c = *p >= 0x80 && *p < 0xA0 ? k80[*p - 0x80] : *p;
        char enc[3];
        size_t n;
        if (c < 0x80) {
            enc[0] = char(c);
            n = 1;
        } else if (c < 0x800) {
            enc[0] = char(0xC0 | (c >> 6));
            enc[1] = char(0x80 | (c & 0x3F));
            n = 2;
        } else {
            enc[0] = char(0xE0 | (c >> 12));
            enc[1] = char(0x80 | ((c >> 6) & 0x3F));
            enc[2] = char(0x80 | (c & 0x3F));
            n = 3;
        }
        if (o + n >= outSize) break;
        std::memcpy(out + o, enc, n);
        o += n;
    }
    out[o] = 0;
}

void DropRenderState(PdfKitPage* p) {
    if (p->band) fz_drop_pixmap(g_ctx, p->band);
    p->band = nullptr;
    p->target = nullptr;
    p->renderState = kStepNone;
    p->nextRow = 0;
}

void DropParseState(PdfKitPage* p) {
    DropRenderState(p);
    if (p->list) fz_drop_display_list(g_ctx, p->list);
    p->list = nullptr;
    p->parseState = kStepNone;
}

void FreePage(PdfKitPage* p) {
    LiveRemove(&p->live);
    DropParseState(p);
    fz_drop_page(g_ctx, p->page);
    KitFree(nullptr, p);
}

bool PageBoundsDrawable(const fz_rect& b) {
    const double corners[4] = {b.x0, b.y0, b.x1, b.y1};
    for (double c : corners)
        if (!(c >= -kPdfKitMaxPagePoints && c <= kPdfKitMaxPagePoints)) return false;
    const double w = double(b.x1) - b.x0, h = double(b.y1) - b.y0;
    return w > 0 && h > 0 && w <= kPdfKitMaxPagePoints && h <= kPdfKitMaxPagePoints;
}

// Red, green, blue and alpha bytes into the bitmap's blue, green, red and alpha, in place.
void SwapRedAndBlue(uint32_t* pixels, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t v = pixels[i];
        pixels[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    }
}

bool WantsPause(PdfPause* pause) { return pause && pause->NeedToPauseNow && pause->NeedToPauseNow(pause); }

// MuPDF's release function of pixmaps, read from one the kit makes at start: it tells a pixmap record
// from any other block of the same size.
fz_store_drop_fn* g_pixmapDrop = nullptr;

void EndWatch() {
    g_watch.on = false;
    g_watch.overflowed = false;
    if (g_watch.count) std::memset(g_watch.slots, 0, g_watch.capacity * sizeof(void*));
    g_watch.count = 0;
}

// After a band that met a failure (its device already dropped): the store and the glyph cache give up
// what they hold, and any pixmap made during the band that is still alive has lost its owner.
void DropLostPixmaps(fz_context* ctx) {
    g_watch.on = false;
    if (g_watch.count && !g_watch.overflowed && g_pixmapDrop) {
        fz_empty_store(ctx);
        fz_purge_glyph_cache(ctx);
        // Collected first: dropping a pixmap frees blocks, which changes the set.
        size_t lostCount = 0;
        for (size_t k = 0; k < g_watch.capacity; ++k) {
            auto* pixmap = static_cast<fz_pixmap*>(g_watch.slots[k]);
            if (pixmap && pixmap->storable.drop == g_pixmapDrop && pixmap->storable.refs == 1)
                g_watch.slots[lostCount++] = pixmap;
            else if (k >= lostCount)
                g_watch.slots[k] = nullptr;
        }
        for (size_t k = lostCount; k < g_watch.capacity; ++k) g_watch.slots[k] = nullptr;
        g_watch.count = 0;
        for (size_t k = 0; k < lostCount; ++k) {
            auto* pixmap = static_cast<fz_pixmap*>(g_watch.slots[k]);
            g_watch.slots[k] = nullptr;
            fz_drop_pixmap(ctx, pixmap);
        }
    }
    EndWatch();
}

}  // namespace

// ---- Context -----------------------------------------------------------------------------------

int PdfKitInit(PdfMemCallbacks* memory) {
    if (memory) {
        g_memoryRecord = *memory;
        g_memory = &g_memoryRecord;
    } else {
        g_memory = nullptr;
    }
    if (g_ctx) return kPdfKitOk;
    fz_alloc_context alloc = {nullptr, KitMalloc, KitRealloc, KitFree};
    g_ctx = fz_new_context(&alloc, nullptr, FZ_STORE_DEFAULT);
    if (!g_ctx) return kPdfKitErrMemory;
    fz_set_warning_callback(g_ctx, Quiet, nullptr);
    fz_set_error_callback(g_ctx, Quiet, nullptr);
    fz_pixmap* volatile probe = nullptr;
    fz_try(g_ctx) {
        fz_register_document_handlers(g_ctx);
        probe = fz_new_pixmap(g_ctx, nullptr, 1, 1, nullptr, 1);
        g_pixmapDrop = probe->storable.drop;
    }
    fz_always(g_ctx) fz_drop_pixmap(g_ctx, probe);
    fz_catch(g_ctx) {
        fz_drop_context(g_ctx);
        g_ctx = nullptr;
        return kPdfKitErrMemory;
    }
    return kPdfKitOk;
}

int PdfKitTrimMemory() {
    if (g_ctx) fz_shrink_store(g_ctx, 50);
    return kPdfKitOk;
}

int PdfKitReleaseMemory() {
    if (g_ctx) fz_empty_store(g_ctx);
    return kPdfKitOk;
}

// ---- Documents ---------------------------------------------------------------------------------

int PdfKitLoadDocument(PdfFileAccess* file, const char* password, PdfKitDocument** document, int) {
    if (!document) return kPdfKitErrParam;
    *document = nullptr;
    if (!g_ctx) return kPdfKitErrStatus;
    if (!file || !file->GetSize || !file->ReadBlock) return kPdfKitErrParam;
    fz_context* ctx = g_ctx;

    PdfKitDocument* d = static_cast<PdfKitDocument*>(KitAllocZeroed(sizeof(PdfKitDocument)));
    if (!d) return kPdfKitErrMemory;
    int64_t size = file->GetSize(file);
    fz_stream* volatile stm = nullptr;
    fz_document* volatile doc = nullptr;
    volatile int answer = kPdfKitOk;
    fz_try(ctx) {
        FileState* st = static_cast<FileState*>(fz_malloc(ctx, sizeof(FileState)));
        st->file = file;
        st->size = size;
        st->readFailed = &d->readFailed;
        stm = fz_new_stream(ctx, st, NextFromFile, DropFileState);
        stm->seek = SeekInFile;
        doc = fz_open_document_with_stream(ctx, "application/pdf", stm);
        if (fz_needs_password(ctx, doc)) {
            char utf8[512];
            Cp1252ToUtf8(password ? password : "", utf8, sizeof utf8);
            if (!password || !fz_authenticate_password(ctx, doc, utf8)) answer = kPdfKitErrPassword;
        }
        if (answer == kPdfKitOk && fz_count_pages(ctx, doc) < 1) answer = kPdfKitErrFormat;
    }
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY) answer = kPdfKitErrMemory;
        else if (d->readFailed) answer = kPdfKitErrFile;
        else answer = kPdfKitErrFormat;
    }
    if (answer != kPdfKitOk) {
        fz_drop_document(ctx, doc);
        KitFree(nullptr, d);
        return answer;
    }
    d->doc = doc;
    LiveAdd(&d->live, kLiveDocument);
    *document = d;
    return kPdfKitOk;
}

int PdfKitCloseDocument(PdfKitDocument* document) {
    if (!IsLive(document, kLiveDocument)) return kPdfKitErrParam;
    // Pages still loaded from the document die with it.
    for (LiveNode* n = g_live; n;) {
        LiveNode* next = n->next;
        if (n->kind == kLivePage && reinterpret_cast<PdfKitPage*>(n)->document == document)
            FreePage(reinterpret_cast<PdfKitPage*>(n));
        n = next;
    }
    LiveRemove(&document->live);
    fz_drop_document(g_ctx, document->doc);
    KitFree(nullptr, document);
    return kPdfKitOk;
}

int PdfKitGetPageCount(PdfKitDocument* document) {
    if (!IsLive(document, kLiveDocument)) return 0;
    volatile int count = 0;
    fz_try(g_ctx) count = fz_count_pages(g_ctx, document->doc);
    fz_catch(g_ctx) count = 0;
    return count < 0 ? 0 : count;
}

// ---- Pages -------------------------------------------------------------------------------------

int PdfKitLoadPage(PdfKitDocument* document, int index, PdfKitPage** page, int) {
    if (!page) return kPdfKitErrParam;
    *page = nullptr;
    if (!IsLive(document, kLiveDocument) || index < 0) return kPdfKitErrParam;
    if (index >= PdfKitGetPageCount(document)) return kPdfKitErrParam;
    fz_context* ctx = g_ctx;
    PdfKitPage* p = static_cast<PdfKitPage*>(KitAllocZeroed(sizeof(PdfKitPage)));
    if (!p) return kPdfKitErrMemory;
    fz_page* volatile loaded = nullptr;
    fz_try(ctx) {
        loaded = fz_load_page(ctx, document->doc, index);
        p->bounds = fz_bound_page(ctx, loaded);
    }
    fz_catch(ctx) {
        fz_drop_page(ctx, loaded);
        KitFree(nullptr, p);
        return document->readFailed ? kPdfKitErrFile : AnswerForCaught(ctx);
    }
    // A size read from a damaged box (a number too long for MuPDF's integers wraps round) would make
    // every later step work on absurd coordinates, and MuPDF's text extraction loses a font on such a
    // page: it is refused here, before any list, text or pixmap is made for it.
    if (!PageBoundsDrawable(p->bounds)) {
        fz_drop_page(ctx, loaded);
        KitFree(nullptr, p);
        return kPdfKitErrFormat;
    }
    p->document = document;
    p->page = loaded;
    LiveAdd(&p->live, kLivePage);
    *page = p;
    return kPdfKitOk;
}

int PdfKitClosePage(PdfKitPage* page) {
    if (!IsLive(page, kLivePage)) return kPdfKitErrParam;
    FreePage(page);
    return kPdfKitOk;
}

int PdfKitGetPageSize(PdfKitPage* page, int* width, int* height) {
    if (!IsLive(page, kLivePage) || !width || !height) return kPdfKitErrParam;
    // Hundredths of a point, kept within what an int holds for any page a file can state.
    auto hundredths = [](float points) {
        double v = double(points) * 100.0 + 0.5;
        if (!(v > 0)) return 0;
        return v > INT_MAX / 2 ? INT_MAX / 2 : int(v);
    };
    *width = hundredths(page->bounds.x1 - page->bounds.x0);
    *height = hundredths(page->bounds.y1 - page->bounds.y0);
    return kPdfKitOk;
}

// ---- Parsing -----------------------------------------------------------------------------------

int PdfKitStartParse(PdfKitPage* page, int, PdfPause*) {
    if (!IsLive(page, kLivePage)) return kPdfKitErrParam;
    DropParseState(page);
    page->parseState = kStepRunning;
    return kPdfKitToBeContinued;
}

int PdfKitContinueParse(PdfKitPage* page, PdfPause*) {
    if (!IsLive(page, kLivePage)) return kPdfKitErrParam;
    if (page->parseState == kStepDone) return kPdfKitOk;
    if (page->parseState != kStepRunning) return kPdfKitErrStatus;
    fz_context* ctx = g_ctx;
    fz_display_list* volatile list = nullptr;
    fz_device* volatile dev = nullptr;
    fz_try(ctx) {
        list = fz_new_display_list(ctx, page->bounds);
        dev = fz_new_list_device(ctx, list);
        fz_run_page(ctx, page->page, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx) {
        fz_drop_display_list(ctx, list);
        page->parseState = kStepNone;
        return page->document->readFailed ? kPdfKitErrFile : AnswerForCaught(ctx);
    }
    page->list = list;
    page->parseState = kStepDone;
    return kPdfKitOk;
}

int PdfKitGetParseProgress(PdfKitPage* page) {
    if (!IsLive(page, kLivePage)) return 0;
    return page->parseState == kStepDone ? 100 : 0;
}

// ---- Rendering ---------------------------------------------------------------------------------

int PdfKitRenderBandRows(int width, int height) {
    // Every band runs the page's display list again, so a page whose band pixmap stays within
    // kPdfKitBandBytes is drawn in one band (a screen-sized page: one run, as a plain render); a
    // larger page is cut into bands of that size, so that its steps stay short and its memory small.
    if (height < 1) return 1;
    int64_t rowBytes = int64_t(width < 1 ? 1 : width) * 3;
    int64_t rows = kPdfKitBandBytes / rowBytes;
    if (rows < 16) rows = 16;
    return rows >= height ? height : int(rows);
}

int PdfKitStartRender(PdfKitBitmap* bitmap, PdfKitPage* page, int x, int y, int width, int height, int rotation,
                      int flags, void*, PdfPause*) {
    if (!IsLive(page, kLivePage) || !IsLive(bitmap, kLiveBitmap)) return kPdfKitErrParam;
    if (width < 1 || height < 1 || rotation != 0) return kPdfKitErrParam;
    if (page->parseState != kStepDone) return kPdfKitErrStatus;
    DropRenderState(page);
    float pw = page->bounds.x1 - page->bounds.x0, ph = page->bounds.y1 - page->bounds.y0;
    if (!(pw > 0) || !(ph > 0)) return kPdfKitErrFormat;
    page->ctm = fz_concat(fz_translate(-page->bounds.x0, -page->bounds.y0), fz_scale(width / pw, height / ph));
    page->target = bitmap;
    page->clearRows = (flags & kPdfKitRenderOnWhite) == 0;
    page->x = x;
    page->y = y;
    page->width = width;
    page->height = height;
    // Only the part of the page that lands on the bitmap is drawn.
    page->firstCol = x < 0 ? -x : 0;
    page->lastCol = bitmap->width - x < width ? bitmap->width - x : width;
    page->firstRow = y < 0 ? -y : 0;
    page->lastRow = bitmap->height - y < height ? bitmap->height - y : height;
    if (page->firstCol >= page->lastCol || page->firstRow >= page->lastRow) page->firstRow = page->lastRow = 0;
    page->nextRow = page->firstRow;
    page->bandRows = PdfKitRenderBandRows(page->lastCol - page->firstCol, height);
    page->renderState = kStepRunning;
    return kPdfKitToBeContinued;
}

int PdfKitContinueRender(PdfKitPage* page, PdfPause* pause) {
    if (!IsLive(page, kLivePage)) return kPdfKitErrParam;
    if (page->renderState == kStepDone) return kPdfKitOk;
    if (page->renderState != kStepRunning) return kPdfKitErrStatus;
    if (!IsLive(page->target, kLiveBitmap)) {
        DropRenderState(page);
        return kPdfKitErrParam;
    }
    fz_context* ctx = g_ctx;
    PdfKitBitmap* bm = page->target;
    fz_device* volatile dev = nullptr;
    fz_try(ctx) {
        do {
            if (page->nextRow >= page->lastRow) break;
            int rows = page->lastRow - page->nextRow;
            if (rows > page->bandRows) rows = page->bandRows;
            const int columns = page->lastCol - page->firstCol;
            // The band is the bitmap's own rows: MuPDF draws straight into them (red, green, blue, then
            // an alpha byte that stays opaque), and the band is turned into the bitmap's order once,
            // when it is done. Drawing in MuPDF's own order rather than the bitmap's keeps it from
            // converting every transparency group (most pages have one) as it is painted back. Each
            // row is cleared at most once, just before it is drawn.
            unsigned char* origin = bm->pixels + ptrdiff_t(page->y + page->nextRow) * bm->stride +
                                    ptrdiff_t(page->x + page->firstCol) * 4;
            if (page->clearRows)
                for (int r = 0; r < rows; ++r)
                    std::memset(origin + ptrdiff_t(r) * bm->stride, 0xFF, size_t(columns) * 4);
            page->band = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), columns, rows, nullptr, 1, bm->stride,
                                                 origin);
            page->band->x = page->firstCol;
            page->band->y = page->nextRow;
            fz_irect box = {page->firstCol, page->nextRow, page->lastCol, page->nextRow + rows};
            // MuPDF carries on past a failure inside the list (the cookie counts them); a band that met
            // one may have lost a pixmap.
            fz_cookie cookie = {};
            g_watch.on = true;
            dev = fz_new_draw_device(ctx, fz_identity, page->band);
            fz_run_display_list(ctx, page->list, dev, page->ctm, fz_rect_from_irect(box), &cookie);
            fz_close_device(ctx, dev);
            fz_drop_device(ctx, dev);
            dev = nullptr;
            if (cookie.errors) DropLostPixmaps(ctx);
            else EndWatch();
            for (int r = 0; r < rows; ++r)
                SwapRedAndBlue(reinterpret_cast<uint32_t*>(origin + ptrdiff_t(r) * bm->stride), columns);
            fz_drop_pixmap(ctx, page->band);
            page->band = nullptr;
            page->nextRow += rows;
        } while (page->nextRow < page->lastRow && !WantsPause(pause));
    }
    fz_catch(ctx) {
        fz_drop_device(ctx, dev);
        int answer = page->document->readFailed ? kPdfKitErrFile : AnswerForCaught(ctx);
        DropRenderState(page);
        DropLostPixmaps(ctx);
        return answer;
    }
    if (page->nextRow < page->lastRow) return kPdfKitToBeContinued;
    page->renderState = kStepDone;
    return kPdfKitOk;
}

int PdfKitGetRenderProgress(PdfKitPage* page) {
    if (!IsLive(page, kLivePage)) return 0;
    if (page->renderState == kStepDone) return 100;
    if (page->renderState != kStepRunning || page->lastRow <= page->firstRow) return 0;
    return int(int64_t(page->nextRow - page->firstRow) * 100 / (page->lastRow - page->firstRow));
}

// ---- Bitmaps -----------------------------------------------------------------------------------

int PdfKitCreateBitmap(int width, int height, int format, void* buffer, int stride, PdfKitBitmap** bitmap) {
    if (!bitmap) return kPdfKitErrParam;
    *bitmap = nullptr;
    if (format != kPdfKitFormatBgrx || width < 1 || height < 1) return kPdfKitErrParam;
    if (stride == 0) {
        if (width > INT_MAX / 4) return kPdfKitErrMemory;
        stride = width * 4;
    }
    if (stride / 4 < width || stride % 4 != 0) return kPdfKitErrParam;
    int64_t bytes = int64_t(stride) * height;
    if (bytes > kPdfKitMaxBitmapBytes) return kPdfKitErrMemory;
    PdfKitBitmap* b = static_cast<PdfKitBitmap*>(KitAllocZeroed(sizeof(PdfKitBitmap)));
    if (!b) return kPdfKitErrMemory;
    b->width = width;
    b->height = height;
    b->stride = stride;
    if (buffer) {
        b->pixels = static_cast<unsigned char*>(buffer);
    } else {
        b->pixels = static_cast<unsigned char*>(KitMalloc(nullptr, size_t(bytes)));
        if (!b->pixels) {
            KitFree(nullptr, b);
            return kPdfKitErrMemory;
        }
        b->ownsPixels = 1;
    }
    LiveAdd(&b->live, kLiveBitmap);
    *bitmap = b;
    return kPdfKitOk;
}

int PdfKitDestroyBitmap(PdfKitBitmap* bitmap) {
    if (!IsLive(bitmap, kLiveBitmap)) return kPdfKitErrParam;
    // A page still rendering into it stops.
    for (LiveNode* n = g_live; n; n = n->next) {
        if (n->kind == kLivePage && reinterpret_cast<PdfKitPage*>(n)->target == bitmap)
            DropRenderState(reinterpret_cast<PdfKitPage*>(n));
    }
    LiveRemove(&bitmap->live);
    if (bitmap->ownsPixels) KitFree(nullptr, bitmap->pixels);
    KitFree(nullptr, bitmap);
    return kPdfKitOk;
}

int PdfKitGetBitmapWidth(PdfKitBitmap* bitmap) { return IsLive(bitmap, kLiveBitmap) ? bitmap->width : 0; }
int PdfKitGetBitmapHeight(PdfKitBitmap* bitmap) { return IsLive(bitmap, kLiveBitmap) ? bitmap->height : 0; }
void* PdfKitGetBitmapBuffer(PdfKitBitmap* bitmap) { return IsLive(bitmap, kLiveBitmap) ? bitmap->pixels : nullptr; }
int PdfKitGetBitmapStride(PdfKitBitmap* bitmap) { return IsLive(bitmap, kLiveBitmap) ? bitmap->stride : 0; }

// ---- Search ------------------------------------------------------------------------------------

int PdfKitFindText(PdfKitPage* page, const char* text, PdfKitResultSet** results) {
    if (!results) return kPdfKitErrParam;
    *results = nullptr;
    if (!IsLive(page, kLivePage) || !text || !*text) return kPdfKitErrParam;
    constexpr int kMaxHits = 500;
    fz_context* ctx = g_ctx;
    PdfKitResultSet* r = static_cast<PdfKitResultSet*>(KitAllocZeroed(sizeof(PdfKitResultSet)));
    if (!r) return kPdfKitErrMemory;
    r->quads = static_cast<fz_quad*>(KitMalloc(nullptr, sizeof(fz_quad) * kMaxHits));
    if (!r->quads) {
        KitFree(nullptr, r);
        return kPdfKitErrMemory;
    }
    volatile int count = 0;
    fz_try(ctx) count = fz_search_page(ctx, page->page, text, nullptr, r->quads, kMaxHits);
    fz_catch(ctx) {
        KitFree(nullptr, r->quads);
        KitFree(nullptr, r);
        return AnswerForCaught(ctx);
    }
    r->count = count;
    r->pageHeight = page->bounds.y1 - page->bounds.y0;
    // Quads are relative to the page's bounds; keep them so.
    for (int i = 0; i < count; ++i) {
        fz_quad& q = r->quads[i];
        q = fz_transform_quad(q, fz_translate(-page->bounds.x0, -page->bounds.y0));
    }
    LiveAdd(&r->live, kLiveResults);
    *results = r;
    return kPdfKitOk;
}

int PdfKitDestroyResultSet(PdfKitResultSet* results) {
    if (!IsLive(results, kLiveResults)) return kPdfKitErrParam;
    LiveRemove(&results->live);
    KitFree(nullptr, results->quads);
    KitFree(nullptr, results);
    return kPdfKitOk;
}

int PdfKitGetResultCount(PdfKitResultSet* results) { return IsLive(results, kLiveResults) ? results->count : 0; }

int PdfKitGetResultRect(PdfKitResultSet* results, int index, PdfKitRect* rect) {
    if (!IsLive(results, kLiveResults) || !rect || index < 0 || index >= results->count) return kPdfKitErrParam;
    fz_rect r = fz_rect_from_quad(results->quads[index]);
    // A file may state a page or text far larger than an int of hundredths holds: such coordinates
    // are held at the same bound as the page size's.
    auto hundredths = [](double points) {
        const double v = points * 100.0;
        if (!(v == v))
            return 0;
        if (v > INT_MAX / 2)
            return INT_MAX / 2;
        if (v < -(INT_MAX / 2))
            return -(INT_MAX / 2);
        return int(v);
    };
    rect->left = hundredths(r.x0);
    rect->right = hundredths(r.x1);
    rect->top = hundredths(double(results->pageHeight) - r.y0);
    rect->bottom = hundredths(double(results->pageHeight) - r.y1);
    return kPdfKitOk;
}
