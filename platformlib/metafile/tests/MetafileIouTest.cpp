// Generated WMF and EMF pictures drawn on a real canvas cover the same ink as
// LibreOffice's PNG export of the same files (committed beside the pictures by
// tools/make_iou_fixtures.py): intersection over union of the inked pixels.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvas/tests/InkMask.h"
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
        // The same kind of shapes through a scaled page with a far window origin, and through a metric page
        // whose y grows upward from a viewport origin at the bottom.
        {"page.emf", "page-emf.png", kGraphicKindEmf, 378, 189},
        {"metric.emf", "metric-emf.png", kGraphicKindEmf, 378, 189},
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
        const InkMask a = InkDark(theirs, k.width, k.height), b = InkDark(ours, k.width, k.height);
        size_t either = 0;
        for (size_t i = 0; i < a.ink.size(); ++i) either += a.ink[i] || b.ink[i];
        ASSERT_GT(either, a.ink.size() / 20) << k.picture << ": hardly any ink";
        EXPECT_GE(InkIou(a, b), 0.9) << k.picture;
    }
}
