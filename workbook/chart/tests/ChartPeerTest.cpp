// The layer's pictures against LibreOffice's: the same charts (made once by
// tools/make_chart_pictures.py) drawn on the platform canvas, both pictures cropped to the plot area
// and brought to one size. Bars and slices cover the same pixels of their series' colour (IoU at
// least 0.85), line vertices and scatter points lie within 2 pixels of the peer's, and the value
// axis' zero sits a quarter up a plot from -10 to 30 in both. Texts are left out. Each chart is
// drawn twice: built in memory, and read from the fixture workbook LibreOffice drew through the
// chart part reader.
#include "workbook/chart/tests/ChartLayerTestSupport.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "workbook/chart/ChartGeometry.h"
#include "workbook/chart/tests/ChartPartTestSupport.h"
#include "wince/ImagingDecode.h"

namespace {

struct PeerFixture {
    int32_t gallery = 0;
    std::vector<std::vector<std::u16string>> rows;
    bool valueAxis = false, xAxis = false;
    double value[3] = {}, x[3] = {};
    int32_t gap = 0, overlap = 0;
    uint32_t plotFill = 0; // 0: none
    std::vector<uint32_t> colours;
};

std::u16string PeerWide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

bool PeerRead(const std::string& path, PeerFixture* f) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    int32_t rows = 0, columns = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "gallery") {
            s >> f->gallery;
        } else if (key == "rows") {
            std::string word;
            s >> rows >> word >> columns;
            for (int32_t r = 0; r < rows && std::getline(in, line); ++r) {
                std::istringstream cells(line);
                std::vector<std::u16string> row;
                std::string cell;
                while (cells >> cell)
                    row.push_back(PeerWide(cell));
                f->rows.push_back(row);
            }
        } else if (key == "value") {
            f->valueAxis = true;
            s >> f->value[0] >> f->value[1] >> f->value[2];
        } else if (key == "x") {
            f->xAxis = true;
            s >> f->x[0] >> f->x[1] >> f->x[2];
        } else if (key == "gap") {
            std::string word;
            s >> f->gap >> word >> f->overlap;
        } else if (key == "plot") {
            std::string colour;
            s >> colour;
            f->plotFill = colour == "none" ? 0 : uint32_t(std::stoul(colour, nullptr, 16));
        } else if (key == "colours") {
            std::string colour;
            while (s >> colour)
                f->colours.push_back(uint32_t(std::stoul(colour, nullptr, 16)));
        }
    }
    return f->gallery != 0 || !f->rows.empty();
}

// A picture as RGB values, rows top first.
struct PeerPicture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int32_t x, int32_t y) const { return rgb[size_t(y) * width + x]; }
};

int32_t PeerDistance(uint32_t a, uint32_t b) {
    auto channel = [](uint32_t c, int shift) { return int32_t((c >> shift) & 0xFF); };
    return std::abs(channel(a, 16) - channel(b, 16)) + std::abs(channel(a, 8) - channel(b, 8)) +
           std::abs(channel(a, 0) - channel(b, 0));
}

// The class of a colour: the index of the nearest series colour within a tolerance that takes the
// 5-6-5 rounding and the peer's edge smoothing, else -1.
int32_t PeerClass(uint32_t c, const std::vector<uint32_t>& colours) {
    int32_t best = -1, bestDistance = 40;
    for (size_t i = 0; i < colours.size(); ++i) {
        const int32_t d = PeerDistance(c, colours[i]);
        if (d < bestDistance) {
            best = int32_t(i);
            bestDistance = d;
        }
    }
    return best;
}

// The picture's box cropped to one size, as classes.
std::vector<int32_t> PeerClasses(const PeerPicture& p, const CanvasRect& box, int32_t w, int32_t h,
                                 const std::vector<uint32_t>& colours) {
    std::vector<int32_t> out(size_t(w) * h);
    for (int32_t v = 0; v < h; ++v)
        for (int32_t u = 0; u < w; ++u) {
            const int32_t x = box.x + int32_t((u + 0.5) * box.width / w);
            const int32_t y = box.y + int32_t((v + 0.5) * box.height / h);
            out[size_t(v) * w + u] = PeerClass(p.At(x, y), colours);
        }
    return out;
}

// The bounding box of the pixels near any of the colours.
CanvasRect PeerBox(const PeerPicture& p, const std::vector<uint32_t>& colours) {
    int32_t x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const uint32_t c = p.At(x, y);
            bool near = false;
            for (uint32_t k : colours)
                near = near || PeerDistance(c, k) < 12;
            if (!near)
                continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    return CanvasRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

class ChartPeerTest : public ChartLayerTest {
protected:
    PeerPicture Ours() {
        PeerPicture p;
        p.width = layer.offscreenBounds.width;
        p.height = layer.offscreenBounds.height;
        p.rgb.resize(size_t(p.width) * p.height);
        std::vector<CanvasColor> row(static_cast<size_t>(p.width));
        for (int32_t y = 0; y < p.height; ++y) {
            int32_t n = p.width;
            EXPECT_EQ(layer.canvas->ReadPixels(y, 0, &n, row.data()), kQelOk);
            for (int32_t x = 0; x < p.width; ++x)
                p.rgb[size_t(y) * p.width + x] =
                    (uint32_t(row[x].red) << 16) | (uint32_t(row[x].green) << 8) | row[x].blue;
        }
        return p;
    }
    static bool Peer(const std::string& name, PeerPicture* p) {
        std::ifstream in(SourceDir() + "/workbook/chart/tests/data/peer/" + name + ".png", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        imaging::Decoded decoded;
        if (bytes.empty() ||
            imaging::DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded) != S_OK)
            return false;
        p->width = int32_t(decoded.width);
        p->height = int32_t(decoded.height);
        p->rgb.resize(decoded.argb.size());
        for (size_t i = 0; i < decoded.argb.size(); ++i)
            p->rgb[i] = decoded.argb[i] & 0xFFFFFF;
        return true;
    }
    // The value axis' zero in a column chart: where the bars begin. Every bar has one end on it,
    // so it is the row that most bar ends share (a bar's top, or the row under its bottom).
    static int32_t PeerZeroRow(const PeerPicture& p, const CanvasRect& box,
                               const std::vector<uint32_t>& colours) {
        std::vector<int32_t> votes(size_t(p.height) + 1);
        for (int32_t x = box.x; x < box.x + box.width; ++x) {
            int32_t top = -1;
            for (int32_t y = box.y; y <= box.y + box.height; ++y) {
                const bool bar = y < box.y + box.height && PeerClass(p.At(x, y), colours) >= 0;
                if (bar && top < 0)
                    top = y;
                if (!bar && top >= 0) {
                    ++votes[size_t(top)];
                    ++votes[size_t(y)];
                    top = -1;
                }
            }
        }
        int32_t best = -1;
        for (int32_t y = box.y + 1; y < box.y + box.height; ++y)
            if (best < 0 || votes[size_t(y)] > votes[size_t(best)])
                best = y;
        return best;
    }
};

TEST_F(ChartPeerTest, PicturesAgreeWithLibreOffice) {
    const char* names[] = {"columns", "stacked", "percent", "bars", "negative", "lines", "scatter", "pie"};
    int compared = 0;
    // Each chart twice: built in memory from the fixture's description, and read from the
    // fixture's own workbook (the one LibreOffice drew) through the chart part reader.
    for (int source = 0; source < 2; ++source)
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + (source ? " read from its workbook" : " built in memory"));
            PeerFixture f;
            PeerPicture peer;
            if (!PeerRead(SourceDir() + "/workbook/chart/tests/data/peer/" + std::string(name) + ".txt", &f) ||
                !Peer(name, &peer)) {
                ADD_FAILURE() << "no peer picture for " << name;
                continue;
            }
            ChartLayerUnloadChart(&layer);
            ChartModel* m = nullptr;
            std::unique_ptr<ChartPartBook> workbook;
            if (source == 0) {
                std::vector<std::u16string> seriesNames(f.rows[0].size(), u"");
                FillData(seriesNames, {}, f.rows);
                m = Insert(f.gallery);
                ASSERT_NE(m, nullptr);
                m->option1 = int16_t(f.overlap);
                m->option2 = int16_t(f.gap);
                if (f.valueAxis)
                    SetValueScale(f.value[0], f.value[1], f.value[2]);
                if (f.xAxis) {
                    ChartAxis* x = ChartFindAxis(m, kChartAxisCategory);
                    x->scaleFlags = 0x10;
                    x->minimum = f.x[0];
                    x->maximum = f.x[1];
                    x->majorUnit = f.x[2];
                }
                if (f.plotFill) {
                    m->plotFill.fillKind = 2;
                    m->plotFill.flags = 0;
                    m->plotFill.color = ChartColorMake(0, uint8_t(f.plotFill >> 16), uint8_t(f.plotFill >> 8),
                                                       uint8_t(f.plotFill));
                }
                ChartLayerSetZoom(&layer, 67);
                ASSERT_EQ(Draw(400, 300), kQelOk);
            } else {
                // The chart sits on the workbook's first sheet; its values come from the Data sheet.
                std::string bytes;
                ASSERT_TRUE(ReadHostFile(
                    SourceDir() + "/workbook/chart/tests/data/peer/" + std::string(name) + ".xlsx", bytes));
                workbook = std::make_unique<ChartPartBook>(bytes, true);
                ASSERT_EQ(workbook->result, kQelOk);
                DocumentSetActiveSheet(workbook->document, DocumentGetSheet(workbook->document, 0));
                ChartLayerSetZoom(&layer, 67);
                if (!host || hostWidth != 400 || hostHeight != 300)
                    MakeHost(400, 300);
                ASSERT_EQ(ChartLayerDraw(&layer, workbook->document, host, 0, 0, 400, 300, 0), kQelOk);
                m = layer.model;
                ASSERT_NE(m, nullptr);
            }
            // Both pictures carry the colours the layer's default style gives the series.
            const bool vary = f.gallery == 0;
            const uint32_t items = vary ? uint32_t(f.rows.size()) : m->series.count;
            std::vector<uint32_t> colours;
            for (uint32_t i = 0; i < items; ++i) {
                ChartColor c{};
                ChartSeries* series = ChartGetSeries(m, vary ? 0 : i);
                if (source == 1 && (m->type == kChartLine || m->type == kChartScatter)) {
                    // Read from a part, a line or scatter series carries its colour in its line and
                    // markers, not in a fill.
                    ChartMarkerFormat marker = *ChartPointMarkerFormat(m, series, 0);
                    if (marker.automatic)
                        ChartDefaultMarker(&layer, series, i, &marker);
                    ChartMarkerColor(&layer, &marker, i, 0, &c);
                } else {
                    ChartPointFillColor(&layer, series, vary ? 0 : i, vary ? i : 0, &c);
                }
                const uint32_t rgb = (uint32_t(c.bytes[1]) << 16) | (uint32_t(c.bytes[2]) << 8) | c.bytes[3];
                ASSERT_LT(i, f.colours.size());
                EXPECT_EQ(rgb, f.colours[i]) << "item " << i;
                colours.push_back(rgb);
            }
            const PeerPicture ours = Ours();
            std::vector<uint32_t> boxColours = colours;
            if (f.plotFill)
                boxColours.push_back(f.plotFill);
            const CanvasRect peerBox = PeerBox(peer, boxColours);
            const CanvasRect ourBox = vary ? PeerBox(ours, colours) : layer.plot;
            ASSERT_GT(peerBox.width, 50);
            ASSERT_GT(peerBox.height, 50);
            const int32_t w = 200, h = 150;
            const std::vector<int32_t> a = PeerClasses(ours, ourBox, w, h, colours);
            const std::vector<int32_t> b = PeerClasses(peer, peerBox, w, h, colours);
            if (f.gallery == 14 || f.gallery == 18) {
                // Vertices and points: the peer has its series' colour within 2 pixels of each of ours.
                for (uint32_t s = 0; s < m->series.count; ++s) {
                    ChartSeries* series = ChartGetSeries(m, s);
                    const ChartValueList* ys = ChartSeriesFindValueList(series, kChartValues);
                    for (uint32_t j = 0; j < ys->values.count; ++j) {
                        CanvasPoint at{};
                        bool empty = false;
                        if (f.gallery == 18)
                            ChartScatterPointPosition(&layer,
                                                      ChartSeriesFindValueList(series, kChartCategories), ys,
                                                      j, &at, &empty);
                        else
                            ChartValueToPoint(&layer, &at, ChartPointValue(&layer, s, j, kChartValues), j);
                        const int32_t u = int32_t(double(at.x - ourBox.x) * w / ourBox.width);
                        const int32_t v = int32_t(double(at.y - ourBox.y) * h / ourBox.height);
                        bool found = false;
                        double sx = 0, sy = 0;
                        int32_t n = 0;
                        for (int32_t dy = -2; dy <= 2; ++dy)
                            for (int32_t dx = -2; dx <= 2; ++dx) {
                                const int32_t x = u + dx, y = v + dy;
                                if (x < 0 || y < 0 || x >= w || y >= h || b[size_t(y) * w + x] != int32_t(s))
                                    continue;
                                found = true;
                                sx += x;
                                sy += y;
                                ++n;
                            }
                        EXPECT_TRUE(found) << "series " << s << " point " << j << " at " << u << "," << v;
                        if (f.gallery == 18 && n > 0) {
                            EXPECT_NEAR(sx / n, u, 2.0) << "point " << j;
                            EXPECT_NEAR(sy / n, v, 2.0) << "point " << j;
                        }
                    }
                }
            } else {
                for (uint32_t i = 0; i < items; ++i) {
                    int32_t both = 0, either = 0;
                    for (size_t k = 0; k < a.size(); ++k) {
                        const bool inA = a[k] == int32_t(i), inB = b[k] == int32_t(i);
                        both += inA && inB;
                        either += inA || inB;
                    }
                    ASSERT_GT(either, 0);
                    const double iou = double(both) / either;
                    EXPECT_GE(iou, 0.85) << "item " << i;
                }
            }
            if (std::string(name) == "negative") {
                // From -10 to 30 the value axis' zero is a quarter up the plot in both pictures.
                const int32_t ourLine = PeerZeroRow(ours, ourBox, colours);
                const int32_t peerLine = PeerZeroRow(peer, peerBox, colours);
                EXPECT_NEAR(ourLine, ourBox.y + ourBox.height - ourBox.height / 4.0, 1.0);
                EXPECT_NEAR(peerLine, peerBox.y + peerBox.height - peerBox.height / 4.0, 1.0);
            }
            ++compared;
            // The layer lets go of a model the workbook owns before the workbook goes.
            ChartLayerUnloadChart(&layer);
        }
    EXPECT_EQ(compared, 16);
}

} // namespace
