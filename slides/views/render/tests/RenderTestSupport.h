// What the renderer's tests share: a model from the double's format bound to a renderer over a recording
// canvas, and a font manager double whose fonts carry the faces the tests name.
#pragma once

#include "foundation/text/VString.h"
#include "platformlib/fonts/IQelFont.h"
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "slides/views/render/tests/RenderRecordingCanvas.h"
#include "slides/views/testing/TestSlideModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace vistrel {

class RenderTestFont final : public IQelFont {
public:
    explicit RenderTestFont(std::u16string f) : face(std::move(f)) {}
    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override {
        const int left = --refs;
        if (left == 0) delete this;
        return uint32_t(left);
    }
    QelError GetFaceName(VString** out) override {
        auto* s = new VString();
        (void)s->SetWide(reinterpret_cast<const WCHAR*>(face.data()), uint32_t(face.size()), kVStringUtf16LE);
        *out = s;
        return kQelOk;
    }
    QelError IsAvailable(uint8_t* a) override { *a = 1; return kQelOk; }
    QelError GetAscent(int16_t* v) override { *v = 10; return kQelOk; }
    QelError GetDescent(int16_t* v) override { *v = 2; return kQelOk; }
    QelError GetHeight(int16_t* v) override { *v = 12; return kQelOk; }
    QelError SetPointSize(int16_t p) override { points = p; return kQelOk; }
    QelError GetPointSize(int16_t* p) override { *p = points; return kQelOk; }
    QelError SetSizeInTwips(int32_t) override { return kQelOk; }
    QelError GetSizeInTwips(int32_t* t) override { *t = points * 20; return kQelOk; }
    QelError SetBold(uint8_t) override { return kQelOk; }
    QelError IsBold(uint8_t* b) override { *b = 0; return kQelOk; }
    QelError SetItalic(uint8_t) override { return kQelOk; }
    QelError IsItalic(uint8_t* i) override { *i = 0; return kQelOk; }
    QelError SetWidthScale(float) override { return kQelOk; }
    QelError GetWidthScale(float* s) override { *s = 1.0f; return kQelOk; }
    void DeletingDestructor(uint32_t flags) override { if (flags & 1) delete this; }
    std::u16string face;
    int16_t points = 10;
    int refs = 1;

private:
    ~RenderTestFont() = default;
};

// Knows the faces in `faces` (font number = index); FindFont of another face fails.
class RenderTestFontManager final : public IQelFontManager {
public:
    std::vector<std::u16string> faces{u"Liberation Sans", u"Symbol"};
    int refs = 1;
    QelError Init(HWND, uint32_t) override { return kQelOk; }
    QelError ClearFontCache() override { return kQelOk; }
    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    QelError GetFontCount(uint32_t* c) override { *c = uint32_t(faces.size()); return kQelOk; }
    QelError FindFont(const FontDescription* request, uint32_t* out, uint8_t* exact) override {
        if (!request->face) return generalErrItemNotFound;
        VString copy;
        if (copy.Assign(request->face) != kQelOk || copy.ConvertTo(kVStringUtf16LE) != kQelOk) return generalErrItemNotFound;
        const std::u16string face(copy.GetWideText(), copy.GetByteLength() / 2);
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i] == face) {
                *out = uint32_t(i);
                if (exact) *exact = 1;
                return kQelOk;
            }
        return generalErrItemNotFound;
    }
    QelError QueryNotImplemented(uint32_t, uint32_t*) override { return generalErrNotImplemented; }
    QelError CreateFont(uint32_t font, IQelFont** out) override {
        if (font >= faces.size()) return generalErrItemNotFound;
        *out = new RenderTestFont(faces[font]);
        return kQelOk;
    }
    int32_t GetScriptForChar(uint32_t) override { return kScriptLatin; }
    void DeletingDestructor(uint32_t) override {}
};

#pragma GCC diagnostic pop

// A model, its first slide, a renderer bound to both and a recording canvas of 640 x 480.
struct RenderFixture {
    TestSlideModel* model = nullptr;
    ISlide* slide = nullptr;
    DPowerPointSlideRendering* renderer = nullptr;
    RenderRecordingCanvas* canvas = nullptr;
    RenderTestFontManager fonts;

    // slideIndex: which slide to bind; with fonts the renderer gets the font manager double.
    void Load(const std::string& text, uint32_t slideIndex = 0, bool withFonts = false, uint16_t width = 640,
              uint16_t height = 480, const std::string& pictureFolder = std::string()) {
        int line = 0;
        ASSERT_EQ(TestSlideModel::ParseWithPictures(text, pictureFolder, &model, &line), kQelOk) << "line " << line;
        uint32_t id = 0;
        ASSERT_EQ(model->GetSlideId(slideIndex, &id, 0), kQelOk);
        ASSERT_EQ(model->GetSlide(id, &slide), kQelOk);
        renderer = new DPowerPointSlideRendering();
        ASSERT_EQ(renderer->Initialize(withFonts ? &fonts : nullptr, nullptr, nullptr, model, slide), kQelOk);
        canvas = new RenderRecordingCanvas();
        canvas->bounds = CanvasRect{0, 0, width, height};
        ASSERT_EQ(renderer->SetCanvas(canvas, width, height), kQelOk);
    }
    ~RenderFixture() {
        if (renderer) renderer->Release();
        if (canvas) canvas->Release();
        if (slide) slide->Release();
        if (model) model->Release();
    }
};

}  // namespace vistrel
