// Generated WMF and EMF pictures, and a picture of a corpus document, drawn on a
// real canvas cover the same ink as LibreOffice's PNG export of the same files
// (committed beside the pictures by tools/make_iou_fixtures.py): intersection
// over union of the inked pixels.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/canvas/tests/InkMask.h"
#include "platformlib/metafile/tests/MetafileTestSupport.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "third_party/minizip/unzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace metafile_iou_test {

namespace {

class MetafileIou : public CanvasFixture {
protected:
    static std::string Fixture(const std::string& name) {
        std::string data;
        ReadHostFile(SourceDir() + "/platformlib/metafile/tests/iou/" + name, data);
        return data;
    }
    // A member of a zip package, whole; empty when it cannot be read.
    static std::string Member(const std::string& package, const char* name) {
        std::string data;
        unzFile zip = unzOpen64(package.c_str());
        if (zip == nullptr) return data;
        unz_file_info64 info{};
        if (unzLocateFile(zip, name, 1) == UNZ_OK &&
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.uncompressed_size < (1u << 24) && unzOpenCurrentFile(zip) == UNZ_OK) {
            data.resize(size_t(info.uncompressed_size));
            if (unzReadCurrentFile(zip, data.data(), unsigned(data.size())) != int(data.size())) data.clear();
            unzCloseCurrentFile(zip);
        }
        unzClose(zip);
        return data;
    }
    // The share of the inked pixels of either drawing that both ink.
    static double Iou(ICanvas* theirs, ICanvas* ours, int32_t width, int32_t height) {
        const InkMask a = InkDark(theirs, width, height), b = InkDark(ours, width, height);
        size_t either = 0;
        for (size_t i = 0; i < a.ink.size(); ++i) either += a.ink[i] || b.ink[i];
        EXPECT_GT(either, a.ink.size() / 20) << "hardly any ink";
        return InkIou(a, b);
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
        EXPECT_GE(Iou(theirs, ours, k.width, k.height), 0.9) << k.picture;
    }
}

// A clip-art picture of a word-processing document: polygons in a scaled page whose window origin lies far
// from (0, 0) in logical units.
TEST_F(MetafileIou, DocumentPictureMatchesLibreOfficeInk) {
    const std::string docx = CorpusPath("ooxml/docx/VariousPictures.docx");
    if (docx.empty()) GTEST_SKIP() << "no corpus";
    const std::string picture = Member(docx, "word/media/image3.emf"), png = Fixture("various-image3-emf.png");
    ASSERT_FALSE(picture.empty() || png.empty());
    const CanvasRect area{0, 0, 255, 178};
    DCanvasWin32* theirs = Make(kCanvasOffscreenNoGlyphCache, area);
    DCanvasWin32* ours = Make(kCanvasOffscreenNoGlyphCache, area);
    ASSERT_EQ(DrawPictureBytes(theirs, png, area), kQelOk);
    uint32_t kind = 0;
    ASSERT_EQ(DrawPictureBytes(ours, picture, area, &kind), kQelOk);
    EXPECT_EQ(kind, kGraphicKindEmf);
    // The drawings agree shape for shape (0.81 measured); its many hair-thin light strokes over dark ones,
    // anti-aliased by LibreOffice and not here, keep the overlap below the generated pictures'.
    EXPECT_GE(Iou(theirs, ours, area.width, area.height), 0.75);
}

}  // namespace metafile_iou_test
