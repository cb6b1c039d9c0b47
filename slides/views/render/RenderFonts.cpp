// Run fonts, document fonts and bullets.
#include "slides/views/render/DPowerPointSlideRendering.h"

#include "foundation/text/VString.h"
#include "slides/model/IModel.h"
#include "slides/model/PresTextProperties.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vistrel {

namespace {

int32_t FamilyClassOf(uint16_t familyKind) {
    switch (familyKind) {
    case 1: return kFontClassSerif;
    case 2: return kFontClassSansSerif;
    case 3: return kFontClassMonospace;
    default: return kFontClassUnclassified;
    }
}

// The face name of document font number as a VString (empty when the model has none); familyOut the
// font's family class.
QelError DocumentFace(IModel* model, uint32_t number, VString* face, int32_t* familyOut) {
    if (!model) return generalErrNULLPointer;
    uint16_t name[kPresFontNameBytes / 2 + 1] = {};
    uint16_t family = 0;
    QelError e = model->GetFont(number, nullptr, nullptr, &family, name, kPresFontNameBytes);
    if (e != kQelOk) return e;
    name[kPresFontNameBytes / 2] = 0; // a name that fills the buffer has no terminator of its own
    uint32_t length = 0;
    while (length < kPresFontNameBytes / 2 && name[length]) ++length;
    *familyOut = FamilyClassOf(family);
    if (length == 0) return kQelOk;
    return face->SetWide(reinterpret_cast<const WCHAR*>(name), length, kVStringUtf16LE);
}

} // namespace

int32_t DPowerPointSlideRendering::FontPixels(int64_t units, bool nearest) const {
    if (!nearest) return Scale32(units);
    const int64_t n = scale[0], d = scale[1] == 0 ? 1 : scale[1];
    // Half away from zero, in the 64 bits Scale32 multiplies in.
    int64_t twice = units * n * 2 / d;
    twice += twice < 0 ? -1 : 1;
    return int32_t(std::clamp<int64_t>(twice / 2, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

QelError DPowerPointSlideRendering::SelectRunFont(const CharacterProperties* run, int32_t script, bool nearest) {
    if (!canvas || !run) return generalErrNULLPointer;
    VString face;
    int32_t family = kFontClassUnclassified;
    const uint32_t number = (run->flags & kCharFont) ? uint32_t(uint16_t(run->font)) : 0;
    const bool haveFace = DocumentFace(model, number, &face, &family) == kQelOk && face.GetByteLength() > 0;
    FontDescription description;
    description.script = script;
    description.familyClass = family;
    description.sizeInTwips = 12;
    if (run->flags & kCharStyle) {
        description.bold = (run->styleBits & kStyleBold) ? 1 : 0;
        description.italic = (run->styleBits & kStyleItalic) ? 1 : 0;
    }
    if (run->flags & kCharSize) description.sizeInTwips = FontPixels(int64_t(run->fontSize) * 8, nearest);
    if (run->flags & kCharColor) {
        CanvasColor colour{};
        if (ResolveShapeColor(nullptr, run->color, 0x1C0, &colour) == kQelOk) (void)canvas->SetForeColor(&colour);
    }
    if (haveFace) description.face = &face;
    uint8_t exact = 0;
    return canvas->SelectFontInPoints(&description, &exact);
}

QelError DPowerPointSlideRendering::GetDocumentFont(uint32_t fontNumber, IQelFont** fontOut) {
    if (!fontOut) return generalErrNULLPointer;
    *fontOut = nullptr;
    VString face;
    FontDescription description;
    description.sizeInTwips = 10;
    int32_t family = kFontClassUnclassified;
    if (DocumentFace(model, fontNumber, &face, &family) == kQelOk) description.familyClass = family;
    if (face.GetByteLength() > 0 && fontManager) {
        description.face = &face;
        uint32_t number = kNoFont;
        uint8_t exact = 0;
        IQelFont* font = nullptr;
        if (fontManager->FindFont(&description, &number, &exact) == kQelOk &&
            fontManager->CreateFont(number, &font) == kQelOk && font) {
            *fontOut = font;
            return kQelOk;
        }
    }
    if (defaultFont) {
        defaultFont->AddRef();
        *fontOut = defaultFont;
    }
    return kQelOk;
}

int32_t DPowerPointSlideRendering::ScaleSpacing(int32_t value, int32_t lineHeight) const {
    if (value < 0) return Scale32(int64_t(value / -8) * 8);
    return int32_t(uint32_t(int64_t(value) * uint32_t(lineHeight) / 100));
}

QelError DPowerPointSlideRendering::DrawBullet(VString* bulletText, bool hasBullet, const ParagraphProperties* paragraph,
                                               const CharacterProperties* run, bool draw, int32_t x, int32_t y,
                                               int32_t lineHeight, int32_t lineSpacing, int32_t* widthOut,
                                               int32_t* heightOut, bool nearest) {
    int32_t width = 0, height = 0;
    if (widthOut) *widthOut = 0;
    if (heightOut) *heightOut = 0;
    if (!canvas || !paragraph || !run || !bulletText) return generalErrNULLPointer;
    if (!(paragraph->flags & kParaBulletChar) || paragraph->bulletChar == 0 || !(paragraph->flags & kParaBulletFlags) ||
        !(paragraph->bulletFlags & kBulletHasBullet))
        return kQelOk;
    CanvasColor saved{};
    const QelError savedColour = canvas->GetForeColor(&saved);
    QelError result = kQelOk;

    IQelFont* font = nullptr;
    const uint32_t fontNumber = (paragraph->flags & kParaBulletFont) ? paragraph->bulletFont : 0;
    (void)GetDocumentFont(fontNumber, &font);
    if (!font && symbolFont) {
        symbolFont->AddRef();
        font = symbolFont;
        if (hasBullet && !(bulletText->GetLength() == 1 && bulletText->GetCharAt(0) == 0x2022))
            (void)bulletText->SetWideString(u"-", kVStringUtf16LE);
    }
    int32_t size = (run->flags & kCharSize) ? FontPixels(int64_t(run->fontSize) * 8, nearest) : int16_t(Scale32(96));
    // A negative bullet size is no percentage but the bullet's own size, minus master units (an Open XML
    // a:buSzPts): taken as a percentage it asked the canvas for a font of negative size.
    const bool bulletPercent = (paragraph->flags & kParaBulletSize) && paragraph->bulletSize >= 0;
    if (bulletPercent) size = int32_t(int64_t(paragraph->bulletSize) * size / 100);
    else if (paragraph->flags & kParaBulletSize) size = FontPixels(-int64_t(paragraph->bulletSize), nearest);
    if (paragraph->flags & kParaBulletColor) {
        const uint32_t value = paragraph->bulletColor != 0 ? paragraph->bulletColor : run->color;
        CanvasColor colour{};
        if (ResolveShapeColor(nullptr, value, 0, &colour) == kQelOk) (void)canvas->SetForeColor(&colour);
    }
    VString* face = nullptr;
    FontDescription description;
    if (font) {
        (void)font->GetFaceName(&face);
        uint8_t bold = 0, italic = 0;
        (void)font->IsBold(&bold);
        (void)font->IsItalic(&italic);
        description.bold = bold;
        description.italic = italic;
    }
    description.face = face;
    description.script = kScriptLatin;
    description.familyClass = kFontClassUnclassified;
    description.sizeInTwips = size;
    uint8_t exact = 0;
    (void)canvas->SelectFontInPoints(&description, &exact);

    // The maker's own symbol font keeps its round bullet at 0x9F.
    if (face) {
        VString narrow;
        if (narrow.Assign(face) == kQelOk && narrow.ConvertTo(kVStringCp1252) == kQelOk) {
            const char* text = narrow.GetNarrowText();
            if (bulletText->GetLength() >= 1 && bulletText->GetCharAt(0) == 0x2022 && text &&
                std::strstr(text, "KelvanSymbolic"))
                (void)bulletText->SetWideString(u"\x9F", kVStringUtf16LE);
        } else {
            result = generalErrMemoryError;
        }
    }
    (void)bulletText->ConvertTo(kVStringUtf16LE);
    const uint32_t length = bulletText->GetLength();
    const WCHAR* chars = bulletText->GetWideText();
    for (uint32_t i = 0; i < length && chars; ++i) {
        int32_t w = 0;
        if (canvas->GetCharWidth(chars[i], &w) == kQelOk) width += w;
    }
    VString dash;
    if (width == 0) {
        // An empty or invisible bullet still shows as a dash, but takes no room.
        (void)dash.SetWideString(u"-", kVStringUtf16LE);
        bulletText = &dash;
    }
    int16_t ascent = 0, descent = 0, textHeight = 0;
    uint8_t available = 0;
    FontDescription current;
    if (canvas->GetFontInPoints(&current, &ascent, &descent, &textHeight, &available) == kQelOk) height = textHeight;
    y += ScaleSpacing(lineSpacing, lineHeight);
    if (bulletPercent && paragraph->bulletSize < 75) y -= 2;
    if (draw) {
        const uint32_t n = bulletText->GetLength();
        const WCHAR* c = bulletText->GetWideText();
        int32_t cx = x;
        for (uint32_t i = 0; i < n && c; ++i) {
            const CanvasPoint point{cx, y};
            (void)canvas->DrawCharAt(c[i], &point);
            int32_t w = 0;
            if (canvas->GetCharWidth(c[i], &w) == kQelOk) cx += w;
        }
    }
    if (savedColour == kQelOk) (void)canvas->SetForeColor(&saved);
    if (font) font->Release();
    delete face;
    if (widthOut) *widthOut = width;
    if (heightOut) *heightOut = height;
    return result;
}

}  // namespace vistrel
