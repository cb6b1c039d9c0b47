// The raster drawing's work follows the canvas and the picture's bytes, never
// the declared size alone: bitmaps that declare far more than they carry draw
// their data where it belongs and nothing for the rest, targets far larger
// than the canvas cost what lands on it, and a budget stops the rest.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/pictures/DBMPGraphicData.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/pictures/GraphicWork.h"
#include "platformlib/pictures/tests/PictureTestSupport.h"

#include <dirent.h>

#include <algorithm>

namespace {

void PutWorkLe32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A packed DIB that declares width x height pixels and carries `bits` after its header (and, at 8 bits,
// a table of red, green and blue).
std::string DeclaredDib(int32_t width, int32_t height, uint16_t depth, const std::string& bits) {
    std::string d;
    PutWorkLe32(d, 40), PutWorkLe32(d, uint32_t(width)), PutWorkLe32(d, uint32_t(height));
    d += char(1), d += char(0), d += char(depth), d += char(0);
    PutWorkLe32(d, 0), PutWorkLe32(d, 0), PutWorkLe32(d, 0), PutWorkLe32(d, 0);
    PutWorkLe32(d, depth == 8 ? 3 : 0), PutWorkLe32(d, 0);
    if (depth == 8) d += std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00", 12);
    return d + bits;
}

// Bytes 0, 1, 2 ... as pixel data.
std::string Ramp(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char(i * 37 + 11);
    return s;
}

class PictureWork : public CanvasFixture {
protected:
    DCanvasWin32* White(int32_t w, int32_t h) {
        DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, {0, 0, w, h});
        std::vector<CanvasColor> row(size_t(w), CanvasColor{0, 255, 255, 255});
        for (int32_t y = 0; y < h; ++y) EXPECT_EQ(c->WritePixels(y, 0, w, row.data()), kQelOk);
        return c;
    }
    // Draws a packed DIB upright (as metafiles and documents draw them), counting the work.
    static QelError Draw(DCanvasWin32* c, const std::string& dib, CanvasRect target, const CanvasRect* source,
                         GraphicWork* work, uint32_t layout = kGraphicLayoutStretch) {
        OwnedPointerStream stream(dib);
        GraphicDrawRequest r{};
        r.kind = kGraphicKindPackedDib;
        r.stream = stream.get();
        r.target = &target;
        r.source = const_cast<CanvasRect*>(source);
        r.layout = layout;
        r.option = 1;
        const GraphicWorkScope scope(work);
        return GraphicDrawPackedDib(&r, c);
    }
    static int Differences(ICanvas* a, ICanvas* b, int32_t w, int32_t h) {
        int n = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) n += !Same(Pixel(a, x, y), Pixel(b, x, y));
        return n;
    }
};

// The most source pixels a drawing converts for the part of its target on the canvas: twice that
// part each way when reducing, and the filter's reach.
uint64_t VisibleBound(CanvasRect target, int32_t canvasWidth, int32_t canvasHeight) {
    const int64_t w = std::min<int64_t>(int64_t(target.x) + target.width, canvasWidth) - std::max(target.x, 0);
    const int64_t h = std::min<int64_t>(int64_t(target.y) + target.height, canvasHeight) - std::max(target.y, 0);
    return uint64_t(2 * std::max<int64_t>(w, 0) + 7) * uint64_t(2 * std::max<int64_t>(h, 0) + 7);
}

TEST_F(PictureWork, BitmapsDrawTheRowsTheirDataReaches) {
    // Each bitmap declares far more than it carries. Its data is drawn where it belongs, as a plain
    // bitmap of just that data is; the rows it lacks are not drawn at all.
    const int32_t kWide = 16383998, kWidest = 1 << 24;
    struct Case {
        const char* what;
        std::string dib;
        CanvasRect target;
        bool cropped;
        CanvasRect source; // delivered columns and rows (rows bottom first, columns right to left)
        std::string plain; // the data alone, drawn one to one at `at` (empty: nothing drawn)
        CanvasRect at;
    } cases[] = {
        {"60000 rows declared, the bottom 3 carried", DeclaredDib(4, 60000, 24, Ramp(36)), {0, 16 - 60000, 4, 60000},
         false, {}, DeclaredDib(4, 3, 24, Ramp(36)), {0, 13, 4, 3}},
        {"60000 rows declared top-down, the top 3 carried", DeclaredDib(4, -60000, 24, Ramp(36)), {0, 0, 4, 60000},
         false, {}, DeclaredDib(4, -3, 24, Ramp(36)), {0, 0, 4, 3}},
        {"16 million columns declared, one row of 40 bytes", DeclaredDib(kWide, 1, 24, Ramp(40)), {0, 0, 16, 1},
         true, {kWide - 16, 0, 16, 1}, DeclaredDib(16, 1, 24, Ramp(40) + std::string(8, '\0')), {0, 0, 16, 1}},
        {"2^24 indexed columns, one row of 5 bytes", DeclaredDib(kWidest, 1, 8, std::string("\x00\x01\x02\x01\x00", 5)),
         {0, 2, 8, 1}, true, {kWidest - 8, 0, 8, 1},
         DeclaredDib(8, 1, 8, std::string("\x00\x01\x02\x01\x00\x00\x00\x00", 8)), {0, 2, 8, 1}},
        {"3 of 60000 rows, reduced onto the canvas", DeclaredDib(4, 60000, 24, Ramp(36)), {0, 0, 16, 16}, false, {},
         "", {}},
        // The bottom row is carried in part: its end reads as zero, as in the bitmap of that row alone.
        {"16 million columns of 2 rows, one carried in part, reduced", DeclaredDib(kWide, 2, 24, Ramp(40)),
         {0, 0, 16, 4}, false, {}, DeclaredDib(kWide, 1, 24, Ramp(40)), {0, 2, 16, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DCanvasWin32* got = White(16, 16);
        DCanvasWin32* want = White(16, 16);
        GraphicWork work, plainWork;
        ASSERT_EQ(Draw(got, k.dib, k.target, k.cropped ? &k.source : nullptr, &work), kQelOk);
        EXPECT_LE(work.converted, VisibleBound(k.target, 16, 16));
        EXPECT_LE(work.drawn, 16u * 16u);
        if (!k.plain.empty()) {
            ASSERT_EQ(Draw(want, k.plain, k.at, nullptr, &plainWork), kQelOk);
            EXPECT_EQ(work.converted, plainWork.converted); // the carried pixels, no more
        }
        EXPECT_EQ(Differences(got, want, 16, 16), 0);
    }
}

TEST_F(PictureWork, TargetsFarLargerThanTheCanvasCostWhatLandsOnIt) {
    // A red bitmap of 60000 rows (all carried), stretched and tiled over 60000 x 60000 targets that
    // the 16 x 16 canvas sees a corner of: the canvas turns red, for the work of its own pixels.
    std::string rows;
    for (int i = 0; i < 60000; ++i) rows += std::string("\x00\x00\xFF\x00", 4);
    const std::string tall = DeclaredDib(1, 60000, 24, rows);
    const std::string tile = DeclaredDib(2, 2, 24, std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8) +
                                                       std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8));
    struct Case {
        const char* what;
        const std::string& dib;
        CanvasRect target;
        uint32_t layout;
    } cases[] = {
        {"stretched around the canvas", tall, {-30000, -30000, 60000, 60000}, kGraphicLayoutStretch},
        {"stretched from the canvas's corner", tall, {0, 0, 60000, 60000}, kGraphicLayoutStretch},
        {"tiled from the canvas's corner", tile, {0, 0, 60000, 60000}, kGraphicLayoutTile},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DCanvasWin32* c = White(16, 16);
        GraphicWork work;
        ASSERT_EQ(Draw(c, k.dib, k.target, nullptr, &work, k.layout), kQelOk);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) ASSERT_TRUE(Same(Pixel(c, x, y), Rgb(255, 0, 0))) << x << "," << y;
        EXPECT_LE(work.converted, VisibleBound(k.target, 16, 16));
        EXPECT_LE(work.drawn, 4u * 16 * 16);
    }
}

TEST_F(PictureWork, BudgetStopsTheDrawing) {
    // Past the meter's budget the drawing stops with an error, at once or step-wise, and keeps nothing.
    const std::string dib = DeclaredDib(32, 32, 24, std::string(32 * 32 * 3, '\x40'));
    for (bool stepwise : {false, true}) {
        SCOPED_TRACE(stepwise ? "step-wise" : "at once");
        DCanvasWin32* c = White(64, 48);
        OwnedPointerStream stream(dib);
        CanvasRect target{0, 0, 40, 40};
        GraphicDrawRequest r{};
        r.kind = kGraphicKindPackedDib;
        r.stream = stream.get();
        r.target = &target;
        r.option = 1;
        r.stepwise = stepwise;
        GraphicWork work;
        work.budget = 500;
        const GraphicWorkScope scope(&work);
        QelError err = GraphicDrawPackedDib(&r, c);
        for (int calls = 0; err == kQelOk && r.progress != 100 && calls < 100; ++calls) err = GraphicDrawPackedDib(&r, c);
        EXPECT_EQ(err, graphicsErrPictureTooComplex);
        EXPECT_EQ(r.progress, 100u);
        EXPECT_EQ(r.keptState, nullptr);
        EXPECT_GT(work.drawn, 0u);
        EXPECT_LE(work.Total(), 500u + 40 + (2 * 32 + 7) * 4); // stopped within a row of its budget
    }
}

TEST_F(PictureWork, SeedsConvertNoMoreThanTheirTargetAllows) {
    // The raster fuzz target's seeds (a mode byte, then a BMP file or a packed DIB; PDF samples are
    // read as whole rows of their own bytes), drawn as the metafile seeds are: 48 x 32 on 64 x 48.
    const std::string folder = SourceDir() + "/platformlib/pictures/fuzz/corpus";
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    int drawn = 0;
    for (const std::string& name : names) {
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(folder + "/" + name, bytes)) << name;
        const uint8_t mode = uint8_t(bytes[0]) % 3;
        if (mode == 2) continue;
        SCOPED_TRACE(name);
        OwnedPointerStream stream(bytes.substr(1));
        auto* dib = new DBMPGraphicData();
        DCanvasWin32* c = White(64, 48);
        GraphicWork work;
        {
            const GraphicWorkScope scope(&work);
            QelError err = dib->Attach(stream.get(), mode == 0);
            if (err == kQelOk) err = dib->ReadColorTable(c);
            CanvasRect target{4, 4, 48, 32};
            GraphicDrawRequest r{};
            r.stream = stream.get();
            r.target = &target;
            const uint32_t orientation[2] = {1, 0};
            if (err == kQelOk) err = GraphicDrawImage(&r, c, dib, orientation);
            EXPECT_EQ(err, kQelOk);
        }
        dib->Release();
        EXPECT_LE(work.converted, VisibleBound({4, 4, 48, 32}, 64, 48));
        EXPECT_GT(work.drawn, 0u);
        ++drawn;
    }
    EXPECT_GE(drawn, 10);
}

} // namespace
