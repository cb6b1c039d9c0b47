// The raster drawing: crop, decimation tables, the resampling filters, colour
// keys, blending, tiling and step-wise drawing of decoder rows into an
// offscreen canvas through its pixel rows. The work follows what lands on the
// canvas: only the source columns the visible target columns use are
// converted, source rows that only feed rows off the canvas are skipped, and
// rows past the picture's data are not drawn.
#include "platformlib/pictures/GraphicDraw.h"

#include "foundation/io/IQelStream.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/pictures/GraphicWork.h"
#include "platformlib/pictures/IGraphicData.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Targets beyond this size are refused: their rows would be allocations of a size no handheld
// drawing needs, and the canvas itself is far smaller.
constexpr int32_t kMaxTargetSide = 1 << 16;
constexpr int kWeightBits = 18;

template <typename T>
std::unique_ptr<T[]> Alloc(size_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[n == 0 ? 1 : n]());
}

struct GraphicRow {
    GraphicPixel* pixels = nullptr;
    GraphicRow() = default;
    GraphicRow(const GraphicRow&) = delete;
    GraphicRow& operator=(const GraphicRow&) = delete;
    ~GraphicRow() { GraphicFreeRow(pixels); }
};

using FilterFunction = float (*)(float);

float TriangleFilter(float t)
{
    if (t < 0) t = -t;
    return t < 1.0f ? 1.0f - t : 0.0f;
}

// Mitchell-Netravali cubic with B = C = 1/3.
float MitchellFilter(float t)
{
    constexpr float B = 1.0f / 3.0f, C = 1.0f / 3.0f;
    if (t < 0) t = -t;
    float tt = t * t;
    if (t < 1.0f)
        return ((12 - 9 * B - 6 * C) * tt * t + (-18 + 12 * B + 6 * C) * tt + (6 - 2 * B)) / 6.0f;
    if (t < 2.0f)
        return ((-B - 6 * C) * tt * t + (6 * B + 30 * C) * tt + (-12 * B - 48 * C) * t + (8 * B + 24 * C)) / 6.0f;
    return 0.0f;
}

struct ImageGeometry {
    uint32_t sourceWidth;  // after cropping
    uint32_t sourceHeight;
    uint32_t cropX;
    uint32_t cropY;
    CanvasRect target;
};

struct ImageStepTables {
    uint32_t flags; // bit 0 columns decimated, bit 1 rows decimated
    uint32_t decimatedWidth;
    uint32_t decimatedHeight;
    std::unique_ptr<uint32_t[]> columns;
    std::unique_ptr<uint32_t[]> rows;
};

// A half-open range of indexes.
struct ImageSpan {
    uint32_t first = 0;
    uint32_t end = 0;
    bool Empty() const { return end <= first; }
    uint32_t Size() const { return end > first ? end - first : 0; }
};

// One axis of the filter: scale, filter scale and support width.
struct ImageAxis {
    float scale;
    float filterScale;
    float width;
    uint32_t maxContributors;
};

struct ImageScaler {
    IGraphicData* decoder = nullptr;
    ICanvas* canvas = nullptr;
    bool hasKey = false;
    GraphicPixel key{};
    uint8_t keyLow[3]{}, keyHigh[3]{};
    uint32_t rowsProduced = 0;
    bool rightToLeft = false;
    bool bottomUp = false;
    FilterFunction filter = nullptr;
    ImageAxis x{}, y{};
    ImageSpan visible;     // target columns (in ring order) that land on the canvas
    ImageSpan rows;        // target rows that land on the canvas
    ImageSpan present;     // decimated source rows that the picture's data reaches
    ImageSpan sourceSpan;  // decimated source columns the visible target columns use
    std::unique_ptr<uint32_t[]> columnFirst; // per visible target column
    std::unique_ptr<uint32_t[]> columnCount;
    std::unique_ptr<int32_t[]> columnWeights; // maxContributors per visible target column
    std::unique_ptr<int32_t[]> rowWeights;
    std::unique_ptr<GraphicPixel[]> ring; // ringSize rows of the visible columns
    uint32_t ringSize = 0;
    uint32_t consumed = 0;       // decimated source rows resampled (or passed over) so far
    uint32_t decoderRow = 0;     // next row the decoder delivers, counted from the crop
};

struct ImageDrawState {
    ImageGeometry geometry{};
    ImageStepTables tables{};
    ImageScaler scaler;
    CanvasRect bounds{};
    std::unique_ptr<CanvasColor[]> canvasRow;
    std::unique_ptr<GraphicPixel[]> sourceRow; // a decimated, cropped source row
    std::unique_ptr<uint32_t[]> sourceColumns; // the decoder's column of each decimated column
    uint32_t presentFirst = 0, presentEnd = 0; // delivered rows the picture's data reaches

    ~ImageDrawState()
    {
        if (scaler.decoder != nullptr) scaler.decoder->Release();
        if (scaler.canvas != nullptr) (void)scaler.canvas->Release();
    }
};

void ColorKeyRange(ImageScaler& s, const CanvasColor& key)
{
    s.hasKey = true;
    s.key = GraphicPixel{0, key.red, key.green, key.blue};
    const uint8_t v[3] = {key.red, key.green, key.blue};
    for (int i = 0; i < 3; ++i) {
        s.keyLow[i] = static_cast<uint8_t>(v[i] < 9 ? 0 : v[i] - 9);
        s.keyHigh[i] = static_cast<uint8_t>(v[i] > 246 ? 255 : v[i] + 9);
    }
}

void ApplyColorKey(const ImageScaler& s, GraphicPixel* row, uint32_t count)
{
    if (!s.hasKey) return;
    for (uint32_t i = 0; i < count; ++i) {
        GraphicPixel& p = row[i];
        if (p.red >= s.keyLow[0] && p.red <= s.keyHigh[0] && p.green >= s.keyLow[1] && p.green <= s.keyHigh[1] &&
            p.blue >= s.keyLow[2] && p.blue <= s.keyHigh[2])
            p.transparency = kPixelTransparent;
    }
}

// A picture pixel (transparency a, channels p) over a canvas pixel (transparency b, channels q).
void BlendPixel(const GraphicPixel& picture, CanvasColor& canvas)
{
    const uint32_t a = picture.transparency;
    if (a == kPixelTransparent) return;
    if (a == 0) {
        canvas = CanvasColor{0, picture.red, picture.green, picture.blue};
        return;
    }
    const uint32_t b = canvas.reserved;
    auto mix = [&](uint32_t p, uint32_t q) {
        return static_cast<uint8_t>((q * (255 - b) * a / 255 + p * (255 - a) + 127) / 255);
    };
    canvas = CanvasColor{static_cast<uint8_t>(a - ((255 - b) * a + 127) / 255), mix(picture.red, canvas.red),
                         mix(picture.green, canvas.green), mix(picture.blue, canvas.blue)};
}

// Target row into buf (target-width entries, indexed from the target's left; only those on the
// canvas are read and used). Rows outside the canvas, above as below, answer
// generalErrIndexOutOfRange.
QelError ReadCanvasRow(ICanvas* canvas, const CanvasRect& bounds, const CanvasRect& target, int32_t row,
                       CanvasColor* buf)
{
    if (row < 0 || row >= bounds.height) return generalErrIndexOutOfRange;
    int32_t first = target.x > 0 ? target.x : 0;
    int64_t end = static_cast<int64_t>(target.x) + target.width;
    if (end > bounds.width) end = bounds.width;
    int32_t count = static_cast<int32_t>(end - first);
    if (count <= 0) return kQelOk;
    memset(buf + (first - target.x), 0, sizeof(CanvasColor) * static_cast<size_t>(count));
    return canvas->ReadPixels(row, first, &count, buf + (first - target.x));
}

// The indexes i of a span of n whose canvas position at + (mirrored ? n - 1 - i : i) lies in [0, limit).
ImageSpan OnCanvas(int64_t at, uint32_t n, bool mirrored, int64_t limit)
{
    int64_t first = -at, end = limit - at; // positions relative to `at`
    if (first < 0) first = 0;
    if (end > n) end = n;
    if (end <= first) return ImageSpan{};
    if (mirrored) return ImageSpan{static_cast<uint32_t>(n - end), static_cast<uint32_t>(n - first)};
    return ImageSpan{static_cast<uint32_t>(first), static_cast<uint32_t>(end)};
}

QelError WriteCanvasRow(ICanvas* canvas, const CanvasRect& bounds, const CanvasRect& target, int32_t row,
                        CanvasColor* buf)
{
    int32_t first = target.x > 0 ? target.x : 0;
    int64_t end = static_cast<int64_t>(target.x) + target.width;
    if (end > bounds.width) end = bounds.width;
    int32_t count = static_cast<int32_t>(end - first);
    if (count <= 0) return kQelOk;
    return canvas->WritePixels(row, first, count, buf + (first - target.x));
}

// Source entries [first, first + count) and their fixed-point weights for output index i, taken
// from the source entries [lo, limit) only (the picture's edges, or the edges of its data).
// Weights stay signed: the outer lobes of the cubic filter are negative.
uint32_t Contributions(uint32_t i, const ImageAxis& axis, FilterFunction filter, uint32_t lo, uint32_t limit,
                       int32_t* weights, uint32_t* firstOut)
{
    float centre = (static_cast<float>(i) + 0.5f) / axis.scale;
    int64_t first = static_cast<int64_t>(centre - axis.width + 0.5f);
    int64_t end = static_cast<int64_t>(centre + axis.width + 0.5f);
    if (first < lo) first = lo;
    if (end > limit) end = limit;
    if (end - first > axis.maxContributors) end = first + axis.maxContributors;
    uint32_t count = end > first ? static_cast<uint32_t>(end - first) : 0;
    float raw[64];
    float sum = 0.0f;
    for (uint32_t k = 0; k < count && k < 64; ++k) {
        raw[k] = filter((static_cast<float>(first + k) + 0.5f - centre) / axis.filterScale);
        sum += raw[k];
    }
    if (count > 64) count = 64;
    for (uint32_t k = 0; k < count; ++k) {
        float w = (sum != 0.0f && sum != 1.0f) ? raw[k] / sum : raw[k];
        weights[k] = static_cast<int32_t>(w * static_cast<float>(1 << kWeightBits));
    }
    *firstOut = static_cast<uint32_t>(first);
    return count;
}

uint8_t ClampSum(int64_t sum)
{
    if (sum < 0) return 0;
    if (sum > 0x3FFFFFF) return 255;
    return static_cast<uint8_t>(sum >> kWeightBits);
}

ImageAxis SetupAxis(float scale, float support)
{
    ImageAxis a{};
    a.scale = scale;
    a.filterScale = 1.0f / scale > 1.0f ? 1.0f / scale : 1.0f;
    a.width = support * a.filterScale;
    if (a.width < 0.5f) {
        a.width = 0.5f;
        a.filterScale = 1.0f;
    }
    a.maxContributors = static_cast<uint32_t>(2.0f * a.width + 3.0f);
    if (a.maxContributors > 64) a.maxContributors = 64;
    return a;
}

class ImageDrawer {
public:
    explicit ImageDrawer(ImageDrawState* s) : st(s) {}

    // Reads decimated source row k (at or after the rows read so far) into st->sourceRow: only the
    // decimated columns the visible target columns use.
    QelError ReadStepRow(uint32_t k)
    {
        ImageScaler& sc = st->scaler;
        ImageStepTables& t = st->tables;
        const uint32_t wanted = (t.flags & 2) ? t.rows[k] : k;
        if (wanted > sc.decoderRow) {
            QelError err = sc.decoder->SkipRows(wanted - sc.decoderRow);
            if (err != kQelOk) return err;
            sc.decoderRow = wanted;
        }
        const ImageSpan& span = sc.sourceSpan;
        QelError err = sc.decoder->ReadNextColumns(&st->sourceColumns[span.first], span.Size(),
                                                   &st->sourceRow[span.first], sc.hasKey ? &sc.key : nullptr);
        if (err != kQelOk) return err;
        ++sc.decoderRow;
        ApplyColorKey(sc, &st->sourceRow[span.first], span.Size());
        return kQelOk;
    }

    // The decoder's column of each decimated, cropped column.
    QelError SetupSourceColumns()
    {
        const ImageStepTables& t = st->tables;
        st->sourceColumns = Alloc<uint32_t>(t.decimatedWidth);
        if (!st->sourceColumns) return generalErrMemoryError;
        for (uint32_t d = 0; d < t.decimatedWidth; ++d)
            st->sourceColumns[d] = st->geometry.cropX + ((t.flags & 1) ? t.columns[d] : d);
        return kQelOk;
    }

    QelError SetupScaler()
    {
        ImageScaler& sc = st->scaler;
        const CanvasRect& target = st->geometry.target;
        const uint32_t tw = static_cast<uint32_t>(target.width);
        const uint32_t th = static_cast<uint32_t>(target.height);
        const float sx = static_cast<float>(target.width) / static_cast<float>(st->tables.decimatedWidth);
        const float sy = static_cast<float>(target.height) / static_cast<float>(st->tables.decimatedHeight);
        float support = 1.0f;
        if (st->tables.decimatedWidth >= tw && st->tables.decimatedHeight >= th) {
            sc.filter = TriangleFilter;
        } else {
            sc.filter = MitchellFilter;
            support = 2.0f;
        }
        sc.x = SetupAxis(sx, support);
        sc.y = SetupAxis(sy, support);
        sc.visible = OnCanvas(target.x, tw, sc.rightToLeft, st->bounds.width);
        sc.rows = OnCanvas(target.y, th, sc.bottomUp, st->bounds.height);
        PresentDecimatedRows();
        const uint32_t vw = sc.visible.Size();
        sc.columnFirst = Alloc<uint32_t>(vw);
        sc.columnCount = Alloc<uint32_t>(vw);
        sc.columnWeights = Alloc<int32_t>(static_cast<size_t>(vw) * sc.x.maxContributors);
        sc.rowWeights = Alloc<int32_t>(sc.y.maxContributors);
        sc.ringSize = sc.y.maxContributors;
        sc.ring = Alloc<GraphicPixel>(static_cast<size_t>(vw) * sc.ringSize);
        if (!sc.columnFirst || !sc.columnCount || !sc.columnWeights || !sc.rowWeights || !sc.ring)
            return generalErrMemoryError;
        QelError err = SetupSourceColumns();
        if (err != kQelOk) return err;
        sc.sourceSpan = ImageSpan{st->tables.decimatedWidth, 0};
        for (uint32_t v = 0; v < vw; ++v) {
            const uint32_t count = Contributions(sc.visible.first + v, sc.x, sc.filter, 0, st->tables.decimatedWidth,
                                                 &sc.columnWeights[static_cast<size_t>(v) * sc.x.maxContributors],
                                                 &sc.columnFirst[v]);
            sc.columnCount[v] = count;
            if (count == 0) continue;
            if (sc.columnFirst[v] < sc.sourceSpan.first) sc.sourceSpan.first = sc.columnFirst[v];
            if (sc.columnFirst[v] + count > sc.sourceSpan.end) sc.sourceSpan.end = sc.columnFirst[v] + count;
        }
        if (sc.sourceSpan.Empty()) sc.sourceSpan = ImageSpan{};
        err = sc.decoder->SkipRows(st->geometry.cropY);
        if (err != kQelOk) return err;
        sc.decoderRow = 0;
        return kQelOk;
    }

    // The delivered rows the data reaches, as decimated rows of the crop.
    void PresentDecimatedRows()
    {
        ImageScaler& sc = st->scaler;
        const ImageGeometry& g = st->geometry;
        const ImageStepTables& t = st->tables;
        const uint64_t lo = st->presentFirst > g.cropY ? st->presentFirst - g.cropY : 0;
        const uint64_t hi = st->presentEnd > g.cropY ? st->presentEnd - g.cropY : 0;
        if (!(t.flags & 2)) {
            sc.present = ImageSpan{static_cast<uint32_t>(lo < t.decimatedHeight ? lo : t.decimatedHeight),
                                   static_cast<uint32_t>(hi < t.decimatedHeight ? hi : t.decimatedHeight)};
            return;
        }
        // The decimation table is increasing: the present rows are one run of it.
        uint32_t first = 0, end = 0;
        while (first < t.decimatedHeight && t.rows[first] < lo) ++first;
        end = first;
        while (end < t.decimatedHeight && t.rows[end] < hi) ++end;
        sc.present = ImageSpan{first, end};
    }

    void ResampleRow(GraphicPixel* out)
    {
        const ImageScaler& sc = st->scaler;
        const GraphicPixel* src = st->sourceRow.get();
        const uint32_t vw = sc.visible.Size();
        for (uint32_t v = 0; v < vw; ++v) {
            const int32_t* w = &sc.columnWeights[static_cast<size_t>(v) * sc.x.maxContributors];
            const GraphicPixel* p = src + sc.columnFirst[v];
            int64_t t = 0, r = 0, g = 0, b = 0;
            for (uint32_t k = 0; k < sc.columnCount[v]; ++k) {
                t += static_cast<int64_t>(w[k]) * p[k].transparency;
                r += static_cast<int64_t>(w[k]) * p[k].red;
                g += static_cast<int64_t>(w[k]) * p[k].green;
                b += static_cast<int64_t>(w[k]) * p[k].blue;
            }
            out[v] = GraphicPixel{ClampSum(t), ClampSum(r), ClampSum(g), ClampSum(b)};
        }
    }

    QelError NextRow()
    {
        ImageScaler& sc = st->scaler;
        const CanvasRect& target = st->geometry.target;
        const uint32_t th = static_cast<uint32_t>(target.height);
        const uint32_t tw = static_cast<uint32_t>(target.width);
        // Rows off the canvas are passed over at once; after the last visible row the drawing is done.
        if (sc.rowsProduced < sc.rows.first) sc.rowsProduced = sc.rows.first;
        if (sc.rowsProduced >= sc.rows.end) {
            sc.rowsProduced = th;
            return kQelOk;
        }
        if (GraphicWorkExhausted()) return graphicsErrPictureTooComplex;
        const uint32_t r = sc.rowsProduced;
        // A row whose centre lies in no row of the picture's data is not drawn; the rows that are
        // drawn are filtered from the data only, as at the picture's own edges.
        const float centre = (static_cast<float>(r) + 0.5f) / sc.y.scale;
        if (!(centre >= static_cast<float>(sc.present.first) && centre < static_cast<float>(sc.present.end))) {
            ++sc.rowsProduced;
            return kQelOk;
        }
        uint32_t first = 0;
        uint32_t count = Contributions(r, sc.y, sc.filter, sc.present.first, sc.present.end, sc.rowWeights.get(),
                                       &first);
        const uint32_t end = first + count;
        const uint32_t vw = sc.visible.Size();
        // Source rows that feed only rows off the canvas are never read.
        if (sc.consumed < first) sc.consumed = first;
        while (sc.consumed < end) {
            QelError err = ReadStepRow(sc.consumed);
            if (err != kQelOk) return err;
            ResampleRow(&sc.ring[static_cast<size_t>(sc.consumed % sc.ringSize) * vw]);
            ++sc.consumed;
        }
        const int32_t y = sc.bottomUp ? target.y + target.height - static_cast<int32_t>(r) - 1 : target.y + static_cast<int32_t>(r);
        CanvasColor* canvasRow = st->canvasRow.get();
        QelError err = ReadCanvasRow(sc.canvas, st->bounds, target, y, canvasRow);
        if (err == generalErrIndexOutOfRange) {
            ++sc.rowsProduced; // a row off the canvas is simply not drawn
            return kQelOk;
        }
        if (err != kQelOk) return err;
        for (uint32_t v = 0; v < vw; ++v) {
            const uint32_t i = sc.visible.first + v;
            const uint32_t column = sc.rightToLeft ? tw - i - 1 : i;
            int64_t t = 0, rr = 0, g = 0, b = 0;
            for (uint32_t k = 0; k < count; ++k) {
                const GraphicPixel& p = sc.ring[static_cast<size_t>((first + k) % sc.ringSize) * vw + v];
                const int64_t w = sc.rowWeights[k];
                t += w * p.transparency;
                rr += w * p.red;
                g += w * p.green;
                b += w * p.blue;
            }
            GraphicPixel result{ClampSum(t), ClampSum(rr), ClampSum(g), ClampSum(b)};
            if (result.transparency == kPixelTransparent) continue;
            BlendPixel(result, canvasRow[column]);
        }
        GraphicWorkDrawn(vw);
        err = WriteCanvasRow(sc.canvas, st->bounds, target, y, canvasRow);
        if (err != kQelOk) return err;
        ++sc.rowsProduced;
        return kQelOk;
    }

    // The picture once at its own size at the target's corner, then copies of it over the part of
    // the target that lies on the canvas.
    QelError DrawTiled()
    {
        const ImageGeometry& g = st->geometry;
        const CanvasRect& target = g.target;
        if (g.sourceWidth == 0 || g.sourceHeight == 0) return kQelOk;
        // The first copy is cut at the target as well as at the canvas.
        CanvasRect first{target.x, target.y,
                         static_cast<int32_t>(g.sourceWidth < static_cast<uint32_t>(target.width) ? g.sourceWidth : target.width),
                         static_cast<int32_t>(g.sourceHeight < static_cast<uint32_t>(target.height) ? g.sourceHeight : target.height)};
        QelError err = DrawUnscaled(first);
        if (err != kQelOk) return err;
        ICanvas* canvas = st->scaler.canvas;
        // The copies are in device pixels already: the canvas must not scale them again.
        int32_t num = 1, den = 1;
        err = canvas->GetScale(&num, &den);
        if (err != kQelOk) return err;
        err = canvas->SetScale(1, 1);
        if (err != kQelOk) return err;
        const int64_t right = static_cast<int64_t>(target.x) + target.width;
        const int64_t bottom = static_cast<int64_t>(target.y) + target.height;
        // Copies wholly off the canvas are never made: the first one considered is the one that
        // reaches the canvas's left (top) edge.
        const int64_t rightEnd = right < st->bounds.width ? right : st->bounds.width;
        const int64_t bottomEnd = bottom < st->bounds.height ? bottom : st->bounds.height;
        const int64_t startX = target.x + (target.x < 0 ? (-static_cast<int64_t>(target.x)) / g.sourceWidth * g.sourceWidth : 0);
        const int64_t startY = target.y + (target.y < 0 ? (-static_cast<int64_t>(target.y)) / g.sourceHeight * g.sourceHeight : 0);
        for (int64_t y = startY; y < bottomEnd && err == kQelOk; y += g.sourceHeight) {
            for (int64_t x = startX; x < rightEnd && err == kQelOk; x += g.sourceWidth) {
                if (x == target.x && y == target.y) continue;
                CanvasRect from{target.x, target.y, static_cast<int32_t>(right - x < g.sourceWidth ? right - x : g.sourceWidth),
                                static_cast<int32_t>(bottom - y < g.sourceHeight ? bottom - y : g.sourceHeight)};
                CanvasPoint to{static_cast<int32_t>(x), static_cast<int32_t>(y)};
                GraphicWorkDrawn(static_cast<uint64_t>(from.width) * static_cast<uint64_t>(from.height));
                if (GraphicWorkExhausted()) err = graphicsErrPictureTooComplex;
                else err = canvas->CopyFromCanvas(nullptr, &from, &to);
            }
        }
        QelError restore = canvas->SetScale(num, den);
        return err != kQelOk ? err : restore;
    }

    // One to one into `part`: the whole crop, or a first tile cut at the target. Only rows and
    // columns on the canvas are read from the decoder; rows past the picture's data are not drawn.
    QelError DrawUnscaled(const CanvasRect& part)
    {
        ImageScaler& sc = st->scaler;
        const ImageGeometry& g = st->geometry;
        const uint32_t pw = static_cast<uint32_t>(part.width);
        const uint32_t ph = static_cast<uint32_t>(part.height);
        // A cut tile shows the picture's top left: rows delivered bottom first and mirrored rows
        // start with what the cut leaves out.
        const uint32_t firstRow = g.cropY + (sc.bottomUp ? g.sourceHeight - ph : 0);
        const uint32_t firstColumn = g.cropX + (sc.rightToLeft ? g.sourceWidth - pw : 0);
        const ImageSpan columns = OnCanvas(part.x, pw, sc.rightToLeft, st->bounds.width);
        const ImageSpan rows = OnCanvas(part.y, ph, sc.bottomUp, st->bounds.height);
        if (columns.Empty() || rows.Empty()) return kQelOk;
        std::unique_ptr<uint32_t[]> list = Alloc<uint32_t>(columns.Size());
        std::unique_ptr<GraphicPixel[]> pixels = Alloc<GraphicPixel>(columns.Size());
        if (!list || !pixels) return generalErrMemoryError;
        for (uint32_t k = 0; k < columns.Size(); ++k) list[k] = firstColumn + columns.first + k;
        CanvasColor* canvasRow = st->canvasRow.get();
        uint32_t decoderRow = 0; // rows the decoder has delivered or skipped
        for (uint32_t i = rows.first; i < rows.end; ++i) {
            const uint32_t row = firstRow + i;
            if (row < st->presentFirst || row >= st->presentEnd) continue;
            if (GraphicWorkExhausted()) return graphicsErrPictureTooComplex;
            QelError err = kQelOk;
            if (row > decoderRow) err = sc.decoder->SkipRows(row - decoderRow);
            if (err == kQelOk)
                err = sc.decoder->ReadNextColumns(list.get(), columns.Size(), pixels.get(), sc.hasKey ? &sc.key : nullptr);
            if (err != kQelOk) return err;
            decoderRow = row + 1;
            const int32_t y = sc.bottomUp ? part.y + part.height - static_cast<int32_t>(i) - 1 : part.y + static_cast<int32_t>(i);
            err = ReadCanvasRow(sc.canvas, st->bounds, part, y, canvasRow);
            if (err == generalErrIndexOutOfRange) continue;
            if (err != kQelOk) return err;
            ApplyColorKey(sc, pixels.get(), columns.Size());
            for (uint32_t k = 0; k < columns.Size(); ++k) {
                const uint32_t at = columns.first + k;
                BlendPixel(pixels[k], canvasRow[sc.rightToLeft ? pw - at - 1 : at]);
            }
            GraphicWorkDrawn(columns.Size());
            err = WriteCanvasRow(sc.canvas, st->bounds, part, y, canvasRow);
            if (err != kQelOk) return err;
        }
        return kQelOk;
    }

private:
    ImageDrawState* st;
};

// Decimation to exactly twice the target when the source is more than twice as large.
QelError MakeStepTables(ImageStepTables& t, const ImageGeometry& g)
{
    const uint32_t tw = static_cast<uint32_t>(g.target.width);
    const uint32_t th = static_cast<uint32_t>(g.target.height);
    t.flags = 0;
    t.decimatedWidth = g.sourceWidth;
    t.decimatedHeight = g.sourceHeight;
    if (2ull * tw < g.sourceWidth) {
        t.flags |= 1;
        t.decimatedWidth = 2 * tw;
        t.columns = Alloc<uint32_t>(t.decimatedWidth);
        if (!t.columns) return generalErrMemoryError;
        for (uint32_t i = 0; i < t.decimatedWidth; ++i)
            t.columns[i] = static_cast<uint32_t>(static_cast<uint64_t>(i) * g.sourceWidth / (2ull * tw));
    }
    if (2ull * th < g.sourceHeight) {
        t.flags |= 2;
        t.decimatedHeight = 2 * th;
        t.rows = Alloc<uint32_t>(t.decimatedHeight);
        if (!t.rows) return generalErrMemoryError;
        for (uint32_t i = 0; i < t.decimatedHeight; ++i)
            t.rows[i] = static_cast<uint32_t>(static_cast<uint64_t>(i) * g.sourceHeight / (2ull * th));
    }
    return kQelOk;
}

void FreeState(GraphicDrawRequest* request)
{
    delete static_cast<ImageDrawState*>(request->keptState);
    request->keptState = nullptr;
    request->stateKept = 0;
}

} // namespace

QelError GraphicDrawImage(GraphicDrawRequest* request, ICanvas* canvas, IGraphicData* decoder,
                          const uint32_t* orientation)
{
    if (request == nullptr) return generalErrInvalidParameter;
    QelError err = kQelOk;
    ImageDrawState* st = nullptr;
    std::unique_ptr<ImageDrawState> owned;
    bool continuing = false;

    if (request->stepwise && request->stop) {
        request->progress = 100;
        FreeState(request);
        return kQelOk;
    }
    if (request->stepwise && request->stateKept && request->keptState != nullptr) {
        st = static_cast<ImageDrawState*>(request->keptState);
        continuing = true;
    } else {
        request->progress = 0;
        if (request->target == nullptr || canvas == nullptr || decoder == nullptr || orientation == nullptr ||
            request->target->width <= 0 || request->target->height <= 0) {
            request->progress = 100;
            return kQelOk;
        }
        if (request->target->width > kMaxTargetSide || request->target->height > kMaxTargetSide) {
            request->progress = 100;
            return graphicsErrMemoryError;
        }
        owned.reset(new (std::nothrow) ImageDrawState());
        if (!owned) {
            request->progress = 100;
            return graphicsErrMemoryError;
        }
        st = owned.get();
        ImageScaler& sc = st->scaler;
        sc.decoder = decoder->AddRef();
        (void)canvas->AddRef();
        sc.canvas = canvas;
        sc.rightToLeft = orientation[0] != 0;
        sc.bottomUp = orientation[0] != 0 || orientation[1] != 0;
        if (request->transparent != nullptr) ColorKeyRange(sc, *request->transparent);

        uint32_t pictureHeight = 0, pictureWidth = 0;
        err = canvas->GetBounds(&st->bounds);
        if (err == kQelOk) err = decoder->GetInfo(&pictureHeight, &pictureWidth, nullptr);
        if (err != kQelOk) {
            request->progress = 100;
            return err;
        }
        decoder->GetPresentRows(&st->presentFirst, &st->presentEnd);
        // Crop: a rectangle that lies outside the picture, or has a negative size, is empty.
        ImageGeometry& g = st->geometry;
        g.target = *request->target;
        int64_t cropX = 0, cropY = 0, cropRight = pictureWidth, cropBottom = pictureHeight;
        if (request->source != nullptr) {
            const CanvasRect& s = *request->source;
            cropX = s.x > 0 ? s.x : 0;
            cropY = s.y > 0 ? s.y : 0;
            int64_t right = static_cast<int64_t>(s.x) + s.width;
            int64_t bottom = static_cast<int64_t>(s.y) + s.height;
            cropRight = right < cropRight ? right : cropRight;
            cropBottom = bottom < cropBottom ? bottom : cropBottom;
        }
        if (cropRight - cropX <= 0 || cropBottom - cropY <= 0) {
            request->progress = 100;
            return kQelOk;
        }
        g.cropX = static_cast<uint32_t>(cropX);
        g.cropY = static_cast<uint32_t>(cropY);
        g.sourceWidth = static_cast<uint32_t>(cropRight - cropX);
        g.sourceHeight = static_cast<uint32_t>(cropBottom - cropY);

        err = MakeStepTables(st->tables, g);
        // The tables and rows follow the target's whole width, not only what lands on the canvas: a
        // picture that asks for many huge targets pays for them.
        GraphicWorkPrepared(uint64_t{static_cast<uint32_t>(g.target.width)} + 3ull * st->tables.decimatedWidth +
                            st->tables.decimatedHeight);
        st->canvasRow = Alloc<CanvasColor>(static_cast<size_t>(g.target.width));
        st->sourceRow = Alloc<GraphicPixel>(st->tables.decimatedWidth);
        if (err == kQelOk && (!st->canvasRow || !st->sourceRow)) err = generalErrMemoryError;
        if (err != kQelOk) {
            request->progress = 100;
            return err;
        }
        const CanvasRect& t = g.target;
        if (t.x >= st->bounds.width || t.y >= st->bounds.height || static_cast<int64_t>(t.x) + t.width <= 0 ||
            static_cast<int64_t>(t.y) + t.height <= 0) {
            request->progress = 100;
            return graphicsErrOutOfBounds;
        }
        ImageDrawer drawer(st);
        if (request->layout == kGraphicLayoutTile) {
            err = drawer.DrawTiled();
            request->progress = 100;
            return err;
        }
        if (st->tables.decimatedWidth == static_cast<uint32_t>(t.width) &&
            st->tables.decimatedHeight == static_cast<uint32_t>(t.height) && !request->stepwise) {
            err = drawer.DrawUnscaled(t);
            request->progress = 100;
            return err;
        }
        err = drawer.SetupScaler();
        if (err != kQelOk) {
            request->progress = 100;
            return err;
        }
        if (request->stepwise) {
            request->stateKept = 1;
            request->rowsDone = 0;
            request->keptState = owned.release();
            err = request->stream != nullptr ? request->stream->Tell(&request->savedPosition) : kQelOk;
        }
    }

    ImageDrawer drawer(st);
    const uint32_t height = static_cast<uint32_t>(st->geometry.target.height);
    if (!continuing && !request->stepwise) request->rowsDone = 0;
    while (err == kQelOk && request->progress < 100) {
        if (request->stepwise && request->stream != nullptr)
            err = request->stream->Seek(static_cast<int32_t>(request->savedPosition), kStreamSeekStart);
        while (err == kQelOk && st->scaler.rowsProduced < height) {
            err = drawer.NextRow();
            if (err != kQelOk) break;
            request->rowsDone = st->scaler.rowsProduced;
            if (request->stepwise) break;
        }
        request->progress = static_cast<uint32_t>(static_cast<uint64_t>(request->rowsDone) * 100 / height);
        if (request->stepwise) {
            if (err == kQelOk && request->stream != nullptr) err = request->stream->Tell(&request->savedPosition);
            break;
        }
    }
    if (err != kQelOk) request->progress = 100;
    if (request->progress >= 100) {
        request->progress = 100;
        if (request->keptState == st) FreeState(request);
    }
    return err;
}
