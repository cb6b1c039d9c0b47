// Reading a slide's chart part into the chart engine's model and drawing it into the frame.
#include "slides/pptx/SlideChartDraw.h"

#include <cstdlib>
#include <cstring>

#include "foundation/io/IQelStream.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/fileio/Color.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"

namespace vistrel {

namespace {

// Reads the bytes of a chart part into a chart model and draws that model into a rectangle of a
// canvas, giving the chart engine its own callbacks for memory, colours and dates.
// SlideChartReadPartBytes collects the bytes from a stream, ChartReadFromMemory can feed them to
// the tokenizer, ChartReadPart builds the model, and ChartDrawFromPart runs that read, draws and
// frees. The view record is set up first: the read stores the date system in it and the draw asks
// for it back. This pointer is the state the calls share, so the scheme lookup has to be installed
// before the part is read.
const ChartThemeLookup* gSlideChartSchemeLookup = nullptr;

// The largest 64-bit value, so no comparison with a needed size can fail.
uint64_t SlideChartPlentyOfMemory() { return ~uint64_t(0); }

// Starts from a zeroed host, so the fields not set here are null or 0. The allocator's last field,
// its context, is null because the three callbacks ignore it.
const EngineHost kSlideChartEngineHost = [] {
    EngineHost host{};
    host.allocator = EngineAllocator{ChartAllocCallback, ChartFreeCallback, ChartReallocCallback,
                                     SlideChartPlentyOfMemory, nullptr};
    return host;
}();

} // namespace

// The end is a count of 0 with the answer still 0. With length 10, position 8 and 4 bytes wanted,
// 2 are copied and the position becomes 10; the next call gives 0.
uint32_t ChartReadFromMemory(void* state, uint32_t wanted, uint8_t* out, uint32_t* count) {
    auto* input = static_cast<ChartMemoryInput*>(state);
    // The comparison keeps the unsigned subtraction from wrapping when the position lies past the
    // length.
    const size_t left = input->position < input->length ? input->length - input->position : 0;
    const size_t take = left < wanted ? left : wanted;
    if (take)
        std::memcpy(out, input->bytes + input->position, take);
    input->position += take;
    *count = uint32_t(take);
    return 0;
}

void ChartViewRecordInit(ChartViewRecord* view, int32_t x, int32_t y, int32_t width, int32_t height,
                         IQelFontManager* callerValue) {
    *view = ChartViewRecord{};
    // The lookups are handed the record as their document: the date system is the part's own.
    view->document = reinterpret_cast<Document*>(view);
    // The layer gets no theme lookup: ChartReadPart hands ChartThemeColorCallback to the part
    // reader instead, so scheme colours are looked up while the part is read.
    view->themeColor = nullptr;
    view->paletteColor = ChartPaletteColor;
    // This callback casts the document back to the record, so the record has to stay where it is:
    // a copy's document would still point at the first one.
    view->dateSystem = ChartDateSystemCallback;
    view->zoom = 100;
    view->sizeDivisor = 100;
    view->dpi = 72;
    view->x = x;
    view->y = y;
    view->width = width;
    view->height = height;
    view->callerValue = callerValue;
}

const EngineHost* SlideChartEngineHost() { return &kSlideChartEngineHost; }

// A request for 0 bytes becomes 1, so a null answer means that memory ran out and nothing else.
void* ChartAllocCallback(void*, size_t size) { return std::malloc(size ? size : 1); }
void ChartFreeCallback(void*, void* block) { std::free(block); }
// Size 0 becomes 1 here too, because realloc with 0 may free the block and answer null, which
// looks like a failure.
void* ChartReallocCallback(void*, void* block, size_t size) { return std::realloc(block, size ? size : 1); }

// Keeps the pointer and not a copy, so the lookup must live until it is replaced. The caller
// passes the returned one back in to restore it.
const ChartThemeLookup* SlideChartSetSchemeLookup(const ChartThemeLookup* lookup) {
    const ChartThemeLookup* previous = gSlideChartSchemeLookup;
    gSlideChartSchemeLookup = lookup;
    return previous;
}

QelError ChartThemeColorCallback(void*, const char* name, ChartColor* out) {
    const ChartThemeLookup* lookup = gSlideChartSchemeLookup;
    if (!lookup || !lookup->lookup)
        return kQelOk;
    return lookup->lookup(lookup->user, name, out);
}

QelError ChartPaletteColor(const Document*, uint32_t index, ChartColor* out) {
    // No workbook, so no custom palette: the engine's own table answers.
    return ColorFromPaletteIndex(nullptr, index, out);
}

// Any document other than null must be a ChartViewRecord, as ChartViewRecordInit arranges.
uint32_t ChartDateSystemCallback(const Document* document) {
    return document ? reinterpret_cast<const ChartViewRecord*>(document)->date1904 : 0;
}

QelError ChartReadPart(ChartModel* model, XmlReadCallback read, void* readState, const EngineHost* engine,
                       ChartViewRecord* view) {
    if (!model || !read || !engine || !view)
        return generalErrInvalidParameter;
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    // Done before the tokenizer starts, so that the failure path below has an initialised model to
    // free even when nothing was read.
    ChartInit(model, engine);
    QelError e = kQelOk;
    if (const uint32_t r = XmlTokenizerStart(&tokenizer, read, readState); r != 0)
        e = ChartPartResultToCode(r);
    if (e == kQelOk) {
        const ChartThemeLookup scheme{ChartThemeColorCallback, nullptr};
        ChartPartReader reader{&tokenizer, {}, &scheme, nullptr};
        // The reader writes through this pointer straight into the view, which is how
        // ChartDateSystemCallback knows the value by the time of the draw.
        reader.date1904 = &view->date1904;
        int32_t style = 0;
        e = ChartPartReadChartSpace(&reader, &style, model);
    }
    XmlTokenizerFree(&tokenizer);
    // A part that stops half way leaves series, axes and texts in the model: they go now, or every
    // repaint of the slide would leave another set behind.
    if (e != kQelOk) {
        ChartFree(model);
        // Initialised again after the free, because ChartDrawFromPart frees the model once more
        // after a failed read.
        ChartInit(model, engine);
    }
    return e;
}

QelError ChartDrawFromPart(ICanvas* canvas, XmlReadCallback read, void* readState, const EngineHost* engine,
                           ChartViewRecord* view) {
    if (!canvas || !view)
        return generalErrInvalidParameter;
    ChartLayer layer;
    ChartLayerInit(&layer);
    ChartModel model;
    QelError e = ChartReadPart(&model, read, readState, engine, view);
    if (e == kQelOk) {
        const ChartLayerDocumentLookups lookups{view->document, view->themeColor, view->paletteColor,
                                                view->dateSystem};
        ChartLayerSetDocumentCallbacks(&layer, &lookups);
        ChartLayerSetSizeDivisor(&layer, view->sizeDivisor);
        ChartLayerSetZoom(&layer, view->zoom);
        ChartLayerSetDpi(&layer, view->dpi);
        layer.fontManager = view->callerValue;
        layer.namedCategories = 1;
        // The layer takes the right and bottom edges, not a size: x 10 with width 300 gives 310.
        // The sums are made in 64 bits because signed 32-bit overflow is undefined.
        e = ChartLayerDrawModel(&layer, &model, canvas, view->x, view->y, int32_t(int64_t(view->x) + view->width),
                                int32_t(int64_t(view->y) + view->height));
    }
    // The model is this call's whether the draw worked or not; the layer only referred to it.
    ChartFree(&model);
    ChartLayerFree(&layer);
    return e;
}

QelError SlideChartReadPartBytes(IQelStream* stream, std::vector<uint8_t>* out) {
    // Cleared first and filled only at the end from a local vector, so a failure half way leaves
    // no partial part behind.
    out->clear();
    if (!stream)
        return generalErrInvalidParameter;
    std::vector<uint8_t> bytes;
    constexpr uint32_t kChunk = 64 * 1024;
    for (;;) {
        const size_t at = bytes.size();
        // One byte past the limit tells a part that is too large from one that fits exactly.
        const size_t room = kSlideChartPartLimit + 1 - at;
        // The limit is 8388608 bytes, or 128 chunks of 65536. After 128 full chunks the room is 1,
        // so one more byte is asked for: getting it means too large, getting none means an exact
        // fit. The room cannot reach 0, since a size past the limit has returned by then.
        const uint32_t want = room < kChunk ? uint32_t(room) : kChunk;
        bytes.resize(at + want);
        uint32_t got = 0;
        if (QelError e = stream->Read(want, bytes.data() + at, &got); e != kQelOk)
            return e;
        // A count above what was asked for would make the resize below add zero bytes that were
        // never read.
        if (got > want)
            return generalErrUnknownError;
        // Cuts the buffer back to what arrived. A short read is not the end; the loop goes on
        // until a read gives 0 bytes.
        bytes.resize(at + got);
        if (bytes.size() > kSlideChartPartLimit)
            return sheetErrChartDataTooLarge;
        if (got == 0)
            break;
    }
    // The vector is one byte longer than the part. An empty part gives 1 byte, so a vector of size
    // 0 means that no read succeeded.
    bytes.push_back(0);
    *out = std::move(bytes);
    return kQelOk;
}

}  // namespace vistrel
