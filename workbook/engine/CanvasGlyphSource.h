// The glyph renderer's view of QelPlatformLib: a canvas and the font manager, reached through their
// interfaces (the spreadsheet gets both from the loaded library), as the font classes need them.
#pragma once

#include "platformlib/canvas/ICanvas.h"
#include "platformlib/fonts/FontSubstitution.h"
#include "platformlib/fonts/IQelFont.h"
#include "workbook/engine/FontClass.h"

class CanvasSheetGlyphCanvas final : public ISheetGlyphCanvas {
public:
    explicit CanvasSheetGlyphCanvas(ICanvas* canvas) : canvas_(canvas) {}

    QelError SelectFont(const SheetFontRequest& request, bool* substituted) override {
        FontDescription font;
        font.face = request.face;
        font.script = request.script;
        font.familyClass = request.family; // the same class numbers
        font.sizeInTwips = request.sizeTwips;
        font.bold = request.bold;
        font.italic = request.italic;
        font.widthScale = float(request.widthScale);
        uint8_t exact = 0;
        QelError e = canvas_->SelectFont(&font, &exact);
        if (substituted) *substituted = e == kQelOk && !exact;
        return e;
    }
    QelError MeasureTextRange(const VString& text, uint32_t first, uint32_t count, int32_t* width) override {
        uint32_t w = 0;
        // The canvas only reads the text; its interface predates const.
        QelError e = canvas_->MeasureTextRange(const_cast<VString*>(&text), first, count, &w);
        if (width) *width = e == kQelOk ? int32_t(w) : 0;
        return e;
    }
    QelError DrawCharAt(WCHAR c, int32_t x, int32_t y) override {
        CanvasPoint point{x, y};
        return canvas_->DrawCharAt(c, &point);
    }

private:
    ICanvas* canvas_; // borrowed
};

class FontManagerScriptSource final : public ISheetScriptSource {
public:
    explicit FontManagerScriptSource(IQelFontManager* fonts) : fonts_(fonts) {}
    int32_t GetScriptForChar(WCHAR c) override { return fonts_->GetScriptForChar(c); }
    const WCHAR* DingbatFaceName() override { return kPrivateDingbatFace; }

private:
    IQelFontManager* fonts_; // borrowed
};
