// Generated WMF and EMF pictures drawn on a real canvas cover the same ink as
// LibreOffice's PNG export of the same files (committed beside the pictures by
// tools/make_iou_fixtures.py): intersection over union of the inked pixels.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/metafile/tests/MetafileTestSupport.h"
#include "platformlib/pictures/GraphicSniff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class MetafileIou : public CanvasFixture {
protected:
    static std::string Fixture(const std::string& name) {
        std::string data;
        ReadHostFile(SourceDir() + "/platformlib/metafile/tests/iou/" + name, data);
        return data;
    }
    // Inked pixels: clearly darker than white in some channel (anti-aliased fringes count half-way).
    static std::vector<bool> Ink(ICanvas* c, int32_t w, int32_t h) {
        std::vector<bool> ink(static_cast<size_t>(w) * static_cast<size_t>(h));
        std::vector<CanvasColor> row(static_cast<size_t>(w));
        for (int32_t y = 0; y < h; ++y) {
            int32_t n = w;
            EXPECT_EQ(c->ReadPixels(y, 0, &n, row.data()), kQelOk);
            for (int32_t x = 0; x < n; ++x) {
                const CanvasColor& p = row[size_t(x)];
                ink[size_t(y) * size_t(w) + size_t(x)] = std::min({p.red, p.green, p.blue}) < 128;
            }
        }
        return ink;
    }
};

} // namespace

TEST_F(MetafileIou, PicturesMatchLibreOfficeInk) {
    struct Case {
        const char* picture;
        const char* png;
        uint32_t kind;
        int32_t width, height;
    };
    const Case cases[] = {
        {"shapes.wmf", "shapes-wmf.png", kGraphicKindWmf, 378, 227},
        {"star.wmf", "star-wmf.png", kGraphicKindWmf, 227, 227},
        {"shapes.emf", "shapes-emf.png", kGraphicKindEmf, 378, 189},
        {"star.emf", "star-emf.png", kGraphicKindEmf, 378, 189},
    };
    for (const Case& k : cases) {
        const std::string picture = Fixture(k.picture), png = Fixture(k.png);
        ASSERT_FALSE(picture.empty() || png.empty()) << k.picture;
        const CanvasRect area{0, 0, k.width, k.height};
        DCanvasWin32* theirs = Make(kCanvasOffscreenNoGlyphCache, area);
        DCanvasWin32* ours = Make(kCanvasOffscreenNoGlyphCache, area);
        ASSERT_EQ(DrawPictureBytes(theirs, png, area), kQelOk) << k.png;
        uint32_t kind = 0;
        ASSERT_EQ(DrawPictureBytes(ours, picture, area, &kind), kQelOk) << k.picture;
        EXPECT_EQ(kind, k.kind) << k.picture;
        const std::vector<bool> a = Ink(theirs, k.width, k.height), b = Ink(ours, k.width, k.height);
        size_t both = 0, either = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            both += a[i] && b[i];
            either += a[i] || b[i];
        }
        ASSERT_GT(either, a.size() / 20) << k.picture << ": hardly any ink";
        EXPECT_GE(double(both) / double(either), 0.9) << k.picture;
    }
}
