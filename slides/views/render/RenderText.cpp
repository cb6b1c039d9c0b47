// Text in shapes: words and lines measured with the run fonts, paragraph alignment, indents, tabs, spacing,
// anchoring in the text box, bullets and underlines, drawn character by character. MeasureText runs the
// same layout without drawing.
#include "slides/views/render/DPowerPointSlideRendering.h"
#include "slides/views/render/RenderSupport.h"

#include "foundation/text/VString.h"
#include "slides/model/IModel.h"
#include "slides/model/PresTextProperties.h"
#include "wince/WideString.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace vistrel {

namespace {


bool IsBreakCharacter(uint16_t c) { return c == 9 || c == 11 || c == 13 || c == ' ' || c == '-'; }
bool IsBreakOpportunity(uint16_t c) { return IsBreakCharacter(c) || (c >= 0x4E00 && c <= 0x9FBF); }

// An Open XML text body lays its lines out as DrawingML does, whatever the face: a single line is 1.2 times
// the font size (line spacing percentages are of that) with the baseline a sixth of the line above its
// bottom, in the shape's frame less the body's insets. A binary deck's line is the face's own height with
// the baseline at its bottom, its lines in percent spacing standing as far apart as PercentSpacing says.
int32_t DrawingMlLineHeight(int32_t pointSize) { return int32_t((int64_t(pointSize) * 6 + 2) / 5); }

// The same line from a size in master units scaled by n / d, rounded once: the font is drawn at whole
// points, but the lines stand as far apart as the unrounded size asks.
int32_t DrawingMlLineHeight(int64_t units, int64_t n, int64_t d) {
    if (d == 0) d = 1;
    const int64_t twice = units * 6 * n * 2 / (d * 5);
    return int32_t(std::clamp<int64_t>((twice + 1) / 2, 0, std::numeric_limits<int32_t>::max()));
}


enum Anchor { kAnchorTop, kAnchorMiddle, kAnchorBottom };

// Percent spacing as a share of the font size at 100 % (see TextLayout::PercentSpacing): a binary deck's
// line and its space before or after a paragraph, and an Open XML body's space before or after.
constexpr double kLineOfSize = 1.2, kSpaceOfSize = 1.25, kXmlSpaceOfSize = 1.0;

// One text object's layout, for drawing or measuring.
class TextLayout {
public:
    TextLayout(DPowerPointSlideRendering* r, ISlide* s, uint32_t index, PresShapeRecord* sh, bool measure)
        : renderer(r), slide(s), textIndex(index), shape(sh), measuring(measure), canvas(r->canvas),
          drawingMl((sh->shapeFlags & kShapeXmlTextBody) != 0),
          turn(drawingMl ? PresGetTextTurn(sh->properties[kPropAnchorText]) : kTextTurnNone) {}

    QelError Run(int32_t* heightOut);
    // Draws the text shifted up and left by (dx, dy) pixels; a turned text's frame starts at (0, 0).
    void Shift(int32_t dx, int32_t dy) {
        shiftX = dx;
        shiftY = dy;
    }

private:
    struct WordResult {
        int32_t width = 0, height = 0, trailing = 0;
        uint32_t end = 0;
        int32_t size = 0; // the largest run font size, in master units; 0 when no run sets one
    };

    void ComputeBox();
    QelError CharWidth(uint32_t p, int32_t* widthOut);
    void DrawCapitals();
    QelError FindCharacterRun(uint32_t p, uint32_t* runNumberOut, uint32_t* runStartOut, uint32_t* runLengthOut,
                              CharacterProperties* out);
    QelError MeasureWord(uint32_t p, WordResult* out);
    QelError FitLines(uint32_t p, int32_t available, int32_t* widthOut, int32_t* heightOut,
                      int32_t* sizeOut = nullptr);
    QelError Pass(int pass);
    QelError SelectFont(uint32_t p);
    int32_t NextTabStop(int32_t x) const;
    void DrawUnderline(int32_t x1, int32_t x2, int32_t lineY);
    int32_t ScaledMargin() const { return renderer->Scale32(paragraph.leftMargin); }
    bool HasMargin() const { return (paragraph.flags & kParaLeftMargin) != 0; }
    bool HasIndent() const { return (paragraph.flags & kParaIndent) != 0; }
    bool HasLineSpacing() const { return (paragraph.flags & kParaLineSpacing) && paragraph.lineSpacing != 0; }
    int32_t LineSpacingValue() const { return (paragraph.flags & kParaLineSpacing) ? paragraph.lineSpacing : 0; }
    int32_t PercentSpacing(int32_t value, int32_t sizeUnits, double ofSize);
    // From a line down to the next: the paragraph's line spacing, or the line's height without one. Once a
    // step: percent spacing carries its rounding on to the next line.
    int32_t LineStep() {
        if (!HasLineSpacing()) return lineHeight;
        return drawingMl ? renderer->ScaleSpacing(paragraph.lineSpacing, lineHeight)
                         : PercentSpacing(paragraph.lineSpacing, lineSize, kLineOfSize);
    }
    int32_t ParagraphSpace(int32_t value, int32_t sizeUnits) {
        return PercentSpacing(value, sizeUnits, drawingMl ? kXmlSpaceOfSize : kSpaceOfSize);
    }
    // How far the baseline stands above the bottom of its line.
    int32_t BaselineRaise() const { return drawingMl ? lineHeight / 6 : 0; }

    DPowerPointSlideRendering* renderer;
    ISlide* slide;
    uint32_t textIndex;
    PresShapeRecord* shape;
    bool measuring;
    ICanvas* canvas;
    bool drawingMl = false; // the text body was read from Open XML
    PresTextTurn turn = kTextTurnNone;
    int32_t shiftX = 0, shiftY = 0;
    int32_t longest = 0; // the longest line drawn or measured, in pixels

    int32_t textType = -1;
    uint32_t titleIndex = 0xFFFFFFFFu;
    std::vector<uint16_t> chars;
    // Measured widths, 0 while unmeasured; 16 bits so that glyphs of large titles keep their width.
    std::vector<uint16_t> widths;
    bool haveWidthCache = false;

    int32_t x0 = 0, y0 = 0, w = 0, h = 0, bottomEdge = 0;
    bool wrap = true;
    Anchor anchor = kAnchorTop;
    int32_t defaultAlignment = -1;

    // Pass state.
    int32_t x = 0, y = 0;
    int32_t lineHeight = 0;
    int32_t lineSize = 0;    // the line's largest font size, in master units; 0 when no run sets one
    double spacingCarry = 0; // what rounding the percent spacing so far left over, in pixels
    uint32_t paragraphNumber = 0, paragraphLeft = 0;
    uint32_t characterNumber = 0, characterLeft = 0;
    ParagraphProperties paragraph{};
    CharacterProperties run{};
    bool fontPending = true;
    bool underlining = false;
    int32_t underlineStart = 0;
    uint32_t wordEnd = 0;
    int32_t selectedScript = -1; // the script the run font was last selected for; -1 none
};

void TextLayout::ComputeBox() {
    const PresShapeRect16& a = shape->anchor;
    int64_t left = int64_t(a.left) + (drawingMl ? 0 : 72), top = a.top, right = a.right, bottom = a.bottom;
    auto inset = [&](uint32_t entry, int64_t room) -> int64_t {
        if (!PresPropSet(shape, entry)) return 0;
        const int64_t v = int64_t(float(int32_t(PresPropValue(shape, entry))) / 914400.0f * 576.0f);
        return v < room ? v : 0;
    };
    const int64_t li = inset(kPropDxTextLeft, right - left), ri = inset(kPropDxTextRight, right - left);
    const int64_t ti = inset(kPropDyTextTop, bottom - top), bi = inset(kPropDyTextBottom, bottom - top);
    left += li;
    right -= ri;
    top += ti;
    bottom -= bi;
    right = std::max(right, left);
    bottom = std::max(bottom, top);
    if (turn != kTextTurnNone) {
        // Laid out across in the cell's turned frame, which starts at (0, 0): its lines run along the cell's
        // height and stack across its width, from the right edge turned down, from the left turned up. The
        // margins are the text's and turn with it (the left one stands where its lines start), as
        // LibreOffice sets them.
        const int64_t along = int64_t(a.bottom) - a.top, across = int64_t(a.right) - a.left;
        const int64_t before = inset(kPropDxTextLeft, along), after = inset(kPropDxTextRight, along);
        const int64_t above = inset(kPropDyTextTop, across), below = inset(kPropDyTextBottom, across);
        x0 = renderer->Scale32(before);
        y0 = renderer->Scale32(above);
        w = renderer->Scale32(std::max<int64_t>(along - before - after, 0));
        h = renderer->Scale32(std::max<int64_t>(across - above - below, 0));
        bottomEdge = y0 + h;
    } else {
        x0 = PresClamp16(renderer->Scale32(left));
        y0 = PresClamp16(renderer->Scale32(top));
        w = renderer->Scale32(right - left);
        h = renderer->Scale32(bottom - top);
        bottomEdge = renderer->Scale32(bottom);
        if (x0 + w >= renderer->canvasWidth) w = renderer->canvasWidth - x0 - 1;
        if (y0 + h >= renderer->canvasHeight) h = renderer->canvasHeight - y0 - 1;
    }
    wrap = !(PresPropSet(shape, kPropWrapText) && PresPropValue(shape, kPropWrapText) == 2);
    // A binary deck's table cell is centred both ways; an Open XML cell is anchored as its a:tcPr says (at
    // the top unless told otherwise), its paragraphs aligned as they say, as any other text body.
    if ((shape->shapeFlags & kShapeTableCell) && !drawingMl) {
        anchor = kAnchorMiddle;
        defaultAlignment = 1;
    } else if (PresPropSet(shape, kPropAnchorText)) {
        switch (PresPropValue(shape, kPropAnchorText)) {
        case 1: case 4: anchor = kAnchorMiddle; defaultAlignment = 1; break;
        case 2: case 7: anchor = kAnchorBottom; break;
        case 3: case 8: anchor = kAnchorTop; defaultAlignment = 1; break;
        case 5: case 9: anchor = kAnchorBottom; defaultAlignment = 1; break;
        default: anchor = kAnchorTop; break;
        }
    }
}

QelError TextLayout::CharWidth(uint32_t p, int32_t* widthOut) {
    if (haveWidthCache && widths[p] != 0) {
        *widthOut = widths[p];
        return kQelOk;
    }
    int32_t width = 0;
    QelError e = canvas->GetCharWidth(chars[p], &width);
    if (e != kQelOk) return e;
    if (haveWidthCache) widths[p] = uint16_t(std::clamp<int32_t>(width, 0, 0xFFFF));
    *widthOut = width;
    return kQelOk;
}

// A run drawn in capitals shows its letters upper-cased, measured and drawn as such (one unit for one
// unit: the positions stay the text's). A run the model cannot answer keeps its letters.
void TextLayout::DrawCapitals() {
    if (!drawingMl) return; // a binary deck's runs have no capitals
    uint32_t start = 0;
    for (uint32_t number = 0; start < chars.size() && number <= chars.size(); ++number) {
        uint32_t length = 0;
        CharacterProperties run{};
        if (slide->GetCharacterProperties(textIndex, textType, number, &length, &run) != kQelOk) return;
        const uint32_t end = length == 0 ? uint32_t(chars.size()) : uint32_t(std::min<size_t>(chars.size(), size_t(start) + length));
        if ((run.flags & kCharCaps) && run.caps == kCapsAll)
            for (uint32_t i = start; i < end; ++i) chars[i] = uint16_t(TowUpper(WCHAR(chars[i])));
        start = end;
    }
}

QelError TextLayout::FindCharacterRun(uint32_t p, uint32_t* runNumberOut, uint32_t* runStartOut,
                                      uint32_t* runLengthOut, CharacterProperties* out) {
    uint32_t start = 0;
    for (uint32_t number = 0;; ++number) {
        uint32_t length = 0;
        std::memset(out, 0, sizeof *out);
        if (QelError e = slide->GetCharacterProperties(textIndex, textType, number, &length, out)) return e;
        // A run without characters would never reach p: the rest of the text takes this run.
        if (length == 0 || p < start + length || number > chars.size()) {
            *runNumberOut = number;
            *runStartOut = start;
            *runLengthOut = length == 0 ? uint32_t(chars.size()) - start : length;
            return kQelOk;
        }
        start += length;
    }
}

QelError TextLayout::MeasureWord(uint32_t p, WordResult* out) {
    if (const PresLineCache::Entry* e = renderer->lineCache.Find(p)) {
        out->width = e->width;
        out->height = e->height;
        out->end = e->end;
        out->trailing = e->trailing;
        out->size = e->size;
        return kQelOk;
    }
    *out = WordResult{};
    out->end = p;
    if (p >= chars.size()) return kQelOk;
    (void)canvas->PushState();
    uint32_t runNumber = 0, runStart = 0, runLength = 0;
    CharacterProperties props{};
    QelError error = FindCharacterRun(p, &runNumber, &runStart, &runLength, &props);
    bool propsFresh = true;
    bool passedBreak = false;
    uint32_t q = p;
    uint32_t selectedRun = 0xFFFFFFFFu;
    for (; error == kQelOk && q < chars.size(); ++q) {
        const uint16_t c = chars[q];
        if (passedBreak && !IsBreakCharacter(c)) break;
        if (q >= runStart + runLength) {
            runStart += runLength;
            ++runNumber;
            uint32_t length = 0;
            std::memset(&props, 0, sizeof props);
            error = slide->GetCharacterProperties(textIndex, textType, runNumber, &length, &props);
            if (error != kQelOk) break;
            runLength = length == 0 ? uint32_t(chars.size()) - runStart : length;
            propsFresh = true;
        }
        if ((propsFresh && selectedRun != runNumber) || out->height == 0) {
            selectedRun = runNumber;
            propsFresh = false;
            if (props.flags & kCharSize) out->size = std::max<int32_t>(out->size, int32_t(props.fontSize) * 8);
            (void)renderer->SelectRunFont(&props, renderer->fontManager ? renderer->fontManager->GetScriptForChar(c)
                                                                        : kScriptLatin,
                                          drawingMl);
            FontDescription current;
            int16_t ascent = 0, descent = 0, height = 0;
            uint8_t available = 0;
            if (canvas->GetFontInPoints(&current, &ascent, &descent, &height, &available) == kQelOk &&
                out->height < current.sizeInTwips + 2) {
                int32_t line = height;
                if (drawingMl)
                    line = (props.flags & kCharSize) ? DrawingMlLineHeight(int64_t(props.fontSize) * 8,
                                                                           renderer->scale[0], renderer->scale[1])
                                                     : DrawingMlLineHeight(current.sizeInTwips);
                out->height = std::max<int32_t>(out->height, line);
            }
        }
        int32_t width = 0;
        error = CharWidth(q, &width);
        if (error != kQelOk) break;
        if (IsBreakCharacter(c)) out->trailing += width;
        else out->width += width;
        if (IsBreakOpportunity(c)) passedBreak = true;
        if (c == 13) {
            ++q;
            break;
        }
    }
    (void)canvas->PopState();
    selectedScript = -1;
    out->end = q;
    if (error == kQelOk)
        renderer->lineCache.Add(PresLineCache::Entry{p, out->width, out->height, q, out->trailing, out->size});
    return error;
}

QelError TextLayout::FitLines(uint32_t p, int32_t available, int32_t* widthOut, int32_t* heightOut,
                              int32_t* sizeOut) {
    // The paragraph that holds p decides the margin the line starts at.
    uint32_t start = 0;
    ParagraphProperties props{};
    for (uint32_t number = 0; number <= chars.size(); ++number) {
        uint32_t length = 0;
        uint16_t level = 0;
        std::memset(&props, 0, sizeof props);
        if (QelError e = slide->GetParagraphProperties(textIndex, -1, number, &length, &level, &props)) return e;
        if (length == 0 || p < start + length) break;
        start += length;
    }
    int32_t lx = ((props.flags & kParaLeftMargin) && props.leftMargin != 0) ? renderer->Scale32(props.leftMargin) : 0;
    int32_t width = 0, height = 0, size = 0;
    bool empty = true;
    while (p < chars.size()) {
        WordResult word;
        if (QelError e = MeasureWord(p, &word)) return e;
        // An empty word means the text has ended.
        if (word.end <= p) break;
        if (lx + word.width >= available) {
            if (empty) {
                width = lx + word.width;
                height = word.height;
                size = word.size;
            }
            break;
        }
        empty = false;
        width = lx + word.width;
        height = std::max(height, word.height);
        size = std::max(size, word.size);
        lx += word.width + word.trailing;
        bool lineEnd = false;
        for (uint32_t q = p; q < word.end; ++q)
            if (chars[q] == 11 || chars[q] == 13) lineEnd = true;
        p = word.end;
        if (lineEnd || lx >= available) break;
    }
    *widthOut = width;
    *heightOut = height;
    if (sizeOut) *sizeOut = size;
    return kQelOk;
}

int32_t TextLayout::NextTabStop(int32_t at) const {
    const int32_t base = (paragraph.flags & kParaDefaultTab) ? paragraph.defaultTabSize : 720;
    // A tab that scales below a pixel would stop nowhere: a stop is at least one pixel apart.
    const int32_t t = std::max<int32_t>(1, int16_t(PresClamp16(renderer->Scale32(base))));
    if (at < 0) return t;
    return PresClamp16(int64_t(t) * (at / t + 1));
}

void TextLayout::DrawUnderline(int32_t x1, int32_t x2, int32_t lineY) {
    if (measuring || x1 == x2) return;
    int32_t thickness = (lineHeight + 11) / 12;
    if (thickness < 1) thickness = 1;
    uint16_t style = 0;
    int32_t oldWidth = 0, oldExtra = 0;
    const bool kept = canvas->GetLineStyle(&style, &oldWidth, &oldExtra) == kQelOk;
    (void)canvas->SetLineStyle(nullptr, thickness, thickness);
    const int32_t uy =
        y0 + lineY + renderer->ScaleSpacing(LineSpacingValue(), lineHeight) - BaselineRaise() + 1 + thickness / 2;
    (void)canvas->DrawLineCoords(x0 + x1, uy, x0 + x2, uy);
    if (kept) (void)canvas->SetLineStyle(nullptr, oldWidth, oldExtra);
}

// Spacing in percent, as LibreOffice lays it out whatever the face. A binary deck's line in p % spacing
// stands p % of 1.2 times its largest font size below the line before, and p % space before or after a
// paragraph is p / 10 master units a point of its font size (p % of 1.25 times the size); an Open XML
// body's space before or after is p % of the size itself (its lines are 1.2 times their size already).
// The fractions of a pixel are carried from line to line, so that a line stands where the unrounded sum
// of the spacing above it puts it. A value in master units, or of a line with no known size, is the
// scaled units or a share of the line's height.
int32_t TextLayout::PercentSpacing(int32_t value, int32_t sizeUnits, double ofSize) {
    if (value <= 0 || sizeUnits <= 0) return renderer->ScaleSpacing(value, lineHeight);
    const double d = renderer->scale[1] == 0 ? 1.0 : double(renderer->scale[1]);
    const double exact = double(value) / 100.0 * ofSize * double(sizeUnits) * double(renderer->scale[0]) / d;
    const double whole = std::floor(exact + spacingCarry + 0.5);
    spacingCarry += exact - whole;
    return int32_t(std::clamp(whole, 0.0, double(std::numeric_limits<int16_t>::max())));
}

QelError TextLayout::SelectFont(uint32_t p) {
    const int32_t script = renderer->fontManager ? renderer->fontManager->GetScriptForChar(chars[p]) : kScriptLatin;
    if (!fontPending && script == selectedScript) return kQelOk;
    fontPending = false;
    selectedScript = script;
    return renderer->SelectRunFont(&run, script, drawingMl);
}

QelError TextLayout::Pass(int pass) {
    const bool drawing = pass == 1 && !measuring;
    x = 0;
    lineSize = 0;
    spacingCarry = 0;
    paragraphNumber = paragraphLeft = characterNumber = characterLeft = 0;
    fontPending = true;
    selectedScript = -1;
    underlining = false;
    underlineStart = 0;
    wordEnd = 0;
    QelError error = kQelOk;
    const uint32_t count = uint32_t(chars.size());
    for (uint32_t p = 0; p < count && error == kQelOk; ++p) {
        const uint16_t c = chars[p];
        const uint16_t previous = p ? chars[p - 1] : 0;
        const bool paragraphStart = p == 0 || previous == 13;
        bool lineStart = p == 0 || previous == 11 || previous == 13;
        if (paragraphLeft == 0) {
            uint32_t length = 0;
            uint16_t level = 0;
            std::memset(&paragraph, 0, sizeof paragraph);
            error = slide->GetParagraphProperties(textIndex, -1, paragraphNumber, &length, &level, &paragraph);
            if (error != kQelOk) break;
            paragraphLeft = length == 0 ? count - p : length;
            if (!(paragraph.flags & kParaAlignment) && defaultAlignment >= 0) {
                paragraph.flags |= kParaAlignment;
                paragraph.alignment = uint16_t(defaultAlignment);
            }
        }
        if (characterLeft == 0) {
            uint32_t length = 0;
            std::memset(&run, 0, sizeof run);
            error = slide->GetCharacterProperties(textIndex, textType, characterNumber, &length, &run);
            if (error != kQelOk) break;
            characterLeft = length == 0 ? count - p : length;
            fontPending = true;
        }
        // The space before a paragraph is of the size its first character is set in.
        if (p > 0 && previous == 13 && (paragraph.flags & kParaSpaceBefore))
            y += ParagraphSpace(paragraph.spaceBefore, (run.flags & kCharSize) ? int32_t(run.fontSize) * 8 : 0);
        if (fontPending) {
            const bool underlined = (run.flags & kCharStyle) && (run.styleBits & kStyleUnderline);
            (void)SelectFont(p);
            if (underlining && !underlined) {
                if (drawing) DrawUnderline(underlineStart, x, y);
                underlining = false;
            }
        }
        if (p == wordEnd) {
            WordResult word;
            error = MeasureWord(p, &word);
            if (error != kQelOk) break;
            wordEnd = word.end > p ? word.end : p + 1;
            if (wrap && x + word.width >= w) {
                if (drawing && underlining) DrawUnderline(underlineStart, x, y);
                lineStart = true;
                x = HasMargin() ? ScaledMargin() : 0;
                underlineStart = x;
                const int32_t step = LineStep();
                y += measuring || !HasLineSpacing() ? step : std::max(word.height, step);
            }
        }
        int32_t lineWidth = 0;
        if (lineStart) {
            int32_t height = 0, size = 0;
            error = FitLines(p, w - x, &lineWidth, &height, &size);
            if (error != kQelOk) break;
            lineHeight = height;
            lineSize = size;
        }
        bool aligned = false;
        const bool isTitle = titleIndex == textIndex;
        if (!isTitle && paragraphStart && (paragraph.flags & kParaBulletChar) && c != 13) {
            VString bullet;
            bool hasBullet = false;
            if (slide->GetBulletText(textIndex, -1, p, &bullet, &hasBullet) == kQelOk)
                (void)bullet.ConvertTo(kVStringUtf16LE);
            int32_t bulletWidth = 0, bulletHeight = 0;
            if (!measuring) {
                if (HasIndent() && HasMargin() && paragraph.indent == paragraph.leftMargin) {
                    int32_t measured = 0;
                    (void)renderer->DrawBullet(&bullet, hasBullet, &paragraph, &run, false, 0, 0, lineHeight,
                                               LineSpacingValue(), &measured, &bulletHeight, drawingMl);
                    if (measured > 0) paragraph.leftMargin = int16_t(PresClamp16(int64_t(paragraph.leftMargin) + 90));
                }
            }
            x = HasIndent() ? renderer->Scale32(paragraph.indent) : 0;
            if (!measuring) {
                if (hasBullet && lineStart && (paragraph.flags & kParaAlignment) && paragraph.alignment != 0) {
                    int32_t height = 0;
                    error = FitLines(p, w - x, &lineWidth, &height);
                    if (error != kQelOk) break;
                    if (paragraph.alignment == 1 && lineWidth < w) x += (w - x - lineWidth) / 2;
                    else if (paragraph.alignment == 2 && lineWidth < w) x = w - lineWidth - 1;
                    aligned = true;
                }
                (void)renderer->DrawBullet(&bullet, hasBullet, &paragraph, &run, pass == 1, x0 + x,
                                           y0 + y - BaselineRaise(), lineHeight,
                                           LineSpacingValue(), &bulletWidth, &bulletHeight, drawingMl);
                selectedScript = -1;
            }
            if (HasIndent() && bulletWidth == 0) x = renderer->Scale32(paragraph.indent);
            else if (HasMargin()) x = x + bulletWidth < ScaledMargin() ? ScaledMargin() : x + bulletWidth;
            else x += bulletWidth;
            underlineStart = x;
            fontPending = true;
            (void)SelectFont(p);
        }
        if (lineStart && !aligned && (paragraph.flags & kParaAlignment) &&
            (paragraph.alignment == 1 || paragraph.alignment == 2)) {
            int32_t height = 0;
            error = FitLines(p, w - x, &lineWidth, &height);
            if (error != kQelOk) break;
            if (paragraph.alignment == 1 && lineWidth < w) x += (w - x - lineWidth) / 2;
            else if (paragraph.alignment == 2 && lineWidth < w) x = w - lineWidth - 1;
        }
        const bool underlined = (run.flags & kCharStyle) && (run.styleBits & kStyleUnderline);
        if (!underlining && underlined) {
            underlining = true;
            underlineStart = x;
        }
        const int32_t drawY = y0 + y + renderer->ScaleSpacing(LineSpacingValue(), lineHeight) - BaselineRaise();
        auto emptyLineHeight = [&]() {
            if (lineHeight == 0) lineHeight = (run.flags & kCharSize) ? run.fontSize : 12;
        };
        if (c == 11 || c == 13) {
            if (underlining) {
                if (drawing) DrawUnderline(underlineStart, x, y);
                underlineStart = 0;
            }
            x = (c == 11 && HasMargin()) ? ScaledMargin() : 0;
            if (previous == 13 && p > 0) emptyLineHeight();
            y += LineStep();
            if (c == 13 && (paragraph.flags & kParaSpaceAfter))
                y += ParagraphSpace(paragraph.spaceAfter, lineSize);
        } else if (c == 9) {
            const int32_t tabX = x, tabY = y;
            if (HasMargin() && x < ScaledMargin()) {
                x = ScaledMargin();
            } else {
                x = NextTabStop(x);
                if (x > w) {
                    x = NextTabStop(0);
                    emptyLineHeight();
                    y += LineStep();
                }
            }
            // DrawingML underlines the text on either side of a tab, not the gap it leaves.
            if (drawingMl && underlining) {
                if (drawing) DrawUnderline(underlineStart, tabX, tabY);
                underlineStart = x;
            }
        } else {
            (void)SelectFont(p);
            int32_t width = 0;
            error = CharWidth(p, &width);
            if (error != kQelOk) break;
            if (drawing && c > 31) {
                const CanvasPoint point{x0 + x, drawY};
                (void)canvas->DrawCharAt(c, &point);
            }
            x += width;
            if (c != ' ') longest = std::max(longest, x);
        }
        if (paragraphLeft) --paragraphLeft;
        if (paragraphLeft == 0) ++paragraphNumber;
        if (characterLeft) --characterLeft;
        if (characterLeft == 0) ++characterNumber;
    }
    if (error != kQelOk) return error;
    if (drawing && underlining) DrawUnderline(underlineStart, x, y);
    // A binary deck's last line without a paragraph end keeps a quarter line below it for its descent; an
    // Open XML line holds its descent and is spaced as every other line.
    if (count && chars[count - 1] != 13) {
        if (!drawingMl) y += int32_t(uint32_t(lineHeight) / 4 + uint32_t(lineHeight));
        else if (const int32_t step = LineStep(); step != 0) y += step;
        else y += lineHeight;
    }
    return kQelOk;
}

QelError TextLayout::Run(int32_t* heightOut) {
    if (shape->presence & kShapeHasOutlineTextRef) textType = int32_t(shape->outlineTextRef);
    else if (shape->presence & kShapeHasTextType) textType = int32_t(shape->textType);
    uint32_t objects = 0;
    if (slide->GetTextObjectCount(&objects) == kQelOk && objects > 2 && textType > 1 &&
        (shape->presence & kShapeHasPlaceholder) && shape->placeholderId == 14)
        textType = 1;
    if (slide->FindTitleText(&titleIndex) != kQelOk) titleIndex = 0xFFFFFFFFu;

    uint32_t length = 0;
    if (QelError e = slide->GetText(textIndex, nullptr, &length)) return e;
    if (length == 0) {
        *heightOut = 0;
        return kQelOk;
    }
    uint16_t* buffer = nullptr;
    uint32_t got = 0;
    if (QelError e = slide->GetText(textIndex, &buffer, &got)) return e;
    // The slide's block is ours to free; no more than the length first answered is drawn.
    try {
        chars.assign(buffer, buffer ? buffer + std::min(got, length) : buffer);
    } catch (const std::bad_alloc&) {
        std::free(buffer);
        return generalErrMemoryError;
    }
    std::free(buffer);
    if (chars.empty()) {
        *heightOut = 0;
        return kQelOk;
    }
    DrawCapitals();
    try {
        widths.assign(chars.size(), 0);
        haveWidthCache = true;
    } catch (const std::bad_alloc&) {
        haveWidthCache = false; // every width is measured again
    }
    ComputeBox();
    int32_t measured = 0;
    if (anchor != kAnchorTop) {
        y = 0;
        lineHeight = 0;
        if (QelError e = Pass(0)) return e;
        measured = y;
    }
    y = 0;
    lineHeight = 0;
    if (anchor == kAnchorMiddle) {
        if (measured < h) y = (h - measured) / 2;
        else if (turn != kTextTurnNone) y0 = y0 + h / 2 - measured / 2; // the cell cuts what overflows
        else if (measured < renderer->canvasHeight) y0 = std::max(0, y0 + h / 2 - measured / 2);
    } else if (anchor == kAnchorBottom) {
        if (measured < h) y = h - measured;
        else if (measured < y0 + h) y0 = bottomEdge - measured;
    }
    x0 -= shiftX;
    y0 -= shiftY;
    QelError e = Pass(1);
    // A turned text's lines run along its cell's height: the longest line is what the cell must hold.
    *heightOut = turn != kTextTurnNone ? longest : y;
    return e;
}

// Text turned a quarter. The canvas draws text across only, so the text is laid out across in the cell's
// turned frame and drawn into a scratch area at the canvas's top left, over the cell's own pixels turned the
// same way (so that its edges are smoothed against the cell's fill); what is drawn there is turned back into
// the cell and the scratch area's pixels are put back. A cell larger than the canvas is done a piece at a
// time. Only the cell's pixels change, so the text never leaves its cell. A canvas that keeps its pixels to
// itself (a window's) cannot turn the text: it is left out rather than drawn across the cell and out of it.
QelError DrawTurnedText(DPowerPointSlideRendering* r, ISlide* s, uint32_t textIndex, PresShapeRecord* shape,
                        PresTextTurn turn) {
    ICanvas* canvas = r->canvas;
    const PresShapeRect16& a = shape->anchor;
    const int32_t px = r->Scale32(a.left), py = r->Scale32(a.top);
    const int32_t pw = r->Scale32(int64_t(a.right) - a.left), ph = r->Scale32(int64_t(a.bottom) - a.top);
    const int32_t cx0 = std::max(px, 0), cy0 = std::max(py, 0);
    const int32_t cx1 = int32_t(std::min<int64_t>(int64_t(px) + pw, r->canvasWidth));
    const int32_t cy1 = int32_t(std::min<int64_t>(int64_t(py) + ph, r->canvasHeight));
    if (cx1 <= cx0 || cy1 <= cy0) return kQelOk; // nothing of the cell is on the canvas
    const int32_t cw = cx1 - cx0, ch = cy1 - cy0;
    const bool down = turn == kTextTurnDown;
    // The cell's pixel (x, y) for the turned frame's (u, v): u along the lines, v across them.
    auto cellAt = [&](int32_t u, int32_t v) -> size_t {
        const int64_t x = down ? int64_t(px) + pw - 1 - v : int64_t(px) + v;
        const int64_t y = down ? int64_t(py) + u : int64_t(py) + ph - 1 - u;
        return size_t(y - cy0) * size_t(cw) + size_t(x - cx0);
    };
    // The part of the turned frame that the canvas shows.
    const int32_t u0 = down ? cy0 - py : int32_t(int64_t(py) + ph - cy1);
    const int32_t v0 = down ? int32_t(int64_t(px) + pw - cx1) : cx0 - px;
    const int32_t uCount = ch, vCount = cw;
    const int32_t tileU = std::min<int32_t>(uCount, r->canvasWidth);
    const int32_t tileV = std::min<int32_t>(vCount, r->canvasHeight);
    std::vector<CanvasColor> cell, turned, scratch, row;
    try {
        cell.resize(size_t(cw) * size_t(ch));
        scratch.resize(size_t(tileU) * size_t(tileV));
        row.resize(size_t(std::max(cw, tileU)));
    } catch (const std::bad_alloc&) {
        return generalErrMemoryError;
    }
    if (!PresReadCanvasRows(canvas, cx0, cy0, cw, ch, cell.data()) ||
        !PresReadCanvasRows(canvas, 0, 0, tileU, tileV, scratch.data()))
        return kQelOk;
    try {
        turned = cell;
    } catch (const std::bad_alloc&) {
        return generalErrMemoryError;
    }
    CanvasRect clip{};
    const bool clipped = canvas->GetClipRect(&clip) == kQelOk;
    QelError error = kQelOk;
    for (int32_t vStart = v0; error == kQelOk && vStart < v0 + vCount; vStart += tileV)
        for (int32_t uStart = u0; error == kQelOk && uStart < u0 + uCount; uStart += tileU) {
            const int32_t tw = std::min(tileU, u0 + uCount - uStart);
            const int32_t th = std::min(tileV, v0 + vCount - vStart);
            for (int32_t j = 0; j < th && error == kQelOk; ++j) {
                for (int32_t i = 0; i < tw; ++i)
                    row[size_t(i)] = cell[cellAt(uStart + i, vStart + j)];
                error = canvas->WritePixels(j, 0, tw, row.data());
            }
            // The clip takes one more column and row than its width and height say.
            const CanvasRect tile{0, 0, tw - 1, th - 1};
            if (error == kQelOk) error = canvas->SetClipRect(&tile);
            if (error == kQelOk) {
                TextLayout layout(r, s, textIndex, shape, false);
                layout.Shift(uStart, vStart);
                int32_t height = 0;
                error = layout.Run(&height);
            }
            for (int32_t j = 0; j < th && error == kQelOk; ++j) {
                int32_t n = tw;
                error = canvas->ReadPixels(j, 0, &n, row.data());
                for (int32_t i = 0; error == kQelOk && i < n; ++i)
                    turned[cellAt(uStart + i, vStart + j)] = row[size_t(i)];
            }
        }
    if (clipped) (void)canvas->SetClipRect(&clip);
    for (int32_t j = 0; j < tileV; ++j)
        (void)canvas->WritePixels(j, 0, tileU, scratch.data() + size_t(j) * size_t(tileU));
    for (int32_t j = 0; error == kQelOk && j < ch; ++j)
        error = canvas->WritePixels(cy0 + j, cx0, cw, turned.data() + size_t(j) * size_t(cw));
    return error;
}

} // namespace

void DPowerPointSlideRendering::FixTextIndex(ISlide* s, const PresShapeRecord* shape, uint32_t* textIndex) {
    uint32_t layout = 0, type = 0;
    if (s->GetLayoutType(&layout) != kQelOk) return;
    if (s->GetPlaceholderType(*textIndex, &type) != kQelOk) return;
    if (layout >= 8 && layout <= 14 && shape->placeholderId == type && shape->placeholderSize != 0 && *textIndex > 0)
        --*textIndex;
}

QelError DPowerPointSlideRendering::DrawText(ISlide* s, uint32_t textIndex, PresShapeRecord* shape) {
    if (!s || !shape || !canvas) return generalErrNULLPointer;
    uint32_t title = 0;
    (void)s->FindTitleText(&title);
    uint32_t count = 0;
    if (s->GetTextObjectCount(&count) != kQelOk) return kQelOk;
    if (textIndex >= count) FixTextIndex(s, shape, &textIndex);
    if (textIndex >= count) return kQelOk;
    lineCache.Clear();
    if (defaultFont) (void)defaultFont->SetPointSize(12);
    const PresTextTurn turn = (shape->shapeFlags & kShapeXmlTextBody)
                                  ? PresGetTextTurn(shape->properties[kPropAnchorText])
                                  : kTextTurnNone;
    if (turn != kTextTurnNone) {
        const QelError e = DrawTurnedText(this, s, textIndex, shape, turn);
        lineCache.Clear();
        return e;
    }
    TextLayout layout(this, s, textIndex, shape, false);
    int32_t height = 0;
    const QelError e = layout.Run(&height);
    lineCache.Clear();
    return e;
}

QelError DPowerPointSlideRendering::MeasureText(ISlide* s, PresShapeRecord* shape, uint32_t textIndex,
                                                uint32_t* heightOut) {
    if (!s || !shape || !heightOut) return generalErrNULLPointer;
    uint32_t count = 0;
    if (s->GetTextObjectCount(&count) != kQelOk || textIndex >= count) return kQelOk;
    if (!canvas) return generalErrNULLPointer;
    // The cache holds the words of one text by position: another text's words would be read past its end.
    lineCache.Clear();
    TextLayout layout(this, s, textIndex, shape, true);
    int32_t height = 0;
    const QelError e = layout.Run(&height);
    lineCache.Clear();
    if (e != kQelOk) return e;
    const int64_t n = scale[0] == 0 ? 1 : scale[0];
    *heightOut = height <= 0 ? 0u : uint32_t(int64_t(height) * scale[1] / n);
    return kQelOk;
}

}  // namespace vistrel
