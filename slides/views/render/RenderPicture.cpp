// Pictures of shapes: picture frames, picture fills and background patterns, cropped, keyed on a
// transparent colour, and two-colour patterns painted in the shape's fill colours.
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "slides/views/render/RenderSupport.h"

#include "foundation/io/IQelStream.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "slides/model/IModel.h"

#include <cstring>
#include <memory>
#include <new>

namespace vistrel {

namespace {


// trunc(size x fraction / 65536) with the fraction in 16.16, through single floats as the pictures
// were always cropped.
int32_t CropPart(uint32_t size, uint32_t fraction) {
    return int32_t(double(float(size) * float(int32_t(fraction))) / 65536.0);
}

} // namespace

QelError DPowerPointSlideRendering::ComputeCrop(const PresShapeRecord* shape, int32_t kind, IQelStream* stream,
                                                CanvasRect** cropOut) {
    if (!cropOut) return generalErrNULLPointer;
    *cropOut = nullptr;
    auto part = [&](uint32_t entry) { return PresPropSet(shape, entry) ? PresPropValue(shape, entry) : 0u; };
    const uint32_t t = part(kPropCropFromTop), b = part(kPropCropFromBottom);
    const uint32_t l = part(kPropCropFromLeft), r = part(kPropCropFromRight);
    if (t == 0 && b == 0 && l == 0 && r == 0) return kQelOk;
    CanvasRect* crop = new (std::nothrow) CanvasRect{0, 0, 0, 0};
    if (!crop) return generalErrMemoryError;
    *cropOut = crop;
    uint32_t width = 0, height = 0, depth = 0;
    if (QelError e = canvas->GetGraphicInfo(kind, stream, &width, &height, &depth)) return e;
    *crop = CanvasRect{0, 0, int32_t(width), int32_t(height)};
    // The sums are taken in 64 bits: two large fractions must not wrap into a small one. Negative
    // fractions (pictures drawn larger than their frame) are not crops.
    const int64_t tb = int64_t(int32_t(t)) + int32_t(b), lr = int64_t(int32_t(l)) + int32_t(r);
    if (tb < 0x10000) {
        const int32_t top = CropPart(height, t);
        crop->y += top;
        crop->height -= top;
        crop->height -= CropPart(height, b);
    } else {
        crop->height = 0;
    }
    if (lr < 0x10000) {
        const int32_t left = CropPart(width, l);
        crop->x += left;
        crop->width -= left;
        crop->width -= CropPart(width, r);
    } else {
        crop->width = 0;
    }
    return kQelOk;
}

QelError DPowerPointSlideRendering::DrawPicture(PresShapeRecord* shape) {
    if (!canvas || !shape) return generalErrNULLPointer;
    const bool pib = PresPropSet(shape, kPropPib), blip = PresPropSet(shape, kPropFillBlip);
    if (!pib && !blip) return kQelOk;
    const PresShapeRect16& a = shape->anchor;
    CanvasRect destination{Scale16(a.left), Scale16(a.top), Scale16(int64_t(a.right) - a.left + 1),
                           Scale16(int64_t(a.bottom) - a.top + 1)};
    const uint32_t number = pib ? PresPropValue(shape, kPropPib) : PresPropValue(shape, kPropFillBlip);
    if (!model) return generalErrNULLPointer;
    uint16_t kind = 0;
    IQelStream* stream = nullptr;
    // The model is asked for number - 1 also when the number is 0: the index wraps, and a model that counts
    // its pictures from 0 (the Open XML one) takes it back to its first picture; one counting from 1 answers
    // an index error. Refusing 0 here lost the first picture of every Open XML deck.
    QelError error = model->GetPicture(number - 1, &kind, &stream);
    if (error != kQelOk) return error;
    if (!stream) return kQelOk;
    (void)canvas->PushState();
    CanvasColor transparent{};
    CanvasColor* transparentPointer = nullptr;
    if (PresPropSet(shape, kPropPictureTransparent) &&
        ResolveShapeColor(shape, PresPropValue(shape, kPropPictureTransparent), 0x107, &transparent) == kQelOk)
        transparentPointer = &transparent;
    const uint32_t fillType = PresPropSet(shape, kPropFillType) ? PresPropValue(shape, kPropFillType) : 0;
    const bool pattern = blip && PresPropSet(shape, kPropFillType) && fillType == 1;
    if (pattern && PresPropSet(shape, kPropFillBooleans) && (PresPropValue(shape, kPropFillBooleans) & 0x10)) {
        uint32_t width = 0, height = 0, depth = 0;
        error = canvas->GetGraphicInfo(kind, stream, &width, &height, &depth);
        if (error == kQelOk && depth == 2) {
            CanvasColor colour{};
            if (PresPropSet(shape, kPropFillColor) &&
                ResolveShapeColor(shape, PresPropValue(shape, kPropFillColor), 0x181, &colour) == kQelOk)
                (void)canvas->SetForeColor(&colour);
            if (PresPropSet(shape, kPropFillBackColor) &&
                ResolveShapeColor(shape, PresPropValue(shape, kPropFillBackColor), 0x183, &colour) == kQelOk)
                (void)canvas->SetBackColor(&colour);
        }
    }
    CanvasRect* crop = nullptr;
    if (error == kQelOk) error = ComputeCrop(shape, kind, stream, &crop);
    // An empty crop extent leaves nothing of the picture to draw.
    const bool empty = crop && (crop->width <= 0 || crop->height <= 0);
    if (error == kQelOk && !empty && destination.width > 0 && destination.height > 0) {
        GraphicDrawRequest request;
        std::memset(&request, 0, sizeof request);
        request.kind = kind;
        request.stream = stream;
        request.target = &destination;
        request.source = crop;
        request.transparent = transparentPointer;
        request.layout = pattern ? 1 : 0;
        PresSeeThrough seeThrough(canvas, destination,
                                  PresOpacity(shape->properties[pib ? kPropPib : kPropFillBlip]), canvasWidth,
                                  canvasHeight);
        error = canvas->DrawGraphic(&request);
    }
    (void)canvas->PopState();
    stream->Release();
    delete crop;
    return error;
}

}  // namespace vistrel
