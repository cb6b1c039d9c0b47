// DPowerPointSlideRendering draws one slide of the open presentation, with its master's background and
// shapes, into an offscreen canvas. It reads nothing itself: the slide walks its background and shapes and
// calls back through IPowerPointModelDrawCallback with a filled PresShapeRecord per shape. Master units
// (576 per inch) become pixels with the scale numerator / denominator that DrawSlide sets from the canvas
// width and the slide width. No clip is set: only the canvas bounds limit the drawing.
#pragma once

#include "platformlib/canvas/ICanvas.h"
#include "platformlib/fonts/IQelFont.h"
#include "slides/model/records/PresShapeRecord.h"

#include <cstdint>
#include <vector>

class IQelFont;
class IQelFontManager;
class VString;

namespace vistrel {

class IModel;
class ISlide;
class IPlatformExtender;
class PresObjectCache;
struct ParagraphProperties;
struct CharacterProperties;

// The slide size used when a slide cannot tell its own, or tells a width that is not positive.
constexpr int32_t kPresDefaultSlideWidth = 5760;
constexpr int32_t kPresDefaultSlideHeight = 4320;

// Words measured for a text object: (start, width, height, end, trailing width, largest font size in
// master units, 0 when no run sets one), searched by start. The remembered position lets a walk through
// consecutive words continue where the last search stopped.
class PresLineCache {
public:
    struct Entry {
        uint32_t start;
        int32_t width;
        int32_t height;
        uint32_t end;
        int32_t trailing;
        int32_t size;
    };
    const Entry* Find(uint32_t start);
    void Add(const Entry& entry);
    void Clear();
    size_t Size() const { return entries.size(); }

private:
    std::vector<Entry> entries;
    size_t remembered = 0;
};

// Pixel rectangle of a shape's anchor (16-bit values as the renderer keeps them).
struct PresPixelRect {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
};

class DPowerPointSlideRendering final : public IPowerPointModelDrawCallback {
public:
    DPowerPointSlideRendering();
    DPowerPointSlideRendering(const DPowerPointSlideRendering&) = delete;
    DPowerPointSlideRendering& operator=(const DPowerPointSlideRendering&) = delete;

    uint32_t AddRef() { return uint32_t(++referenceCount); }
    // At zero or below the renderer is destroyed; the answer is the count left (0 then).
    uint32_t Release();

    // Binds the renderer to a font manager, extender, cache, model and slide (each referenced when given;
    // the previous ones released), finds the default font (document font 0) and the symbol font.
    [[nodiscard]] QelError Initialize(IQelFontManager* fontManager, IPlatformExtender* extender,
                                      PresObjectCache* cache, IModel* model, ISlide* slide);
    // The canvas to draw on (one reference taken) and its size; text is drawn with its baseline at the point.
    [[nodiscard]] QelError SetCanvas(ICanvas* canvas, uint16_t width, uint16_t height);
    // Draws the bound slide (its master first when it follows one).
    [[nodiscard]] QelError Draw();
    [[nodiscard]] QelError DrawSlide(ISlide* slide);

    // IPowerPointModelDrawCallback
    QelError DrawShape(ISlide* slide, PresShapeRecord* parentGroup, PresShapeRecord* shape) override;
    QelError DrawPlaceholder(ISlide* slide, PresShapeRecord* parentGroup, PresShapeRecord* shape) override;
    QelError MeasureText(ISlide* slide, PresShapeRecord* shape, uint32_t textIndex, uint32_t* heightOut) override;
    QelError GetCanvas(ICanvas** canvasOut, int32_t** scaleOut) override;
    QelError GetFontManager(IQelFontManager** fontManagerOut) override;
    void DeletingDestructor(uint32_t flags) override;

    // ---- drawing steps (public so that their tests can reach them) ----

    // Maps the shape's anchor through the chain of group child spaces into the slide's space, in place.
    static void MapGroupAnchor(const PresShapeRecord* group, PresShapeRecord* shape);
    // Turns a colour property value into a canvas colour through the slide's colour scheme and the modifier
    // of a modified colour; property names where the value came from (0x181 fill, 0x183 fill back, ...).
    [[nodiscard]] QelError ResolveShapeColor(const PresShapeRecord* shape, uint32_t value, uint32_t property,
                                             CanvasColor* colorOut);
    // master units -> pixels with the current scale, in 64 bits, clamped to 16 bits.
    int16_t Scale16(int64_t value) const;
    int32_t Scale32(int64_t value) const;
    PresPixelRect PixelRect(const PresShapeRecord* shape) const;

    [[nodiscard]] QelError DrawRectangleShape(PresShapeRecord* shape);
    [[nodiscard]] QelError DrawBackgroundShape(ISlide* slide, PresShapeRecord* shape);
    [[nodiscard]] QelError FillGradient(PresShapeRecord* shape);
    [[nodiscard]] QelError DrawTableCell(PresShapeRecord* shape);
    [[nodiscard]] QelError DrawLineShape(PresShapeRecord* shape);
    [[nodiscard]] QelError DrawArrowhead(const PresShapeRecord* shape, bool atStart);
    [[nodiscard]] QelError DrawPicture(PresShapeRecord* shape);
    // cropOut := a new crop rectangle the caller frees (null: the whole picture).
    [[nodiscard]] QelError ComputeCrop(const PresShapeRecord* shape, int32_t kind, IQelStream* stream,
                                       CanvasRect** cropOut);

    // Text (in RenderText.cpp and RenderFonts.cpp).
    [[nodiscard]] QelError DrawText(ISlide* slide, uint32_t textIndex, PresShapeRecord* shape);
    // fontOut := a font with one reference: document font fontNumber, else the default font (or null).
    [[nodiscard]] QelError GetDocumentFont(uint32_t fontNumber, IQelFont** fontOut);
    // A font size in master units as whole points at the canvas (a point a pixel): truncated for a binary
    // deck; Open XML text (nearest) rounds it, since the font manager takes whole points only and
    // truncation drew such text up to a point small (20 points that scale to 17.8 as 17).
    int32_t FontPixels(int64_t units, bool nearest) const;
    // Selects a run's font on the canvas (size scaled, 12 points for a run without one) and its colour;
    // nearest: the size rounded as FontPixels does for Open XML text.
    [[nodiscard]] QelError SelectRunFont(const CharacterProperties* run, int32_t script, bool nearest = false);
    // Measures (and with draw, draws at x, y) a paragraph's bullet; widthOut and heightOut in pixels;
    // nearest as for SelectRunFont.
    [[nodiscard]] QelError DrawBullet(VString* bulletText, bool hasBullet, const ParagraphProperties* paragraph,
                                      const CharacterProperties* run, bool draw, int32_t x, int32_t y,
                                      int32_t lineHeight, int32_t lineSpacing, int32_t* widthOut, int32_t* heightOut,
                                      bool nearest = false);
    // A paragraph spacing value in pixels: a percentage of the line height, or (negative) a length in
    // master units truncated to whole points.
    int32_t ScaleSpacing(int32_t value, int32_t lineHeight) const;
    // The text object a placeholder of a layout really shows: one lower for the layouts that number
    // their placeholders past a missing title.
    void FixTextIndex(ISlide* slide, const PresShapeRecord* shape, uint32_t* textIndex);

    // ---- fields, in the renderer's order ----
    int32_t referenceCount = 1;
    IQelFontManager* fontManager = nullptr;
    IQelFont* defaultFont = nullptr;
    IQelFont* symbolFont = nullptr;
    IModel* model = nullptr;
    ISlide* slide = nullptr;
    PresObjectCache* objectCache = nullptr;
    IPlatformExtender* platformExtender = nullptr;
    ICanvas* canvas = nullptr;
    uint16_t canvasWidth = 640;
    uint16_t canvasHeight = 480;
    int32_t scale[2] = {1, 1}; // numerator, denominator
    PresLineCache lineCache;
    uint32_t backgroundDrawn = 0;

    // Masters being drawn in the current pass: a master already among them is not drawn again, so that
    // masters naming each other end.
    std::vector<uint32_t> slidesInPass;

private:
    ~DPowerPointSlideRendering();
    bool SetScaleFromSlide(ISlide* slide);
};

}  // namespace vistrel
