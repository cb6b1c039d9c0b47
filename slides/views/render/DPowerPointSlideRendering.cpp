// The renderer's binding, the slide pass with its master, the shape dispatch, group mapping and colours.
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "slides/views/render/RenderSupport.h"

#include "foundation/text/VString.h"
#include "platformlib/fonts/IQelFont.h"
#include "slides/model/IModel.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/views/render/PresObjectCache.h"
#include "wince/Kernel.h"
#include "wince/WideString.h"

#include <algorithm>
#include <limits>

namespace vistrel {

namespace {



// A colour value that the slide's scheme resolves as it stands.
bool IsPlainColour(uint32_t v) {
    // Four forms count as plain: a top byte of FE or FF, 08 with an index of 0 to 7, 00 to 07 with
    // the low 24 bits zero, and 00 with a nonzero value below it. Zero itself passes the third
    // test, so ResolveShapeColor has to handle it before asking here.
    if ((v & 0xFE000000u) == 0xFE000000u) return true;
    if ((v >> 24) == 0x08 && (v & 0x00FFFFF8u) == 0) return true;
    if (v <= 0x07000000u && (v & 0x00FFFFFFu) == 0) return true;
    if ((v >> 24) == 0 && (v & 0x00FFFFFFu) != 0) return true;
    return false;
}

// Applies one operation to one channel. With c = 200 and p = 128, operation 1 scales towards
// black: 25600 >> 8 = 100. Operation 2 scales towards white: (127 * 255 + 25600) >> 8 = 226.
// Operations 3 to 5 add or subtract and stop at 0 or 255, 6 is a threshold at p, and any other
// number leaves the channel as it was. p must stay within 0 to 255, because 255 - p is unsigned
// and would wrap.
uint8_t Modify(uint8_t c, uint32_t operation, uint32_t p) {
    int32_t v = c;
    switch (operation) {
    case 1: v = int32_t((p * uint32_t(c)) >> 8); break;
    case 2: v = int32_t(((255 - p) * 255 + p * uint32_t(c)) >> 8); break;
    case 3: v = std::min<int32_t>(int32_t(c) + int32_t(p), 255); break;
    case 4: v = std::max<int32_t>(int32_t(c) - int32_t(p), 0); break;
    case 5: v = std::max<int32_t>(int32_t(p) - int32_t(c), 0); break;
    case 6: v = c >= p ? 255 : 0; break;
    default: break;
    }
    return uint8_t(v);
}

} // namespace

// Returns a pointer into the vector, so it is good only until the next Add or Clear. The size
// checks come first because the remembered index is 0 even when the cache is empty.
const PresLineCache::Entry* PresLineCache::Find(uint32_t start) {
    if (remembered < entries.size() && entries[remembered].start == start) return &entries[remembered];
    // Consecutive words follow the remembered one; otherwise search from the front.
    if (remembered + 1 < entries.size() && entries[remembered + 1].start == start) return &entries[++remembered];
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].start == start) {
            remembered = i;
            return &entries[i];
        }
    return nullptr;
}

void PresLineCache::Add(const Entry& entry) {
    entries.push_back(entry);
    // The new entry becomes the remembered one, so a Find for the same start succeeds at its first
    // test.
    remembered = entries.size() - 1;
}

void PresLineCache::Clear() {
    entries.clear();
    // clear() alone keeps the capacity; this asks the vector to give the memory back as well.
    entries.shrink_to_fit();
    remembered = 0;
}

DPowerPointSlideRendering::DPowerPointSlideRendering() = default;

DPowerPointSlideRendering::~DPowerPointSlideRendering() {
    if (canvas) canvas->Release();
    if (slide) slide->Release();
    if (model) model->Release();
    if (objectCache) objectCache->Release();
    if (symbolFont) symbolFont->Release();
    if (defaultFont) defaultFont->Release();
    if (fontManager) fontManager->Release();
    if (platformExtender) platformExtender->Release();
    lineCache.Clear();
}

// The caller must not touch the object after a return of 0, since it has been deleted by then.
uint32_t DPowerPointSlideRendering::Release() {
    if (--referenceCount <= 0) {
        DeletingDestructor(1);
        return 0;
    }
    return uint32_t(referenceCount);
}

// Bit 0 chooses between destroying and freeing the object, and running the destructor while
// leaving the storage to the caller.
void DPowerPointSlideRendering::DeletingDestructor(uint32_t flags) {
    if (flags & 1) delete this;
    else this->~DPowerPointSlideRendering();
}

// Rebinds the renderer to another model and slide. The canvas is dropped too, so SetCanvas has to
// follow before Draw can succeed. Null arguments are accepted and leave the matching member null;
// without a font manager no fonts are made and the result is still kQelOk.
QelError DPowerPointSlideRendering::Initialize(IQelFontManager* newFontManager, IPlatformExtender* extender,
                                               PresObjectCache* cache, IModel* newModel, ISlide* newSlide) {
    if (canvas) {
        canvas->Release();
        canvas = nullptr;
    }
    if (symbolFont) {
        symbolFont->Release();
        symbolFont = nullptr;
    }
    if (defaultFont) {
        defaultFont->Release();
        defaultFont = nullptr;
    }
    if (fontManager) {
        fontManager->Release();
        fontManager = nullptr;
    }
    if (newFontManager) {
        newFontManager->AddRef();
        fontManager = newFontManager;
    }
    // Take the new references before releasing the old ones: the same object may come again.
    if (extender) extender->AddRef();
    if (platformExtender) platformExtender->Release();
    platformExtender = extender;
    if (cache) cache->AddRef();
    if (objectCache) objectCache->Release();
    objectCache = cache;
    if (newModel) newModel->AddRef();
    if (model) model->Release();
    model = newModel;
    if (newSlide) newSlide->AddRef();
    if (slide) slide->Release();
    slide = newSlide;

    QelError error = kQelOk;
    if (fontManager && !defaultFont) {
        IQelFont* font = nullptr;
        // The document's own font 0 comes first; the manager's font 0 stands in when the call
        // succeeds but yields no font.
        error = GetDocumentFont(0, &font);
        if (error == kQelOk && !font) error = fontManager->CreateFont(0, &font);
        defaultFont = font;
    }
    if (error == kQelOk && fontManager && !symbolFont) {
        VString face;
        error = face.SetBytes("Symbol", kQelUnknown, kVStringCp1252);
        if (error == kQelOk) {
            FontDescription description;
            description.face = &face;
            description.script = kScriptLatin;
            description.familyClass = kFontClassSymbol;
            uint32_t number = kNoFont;
            uint8_t exact = 0;
            // The exact flag is not looked at, so whatever number the manager finds for the
            // description is used.
            error = fontManager->FindFont(&description, &number, &exact);
            if (error == kQelOk) error = fontManager->CreateFont(number, &symbolFont);
        }
    }
    // Runs on the error path as well, so no line cached under the previous binding can be found
    // under the new one.
    lineCache.Clear();
    return error;
}

QelError DPowerPointSlideRendering::SetCanvas(ICanvas* newCanvas, uint16_t width, uint16_t height) {
    // Taking the new reference first keeps the canvas alive when the same one is set again.
    if (newCanvas) newCanvas->AddRef();
    if (canvas) canvas->Release();
    canvas = newCanvas;
    canvasWidth = width;
    canvasHeight = height;
    // A null canvas is a valid way to detach: the old one is already released and the size stored,
    // but the caller still gets the error code.
    if (!canvas) return generalErrNULLPointer;
    return canvas->SetTextAlign(kCanvasAlignBaseline);
}

QelError DPowerPointSlideRendering::Draw() {
    // Cleared once per pass and not in DrawSlide, because the recursive call for the master has to
    // share the flag with the slide that started it.
    backgroundDrawn = 0;
    if (!slide) return generalErrNULLPointer;
    if (!canvas) return generalErrNULLPointer;
    return DrawSlide(slide);
}

// Sets the ratio that Scale32 applies, canvas width over slide width. The height does not enter
// it, so both axes scale alike and shapes keep their proportions.
bool DPowerPointSlideRendering::SetScaleFromSlide(ISlide* s) {
    int32_t width = 0, height = 0;
    if (s->GetSlideSize(&width, &height) != kQelOk || width <= 0) {
        // A size the slide cannot tell, or a width that cannot divide, draws as the standard 10 by 7.5 in.
        width = kPresDefaultSlideWidth;
        height = kPresDefaultSlideHeight;
    }
    scale[0] = canvasWidth;
    scale[1] = width;
    return true;
}

// Paints from back to front: first what the master contributes, then the slide's own background if
// it needs one, then its own shapes. The first error stops the later steps, but control still runs
// to the end so that the master is released.
QelError DPowerPointSlideRendering::DrawSlide(ISlide* s) {
    if (!s) return generalErrNULLPointer;
    uint32_t ownId = 0, masterId = 0;
    bool hasDrawing = true, followsMaster = false;
    QelError error = s->GetSlideId(&ownId);
    if (error == kQelOk) error = s->HasDrawing(&hasDrawing);
    if (error == kQelOk) error = s->UsesMasterBackground(&followsMaster);
    if (error == kQelOk) error = s->GetMasterId(&masterId);
    SetScaleFromSlide(s);
    // The ids of the slides now being drawn form a stack. PassExit pops this entry on every way
    // out, which keeps the stack matched to the recursion.
    slidesInPass.push_back(ownId);
    struct PassExit {
        std::vector<uint32_t>& list;
        ~PassExit() { list.pop_back(); }
    } passExit{slidesInPass};

    ISlide* master = nullptr;
    // Stops a ring of masters: if A names B and B names A, drawing A draws B, and B then finds A
    // in the list and goes no further.
    const bool masterInPass =
        std::find(slidesInPass.begin(), slidesInPass.end(), masterId) != slidesInPass.end();
    if (error == kQelOk && masterId != 0 && masterId != ownId && !masterInPass && model) {
        // A slide that follows its master's background gets the master drawn as a full slide,
        // including the master's own master. Otherwise only the master's shapes are drawn, with 1
        // as the second argument where the slide's own shapes pass 0.
        if (followsMaster) {
            error = model->GetSlide(masterId, &master);
            if (error == kQelOk && master) {
                error = master->Reload();
                if (error == kQelOk) error = master->DrawBackground(this);
                if (error == kQelOk) error = DrawSlide(master);
            }
        } else {
            error = model->GetSlide(masterId, &master);
            if (error == kQelOk && master) error = master->DrawShapes(this, 1);
        }
    }
    if (error == kQelOk && hasDrawing) {
        // Drawing the master through DrawSlide has set the scale from the master's size, so it is
        // set again from this slide before its shapes are placed.
        SetScaleFromSlide(s);
        // The slide's own background is left out when one has been drawn in this pass, since it
        // would cover the master's shapes.
        if (backgroundDrawn == 0 && (!followsMaster || masterId == 0)) error = s->DrawBackground(this);
        if (error == kQelOk) error = s->DrawShapes(this, 0);
    }
    if (master) master->Release();
    return error;
}

// Converts slide units to pixels. The product is formed in 64 bits, and a zero divisor counts as
// 1. With a ratio of 480 / 5760, 576 gives 48, while 100 and -100 give 8 and -8 because the
// division truncates towards zero.
int32_t DPowerPointSlideRendering::Scale32(int64_t value) const {
    const int64_t d = scale[1] == 0 ? 1 : scale[1];
    const int64_t v = value * int64_t(scale[0]) / d;
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int16_t DPowerPointSlideRendering::Scale16(int64_t value) const { return PresClamp16(Scale32(value)); }

PresPixelRect DPowerPointSlideRendering::PixelRect(const PresShapeRecord* shape) const {
    const PresShapeRect16& a = shape->anchor;
    // The right and bottom edges count as part of the shape, hence the + 1. At 480 / 5760 an
    // anchor from 0 to 5759 is 5760 units wide and becomes 480 pixels.
    PresPixelRect r{Scale16(a.left), Scale16(a.top), Scale16(int64_t(a.right) - a.left + 1),
                    Scale16(int64_t(a.bottom) - a.top + 1)};
    // A thin shape can scale to nothing: 2 units at 480 / 5760 give 0. One pixel keeps it visible.
    if (r.width == 0) r.width = 1;
    if (r.height == 0) r.height = 1;
    return r;
}

// Turns an anchor given in a group's child coordinates into slide coordinates, going from the
// innermost group outwards. The anchor is rewritten in place, so a record must be mapped once
// only; a second call would apply the groups again. Groups themselves are left alone.
void DPowerPointSlideRendering::MapGroupAnchor(const PresShapeRecord* group, PresShapeRecord* shape) {
    if (!shape || (shape->shapeFlags & kShapeGroup)) return;
    if (!group || !(group->presence & kShapeHasAnchor)) return;
    // The chain is walked at most this deep: a record that names itself among its parents would not end.
    int depth = 0;
    for (const PresShapeRecord* g = group; g && depth < 256; g = g->parentGroup, ++depth) {
        if (!(g->presence & kShapeHasChildRect)) continue;
        const PresShapeRect16& c = g->childRect;
        const PresShapeRect16& a = g->anchor;
        // An empty or reversed rectangle would mean dividing by zero or mirroring the shape. Such
        // a level is skipped and the walk goes on with its parent.
        if (c.right <= c.left || c.bottom <= c.top || a.right <= a.left || a.bottom <= a.top) continue;
        const int64_t aw = int64_t(a.right) - a.left, ah = int64_t(a.bottom) - a.top;
        const int64_t cw = int64_t(c.right) - c.left, ch = int64_t(c.bottom) - c.top;
        PresShapeRect16& s = shape->anchor;
        // Both steps in 64 bits, clamped once: the products of two 16-bit spans pass 32 bits.
        int64_t left = s.left, right = s.right, top = s.top, bottom = s.bottom;
        // Scales about the child rectangle's corner, then the next step moves that corner to the
        // anchor's. With a child rectangle from 0 to 1000 and an anchor from 200 to 700, a left
        // edge of 400 becomes 500 * 400 / 1000 = 200, and then 200 + 200 = 400.
        if (aw != cw || ah != ch) {
            left = c.left + aw * (left - c.left) / cw;
            right = c.left + aw * (right - c.left) / cw;
            top = c.top + ah * (top - c.top) / ch;
            bottom = c.top + ah * (bottom - c.top) / ch;
        }
        if (a.left != c.left || a.top != c.top) {
            const int64_t dx = int64_t(a.left) - c.left, dy = int64_t(a.top) - c.top;
            left += dx;
            right += dx;
            top += dy;
            bottom += dy;
        }
        // Stored at each level because the next parent reads the anchor again as its input.
        s.left = PresClamp16(left);
        s.right = PresClamp16(right);
        s.top = PresClamp16(top);
        s.bottom = PresClamp16(bottom);
    }
}

// Turns a property value into channels. Zero and plain values go straight to the slide; a modified
// value names another colour of the same shape in its low byte, which is resolved first and then
// altered. For example, 0x108001F0 takes the fill colour and applies operation 1 with p = 128,
// about half brightness.
QelError DPowerPointSlideRendering::ResolveShapeColor(const PresShapeRecord* shape, uint32_t value, uint32_t property,
                                                      CanvasColor* out) {
    if (!out) return generalErrNULLPointer;
    if (!slide) return generalErrNULLPointer;
    auto resolve = [&](uint32_t v) { return slide->ResolveColor(v, &out->reserved, &out->red, &out->green, &out->blue); };
    // Zero stands for an unset colour here, and what it falls back to depends on the property
    // being asked for.
    if (value == 0) return resolve(property == 0x183 ? 0u : 0x08000000u);
    if (IsPlainColour(value)) return resolve(value);
    const uint32_t high = value >> 24;
    if (high >= 0x01 && high <= 0x1B && (value & 0x00FFFFFFu) != 0) {
        uint32_t base = 0, baseProperty = property;
        auto entry = [&](uint32_t index, uint32_t unset) { return PresPropSet(shape, index) ? PresPropValue(shape, index) : unset; };
        switch (value & 0xFF) {
        case 0xF1: {
            // The line colour is used only if the line booleans are set and have bit 0x8;
            // otherwise the case falls through to the fill colour.
            const bool line = PresPropSet(shape, kPropLineBooleans) && (PresPropValue(shape, kPropLineBooleans) & 0x8);
            if (line) {
                base = entry(kPropLineColor, 0);
                baseProperty = 0x1C0;
                break;
            }
            [[fallthrough]];
        }
        case 0xF0:
        case 0xF4:
        case 0xF7:
        case 0xFF: base = entry(kPropFillColor, 0xFFFFFF); baseProperty = 0x181; break;
        case 0xF2: base = entry(kPropLineColor, 0); baseProperty = 0x1C0; break;
        case 0xF3: base = entry(kPropShadowColor, 0x808080); baseProperty = 0x201; break;
        case 0xF5: base = entry(kPropFillBackColor, 0xFFFFFF); baseProperty = 0x183; break;
        case 0xF6: base = entry(kPropLineBackColor, 0xFFFFFF); baseProperty = 0x1C2; break;
        default: base = 0; break;
        }
        if (!(base & 0x10000000u)) {
            // A base that is itself a modified colour would only loop back here: resolve it as a plain one.
            const uint32_t b = (base >> 24) >= 0x01 && (base >> 24) <= 0x1B && (base & 0x00FFFFFFu) ? 0 : base;
            // b is never a modified value, so this recursion goes one level deep at most. It
            // leaves the base colour in out, where the steps below change it.
            if (QelError e = ResolveShapeColor(shape, b, baseProperty, out)) return e;
        }
        const uint32_t p = (value >> 16) & 0xFF;
        uint8_t* channels[3] = {&out->red, &out->green, &out->blue};
        if (value & 0x8000) {
            // The weights add up to 256, so white stays 255 after the shift; pure red gives 77 *
            // 255 >> 8 = 76. The grey is worked out before any channel is overwritten.
            const uint8_t grey = uint8_t((out->blue * 28u + out->green * 151u + out->red * 77u) >> 8);
            for (uint8_t* c : channels) *c = grey;
        }
        const uint32_t operation = (value >> 8) & 0xF;
        // The order matters: operation first, then the shift by 128, then the inversion. A channel
        // of 200 after the operation becomes 72 with 0x4000, and 183 if 0x2000 is set too. The
        // shift wraps, so 50 becomes 178.
        for (uint8_t* c : channels) {
            *c = Modify(*c, operation, p);
            if (value & 0x4000) *c = uint8_t(*c - 128);
            if (value & 0x2000) *c = uint8_t(255 - *c);
        }
        return kQelOk;
    }
    return resolve(value);
}

QelError DPowerPointSlideRendering::DrawShape(ISlide* s, PresShapeRecord* group, PresShapeRecord* shape) {
    if (!shape) return kQelOk;
    // An embedded object with neither a picture nor a fill image set has nothing to paint here.
    if ((shape->presence & kShapeHasEmbeddedObject) && !PresPropSet(shape, kPropPib) && !PresPropSet(shape, kPropFillBlip))
        return kQelOk;
    if (!canvas) return kQelOk;
    MapGroupAnchor(group, shape);
    QelError ignored = kQelOk;
    switch (shape->shapeType) {
    case 1:
    case 2:
    case 109:
        // A background shape is recognised by having no anchor, so this test must come before the
        // branches that draw into a rectangle.
        if (!(shape->presence & kShapeHasAnchor) && (shape->presence & kShapeHasPropertyTable) &&
            (shape->shapeFlags & kShapeBackground))
            ignored = DrawBackgroundShape(s, shape);
        else if (shape->shapeFlags & kShapeTableCell)
            ignored = DrawTableCell(shape);
        else
            ignored = DrawRectangleShape(shape);
        // Text follows the fill, which would otherwise cover it.
        if (shape->presence & kShapeHasOwnText) ignored = DrawText(s, shape->textIndex, shape);
        break;
    case 20: ignored = DrawLineShape(shape); break;
    case 75: ignored = DrawPicture(shape); break;
    case 202:
        ignored = DrawRectangleShape(shape);
        // With a placeholder id, only the rectangle is drawn here; DrawPlaceholder is the method
        // that draws text for shapes having an id.
        if (shape->placeholderId == 0 && (shape->presence & kShapeHasOwnText))
            ignored = DrawText(s, shape->textIndex, shape);
        break;
    default: break;
    }
    (void)ignored; // a shape that cannot be drawn leaves its area empty; the slide goes on
    return kQelOk;
}

// Draws a shape that has a placeholder id, choosing its text by position among the slide's texts.
// Errors from the slide's queries are returned, while failures in drawing are dropped so the rest
// of the slide can go on.
QelError DPowerPointSlideRendering::DrawPlaceholder(ISlide* s, PresShapeRecord* group, PresShapeRecord* shape) {
    if (!s || !shape) return kQelOk;
    uint32_t slideId = 0;
    if (QelError e = s->GetSlideId(&slideId)) return e;
    if (!(shape->presence & kShapeHasAnchor) || shape->placeholderId == 0 || (slideId & 0x80000000u)) return kQelOk;
    if (!canvas) return kQelOk;
    MapGroupAnchor(group, shape);
    CanvasColor saved{};
    // The colour is put back on both later exits, but only if it could be read; otherwise saved
    // holds no colour of the canvas.
    const QelError savedColour = canvas->GetForeColor(&saved);
    uint32_t count = 0;
    QelError error = s->GetTextObjectCount(&count);
    uint32_t textIndex = shape->textIndex;
    if (error == kQelOk) {
        // A position within the count takes precedence over the record's own text index; a
        // negative or too large one leaves that index in use.
        if (shape->placeholderPosition >= 0 && uint32_t(shape->placeholderPosition) < count)
            textIndex = uint32_t(shape->placeholderPosition);
        if (count < textIndex) {
            // A placeholder naming a text the slide does not have (an empty one beside text boxes) is left
            // out; the rest of the slide is drawn.
            WCHAR line[96];
            SwPrintf(line, 96, u"Vistrel: placeholder shape %u names text %u of %u; not drawn\n",
                     unsigned(shape->shapeId), unsigned(textIndex), unsigned(count));
            OutputDebugStringW(line);
            if (savedColour == kQelOk) (void)canvas->SetForeColor(&saved);
            return kQelOk;
        }
    }
    if (error == kQelOk) {
        const uint8_t p = shape->placeholderId;
        // The rectangle is drawn only for a fill set on the shape itself: a fill type together
        // with a colour or an image.
        const bool filled = PresPropSet(shape, kPropFillType) && (PresPropSet(shape, kPropFillColor) || PresPropSet(shape, kPropFillBlip));
        // These ids draw their text whether or not the shape has text of its own, while id 19
        // requires it. Other ids draw nothing.
        if ((p >= 1 && p <= 4) || (p >= 13 && p <= 16)) {
            if (filled) (void)DrawRectangleShape(shape);
            (void)DrawText(s, textIndex, shape);
        } else if (p == 19) {
            if (filled) (void)DrawRectangleShape(shape);
            if (shape->presence & kShapeHasOwnText) (void)DrawText(s, textIndex, shape);
        }
    }
    if (savedColour == kQelOk) (void)canvas->SetForeColor(&saved);
    return error;
}

// Both results are borrowed: no reference is added, so the caller must not release the canvas. The
// scale pointer leads to the live array and shows later changes by SetScaleFromSlide.
QelError DPowerPointSlideRendering::GetCanvas(ICanvas** canvasOut, int32_t** scaleOut) {
    if (canvasOut) *canvasOut = canvas;
    if (scaleOut) *scaleOut = scale;
    return kQelOk;
}

// Borrowed in the same way; the pointer can be null if Initialize was given no manager.
QelError DPowerPointSlideRendering::GetFontManager(IQelFontManager** fontManagerOut) {
    if (fontManagerOut) *fontManagerOut = fontManager;
    return kQelOk;
}

}  // namespace vistrel
