// The work a metafile costs follows its bytes and its target: every seed of
// the fuzz targets (inputs that once held a player for many seconds among
// them) converts no more pixels than its target allows, and a picture that
// repeats work by counts it does not pay for is stopped by its budget, the
// canvas given back as it was.
#include "platformlib/metafile/EmfPlayer.h"
#include "platformlib/metafile/PictPlayer.h"
#include "platformlib/metafile/WmfPlayer.h"
#include "platformlib/metafile/tests/MetafileTestSupport.h"
#include "platformlib/metafile/tests/PictWriter.h"
#include "platformlib/pictures/GraphicSniff.h"

#include <gtest/gtest.h>

namespace {

struct SeedPlayer {
    const char* folder;
    MetafileDrawFn draw;
    uint32_t kind;
};

const SeedPlayer kSeedPlayers[] = {
    {"platformlib/metafile/fuzz/wmf-seeds", WmfDrawPicture, kGraphicKindWmf},
    {"platformlib/metafile/fuzz/emf-seeds", EmfDrawPicture, kGraphicKindEmf},
    {"platformlib/metafile/fuzz/corpus", PictDrawPicture, kGraphicKindPict},
};

TEST(MetafileWork, SeedsConvertNoMoreThanTheirTargetAllows) {
    // Among the seeds: a 107-byte WMF whose bitmap declares 16 million x 6 pixels (98 million
    // conversions once), a 114-byte WMF and a 402-byte EMF of the same kind.
    size_t seen = 0;
    for (const SeedPlayer& p : kSeedPlayers) {
        for (const std::string& path : FilesIn(p.folder)) {
            std::string bytes;
            ASSERT_TRUE(ReadHostFile(path, bytes)) << path;
            for (bool stepwise : {false, true}) {
                SCOPED_TRACE(path + (stepwise ? " step-wise" : " at once"));
                RecordingCanvas canvas;
                GraphicWork work;
                const Played played = PlayCounted(p.draw, p.kind, bytes, canvas, stepwise, &work);
                EXPECT_LE(work.converted, ConvertedBound(bytes.size()));
                EXPECT_LE(work.Total(), GraphicWorkBudget(bytes.size(), 48 * 32)) << "a seed stopped by its budget";
                EXPECT_EQ(played.progress, 100u);
                EXPECT_EQ(played.keptState, nullptr);
                EXPECT_EQ(canvas.depth, 0);
                EXPECT_EQ(canvas.refs, 1);
            }
            ++seen;
        }
    }
    EXPECT_GE(seen, 16u);
}

// Counts the polygons it is asked to frame and writes nothing down for the settings around them.
class PolygonCounter final : public RecordingCanvas {
public:
    int polygons = 0;
    QelError FramePolygon(uint32_t, const CanvasPoint*) override { return ++polygons, kQelOk; }
    QelError SetFillStyle(const uint16_t*, const uint16_t*) override { return kQelOk; }
    QelError SetLineStyle(const uint16_t*, int32_t, int32_t) override { return kQelOk; }
    QelError SetForeColor(const CanvasColor*) override { return kQelOk; }
    QelError SelectFontInPoints(const FontDescription*, uint8_t*) override { return kQelOk; }
};

// A polygon of `points` points across the frame, framed again by `repeats` two-byte opcodes.
std::string RepeatedPolygon(int points, int repeats) {
    PictWriter w;
    w.Header();
    PictBytes& polygon = w.Op(0x70).U16(10 + 4 * points).Rect(0, 0, 100, 100);
    for (int i = 0; i < points; ++i) polygon.Point(i % 2 ? 99 : 0, i % 100);
    for (int i = 0; i < repeats; ++i) w.Op(0x78); // frameSamePoly
    return w.Bytes();
}

TEST(MetafileWork, BudgetStopsWorkThatBytesDoNotPayFor) {
    // A 16 KB polygon framed again by 6000 opcodes of two bytes: some 24 million points for 28 KB.
    const std::string costly = RepeatedPolygon(4000, 6000);
    for (bool stepwise : {false, true}) {
        SCOPED_TRACE(stepwise ? "step-wise" : "at once");
        PolygonCounter canvas;
        GraphicWork work;
        const Played played = PlayCounted(PictDrawPicture, kGraphicKindPict, costly, canvas, stepwise, &work);
        EXPECT_EQ(played.err, graphicsErrPictureTooComplex);
        EXPECT_EQ(played.progress, 100u);
        EXPECT_EQ(played.keptState, nullptr);
        ExpectCanvasLeftAsFound(canvas);
        EXPECT_GT(canvas.polygons, 1000);
        EXPECT_LT(canvas.polygons, 6001);
        // Stopped within one opcode of its budget.
        EXPECT_LE(work.Total(), GraphicWorkBudget(costly.size(), 48 * 32) + 4001 + 48 * 32);
    }
    // Repeats in proportion to the picture's bytes are drawn to the end.
    PolygonCounter canvas;
    GraphicWork work;
    const std::string fair = RepeatedPolygon(4000, 500);
    EXPECT_EQ(PlayCounted(PictDrawPicture, kGraphicKindPict, fair, canvas, false, &work).err, kQelOk);
    EXPECT_EQ(canvas.polygons, 501);
}

} // namespace
