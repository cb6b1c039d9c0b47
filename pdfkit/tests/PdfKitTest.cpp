// Tests of the PDF kit over MuPDF: rendering against `mutool draw`, passwords of every kind of
// encryption, stepping and progress, refused objects and sizes, hostile files and running out of memory.
#include "pdfkit/PdfKit.h"
#include "pdfviewer/FoxitCanvas.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// No leak is suppressed: the pixmap MuPDF 1.21 loses when memory runs out inside a transparency
// group is dropped by the kit, and the out-of-memory test below runs under the leak checker. MuPDF
// has no frame pointers, so a leak's stack is only seen in full with the slow unwinder.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0:malloc_context_size=16"; }

namespace {

// ---- Helpers ------------------------------------------------------------------------------------

bool RunShell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// The generated documents, made once per build folder (tests run in parallel, hence the lock).
std::string DataDir() {
    static std::string dir;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::string out = BinaryDir() + "/pdfkit-testdata";
        if (RunShell("/usr/bin/python3 -c 'import cairo' 2>/dev/null && command -v qpdf >/dev/null") &&
            RunShell("mkdir -p '" + out + "' && flock '" + out + ".lock' /usr/bin/python3 '" + SourceDir() +
                "/pdfkit/tests/data/make_pdfs.py' '" + out + "'"))
            dir = out;
    }
    return dir;
}

#define REQUIRE_DATA()                                                                                        \
    do {                                                                                                      \
        if (DataDir().empty()) GTEST_SKIP() << "python3-cairo or qpdf is missing";                          \
    } while (0)

// Memory callbacks over the C heap that can be told to fail.
struct TestMemory {
    PdfMemCallbacks record;
    long allocations = 0;
    long failAt = -1;        // the allocation number that fails first
    bool failAfter = false;  // and every one after it
    long failures = 0;
};
TestMemory g_mem;

bool ShouldFail() {
    long n = g_mem.allocations++;
    bool fail = g_mem.failAt >= 0 && (n == g_mem.failAt || (g_mem.failAfter && n > g_mem.failAt));
    if (fail) g_mem.failures++;
    return fail;
}
void* TestAlloc(PdfMemCallbacks*, size_t size) { return ShouldFail() ? nullptr : std::malloc(size); }
void* TestRealloc(PdfMemCallbacks*, void* p, size_t size) { return ShouldFail() ? nullptr : std::realloc(p, size); }
void TestFree(PdfMemCallbacks*, void* p) { std::free(p); }
int TestRelease(PdfMemCallbacks*) { return PdfKitReleaseMemory(); }

void InitKit() {
    g_mem = TestMemory();
    g_mem.record.Alloc = TestAlloc;
    g_mem.record.Realloc = TestRealloc;
    g_mem.record.Free = TestFree;
    g_mem.record.ReleaseMemory = TestRelease;
    ASSERT_EQ(PdfKitInit(&g_mem.record), kPdfKitOk);
}

// A document file in memory; reads can be made to fail from a position on.
struct MemFile {
    PdfFileAccess access;
    std::string bytes;
    int64_t failFrom = -1;
    int reads = 0;
};

uint32_t MemGetSize(PdfFileAccess* a) { return uint32_t(reinterpret_cast<MemFile*>(a->user)->bytes.size()); }
int MemReadBlock(PdfFileAccess* a, void* buffer, uint32_t position, uint32_t count) {
    MemFile* f = reinterpret_cast<MemFile*>(a->user);
    f->reads++;
    if (uint64_t(position) + count > f->bytes.size()) return 2;
    if (f->failFrom >= 0 && int64_t(position) + count > f->failFrom) return 2;
    std::memcpy(buffer, f->bytes.data() + position, count);
    return 0;
}

void InitFile(MemFile& f, std::string bytes) {
    f.bytes = std::move(bytes);
    f.access.GetSize = MemGetSize;
    f.access.ReadBlock = MemReadBlock;
    f.access.user = &f;
}

std::string ReadData(const std::string& name) {
    std::string s;
    EXPECT_TRUE(ReadHostFile(DataDir() + "/" + name, s)) << name;
    return s;
}

int PauseAlways(PdfPause*) { return 1; }
PdfPause g_pause = {PauseAlways, nullptr};

struct Pixels {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
};

// Renders a page through the kit, one band a step; counts the steps and checks progress.
int RenderPage(PdfKitDocument* doc, int index, int w, int h, Pixels& out, int* steps = nullptr) {
    PdfKitPage* page = nullptr;
    int err = PdfKitLoadPage(doc, index, &page, 0);
    if (err) return err;
    err = PdfKitStartParse(page, 0, &g_pause);
    while (err == kPdfKitToBeContinued) err = PdfKitContinueParse(page, &g_pause);
    PdfKitBitmap* bm = nullptr;
    if (!err) err = PdfKitCreateBitmap(w, h, kPdfKitFormatBgrx, nullptr, w * 4, &bm);
    int n = 0, lastProgress = -1;
    if (!err) {
        std::memset(PdfKitGetBitmapBuffer(bm), 0xFF, size_t(w) * h * 4);
        err = PdfKitStartRender(bm, page, 0, 0, w, h, 0, 0, nullptr, &g_pause);
        EXPECT_EQ(err, kPdfKitToBeContinued);
        while (err == kPdfKitToBeContinued) {
            err = PdfKitContinueRender(page, &g_pause);
            if (err == kPdfKitOk || err == kPdfKitToBeContinued) {
                int progress = PdfKitGetRenderProgress(page);
                EXPECT_GT(progress, lastProgress);
                lastProgress = progress;
            }
            ++n;
        }
    }
    if (!err) {
        EXPECT_EQ(lastProgress, 100);
        out.w = w;
        out.h = h;
        out.rgb.resize(size_t(w) * h);
        const unsigned char* base = static_cast<const unsigned char*>(PdfKitGetBitmapBuffer(bm));
        for (int y = 0; y < h; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(base + size_t(y) * PdfKitGetBitmapStride(bm));
            for (int x = 0; x < w; ++x) out.rgb[size_t(y) * w + x] = row[x] & 0xFFFFFF;
        }
    }
    if (bm) {
        EXPECT_EQ(PdfKitDestroyBitmap(bm), kPdfKitOk);
    }
    EXPECT_EQ(PdfKitClosePage(page), kPdfKitOk);
    if (steps) *steps = n;
    return err;
}

// The same page drawn by `mutool draw`, in bands of the given rows (0: one piece).
bool MutoolDraw(const std::string& file, int pageNumber, int w, int h, int bandRows, Pixels& out) {
    std::string ppm = ScratchDir() + "/ref-" + std::to_string(getpid()) + ".ppm";
    std::string cmd = "mutool draw -q -c rgb -o '" + ppm + "' -w " + std::to_string(w) + " -h " + std::to_string(h) +
                      " -f " + (bandRows ? "-B " + std::to_string(bandRows) + " " : std::string()) + "'" + file +
                      "' " + std::to_string(pageNumber) + " 2>/dev/null";
    if (!RunShell(cmd)) return false;
    std::string data;
    if (!ReadHostFile(ppm, data)) return false;
    int pw = 0, ph = 0, maxv = 0, used = 0;
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &pw, &ph, &maxv, &used) != 3 || maxv != 255) return false;
    size_t start = size_t(used) + 1;
    if (data.size() < start + size_t(pw) * ph * 3) return false;
    out.w = pw;
    out.h = ph;
    out.rgb.resize(size_t(pw) * ph);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + start;
    for (size_t i = 0; i < out.rgb.size(); ++i, p += 3) out.rgb[i] = uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
    return true;
}

double MeanError(const Pixels& a, const Pixels& b, size_t* differing) {
    double sum = 0;
    *differing = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        uint32_t x = a.rgb[i], y = b.rgb[i];
        int d = 0;
        for (int s = 0; s < 24; s += 8) d += std::abs(int((x >> s) & 255) - int((y >> s) & 255));
        if (d) ++*differing;
        sum += d;
    }
    return sum / (a.rgb.size() * 3.0);
}

class PdfKitTest : public ::testing::Test {
protected:
    void SetUp() override { InitKit(); }
    void TearDown() override {
        g_mem.failAt = -1;
        PdfKitReleaseMemory();
    }
    PdfKitDocument* Open(MemFile& f, const std::string& name, const char* password = nullptr) {
        InitFile(f, ReadData(name));
        PdfKitDocument* doc = nullptr;
        EXPECT_EQ(PdfKitLoadDocument(&f.access, password, &doc, 0), kPdfKitOk) << name;
        return doc;
    }
};

// ---- Rendering ----------------------------------------------------------------------------------

TEST_F(PdfKitTest, RenderedPagesEqualMutoolDraw) {
    REQUIRE_DATA();
    struct Case {
        const char* file;
        int page;  // 1-based
        int w, h;
    } cases[] = {
        {"text.pdf", 1, 220, 284}, {"text.pdf", 2, 612, 792}, {"long.pdf", 200, 333, 171},
        {"pictures.pdf", 1, 480, 621}, {"odd.pdf", 1, 401, 200},
        // JPEG and JPEG 2000 pictures: their libraries are loaded when first needed.
        {"codecs.pdf", 1, 400, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        MemFile f;
        PdfKitDocument* doc = Open(f, c.file);
        ASSERT_NE(doc, nullptr);
        Pixels kit, sameBands, whole;
        int steps = 0;
        ASSERT_EQ(RenderPage(doc, c.page - 1, c.w, c.h, kit, &steps), kPdfKitOk);
        int rows = PdfKitRenderBandRows(c.w, c.h);
        EXPECT_EQ(steps, (c.h + rows - 1) / rows);
        std::string path = DataDir() + "/" + c.file;
        ASSERT_TRUE(MutoolDraw(path, c.page, c.w, c.h, rows, sameBands));
        ASSERT_EQ(sameBands.w, c.w);
        ASSERT_EQ(sameBands.h, c.h);
        size_t differing = 0;
        double err = MeanError(kit, sameBands, &differing);
        EXPECT_EQ(differing, 0u) << "mean error " << err;
        // Drawn in one piece, pictures scale a little differently near the band edges, but only
        // slightly: no row at a band edge is missing, shifted or blank (no seams).
        ASSERT_TRUE(MutoolDraw(path, c.page, c.w, c.h, 0, whole));
        EXPECT_LT(MeanError(kit, whole, &differing), 1.5);
        for (int edge = rows; edge < c.h; edge += rows) {
            Pixels a, b;
            a.rgb.assign(kit.rgb.begin() + size_t(edge) * c.w, kit.rgb.begin() + size_t(edge + 1) * c.w);
            b.rgb.assign(whole.rgb.begin() + size_t(edge) * c.w, whole.rgb.begin() + size_t(edge + 1) * c.w);
            EXPECT_LT(MeanError(a, b, &differing), 12.0) << "row " << edge;
        }
        EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
    }
}

TEST_F(PdfKitTest, RenderedBitmapsKeepTheirReferencePixels) {
    // Committed pages (pdfkit/bench/make_bench_pdfs.py --fixtures) drawn as the viewer and other
    // callers draw them: over white with the white flag, over a dirty bitmap, placed partly off the
    // bitmap, into a padded stride, and large enough to take many bands. The whole buffer, padding
    // and the parts the page does not reach included, must stay what the kit drew when these sums
    // were taken; the viewer's 5-6-5 copy of the first case too.
    constexpr int kOnWhite = kPdfKitRenderOnWhite;
    struct Case {
        const char* file;
        int page;           // 0-based
        int bw, bh, pad;    // bitmap size and bytes past each row
        int x, y, w, h;     // where the page lands
        int flags;
        uint32_t fill;      // what the bitmap holds before the render
        uint64_t sum;
    } cases[] = {
        {"render-plain.pdf", 0, 816, 1056, 0, 0, 0, 816, 1056, kOnWhite, ~0u, 0xfc0bcc125d65406eull},
        {"render-plain.pdf", 1, 230, 297, 0, 0, 0, 230, 297, 0, 0x12345678u, 0x1f68b6e42c600464ull},
        {"render-mixed.pdf", 0, 816, 1056, 0, 0, 0, 816, 1056, kOnWhite, ~0u, 0xa29b8c661c1d469dull},
        {"render-mixed.pdf", 1, 600, 700, 24, -50, -100, 816, 1056, 0, 0xA5A5A5A5u, 0x32e7061da870f568ull},
        {"render-mixed.pdf", 1, 700, 900, 0, 300, 400, 612, 792, 0, 0x00000000u, 0x8dc73f63fc8db3e2ull},
        {"render-graphics.pdf", 0, 816, 1056, 0, 0, 0, 816, 1056, 0, 0x80808080u, 0xb3918d7bc52bfccaull},
        {"render-graphics.pdf", 0, 1700, 2200, 8, 20, 30, 1632, 2112, kOnWhite, ~0u, 0x502c06282e08a45full},
    };
    auto fnv = [](const void* data, size_t n, uint64_t h) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
        return h;
    };
    const uint64_t basis = 0xCBF29CE484222325ull;
    uint64_t first565 = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page) + " at " + std::to_string(c.x) + "," +
                     std::to_string(c.y) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(SourceDir() + "/pdfkit/tests/data/" + c.file, bytes));
        MemFile f;
        InitFile(f, bytes);
        PdfKitDocument* doc = nullptr;
        ASSERT_EQ(PdfKitLoadDocument(&f.access, nullptr, &doc, 0), kPdfKitOk);
        PdfKitPage* page = nullptr;
        ASSERT_EQ(PdfKitLoadPage(doc, c.page, &page, 0), kPdfKitOk);
        int answer = PdfKitStartParse(page, 0, &g_pause);
        while (answer == kPdfKitToBeContinued) answer = PdfKitContinueParse(page, &g_pause);
        ASSERT_EQ(answer, kPdfKitOk);
        const int stride = c.bw * 4 + c.pad;
        std::vector<uint32_t> buffer(size_t(stride / 4) * c.bh + 1, c.fill);
        PdfKitBitmap* bm = nullptr;
        ASSERT_EQ(PdfKitCreateBitmap(c.bw, c.bh, kPdfKitFormatBgrx, buffer.data(), stride, &bm), kPdfKitOk);
        answer = PdfKitStartRender(bm, page, c.x, c.y, c.w, c.h, 0, c.flags, nullptr, &g_pause);
        while (answer == kPdfKitToBeContinued) answer = PdfKitContinueRender(page, &g_pause);
        ASSERT_EQ(answer, kPdfKitOk);
        EXPECT_EQ(buffer.back(), c.fill) << "written past the bitmap";
        const uint64_t sum = fnv(buffer.data(), size_t(stride) * c.bh, basis);
        EXPECT_EQ(sum, c.sum) << std::hex << "0x" << sum << "ull";
        if (&c == &cases[0]) {
            std::vector<uint16_t> row(size_t(c.bw));
            first565 = basis;
            for (int y = 0; y < c.bh; ++y) {
                FoxitConvertRowTo565(buffer.data() + size_t(y) * (stride / 4), row.data(), c.bw);
                first565 = fnv(row.data(), row.size() * 2, first565);
            }
        }
        EXPECT_EQ(PdfKitDestroyBitmap(bm), kPdfKitOk);
        EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
    }
    EXPECT_EQ(first565, 0xba27ef369ba500adull) << std::hex << "0x" << first565 << "ull";
}

TEST_F(PdfKitTest, TheKitClearsWhatItDrawsUnlessTheBitmapIsWhite) {
    // The same page drawn over a dirty bitmap, over a white one with the flag that skips the clearing,
    // and over the last render: the page's pixels are the same, and the kit never touches a row or
    // column the page does not reach.
    REQUIRE_DATA();
    MemFile f;
    PdfKitDocument* doc = Open(f, "pictures.pdf");
    ASSERT_NE(doc, nullptr);
    PdfKitPage* page = nullptr;
    ASSERT_EQ(PdfKitLoadPage(doc, 0, &page, 0), kPdfKitOk);
    int answer = PdfKitStartParse(page, 0, &g_pause);
    while (answer == kPdfKitToBeContinued) answer = PdfKitContinueParse(page, &g_pause);
    ASSERT_EQ(answer, kPdfKitOk);
    const int bw = 700, bh = 900, x = 30, y = 20, w = 612, h = 792;
    PdfKitBitmap* bm = nullptr;
    ASSERT_EQ(PdfKitCreateBitmap(bw, bh, kPdfKitFormatBgrx, nullptr, 0, &bm), kPdfKitOk);
    auto* px = static_cast<uint32_t*>(PdfKitGetBitmapBuffer(bm));
    auto render = [&](int flags) {
        int a = PdfKitStartRender(bm, page, x, y, w, h, 0, flags, nullptr, &g_pause);
        while (a == kPdfKitToBeContinued) a = PdfKitContinueRender(page, &g_pause);
        EXPECT_EQ(a, kPdfKitOk);
        return std::vector<uint32_t>(px, px + size_t(bw) * bh);
    };
    std::fill(px, px + size_t(bw) * bh, 0x12345678u);
    std::vector<uint32_t> overDirty = render(0);
    std::fill(px, px + size_t(bw) * bh, 0xFFFFFFFFu);
    std::vector<uint32_t> overWhite = render(kPdfKitRenderOnWhite);
    std::vector<uint32_t> again = render(0);
    int inked = 0;
    for (int yy = 0; yy < bh; ++yy)
        for (int xx = 0; xx < bw; ++xx) {
            size_t i = size_t(yy) * bw + xx;
            bool onPage = xx >= x && xx < x + w && yy >= y && yy < y + h;
            if (!onPage) {
                ASSERT_EQ(overDirty[i], 0x12345678u) << xx << "," << yy;
                continue;
            }
            ASSERT_EQ(overDirty[i], overWhite[i]) << xx << "," << yy;
            ASSERT_EQ(again[i], overWhite[i]) << xx << "," << yy;
            ASSERT_EQ(overWhite[i] >> 24, 0xFFu);
            if ((overWhite[i] & 0xFFFFFF) != 0xFFFFFF) ++inked;
        }
    EXPECT_GT(inked, w * h / 4);
    EXPECT_EQ(PdfKitDestroyBitmap(bm), kPdfKitOk);
    EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
}

TEST_F(PdfKitTest, StepsAnswerAndProgressAsTheViewerExpects) {
    REQUIRE_DATA();
    MemFile f;
    PdfKitDocument* doc = Open(f, "long.pdf");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(PdfKitGetPageCount(doc), 200);
    PdfKitPage* page = nullptr;
    ASSERT_EQ(PdfKitLoadPage(doc, 199, &page, 0), kPdfKitOk);
    int w = 0, h = 0;
    ASSERT_EQ(PdfKitGetPageSize(page, &w, &h), kPdfKitOk);
    EXPECT_EQ(w, 61200);
    EXPECT_EQ(h, 79200);

    PdfKitBitmap* bm = nullptr;
    ASSERT_EQ(PdfKitCreateBitmap(100, 130, kPdfKitFormatBgrx, nullptr, 400, &bm), kPdfKitOk);
    // Rendering before the page is parsed is refused.
    EXPECT_EQ(PdfKitStartRender(bm, page, 0, 0, 100, 130, 0, 0, nullptr, &g_pause), kPdfKitErrStatus);
    EXPECT_EQ(PdfKitContinueParse(page, &g_pause), kPdfKitErrStatus);
    EXPECT_EQ(PdfKitGetParseProgress(page), 0);
    EXPECT_EQ(PdfKitStartParse(page, 0, &g_pause), kPdfKitToBeContinued);
    EXPECT_EQ(PdfKitContinueParse(page, &g_pause), kPdfKitOk);
    EXPECT_EQ(PdfKitGetParseProgress(page), 100);

    // Without a pause record the whole page renders in the first continue step.
    EXPECT_EQ(PdfKitStartRender(bm, page, 0, 0, 100, 130, 0, 0, nullptr, nullptr), kPdfKitToBeContinued);
    EXPECT_EQ(PdfKitGetRenderProgress(page), 0);
    EXPECT_EQ(PdfKitContinueRender(page, nullptr), kPdfKitOk);
    EXPECT_EQ(PdfKitGetRenderProgress(page), 100);

    // A page closed between render steps drops its render state; the bitmap stays usable.
    ASSERT_EQ(PdfKitStartRender(bm, page, 0, 0, 100, 130, 0, 0, nullptr, &g_pause), kPdfKitToBeContinued);
    ASSERT_EQ(PdfKitClosePage(page), kPdfKitOk);
    EXPECT_EQ(PdfKitContinueRender(page, &g_pause), kPdfKitErrParam);
    EXPECT_EQ(PdfKitClosePage(page), kPdfKitErrParam);

    // A bitmap destroyed between render steps stops the render.
    ASSERT_EQ(PdfKitLoadPage(doc, 0, &page, 0), kPdfKitOk);
    ASSERT_EQ(PdfKitStartParse(page, 0, &g_pause), kPdfKitToBeContinued);
    ASSERT_EQ(PdfKitContinueParse(page, &g_pause), kPdfKitOk);
    ASSERT_EQ(PdfKitStartRender(bm, page, 0, 0, 100, 130, 0, 0, nullptr, &g_pause), kPdfKitToBeContinued);
    ASSERT_EQ(PdfKitDestroyBitmap(bm), kPdfKitOk);
    EXPECT_NE(PdfKitContinueRender(page, &g_pause), kPdfKitOk);

    // Closing the document closes its pages.
    ASSERT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
    EXPECT_EQ(PdfKitClosePage(page), kPdfKitErrParam);
    EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitErrParam);
    EXPECT_EQ(PdfKitGetPageCount(doc), 0);
}

TEST_F(PdfKitTest, OnlyThePartOnTheBitmapIsDrawn) {
    REQUIRE_DATA();
    MemFile f;
    PdfKitDocument* doc = Open(f, "text.pdf");
    ASSERT_NE(doc, nullptr);
    Pixels full;
    ASSERT_EQ(RenderPage(doc, 0, 612, 792, full), kPdfKitOk);
    PdfKitPage* page = nullptr;
    ASSERT_EQ(PdfKitLoadPage(doc, 0, &page, 0), kPdfKitOk);
    ASSERT_EQ(PdfKitStartParse(page, 0, &g_pause), kPdfKitToBeContinued);
    ASSERT_EQ(PdfKitContinueParse(page, &g_pause), kPdfKitOk);
    PdfKitBitmap* bm = nullptr;
    ASSERT_EQ(PdfKitCreateBitmap(200, 150, kPdfKitFormatBgrx, nullptr, 800, &bm), kPdfKitOk);
    int answer = PdfKitStartRender(bm, page, -50, -100, 612, 792, 0, 0, nullptr, &g_pause);
    while (answer == kPdfKitToBeContinued) answer = PdfKitContinueRender(page, &g_pause);
    ASSERT_EQ(answer, kPdfKitOk);
    const uint32_t* px = static_cast<const uint32_t*>(PdfKitGetBitmapBuffer(bm));
    Pixels part, ref;
    for (int yy = 0; yy < 150; ++yy)
        for (int xx = 0; xx < 200; ++xx) {
            part.rgb.push_back(px[yy * 200 + xx] & 0xFFFFFF);
            ref.rgb.push_back(full.rgb[size_t(yy + 100) * 612 + xx + 50]);
        }
    size_t differing = 0;
    EXPECT_LT(MeanError(part, ref, &differing), 0.5);
    // A page far larger than the bitmap costs only the bitmap's rows.
    answer = PdfKitStartRender(bm, page, 0, 0, 1000000, 1000000, 0, 0, nullptr, &g_pause);
    EXPECT_EQ(answer, kPdfKitToBeContinued);
    EXPECT_EQ(PdfKitContinueRender(page, &g_pause), kPdfKitOk);
    EXPECT_EQ(PdfKitGetRenderProgress(page), 100);
    // Nothing of the page on the bitmap: done at the first step.
    ASSERT_EQ(PdfKitStartRender(bm, page, 500, 0, 100, 100, 0, 0, nullptr, &g_pause), kPdfKitToBeContinued);
    EXPECT_EQ(PdfKitContinueRender(page, &g_pause), kPdfKitOk);
    EXPECT_EQ(PdfKitDestroyBitmap(bm), kPdfKitOk);
    EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
}

TEST_F(PdfKitTest, NullAndClosedObjectsAreRefused) {
    PdfKitPage* page = reinterpret_cast<PdfKitPage*>(&g_mem);  // not a kit object
    PdfKitDocument* doc = reinterpret_cast<PdfKitDocument*>(&g_mem);
    PdfKitBitmap* bm = reinterpret_cast<PdfKitBitmap*>(&g_mem);
    int w, h;
    EXPECT_EQ(PdfKitLoadDocument(nullptr, nullptr, &doc, 0), kPdfKitErrParam);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(PdfKitCloseDocument(nullptr), kPdfKitErrParam);
    EXPECT_EQ(PdfKitGetPageCount(nullptr), 0);
    EXPECT_EQ(PdfKitLoadPage(nullptr, 0, &page, 0), kPdfKitErrParam);
    EXPECT_EQ(page, nullptr);
    page = reinterpret_cast<PdfKitPage*>(&g_mem);
    EXPECT_EQ(PdfKitClosePage(page), kPdfKitErrParam);
    EXPECT_EQ(PdfKitGetPageSize(page, &w, &h), kPdfKitErrParam);
    EXPECT_EQ(PdfKitStartParse(nullptr, 0, &g_pause), kPdfKitErrParam);
    EXPECT_EQ(PdfKitContinueParse(page, &g_pause), kPdfKitErrParam);
    EXPECT_EQ(PdfKitStartRender(bm, page, 0, 0, 10, 10, 0, 0, nullptr, &g_pause), kPdfKitErrParam);
    EXPECT_EQ(PdfKitContinueRender(nullptr, &g_pause), kPdfKitErrParam);
    EXPECT_EQ(PdfKitDestroyBitmap(bm), kPdfKitErrParam);
    EXPECT_EQ(PdfKitGetBitmapBuffer(bm), nullptr);
    EXPECT_EQ(PdfKitGetBitmapWidth(nullptr), 0);
    PdfKitRect r;
    EXPECT_EQ(PdfKitGetResultRect(nullptr, 0, &r), kPdfKitErrParam);

    PdfKitBitmap* real = nullptr;
    ASSERT_EQ(PdfKitCreateBitmap(4, 4, kPdfKitFormatBgrx, nullptr, 16, &real), kPdfKitOk);
    ASSERT_EQ(PdfKitDestroyBitmap(real), kPdfKitOk);
    EXPECT_EQ(PdfKitDestroyBitmap(real), kPdfKitErrParam);
    EXPECT_EQ(PdfKitGetBitmapStride(real), 0);
}

TEST_F(PdfKitTest, BitmapSizesAreChecked) {
    struct Case {
        int w, h, format, stride, answer;
    } cases[] = {
        {1, 1, 2, 4, kPdfKitOk},
        {240, 320, 2, 960, kPdfKitOk},
        {240, 320, 2, 0, kPdfKitOk},
        {0, 10, 2, 0, kPdfKitErrParam},
        {10, 0, 2, 40, kPdfKitErrParam},
        {-5, 10, 2, 0, kPdfKitErrParam},
        {10, 10, 1, 40, kPdfKitErrParam},
        {10, 10, 2, 36, kPdfKitErrParam},
        {0x40000000, 2, 2, 0, kPdfKitErrMemory},    // width x 4 overflows
        {65536, 65536, 2, 0, kPdfKitErrMemory},     // product overflows 32 bits
        {20000, 20000, 2, 80000, kPdfKitErrMemory}, // past the cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " stride " + std::to_string(c.stride));
        PdfKitBitmap* bm = nullptr;
        EXPECT_EQ(PdfKitCreateBitmap(c.w, c.h, c.format, nullptr, c.stride, &bm), c.answer);
        if (c.answer == kPdfKitOk) {
            ASSERT_NE(bm, nullptr);
            EXPECT_EQ(PdfKitGetBitmapWidth(bm), c.w);
            EXPECT_EQ(PdfKitGetBitmapHeight(bm), c.h);
            EXPECT_EQ(PdfKitGetBitmapStride(bm), c.w * 4);
            std::memset(PdfKitGetBitmapBuffer(bm), 0xFF, size_t(c.w) * c.h * 4);
            EXPECT_EQ(PdfKitDestroyBitmap(bm), kPdfKitOk);
        } else {
            EXPECT_EQ(bm, nullptr);
        }
    }
}

// ---- Passwords ----------------------------------------------------------------------------------

TEST_F(PdfKitTest, PasswordsOfEveryEncryption) {
    REQUIRE_DATA();
    const char* nonAscii = "p\xE4ssw\xF6rd";  // code page 1252, as the viewer passes it
    struct Case {
        const char* file;
        const char* password;
        int answer;
    } cases[] = {
        {"text.pdf", nullptr, kPdfKitOk},
        {"text.pdf", "anything", kPdfKitOk},
        {"rc4-40.pdf", nullptr, kPdfKitErrPassword},
        {"rc4-40.pdf", "user", kPdfKitOk},
        {"rc4-40.pdf", "owner", kPdfKitOk},
        {"rc4-40.pdf", "User", kPdfKitErrPassword},
        {"rc4-128.pdf", "user", kPdfKitOk},
        {"rc4-128.pdf", "", kPdfKitErrPassword},
        {"rc4-128.pdf", "owner", kPdfKitOk},
        {"aes-256.pdf", "user", kPdfKitOk},
        {"aes-256.pdf", "owner", kPdfKitOk},
        {"aes-256.pdf", "wrong", kPdfKitErrPassword},
        {"owner-only.pdf", nullptr, kPdfKitOk},
        {"non-ascii.pdf", nonAscii, kPdfKitOk},
        {"non-ascii.pdf", "passwort", kPdfKitErrPassword},
        {"non-ascii-aes.pdf", nonAscii, kPdfKitOk},
        {"non-ascii-aes.pdf", "p\xC3\xA4ssw\xC3\xB6rd", kPdfKitErrPassword},  // UTF-8 bytes are not 1252
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + (c.password ? c.password : "(none)"));
        MemFile f;
        InitFile(f, ReadData(c.file));
        PdfKitDocument* doc = nullptr;
        ASSERT_EQ(PdfKitLoadDocument(&f.access, c.password, &doc, 0), c.answer);
        if (c.answer != kPdfKitOk) {
            EXPECT_EQ(doc, nullptr);
            continue;
        }
        // The decrypted page draws its text: find it.
        EXPECT_EQ(PdfKitGetPageCount(doc), 3);
        PdfKitPage* page = nullptr;
        ASSERT_EQ(PdfKitLoadPage(doc, 1, &page, 0), kPdfKitOk);
        PdfKitResultSet* rs = nullptr;
        ASSERT_EQ(PdfKitFindText(page, "Page 2", &rs), kPdfKitOk);
        EXPECT_EQ(PdfKitGetResultCount(rs), 1);
        EXPECT_EQ(PdfKitDestroyResultSet(rs), kPdfKitOk);
        EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
    }
}

TEST_F(PdfKitTest, ResultRectanglesAreInHundredthsWithYUp) {
    REQUIRE_DATA();
    MemFile f;
    PdfKitDocument* doc = Open(f, "text.pdf");
    ASSERT_NE(doc, nullptr);
    PdfKitPage* page = nullptr;
    ASSERT_EQ(PdfKitLoadPage(doc, 0, &page, 0), kPdfKitOk);
    PdfKitResultSet* rs = nullptr;
    ASSERT_EQ(PdfKitFindText(page, "page 1", &rs), kPdfKitOk);
    ASSERT_EQ(PdfKitGetResultCount(rs), 1);
    PdfKitRect r{};
    ASSERT_EQ(PdfKitGetResultRect(rs, 0, &r), kPdfKitOk);
    // The title's baseline is at 80 points from the top, 28-point type, starting at 60 points.
    EXPECT_NEAR(r.left, 6000, 150);
    EXPECT_GT(r.top, r.bottom);
    EXPECT_NEAR(r.bottom, (792 - 80) * 100, 800);
    EXPECT_NEAR(r.top, (792 - 80 + 28) * 100, 800);
    EXPECT_EQ(PdfKitGetResultRect(rs, 1, &r), kPdfKitErrParam);
    EXPECT_EQ(PdfKitGetResultRect(rs, -1, &r), kPdfKitErrParam);
    EXPECT_EQ(PdfKitFindText(page, "nowhere to be found", &rs), kPdfKitOk);
    EXPECT_EQ(PdfKitGetResultCount(rs), 0);
    EXPECT_EQ(PdfKitDestroyResultSet(rs), kPdfKitOk);
    EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
}

// A one-page document with "Find me" at (30, 100) in 18-point Helvetica on the given media box.
std::string TextPagePdf(const std::string& mediaBox) {
    const std::string content = "BT /F1 18 Tf 30 100 Td (Find me) Tj ET";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox +
            "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

TEST_F(PdfKitTest, PagesBeyondTheDrawableSizeAreRefusedAtLoad) {
    // A page within the kit's bounds is searched and its rectangle is in range; one beyond them (or
    // with a box that is no size at all) is refused when it is loaded, before anything is made for it.
    // MuPDF itself puts some absurd boxes right (a side it cannot hold is left out, a box of no size
    // becomes a letter page); what it keeps is the kit's to judge.
    struct Case {
        const char* box;
        int load;
        int width;  // in hundredths of a point, when loaded
    } cases[] = {
        {"0 0 200 150", kPdfKitOk, 20000},
        {"0 -990000 200 150", kPdfKitOk, 20000},
        {"0 0 999000 150", kPdfKitOk, 99900000},
        {"0 -3.4e38 200 150", kPdfKitOk, 20000},
        {"0 -1e30 200 1e30", kPdfKitOk, 61200},
        {"0 -600000000 200 150", kPdfKitErrFormat, 0},
        {"0 0 2000000 150", kPdfKitErrFormat, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        MemFile f;
        InitFile(f, TextPagePdf(c.box));
        PdfKitDocument* doc = nullptr;
        ASSERT_EQ(PdfKitLoadDocument(&f.access, nullptr, &doc, 0), kPdfKitOk);
        PdfKitPage* page = nullptr;
        ASSERT_EQ(PdfKitLoadPage(doc, 0, &page, 0), c.load);
        if (c.load != kPdfKitOk) {
            EXPECT_EQ(page, nullptr);
            EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
            continue;
        }
        int w = 0, h = 0;
        ASSERT_EQ(PdfKitGetPageSize(page, &w, &h), kPdfKitOk);
        EXPECT_EQ(w, c.width);
        PdfKitResultSet* rs = nullptr;
        ASSERT_EQ(PdfKitFindText(page, "Find", &rs), kPdfKitOk);
        ASSERT_EQ(PdfKitGetResultCount(rs), 1);
        PdfKitRect r{};
        ASSERT_EQ(PdfKitGetResultRect(rs, 0, &r), kPdfKitOk);
        // The text lies inside the page: every side at or right of and above the page's corner.
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.right, r.left);
        EXPECT_GE(r.bottom, 0);
        EXPECT_GE(r.top, r.bottom);
        EXPECT_LE(r.right, h);
        EXPECT_LE(r.top, h);
        EXPECT_EQ(PdfKitDestroyResultSet(rs), kPdfKitOk);
        EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
    }
}

TEST_F(PdfKitTest, APageWhoseBoxOverflowsIsRefusedWithoutLeaking) {
    // Found by fuzzing: a media box number of thirty digits wraps round inside MuPDF to a page of some
    // 10^9 points, and text extraction on it lost a font. The page is refused; the document stays
    // usable; the leak checker watches the rest (the file is also a seed of the fuzz target).
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/pdfkit/tests/data/mediabox-overflow.pdf", bytes));
    for (int round = 0; round < 2; ++round) {
        MemFile f;
        InitFile(f, bytes);
        PdfKitDocument* doc = nullptr;
        ASSERT_EQ(PdfKitLoadDocument(&f.access, nullptr, &doc, 0), kPdfKitOk);
        ASSERT_EQ(PdfKitGetPageCount(doc), 1);
        PdfKitPage* page = nullptr;
        EXPECT_EQ(PdfKitLoadPage(doc, 0, &page, 0), kPdfKitErrFormat);
        EXPECT_EQ(page, nullptr);
        EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
        PdfKitReleaseMemory();
    }
}

// ---- Hostile input and failures -----------------------------------------------------------------

// Loads whatever the bytes are and, when they open, parses and renders their first pages. Any answer
// is fine but a crash or a hang.
int Exercise(const std::string& bytes, int64_t failFrom = -1) {
    MemFile f;
    InitFile(f, bytes);
    f.failFrom = failFrom;
    PdfKitDocument* doc = nullptr;
    int err = PdfKitLoadDocument(&f.access, nullptr, &doc, 0);
    if (err) {
        EXPECT_EQ(doc, nullptr);
        return err;
    }
    int count = PdfKitGetPageCount(doc);
    for (int i = 0; i < count && i < 2; ++i) {
        Pixels px;
        int e = RenderPage(doc, i, 60, 80, px);
        if (e && !err) err = e;
    }
    EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
    return err;
}

TEST_F(PdfKitTest, DamagedFilesAnswerAnErrorOrOpenRepaired) {
    REQUIRE_DATA();
    std::string text = ReadData("text.pdf");
    std::string rc4 = ReadData("rc4-128.pdf");
    EXPECT_EQ(Exercise(""), kPdfKitErrFormat);
    EXPECT_EQ(Exercise("%PDF-1.4\n"), kPdfKitErrFormat);
    EXPECT_EQ(Exercise(std::string(5000, 'x')), kPdfKitErrFormat);
    std::mt19937 rnd(20261213);
    std::string junk(20000, 0);
    for (char& c : junk) c = char(rnd());
    EXPECT_NE(Exercise("%PDF-1.7\n" + junk), kPdfKitOk);
    // Truncated: the cross-reference table goes first, so most cuts open repaired.
    for (size_t keep : {size_t(100), size_t(1000), text.size() / 3, text.size() / 2, text.size() - 200,
                        text.size() - 1}) {
        SCOPED_TRACE("kept " + std::to_string(keep));
        Exercise(text.substr(0, keep));
    }
    // Fuzzed: bytes overwritten with random values, some near the structure at the end.
    for (int round = 0; round < 40; ++round) {
        std::string bytes = round % 2 ? text : rc4;
        int flips = 1 + int(rnd() % 30);
        for (int i = 0; i < flips; ++i) {
            size_t at = round % 3 == 0 ? bytes.size() - 1 - rnd() % 400 : rnd() % bytes.size();
            bytes[at] = char(rnd());
        }
        Exercise(bytes);
    }
    // Read failures answer the file error.
    EXPECT_EQ(Exercise(text, 0), kPdfKitErrFile);
    EXPECT_EQ(Exercise(text, int64_t(text.size()) - 50), kPdfKitErrFile);
}

TEST_F(PdfKitTest, HostileCorpusFilesNeverCrash) {
    std::string dir = CorpusPath("hostile");
    if (dir.empty()) GTEST_SKIP() << "no corpus";
    // Whatever the folder holds (PDFs or other formats' broken files) is fed to the kit as a PDF.
    std::string list = ScratchDir() + "/hostile-files.txt";
    ASSERT_TRUE(RunShell("find '" + dir + "' -type f | sort | head -60 > '" + list + "'"));
    std::string names;
    ASSERT_TRUE(ReadHostFile(list, names));
    size_t start = 0;
    int n = 0;
    while (start < names.size()) {
        size_t end = names.find('\n', start);
        std::string path = names.substr(start, end - start);
        start = end == std::string::npos ? names.size() : end + 1;
        std::string bytes;
        if (path.empty() || !ReadHostFile(path, bytes)) continue;
        SCOPED_TRACE(path);
        Exercise(bytes);
        ++n;
    }
    if (n == 0) GTEST_SKIP() << "the hostile corpus is empty";
}

TEST_F(PdfKitTest, OutOfMemoryAnswersMemoryErrors) {
    REQUIRE_DATA();
    std::string text = ReadData("text.pdf");
    // How many allocations a whole load, parse and render takes.
    g_mem.allocations = 0;
    ASSERT_EQ(Exercise(text), kPdfKitOk);
    long total = g_mem.allocations;
    ASSERT_GT(total, 10);
    int memoryAnswers = 0;
    long step = total / 40 + 1;
    for (int persistent = 0; persistent < 2; ++persistent) {
        for (long at = 0; at < total; at += step) {
            PdfKitReleaseMemory();
            g_mem.allocations = 0;
            g_mem.failAt = at;
            g_mem.failAfter = persistent;
            int err = Exercise(text);
            g_mem.failAt = -1;
            if (err == kPdfKitErrMemory) ++memoryAnswers;
        }
    }
    EXPECT_GT(memoryAnswers, 8);
    // And the kit works again afterwards.
    g_mem.failAt = -1;
    EXPECT_EQ(Exercise(text), kPdfKitOk);
    // A bitmap that cannot be allocated.
    g_mem.allocations = 0;
    g_mem.failAt = 1;
    PdfKitBitmap* bm = nullptr;
    EXPECT_EQ(PdfKitCreateBitmap(100, 100, kPdfKitFormatBgrx, nullptr, 400, &bm), kPdfKitErrMemory);
    EXPECT_EQ(bm, nullptr);
}

TEST_F(PdfKitTest, TrimAndReleaseKeepDocumentsWorking) {
    REQUIRE_DATA();
    MemFile f;
    PdfKitDocument* doc = Open(f, "pictures.pdf");
    ASSERT_NE(doc, nullptr);
    Pixels a, b;
    ASSERT_EQ(RenderPage(doc, 0, 200, 259, a), kPdfKitOk);
    PdfKitTrimMemory();
    PdfKitReleaseMemory();
    ASSERT_EQ(RenderPage(doc, 0, 200, 259, b), kPdfKitOk);
    EXPECT_TRUE(a.rgb == b.rgb);
    EXPECT_EQ(PdfKitCloseDocument(doc), kPdfKitOk);
}

} // namespace
