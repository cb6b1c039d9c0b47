// Pictures drawn on offscreen canvases: the raster drawing of packed DIBs and
// PDF samples (one to one, scaled, step-wise, keyed, tiled, clipped), and the
// canvas's dispatch through the imaging service for BMP, JPEG and PNG.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvaspictures/CanvasPictures.h"
#include "platformlib/fonts/DFontWin32.h"
#include "platformlib/pictures/DPDFGraphicData.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/pictures/tests/PictureTestSupport.h"

#include <cmath>

namespace {

class PictureDraw : public CanvasFixture {
protected:
    DCanvasWin32* Canvas(int32_t w, int32_t h, CanvasColor fill = {0, 255, 255, 255}) {
        DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, {0, 0, w, h});
        std::vector<CanvasColor> row(size_t(w), fill);
        for (int32_t y = 0; y < h; ++y) EXPECT_EQ(c->WritePixels(y, 0, w, row.data()), kQelOk);
        return c;
    }
    static GraphicDrawRequest Request(uint32_t kind, IQelStream* stream, CanvasRect* target) {
        GraphicDrawRequest r{};
        r.kind = kind;
        r.stream = stream;
        r.target = target;
        r.option = 1;
        return r;
    }
};

uint16_t P565(const CanvasColor& c) { return uint16_t(((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3)); }
uint16_t P565(uint8_t r, uint8_t g, uint8_t b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

// A 24-bit packed DIB (bottom-up) of the colour function.
template <typename F>
std::string Dib24(int32_t w, int32_t h, F colour) {
    std::string s(40, '\0');
    uint32_t head[] = {40, uint32_t(w), uint32_t(h)};
    memcpy(&s[0], head, 12);
    s[12] = 1;
    s[14] = 24;
    for (int32_t y = h - 1; y >= 0; --y) {
        std::string row;
        for (int32_t x = 0; x < w; ++x) {
            CanvasColor c = colour(x, y);
            row += char(c.blue);
            row += char(c.green);
            row += char(c.red);
        }
        row.resize((row.size() + 3) / 4 * 4, '\0');
        s += row;
    }
    return s;
}

CanvasColor Gradient(int32_t x, int32_t y) { return {0, uint8_t(x * 4), uint8_t(y * 3), uint8_t(200 - x - y)}; }

TEST_F(PictureDraw, PackedDibOneToOneMatchesPillow) {
    RgbPicture want;
    ASSERT_TRUE(ReadExpected("pal8.rgb", want));
    OwnedPointerStream stream(ReadFixture("pal8.bmp").substr(14));
    DCanvasWin32* c = Canvas(40, 30);
    CanvasRect target{2, 3, 13, 7};
    GraphicDrawRequest r = Request(kGraphicKindPackedDib, stream.get(), &target);
    ASSERT_EQ(GraphicDrawPackedDib(&r, c), kQelOk);
    EXPECT_EQ(r.progress, 100u);
    for (uint32_t y = 0; y < want.height; ++y)
        for (uint32_t x = 0; x < want.width; ++x)
            ASSERT_EQ(P565(Pixel(c, int32_t(x) + 2, int32_t(y) + 3)), P565(want.At(x, y, 0), want.At(x, y, 1), want.At(x, y, 2)))
                << x << "," << y;
    // Around the picture the canvas is untouched.
    EXPECT_TRUE(Same(Pixel(c, 1, 3), Rgb(255, 255, 255)));
    EXPECT_TRUE(Same(Pixel(c, 15, 9), Rgb(255, 255, 255)));
    EXPECT_TRUE(Same(Pixel(c, 2, 10), Rgb(255, 255, 255)));
}

TEST_F(PictureDraw, ScaledDrawingFollowsTheSmoothPicture) {
    // Enlarged (cubic filter), reduced (triangle filter) and reduced past twice (decimation first):
    // the mean error against the continuous gradient stays small.
    struct Case {
        int32_t w, h, tw, th;
    } cases[] = {{20, 16, 50, 37}, {60, 40, 33, 27}, {200, 160, 30, 30}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " -> " + std::to_string(k.tw));
        auto smooth = [&](int32_t x, int32_t y) {
            return CanvasColor{0, uint8_t(x * 250 / k.w), uint8_t(y * 250 / k.h), uint8_t(100 + (x + y) * 100 / (k.w + k.h))};
        };
        OwnedPointerStream stream(Dib24(k.w, k.h, smooth));
        DCanvasWin32* c = Canvas(64, 48);
        CanvasRect target{1, 2, k.tw, k.th};
        GraphicDrawRequest r = Request(kGraphicKindPackedDib, stream.get(), &target);
        ASSERT_EQ(GraphicDrawPackedDib(&r, c), kQelOk);
        double error = 0;
        for (int32_t y = 0; y < k.th; ++y) {
            for (int32_t x = 0; x < k.tw; ++x) {
                double sx = (x + 0.5) * k.w / k.tw - 0.5, sy = (y + 0.5) * k.h / k.th - 0.5;
                CanvasColor p = Pixel(c, x + 1, y + 2);
                error += std::fabs(p.red - sx * 250 / k.w) + std::fabs(p.green - sy * 250 / k.h);
            }
        }
        EXPECT_LT(error / (2.0 * k.tw * k.th), 6.0);
        EXPECT_TRUE(Same(Pixel(c, 1 + k.tw, 2), Rgb(255, 255, 255)));
    }
}

TEST_F(PictureDraw, StepwiseDrawsOneRowPerCall) {
    OwnedPointerStream stream(Dib24(5, 3, Gradient));
    DCanvasWin32* c = Canvas(10, 10);
    CanvasRect target{0, 0, 5, 3};
    GraphicDrawRequest r = Request(kGraphicKindPackedDib, stream.get(), &target);
    r.stepwise = 1;
    std::vector<uint32_t> progress;
    for (int i = 0; i < 5 && (progress.empty() || progress.back() < 100); ++i) {
        ASSERT_EQ(GraphicDrawPackedDib(&r, c), kQelOk);
        progress.push_back(r.progress);
        // The caller may use the stream between steps.
        ASSERT_EQ(stream.get()->Seek(0, kStreamSeekStart), kQelOk);
    }
    EXPECT_EQ(progress, (std::vector<uint32_t>{33, 66, 100}));
    EXPECT_EQ(r.keptState, nullptr);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(P565(Pixel(c, x, y)), P565(Gradient(x, y))) << x << "," << y;

    // The stop flag ends a drawing and frees its state.
    CanvasRect target2{0, 0, 5, 3};
    GraphicDrawRequest s = Request(kGraphicKindPackedDib, stream.get(), &target2);
    s.stepwise = 1;
    ASSERT_EQ(GraphicDrawPackedDib(&s, c), kQelOk);
    EXPECT_NE(s.keptState, nullptr);
    s.stop = 1;
    ASSERT_EQ(GraphicDrawPackedDib(&s, c), kQelOk);
    EXPECT_EQ(s.progress, 100u);
    EXPECT_EQ(s.keptState, nullptr);
}

TEST_F(PictureDraw, TransparentColourKeepsTheCanvas) {
    // Pixels within 9 of the key in every channel are keyed out.
    const CanvasColor colours[] = {{0, 200, 100, 50}, {0, 191, 109, 41}, {0, 190, 100, 50}, {0, 200, 110, 50}, {0, 209, 91, 59}};
    const bool keyed[] = {true, true, false, false, true};
    OwnedPointerStream stream(Dib24(5, 1, [&](int32_t x, int32_t) { return colours[x]; }));
    DCanvasWin32* c = Canvas(8, 2, Rgb(0, 0, 255));
    CanvasRect target{0, 0, 5, 1};
    CanvasColor key{0, 200, 100, 50};
    GraphicDrawRequest r = Request(kGraphicKindPackedDib, stream.get(), &target);
    r.transparent = &key;
    ASSERT_EQ(GraphicDrawPackedDib(&r, c), kQelOk);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(P565(Pixel(c, x, 0)), keyed[x] ? P565(Rgb(0, 0, 255)) : P565(colours[x])) << x;
}

TEST_F(PictureDraw, TargetsPartlyOffTheCanvas) {
    OwnedPointerStream stream(Dib24(6, 6, Gradient));
    struct Case {
        const char* what;
        CanvasRect target;
        bool scaled;
    } cases[] = {
        {"left of the canvas", {-2, 1, 6, 6}, false},
        {"below the canvas", {1, 6, 6, 6}, false},
        {"above the canvas", {1, -3, 6, 6}, false},
        {"above the canvas, scaled", {1, -3, 6, 7}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DCanvasWin32* c = Canvas(8, 8);
        CanvasRect target = k.target;
        GraphicDrawRequest r = Request(kGraphicKindPackedDib, stream.get(), &target);
        ASSERT_EQ(GraphicDrawPackedDib(&r, c), kQelOk);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                int32_t px = x - k.target.x, py = y - k.target.y;
                bool inside = px >= 0 && px < 6 && py >= 0 && py < k.target.height;
                if (!inside) {
                    EXPECT_TRUE(Same(Pixel(c, x, y), Rgb(255, 255, 255))) << x << "," << y;
                } else if (!k.scaled) {
                    EXPECT_EQ(P565(Pixel(c, x, y)), P565(Gradient(px, py))) << x << "," << y;
                } else {
                    EXPECT_FALSE(Same(Pixel(c, x, y), Rgb(255, 255, 255))) << x << "," << y;
                }
            }
        }
    }
    // Wholly outside: out of bounds.
    DCanvasWin32* c = Canvas(8, 8);
    CanvasRect outside{8, 0, 4, 4};
    GraphicDrawRequest r = Request(kGraphicKindPackedDib, stream.get(), &outside);
    EXPECT_EQ(GraphicDrawPackedDib(&r, c), graphicsErrOutOfBounds);
}

TEST_F(PictureDraw, CropsAndEmptyRequests) {
    OwnedPointerStream stream(Dib24(6, 6, Gradient));
    struct Case {
        const char* what;
        CanvasRect source;
        CanvasRect target;
        bool draws;
    } cases[] = {
        {"inner crop", {1, 2, 3, 2}, {0, 0, 3, 2}, true},
        {"negative crop width", {2, 2, -3, 2}, {0, 0, 3, 2}, false},
        {"crop beyond the picture", {7, 0, 3, 2}, {0, 0, 3, 2}, false},
        {"zero target", {0, 0, 6, 6}, {0, 0, 0, 4}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DCanvasWin32* c = Canvas(8, 8);
        CanvasRect target = k.target, source = k.source;
        GraphicDrawRequest r = Request(kGraphicKindPackedDib, stream.get(), &target);
        r.option = 0; // delivered order: crop coordinates count in the decoder's rows
        r.source = &source;
        ASSERT_EQ(GraphicDrawPackedDib(&r, c), kQelOk);
        EXPECT_EQ(r.progress, 100u);
        EXPECT_EQ(CountInk(c, 8, 8), k.draws ? k.target.width * k.target.height : 0);
    }
}

TEST_F(PictureDraw, TilingCopiesTheFirstTile) {
    // 40 x 30 over 100 x 70: 3 x 3 tiles, the last column 20 wide and the last row 10 high; with a
    // canvas scale of 1/2 the copies are not scaled a second time.
    for (int32_t denominator : {1, 2}) {
        SCOPED_TRACE(denominator);
        OwnedPointerStream stream(Dib24(40, 30, Gradient));
        DCanvasWin32* c = Canvas(120, 90);
        ASSERT_EQ(c->SetScale(1, denominator), kQelOk);
        CanvasRect target{5, 4, 100, 70};
        GraphicDrawRequest r = Request(kGraphicKindPackedDib, stream.get(), &target);
        r.layout = kGraphicLayoutTile;
        ASSERT_EQ(GraphicDrawPackedDib(&r, c), kQelOk);
        int32_t num = 0, den = 0;
        ASSERT_EQ(c->GetScale(&num, &den), kQelOk);
        EXPECT_EQ(den, denominator);
        for (int32_t y = 0; y < 90; ++y) {
            for (int32_t x = 0; x < 120; ++x) {
                bool inside = x >= 5 && x < 105 && y >= 4 && y < 74;
                CanvasColor want = inside ? Gradient((x - 5) % 40, (y - 4) % 30) : Rgb(255, 255, 255);
                ASSERT_EQ(P565(Pixel(c, x, y)), P565(want)) << x << "," << y;
            }
        }
    }
}

TEST_F(PictureDraw, TiledTargetSmallerThanThePicture) {
    // One tile cut at the target: the picture's top left, and nothing outside the target.
    OwnedPointerStream stream(Dib24(40, 30, Gradient));
    DCanvasWin32* c = Canvas(50, 40);
    CanvasRect target{3, 2, 25, 12};
    GraphicDrawRequest r = Request(kGraphicKindPackedDib, stream.get(), &target);
    r.layout = kGraphicLayoutTile;
    ASSERT_EQ(GraphicDrawPackedDib(&r, c), kQelOk);
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 50; ++x) {
            bool inside = x >= 3 && x < 28 && y >= 2 && y < 14;
            CanvasColor want = inside ? Gradient(x - 3, y - 2) : Rgb(255, 255, 255);
            ASSERT_EQ(P565(Pixel(c, x, y)), P565(want)) << x << "," << y;
        }
    }
}

// PDF samples through the drawing entry: an RGB image of 3 x 2 drawn bottom-up as its source says.
class Samples final : public PdfImageSource {
public:
    std::string data = std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x10\x20\x30\x40\x50\x60\x70\x80\x90", 18);
    uint32_t position = 0, refs = 1;
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    QelError Read(uint32_t count, void* out, uint32_t* got) override {
        uint32_t n = position >= data.size() ? 0 : std::min<uint32_t>(count, uint32_t(data.size()) - position);
        memcpy(out, data.data() + position, n);
        position += n;
        *got = n;
        return kQelOk;
    }
    QelError Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
    QelError Seek(int32_t offset, uint32_t) override { position = uint32_t(offset); return kQelOk; }
    QelError Tell(uint32_t* out) override { *out = position; return kQelOk; }
    QelError GetSize(uint32_t* out) override { *out = uint32_t(data.size()); return kQelOk; }
    QelError SetSize(uint32_t) override { return generalErrNotImplemented; }
    QelError GetImageDescription(PdfImageDescription* d) override {
        *d = PdfImageDescription{};
        d->width = 3;
        d->height = 2;
        d->bitsPerComponent = 8;
        d->colorSpace = kPdfColorSpaceRgb;
        return kQelOk;
    }
    uint32_t ReservedSlot11() override { return 0; }
    uint32_t ReservedSlot12() override { return 0; }
    uint32_t IsBottomUp() override { return 1; }
};

TEST_F(PictureDraw, PdfSamplesFollowTheirRowOrder) {
    Samples samples;
    DCanvasWin32* c = Canvas(4, 4);
    CanvasRect target{0, 0, 3, 2};
    GraphicDrawRequest r = Request(kGraphicKindPdfImage, &samples, &target);
    r.option = 0;
    ASSERT_EQ(c->DrawGraphic(&r), kQelOk);
    EXPECT_EQ(P565(Pixel(c, 0, 1)), P565(Rgb(255, 0, 0))); // first row at the bottom
    EXPECT_EQ(P565(Pixel(c, 2, 1)), P565(Rgb(0, 0, 255)));
    EXPECT_EQ(P565(Pixel(c, 0, 0)), P565(Rgb(0x10, 0x20, 0x30)));
    EXPECT_EQ(samples.refs, 1u);
}

TEST_F(PictureDraw, DispatchByKind) {
    DCanvasWin32* c = Canvas(40, 30);
    OwnedPointerStream png(ReadFixture("pic.png"));
    CanvasRect target{0, 0, 13, 7};
    GraphicDrawRequest r = Request(0, png.get(), &target);
    ASSERT_EQ(c->DrawGraphic(&r), kQelOk);
    EXPECT_EQ(r.kind, kGraphicKindPng);

    CanvasRect negative{0, 0, -1, 5};
    GraphicDrawRequest n = Request(kGraphicKindPng, png.get(), &negative);
    EXPECT_EQ(c->DrawGraphic(&n), canvasErrNegativeTarget);
    GraphicDrawRequest k = Request(9, png.get(), &target);
    EXPECT_EQ(c->DrawGraphic(&k), generalErrNotImplemented);
    for (const char* file : {"pictures/nature1.gif", "pictures/testtiff.tif"}) {
        std::string bytes;
        if (!ReadHostFile(CorpusPath(file), bytes)) continue;
        OwnedPointerStream s(bytes);
        GraphicDrawRequest g = Request(0, s.get(), &target);
        EXPECT_EQ(c->DrawGraphic(&g), generalErrNotImplemented) << file;
    }
    EXPECT_EQ(c->DrawGraphic(nullptr), generalErrInvalidParameter);
    GraphicDrawRequest noStream = Request(kGraphicKindPng, nullptr, &target);
    EXPECT_EQ(c->DrawGraphic(&noStream), generalErrInvalidParameter);
}

TEST_F(PictureDraw, CanvasScaleRoundsTheTargetUp) {
    // Scale 1/3: a target 10 wide draws 4 pixels wide; a target 0 wide draws 1.
    OwnedPointerStream stream(Dib24(6, 6, [](int32_t, int32_t) { return CanvasColor{0, 0, 0, 0}; }));
    struct Case {
        int32_t width;
        int32_t drawn;
    } cases[] = {{10, 4}, {0, 1}, {9, 3}};
    for (const Case& k : cases) {
        DCanvasWin32* c = Canvas(20, 20);
        ASSERT_EQ(c->SetScale(1, 3), kQelOk);
        CanvasRect target{9, 9, k.width, 3};
        GraphicDrawRequest r = Request(kGraphicKindPackedDib, stream.get(), &target);
        ASSERT_EQ(c->DrawGraphic(&r), kQelOk);
        EXPECT_EQ(CountInk(c, 20, 20), k.drawn * 1) << k.width;
        EXPECT_EQ(target.width, k.width); // the caller's rectangle comes back
        EXPECT_EQ(target.x, 9);
    }
}

TEST_F(PictureDraw, ImagingServiceMatchesPillow) {
    // PNG exact after 5-6-5 reduction, JPEG within a PSNR bound, BMP exact.
    struct Case {
        const char* file;
        const char* expected;
        double minPsnr; // 0: exact
    } cases[] = {{"pic.png", "pic_png.rgb", 0}, {"rgb24.bmp", "rgb24.rgb", 0}, {"pal4.bmp", "pal4.rgb", 0},
                 {"pic.jpg", "pic_jpg.rgb", 30}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        RgbPicture want;
        ASSERT_TRUE(ReadExpected(k.expected, want));
        OwnedPointerStream stream(ReadFixture(k.file));
        DCanvasWin32* c = Canvas(40, 30);
        CanvasRect target{1, 1, int32_t(want.width), int32_t(want.height)};
        GraphicDrawRequest r = Request(0, stream.get(), &target);
        ASSERT_EQ(c->DrawGraphic(&r), kQelOk);
        double squared = 0;
        int mismatches = 0;
        for (uint32_t y = 0; y < want.height; ++y) {
            for (uint32_t x = 0; x < want.width; ++x) {
                CanvasColor p = Pixel(c, int32_t(x) + 1, int32_t(y) + 1);
                uint16_t w = P565(want.At(x, y, 0), want.At(x, y, 1), want.At(x, y, 2));
                mismatches += P565(p) != w;
                for (int ch = 0; ch < 3; ++ch) {
                    double d = double((&p.red)[ch] & (ch == 1 ? 0xFC : 0xF8)) - double(want.At(x, y, ch) & (ch == 1 ? 0xFC : 0xF8));
                    squared += d * d;
                }
            }
        }
        if (k.minPsnr == 0) {
            EXPECT_EQ(mismatches, 0);
        } else {
            double mse = squared / (3.0 * want.width * want.height);
            EXPECT_GT(10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9)), k.minPsnr);
        }
    }
}

TEST_F(PictureDraw, PngAlphaBlendsOverTheCanvas) {
    // Red at alpha 0, 128, 255, 64 over blue.
    OwnedPointerStream stream(ReadFixture("alpha.png"));
    DCanvasWin32* c = Canvas(6, 2, Rgb(0, 0, 255));
    CanvasRect target{1, 0, 4, 1};
    GraphicDrawRequest r = Request(kGraphicKindPng, stream.get(), &target);
    ASSERT_EQ(c->DrawGraphic(&r), kQelOk);
    EXPECT_EQ(P565(Pixel(c, 1, 0)), P565(Rgb(0, 0, 255)));
    CanvasColor half = Pixel(c, 2, 0);
    EXPECT_NEAR(half.red, 128, 8);
    EXPECT_NEAR(half.blue, 127, 8);
    EXPECT_EQ(P565(Pixel(c, 3, 0)), P565(Rgb(255, 0, 0)));
    CanvasColor quarter = Pixel(c, 4, 0);
    EXPECT_NEAR(quarter.red, 64, 8);
    EXPECT_NEAR(quarter.blue, 191, 8);
}

TEST_F(PictureDraw, BmpKeyedByItsBackgroundShowsTheCanvas) {
    // Black key over a 2-colour BMP; the canvas's own colours must not leak into the mask blit.
    std::string bmp = "BM" + std::string(12, '\0');
    std::string dib = Dib24(4, 2, [](int32_t x, int32_t) { return x % 2 ? CanvasColor{0, 0, 0, 0} : CanvasColor{0, 0, 200, 0}; });
    uint32_t size = uint32_t(14 + dib.size()), offset = 54;
    memcpy(&bmp[2], &size, 4);
    memcpy(&bmp[10], &offset, 4);
    OwnedPointerStream stream(bmp + dib);
    for (bool oddColours : {false, true}) {
        SCOPED_TRACE(oddColours);
        DCanvasWin32* c = Canvas(6, 3, Rgb(250, 0, 0));
        if (oddColours) {
            CanvasColor fore = Rgb(0, 255, 255), back = Rgb(10, 20, 30);
            ASSERT_EQ(c->SetForeColor(&fore), kQelOk);
            ASSERT_EQ(c->SetBackColor(&back), kQelOk);
        }
        CanvasRect target{1, 0, 4, 2};
        CanvasColor key{0, 0, 0, 0};
        GraphicDrawRequest r = Request(kGraphicKindBmp, stream.get(), &target);
        r.transparent = &key;
        ASSERT_EQ(c->DrawGraphic(&r), kQelOk);
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(P565(Pixel(c, x + 1, 1)), P565(x % 2 ? Rgb(250, 0, 0) : Rgb(0, 200, 0))) << x;
        EXPECT_EQ(P565(Pixel(c, 5, 1)), P565(Rgb(250, 0, 0)));
    }
}

TEST_F(PictureDraw, ImagingServiceTiles) {
    // A 16 x 16 picture over 40 x 20: 3 x 2 tiles, the last column 8 wide and the last row 4 high.
    std::string bmp = "BM" + std::string(12, '\0');
    std::string dib = Dib24(16, 16, Gradient);
    uint32_t size = uint32_t(14 + dib.size()), offset = 54;
    memcpy(&bmp[2], &size, 4);
    memcpy(&bmp[10], &offset, 4);
    OwnedPointerStream stream(bmp + dib);
    DCanvasWin32* c = Canvas(50, 30);
    CanvasRect target{2, 3, 40, 20};
    GraphicDrawRequest r = Request(kGraphicKindBmp, stream.get(), &target);
    r.layout = kGraphicLayoutTile;
    ASSERT_EQ(c->DrawGraphic(&r), kQelOk);
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 50; ++x) {
            bool inside = x >= 2 && x < 42 && y >= 3 && y < 23;
            CanvasColor want = inside ? Gradient((x - 2) % 16, (y - 3) % 16) : Rgb(255, 255, 255);
            ASSERT_EQ(P565(Pixel(c, x, y)), P565(want)) << x << "," << y;
        }
    }
    // Any other layout draws nothing.
    DCanvasWin32* d = Canvas(50, 30);
    r.layout = 7;
    ASSERT_EQ(d->DrawGraphic(&r), kQelOk);
    EXPECT_EQ(CountInk(d, 50, 30), 0);
}

TEST_F(PictureDraw, GraphicInfo) {
    DCanvasWin32* c = Canvas(4, 4);
    struct Case {
        const char* file;
        uint32_t w, h, depth;
    } cases[] = {{"rgb24.bmp", 13, 7, 24}, {"pic.jpg", 32, 24, 24}, {"pic.png", 13, 7, 24}};
    for (const Case& k : cases) {
        OwnedPointerStream stream(ReadFixture(k.file));
        uint32_t w = 0, h = 0, depth = 0;
        ASSERT_EQ(c->GetGraphicInfo(0, stream.get(), &w, &h, &depth), kQelOk) << k.file;
        EXPECT_EQ(w, k.w) << k.file;
        EXPECT_EQ(h, k.h) << k.file;
        EXPECT_EQ(depth, k.depth) << k.file;
        EXPECT_EQ(c->GetGraphicInfo(0, stream.get(), nullptr, nullptr, nullptr), kQelOk);
    }
    OwnedPointerStream gif(std::string("GIF89a"));
    EXPECT_EQ(c->GetGraphicInfo(0, gif.get(), nullptr, nullptr, nullptr), generalErrNotImplemented);
    EXPECT_EQ(c->GetGraphicInfo(-1, gif.get(), nullptr, nullptr, nullptr), generalErrNotImplemented);
    EXPECT_EQ(c->GetGraphicInfo(1, nullptr, nullptr, nullptr, nullptr), generalErrInvalidParameter);
}

TEST_F(PictureDraw, CorpusPicturesDraw) {
    const char* files[] = {"pictures/clock.dib", "pictures/sci_cec.dib", "pictures/clock.jpg",
                           "pictures/abstract1.jpg", "pictures/simple_image.jpg", "pictures/thumbnail.jpg",
                           "pictures/tomcat.png", "pictures/painting.png", "pictures/simple_image.png",
                           "pictures/45829.png", "pictures/excel12-col.PNG", "pictures/logoKarmokar4.png",
                           "pictures/bug55902-mixedChars.png"};
    DCanvasWin32* c = Canvas(240, 320);
    for (const char* file : files) {
        std::string bytes;
        if (!ReadHostFile(CorpusPath(file), bytes)) GTEST_SKIP() << "no corpus";
        OwnedPointerStream stream(bytes);
        CanvasRect target{10, 10, 200, 150};
        GraphicDrawRequest r = Request(0, stream.get(), &target);
        EXPECT_EQ(c->DrawGraphic(&r), kQelOk) << file;
        // The same bitmaps as packed DIBs go through the raster drawing.
        if (r.kind == kGraphicKindBmp) {
            OwnedPointerStream dib(bytes.substr(14));
            GraphicDrawRequest d = Request(0, dib.get(), &target);
            EXPECT_EQ(c->DrawGraphic(&d), kQelOk) << file;
            EXPECT_EQ(d.kind, kGraphicKindPackedDib);
        }
    }
}

TEST_F(PictureDraw, MetafileResolutionIsPutBack) {
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    DCanvasWin32* c = Canvas(20, 20);
    FontDescription font{nullptr, 1, 0, 240, 0, 0, 1.0f};
    uint8_t exact = 0;
    ASSERT_EQ(c->SelectFont(&font, &exact), kQelOk);
    const uint32_t before = manager->GetResolution();
    ASSERT_NE(before, 72u);
    static uint32_t seen;
    seen = 0;
    // The player selects the same font, which the manager hands out at 72 dots per inch.
    auto player = [](GraphicDrawRequest*, ICanvas* drawn) -> QelError {
        auto* canvas = static_cast<DCanvasWin32*>(drawn);
        seen = static_cast<DFontManagerWin32*>(canvas->FontManager())->GetResolution();
        FontDescription same{nullptr, 1, 0, 240, 0, 0, 1.0f};
        uint8_t ex = 0;
        return canvas->SelectFont(&same, &ex);
    };
    CanvasRect target{0, 0, 10, 10};
    GraphicDrawRequest r = Request(kGraphicKindWmf, nullptr, &target);
    EXPECT_EQ(CanvasDrawMetafile(c, &r, player), kQelOk);
    EXPECT_EQ(seen, 72u);
    EXPECT_EQ(manager->GetResolution(), before);
    // Later text uses a font made at the restored resolution, not the player's.
    ASSERT_NE(c->CurrentFont(), nullptr);
    EXPECT_EQ(static_cast<DFontWin32*>(c->CurrentFont())->Resolution(), before);
    EXPECT_EQ(CanvasDrawMetafile(c, &r, nullptr), generalErrNotImplemented);
}

} // namespace
