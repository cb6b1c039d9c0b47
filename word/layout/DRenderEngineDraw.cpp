// The render engine's run formats and drawing: character properties become compact run formats, a run's
// font is selected, and a laid-out line is drawn into the back buffer with its selection, backgrounds,
// underlines, strikes, leaders, list number, note marks, pictures and markers, then copied to the screen.
#include "foundation/io/IQelStream.h"
#include "platformlib/fonts/IQelFont.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DRenderEngine.h"
#include "word/model/formats/FontDesc.h"

#include <algorithm>
#include <cstring>

namespace scribon {

namespace {

// Converts properties into entries of the formats array and paints lines from them. AddRunFormat
// appends an entry when it differs from the last one, and the runs of a line point back into the
// array through an index in their flags. DrawLine lets DrawRuns paint the offscreen canvas, then
// copies the wanted part to the screen. For each text run DrawRuns selects the font before it
// reads metrics, then paints background, content and decorations, each over the one before. Layout
// must already have filled chars, runs and the line's ascent and spacing.
const CanvasColor kRenderIndexColors[17] = {
    {0, 255, 255, 255}, {0, 0, 0, 0},       {0, 0, 0, 255},     {0, 0, 255, 255},   {0, 0, 255, 0},
    {0, 255, 0, 255},   {0, 255, 0, 0},     {0, 255, 255, 0},   {0, 255, 255, 255}, {0, 0, 0, 128},
    {0, 0, 128, 128},   {0, 0, 128, 0},     {0, 128, 0, 128},   {0, 128, 0, 0},     {0, 128, 128, 0},
    {0, 128, 128, 128}, {0, 192, 192, 192},
};
// As a background white stands for no fill: DrawRuns skips the background rectangle of an
// unselected run whose colour equals this one.
constexpr CanvasColor kRenderWhite{0, 255, 255, 255};
constexpr CanvasColor kRenderBlack{0, 0, 0, 0};

// Unpacks 0xRRGGBB and ignores the top byte: 0xFF8000 gives red 255, green 128, blue 0.
CanvasColor RenderRgb(uint32_t rgb) {
    return CanvasColor{0, uint8_t((rgb >> 16) & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t(rgb & 0xFF)};
}

// The first member of CanvasColor takes no part, so colours that differ just there count as equal.
bool RenderSameColor(const CanvasColor& a, const CanvasColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Decides which of the two shading colours stands for the whole pattern, since a run background is
// one flat colour: true picks the foreground, false the background.
bool RenderDensePattern(uint32_t pattern) { return pattern == 1 || (pattern >= 9 && pattern <= 13) || (pattern >= 48 && pattern <= 62); }

// Kinds without a case, such as 5, give 0, which DrawDecorations treats as no underline.
uint32_t RenderUnderlineCode(uint32_t kind) {
    switch (kind) {
    case 1: return kUnderlineSingle;
    case 2: return kUnderlineWords;
    case 3: return kUnderlineDouble;
    case 4: return kUnderlineDotted;
    case 6: return kUnderlineThick;
    case 7: return kUnderlineDash;
    case 9: return kUnderlineDotDash;
    case 10: return kUnderlineDotDotDash;
    case 11: return kUnderlineWave;
    case 20: return kUnderlineDottedHeavy;
    case 23: return kUnderlineDashHeavy;
    case 25: return kUnderlineDotDashHeavy;
    case 26: return kUnderlineDotDotDashHeavy;
    case 27: return kUnderlineWaveHeavy;
    case 39: return kUnderlineLongDash;
    case 43: return kUnderlineDoubleWave;
    case 55: return kUnderlineLongDashHeavy;
    default: return 0;
    }
}

// Lets AddRunFormat reuse the last entry. A field added to RunFormat that affects drawing must be
// compared here too, or runs that differ in it would share one format.
bool RenderSameFormat(const RunFormat& a, const RunFormat& b) {
    return a.fontIndex == b.fontIndex && a.sizePoints == b.sizePoints && a.styleFlags == b.styleFlags &&
           RenderSameColor(a.textColor, b.textColor) && RenderSameColor(a.backColor, b.backColor) &&
           a.script == b.script;
}

// Runs led by these kinds are drawn as a horizontal rule instead of text.
bool RenderIsBreak(uint32_t kind) { return kind == kCharPageBreak || kind == kCharColumnBreak; }

} // namespace

// Builds the format in a local and copies it out at the end, so a null argument leaves the output
// untouched. Where properties exclude each other the first one tested wins: caps over small caps,
// strike over double strike, and outline, shadow, emboss, imprint in that order.
QelError DRenderEngine::ConvertRunFormat(const CharacterProperties* chp, RunFormat* out) {
    if (!chp || !out) return wordViewErrIndexOutOfRange;
    RunFormat f{};
    f.fontIndex = chp->ftcAscii;
    // Whole points only: 21 half-points become 10 points.
    f.sizePoints = uint16_t(chp->halfPoints / 2);
    uint32_t style = 0;
    if (chp->flags & kChpBold) style |= kStyleBold;
    if (chp->flags & kChpItalic) style |= kStyleItalic;
    if (chp->flags & kChpCaps) style |= kStyleAllCaps;
    else if (chp->flags & kChpSmallCaps) style |= kStyleSmallCaps;
    if (chp->flags & kChpStrike) style |= kStyleStrike;
    else if (chp->moreFlags & kChpDoubleStrike) style |= kStyleDoubleStrike;
    // The low three bits of positionWord hold the vertical position and bits 8 to 12 the colour
    // index. For example 0x0601 is superscript with index 6, which the table makes red.
    const uint32_t position = chp->positionWord & 7;
    if (position == 1) style |= kStyleSuperscript;
    else if (position == 2) style |= kStyleSubscript;
    if (chp->flags & kChpOutline) style |= kStyleOutline;
    else if (chp->flags & kChpShadow) style |= kStyleShadow;
    else if (chp->moreFlags & kChpEmboss) style |= kStyleEmboss;
    else if (chp->moreFlags & kChpImprint) style |= kStyleEngrave;
    style |= RenderUnderlineCode(chp->underline);
    f.styleFlags = style;
    // Indexes above the table (the field holds 0-31) are drawn as automatic: black text, no background.
    const uint32_t colorIndex = (chp->positionWord >> 8) & 31;
    // A direct colour beats the index. A direct value of 0 counts as unset, so the index decides
    // then. Index 0 must give black here, although entry 0 of the table is white.
    if (chp->textColor) f.textColor = RenderRgb(chp->textColor);
    else if (colorIndex != 0 && colorIndex <= 16) f.textColor = kRenderIndexColors[colorIndex];
    else f.textColor = kRenderBlack;
    // For backgrounds index 0 gives the table's white entry, meaning no fill, and indexes above 16
    // give the same.
    auto indexColor = [](uint32_t index) { return index <= 16 ? kRenderIndexColors[index] : kRenderWhite; };
    // Highlight comes first, then the direct shading colours, then the packed shading word. Bit
    // 0x20 says that a highlight is present and the low five bits hold its index: 0x27 is index 7,
    // yellow.
    if (chp->highlight & 0x20) {
        f.backColor = indexColor(chp->highlight & 31);
    } else if (chp->shadingForeground || chp->shadingBackground) {
        f.backColor = RenderRgb(RenderDensePattern(chp->shadingPattern) ? chp->shadingForeground : chp->shadingBackground);
    } else if (chp->shadingWord & 0x3FF) {
        // The word packs foreground in bits 0-4, background in bits 5-9 and pattern in bits 10-15.
        // 0x00E0 has pattern 0, which is not dense, so background index 7 gives yellow.
        const uint32_t pattern = (chp->shadingWord >> 10) & 0x3F;
        f.backColor = indexColor(RenderDensePattern(pattern) ? chp->shadingWord & 31 : (chp->shadingWord >> 5) & 31);
    } else {
        f.backColor = kRenderWhite;
    }
    // Embossed or engraved white text on a white background would not show, so it turns black.
    // White text with neither effect keeps its colour.
    if ((style & (kStyleEmboss | kStyleEngrave)) && RenderSameColor(f.textColor, kRenderWhite) &&
        RenderSameColor(f.backColor, kRenderWhite))
        f.textColor = kRenderBlack;
    *out = f;
    return kQelOk;
}

// Fetches the properties at a position and makes sure the last entry of formats describes them.
// runEndOut tells how far these properties hold, and addedOut is false when the last entry already
// matched. Only the last entry is compared, so a format that comes back after a different one is
// stored again.
QelError DRenderEngine::AddRunFormat(uint32_t position, uint32_t* runEndOut, uint32_t kind, int32_t script,
                                     bool* addedOut) {
    CharacterProperties chp{};
    uint32_t runStart = 0, runEnd = 0;
    if (QelError e = model->GetCharacterProperties(story, position, &runStart, &runEnd, &chp)) return e;
    // A symbol carries its own font, which replaces the run's three font indexes. The run is cut
    // to this one character because the next may need another font.
    if (kind == kCharSymbol) {
        VString symbol;
        uint32_t font = 0;
        if (QelError e = model->GetSymbolCharacter(story, position, &symbol, &font)) return e;
        chp.ftcAscii = chp.ftcFarEast = chp.ftcOther = int16_t(font);
        runEnd = position + 1;
    }
    // A run that does not end after the position would be asked for again at every character.
    *runEndOut = std::max(runEnd, position + 1);
    RunFormat f{};
    if (QelError e = ConvertRunFormat(&chp, &f)) return e;
    // Set after the conversion, which overwrites the whole structure.
    f.script = script;
    *addedOut = false;
    if (formatCount > 0 && RenderSameFormat(formats[formatCount - 1], f)) return kQelOk;
    if (formatCount + 1 > formatCapacity) {
        // The result goes into a separate pointer so that formats stays valid when realloc fails.
        // Entries are moved as raw bytes, so RunFormat must stay trivially copyable, and pointers
        // into the array do not survive a call that grows it.
        auto* grown = static_cast<RunFormat*>(std::realloc(formats, size_t(formatCapacity + 5) * sizeof(RunFormat)));
        if (!grown) return wordViewErrMemoryError;
        formats = grown;
        formatCapacity += 5;
    }
    formats[formatCount++] = f;
    *addedOut = true;
    return kQelOk;
}

// Keeps the last face name and family and looks them up again only when the font index changes.
// The canvas font is selected on every call, because size, style and script can differ between
// runs with the same face.
QelError DRenderEngine::SelectRunFont(const RunFormat* format) {
    if (format->fontIndex != fontIndex) {
        int32_t family = kFontClassSansSerif;
        // Index -1 means no font in the document's table, so a fixed sans serif face is used.
        if (format->fontIndex == -1) {
            if (QelError e = fontFace.SetBytes("Arial", 5, kVStringCp1252)) return e;
        } else {
            FontDesc font;
            // The cast through uint16_t stops sign extension: a stored -2 asks for font 65534, not
            // 4294967294.
            if (QelError e = model->GetFontName(uint32_t(uint16_t(format->fontIndex)), &font)) return e;
            switch (font.family) {
            case kFontFamilyRoman: family = kFontClassSerif; break;
            case kFontFamilyModern: family = kFontClassMonospace; break;
            case kFontFamilyDecorative: family = kFontClassSymbol; break;
            case kFontFamilySwiss:
            case kFontFamilyScript: family = kFontClassSansSerif; break;
            default: family = kFontClassUnclassified; break;
            }
            if (QelError e = fontFace.Assign(&font.name)) return e;
        }
        if (QelError e = fontFace.ConvertTo(textEncoding)) return e;
        fontIndex = format->fontIndex;
        fontFamily = family;
    }
    int32_t size = format->sizePoints;
    // Raised and lowered text is drawn at two thirds of its size: 12 points become 8, and 1 point
    // becomes 0 before the limit below.
    if (format->styleFlags & (kStyleSuperscript | kStyleSubscript)) size = size * 2 / 3;
    // A font below one point would measure every character as nothing.
    size = std::max(size, 1);
    return canvasManager->SelectFont(&fontFace, fontFamily, format->script, size, format->styleFlags & 0xF0F);
}

// Measures the selected font, so SelectRunFont must run first for text. raiseOut and dropOut are
// the shifts from the baseline for superscript and subscript, and at most one of them is nonzero.
QelError DRenderEngine::GetRunMetrics(uint32_t marker, uint32_t styleFlags, int32_t* ascentOut, int32_t* descentOut,
                                      int32_t* raiseOut, int32_t* dropOut) {
    const int32_t unit = canvasManager->metrics.pixelUnit;
    int32_t ascent = 0, descent = 0;
    if (marker == kBitmapTextBoxMarker || marker == kBitmapUnknownObject) {
        int32_t w = 0, h = 0;
        if (QelError e = canvasManager->GetBitmapResourceSize(marker, &w, &h)) return e;
        // All but the lowest unit of the bitmap stands above the baseline: with a height of 12 and
        // a unit of 1, ascent is 11 and descent 1.
        ascent = h - unit;
        descent = unit;
    } else {
        int32_t height = 0;
        if (QelError e = canvasManager->GetFontMetrics(&height, &descent)) return e;
        ascent = height - descent;
    }
    *ascentOut = ascent;
    *descentOut = descent;
    *raiseOut = *dropOut = 0;
    // The ascent is that of the font already reduced by SelectRunFont. An ascent of 9 shifts the
    // text by 4.
    if (styleFlags & kStyleSubscript) *dropOut = ascent / 2;
    else if (styleFlags & kStyleSuperscript) *raiseOut = ascent / 2;
    return kQelOk;
}

// Pads short marks to three characters: "1" becomes " 1 ", "12" becomes "12 ", and longer or empty
// marks stay as they are. The padding is done in UTF-16, and the result is converted to the canvas
// encoding last.
QelError DRenderEngine::GetNoteMarkText(uint32_t position, uint32_t kind, VString* out) {
    if (!out) return wordViewErrIndexOutOfRange;
    QelError e = kQelOk;
    if (kind == kCharFootnoteRef) e = model->GetFootnoteMarkText(story, position, out);
    else if (kind == kCharEndnoteRef) e = model->GetEndnoteMarkText(story, position, out);
    else if (kind == kCharCommentRef) e = model->GetCommentMarkText(story, position, out);
    else e = out->SetBytes("*", 1, kVStringCp1252);
    if (e) out->Clear(); // a failed query shows an empty mark
    if (QelError c = out->ConvertTo(kVStringUtf16LE)) return c;
    const WCHAR space = u' ';
    if (out->GetLength() == 1) {
        VString padded;
        if (QelError c = padded.SetWide(&space, 1, kVStringUtf16LE)) return c;
        if (QelError c = padded.Append(out)) return c;
        if (QelError c = out->Assign(&padded)) return c;
    }
    // Also catches the one-character mark that has just received its leading space, so the two
    // tests must stay in this order.
    if (out->GetLength() == 2) {
        if (QelError c = out->AppendWideChar(space, kVStringUtf16LE)) return c;
    }
    return out->ConvertTo(textEncoding);
}

// originX and originY give the point of the line that lands on the corner of the offscreen
// rectangle, copyX and copyY the point that lands on the corner of the screen rectangle. Nothing
// is copied if the runs fail to draw.
QelError DRenderEngine::DrawLine(const DrawRequest* request) {
    if (!request) return wordViewErrIndexOutOfRange;
    const int32_t height = int32_t(LineHeight());
    CanvasRect c = request->offscreenRect;
    c.height = std::min(c.height, height - request->originY);
    if (c.height <= 0 || c.width <= 0) return kQelOk;
    if (QelError e = DrawRuns(&c, request->originX, request->originY)) return e;
    // Converts the copy point from line to offscreen coordinates: with c.x 0, originX 10 and copyX
    // 30 the copy starts at offscreen x 20.
    CanvasRect source{request->copyX + c.x - request->originX, c.y + request->copyY - request->originY,
                      request->screenRect.width, std::min(request->screenRect.height, height - request->copyY)};
    if (source.width <= 0 || source.height <= 0) return kQelOk;
    const CanvasPoint to{request->screenRect.x, request->screenRect.y};
    return canvasManager->CopyArea(kTargetOffscreen, kTargetScreen, &source, &to);
}

// lineY is measured from the top of the line. The rule spans the full width of the drawing area
// and is one pixel unit thick.
QelError DRenderEngine::DrawRule(const CanvasRect* c, int32_t lineY, int32_t originY) {
    const int32_t unit = canvasManager->metrics.pixelUnit;
    const CanvasRect rule{c->x, c->y + lineY - originY, c->width, unit};
    return canvasManager->FillBlackRect(kTargetOffscreen, &rule);
}

// Draws the line within the clip c. Once the clip is set, errors are carried in e and leave the
// loop by break instead of returning, so that the old clip is restored at the end.
QelError DRenderEngine::DrawRuns(const CanvasRect* c, int32_t originX, int32_t originY) {
    DCanvasManager* cm = canvasManager;
    const ViewMetrics& m = cm->metrics;
    CanvasRect saved{};
    if (QelError e = cm->GetClipRect(kTargetOffscreen, &saved)) return e;
    if (QelError e = cm->SetClipRect(kTargetOffscreen, c)) return e;
    // The line's text as one string for the canvas.
    QelError e = lineText.SetWide(units, charCount, kVStringUtf16LE);
    if (e == kQelOk && textEncoding != kVStringUtf16LE) e = lineText.ConvertTo(textEncoding);
    // Centres a rule in an empty line: a height of 11 and a unit of 1 put it at 5.
    const int32_t ruleY = (m.emptyLineHeight - m.pixelUnit) / 2;
    pageRuleDrawn = false;
    if (e == kQelOk && atParagraphStart && para.pageBreakBefore) {
        e = DrawRule(c, ruleY, originY);
        pageRuleDrawn = true;
    }
    // The canvas x of the line's x = 0; adding it turns layout positions into canvas positions.
    const int32_t x0 = c->x - originX;
    const bool number = firstLine && para.ilfo != 0;
    uint32_t index = 0;
    // The pass with r equal to runCount draws the list number, which is not in runs. It happens
    // only on a paragraph's first line with a nonzero ilfo.
    for (uint32_t r = 0; e == kQelOk && r <= runCount; ++r) {
        const bool isNumber = r == runCount;
        if (isNumber && !number) break;
        const uint32_t first = index;
        const uint32_t count = isNumber ? 0 : runs[r].end - runs[r].start;
        if (!isNumber) index += count;
        const RunFormat* format = isNumber ? &numberFormat : &formats[runs[r].runFlags >> kRunFormatShift];
        // On the number pass this is the entry after the last run, so chars needs one entry beyond
        // the line's characters. The x of that entry is also the right edge of the last run.
        const RenderChar& lead = chars[first];
        if (!isNumber && RenderIsBreak(lead.kind)) {
            // If the page-break-before rule is already drawn, this one moves down by an empty line
            // so the two do not coincide.
            e = DrawRule(c, spaceAbove + ruleY + (pageRuleDrawn ? m.emptyLineHeight : 0), originY);
            continue;
        }
        if ((e = SelectRunFont(format))) break;
        int32_t ascent = 0, descent = 0, raise = 0, drop = 0;
        // A picture's ascent is its full height and its descent stays 0, so it stands on the
        // baseline.
        const PictureRecord* picture = !isNumber && lead.kind == kCharPicture ? PictureAt(first) : nullptr;
        if (!isNumber && lead.kind == kCharPicture) {
            int32_t pw = 0;
            if (picture && (e = cm->GetPictureSize(picture, &pw, &ascent))) break;
        } else if ((e = GetRunMetrics(isNumber ? 0 : lead.marker, format->styleFlags, &ascent, &descent, &raise, &drop))) {
            break;
        }
        CanvasColor text = format->textColor, back = format->backColor;
        // Note marks get fixed colours that replace the run's own: blue text for footnotes and
        // endnotes, a yellow background for comments.
        if (!isNumber && (lead.kind == kCharFootnoteRef || lead.kind == kCharEndnoteRef)) text = CanvasColor{0, 0, 0, 255};
        if (!isNumber && lead.kind == kCharCommentRef) back = CanvasColor{0, 255, 255, 0};
        const bool selected = !isNumber && (runs[r].runFlags & kRunSelected);
        const int32_t left = isNumber ? numberX : lead.x;
        const int32_t right = isNumber ? numberX + numberWidth : chars[first + count].x;
        // Runs that start at or after trimmedCount get no background or decorations, though a
        // selection is still shown over them.
        const bool decorated = isNumber || first < trimmedCount;
        // Background.
        if (isNumber || selected || decorated) {
            if (selected) {
                // A background equal to the selection colour would hide the band, so the
                // alternative colour is used. The band fills the full height of the clip, while an
                // ordinary background leaves out the space above the text.
                const CanvasColor band = RenderSameColor(back, m.markColor) ? m.markColorAlt : m.markColor;
                const CanvasRect area{x0 + left, c->y, right - left, c->height};
                if ((e = cm->SetFillColor(&band)) || (area.width > 0 && (e = cm->FillRect(kTargetOffscreen, &area)))) break;
            } else if (!RenderSameColor(back, kRenderWhite)) {
                const CanvasRect area{x0 + left, c->y + spaceAbove - originY, right - left, maxAscent + maxDescent};
                if ((e = cm->SetFillColor(&back)) || (area.width > 0 && (e = cm->FillRect(kTargetOffscreen, &area)))) break;
            }
        }
        // Content.
        const int32_t glyphY = spaceAbove + maxAscent - ascent + drop - raise;
        const CanvasPoint at{x0 + left, c->y + glyphY - originY};
        const uint32_t kind = isNumber ? kCharOrdinary : lead.kind;
        if (!isNumber && lead.marker) {
            e = cm->DrawBitmapResource(true, lead.marker, &at);
        } else if (picture) {
            e = cm->DrawPicture(kTargetOffscreen, picture, &at);
        } else if (kind == kCharTab || kind == kCharZeroWidth || kind == kCharParagraphMark ||
                   kind == kCharLineBreak || kind == kCharCellMark) {
            // nothing to draw
        } else {
            const CanvasColor color = selected ? m.selectionColor : text;
            if ((e = cm->SetTextColor(&color))) break;
            if (isNumber) {
                e = cm->DrawText(kTargetOffscreen, &numberText, 0, numberText.GetLength(), at.x, at.y);
            } else if (kind == kCharFootnoteRef || kind == kCharEndnoteRef || kind == kCharCommentRef) {
                VString mark;
                if ((e = GetNoteMarkText(charPositions[first], kind, &mark)) == kQelOk)
                    e = cm->DrawText(kTargetOffscreen, &mark, 0, mark.GetLength(), at.x, at.y);
            } else if (count > 0) {
                // Pieces that step by whole advances go out at once; a character placed by the fractions
                // of the advances before it starts a piece of its own.
                uint32_t piece = first;
                // Runs one step past the last character to send the final piece. With five
                // characters and a flag on the fourth, it draws three, then two. piece indexes
                // both chars and lineText, so the two must stay in step.
                for (uint32_t k = first + 1; k <= first + count && e == kQelOk; ++k) {
                    if (k < first + count && !(chars[k].flags & kCharOwnPlace)) continue;
                    e = cm->DrawText(kTargetOffscreen, &lineText, piece, k - piece, x0 + chars[piece].x, at.y);
                    piece = k;
                }
            }
        }
        if (e) break;
        // Decorations.
        RunFormat shown = *format;
        // Decorations take the colour the text was given above, so an underlined footnote mark
        // gets a blue underline.
        shown.textColor = text;
        if (decorated && !(kind == kCharTab)) {
            bool joined = false;
            if ((format->styleFlags & kStyleSuperscript) && !isNumber) {
                const uint32_t underline = format->styleFlags & kStyleUnderlineMask;
                // A superscript next to normal text with the same underline lowers its own
                // underline to the baseline, so that the line runs on without a step.
                for (int32_t n : {int32_t(r) - 1, int32_t(r) + 1}) {
                    if (n < 0 || n >= int32_t(runCount)) continue;
                    const RunFormat& other = formats[runs[n].runFlags >> kRunFormatShift];
                    if ((other.styleFlags & kStyleUnderlineMask) == underline &&
                        !(other.styleFlags & (kStyleSuperscript | kStyleSubscript)))
                        joined = true;
                }
            }
            // The list number has no entries in chars, so kQelUnknown is passed and a words-only
            // underline becomes one continuous bar.
            if ((e = DrawDecorations(&shown, x0, left, right, c->y + glyphY - originY, ascent, joined,
                                     isNumber ? kQelUnknown : first, count, selected)))
                break;
        }
        // Tab leader.
        const uint32_t leader = isNumber ? 0 : (runs[r].runFlags & kRunLeaderMask) >> kRunLeaderShift;
        // A leader is drawn as an underline in a copy of the format. Replacing styleFlags drops
        // the run's strikes and underline, and a smaller ascent moves the line up: style 2 with
        // ascent 9 uses 5.
        if (kind == kCharTab && leader) {
            RunFormat dots = shown;
            int32_t a = ascent;
            if (leader == 1) {
                dots.styleFlags = kUnderlineDotted;
                if (a > 2) a -= 2;
            } else if (leader == 2) {
                dots.styleFlags = kUnderlineDash;
                a -= a / 2;
            } else {
                dots.styleFlags = kUnderlineSingle;
            }
            // The two pixels left free at each end keep the leader off the neighbouring text; a
            // tab four pixels wide or less gets none.
            if ((e = DrawDecorations(&dots, x0, left + 2, right - 2, c->y + glyphY - originY, a, false, kQelUnknown, 0,
                                     selected)))
                break;
        }
    }
    // Runs after success and failure alike; an earlier error takes precedence over one from
    // restoring the clip.
    const QelError restored = cm->SetClipRect(kTargetOffscreen, &saved);
    return e ? e : restored;
}

// y is the canvas top of the glyphs and y + ascent their baseline. left and right are line
// positions, which x0 turns into canvas positions. firstIndex and count matter only for words-only
// underlines.
QelError DRenderEngine::DrawDecorations(const RunFormat* format, int32_t x0, int32_t left, int32_t right, int32_t y,
                                        int32_t ascent, bool joined, uint32_t firstIndex, uint32_t count,
                                        bool selected) {
    DCanvasManager* cm = canvasManager;
    const int32_t u = cm->metrics.pixelUnit;
    // Besides cutting off what lies left of the canvas, the limit at 0 keeps the remainders taken
    // below from being negative, which would shift the pattern and wave phases.
    const int32_t x1 = std::max(x0 + left, 0), x2 = std::max(x0 + right, 0);
    if (x1 >= x2) return kQelOk;
    const uint32_t style = format->styleFlags;
    const uint32_t underline = style & kStyleUnderlineMask;
    if (!underline && !(style & (kStyleStrike | kStyleDoubleStrike))) return kQelOk;
    const CanvasColor color = selected ? cm->metrics.selectionColor : format->textColor;
    if (QelError e = cm->SetFillColor(&color)) return e;
    // Empty spans are skipped, so callers may pass ends that crossed when a dash or word was
    // clipped.
    auto bar = [&](int32_t from, int32_t to, int32_t top, int32_t height) -> QelError {
        if (to <= from) return kQelOk;
        const CanvasRect r{from, top, to - from, height};
        return cm->FillRect(kTargetOffscreen, &r);
    };
    // For superscript y already includes a raise of half the ascent; adding it back when joined
    // puts the line on the neighbours' baseline. With y 10 and ascent 8 this is 22 instead of 18.
    const int32_t r = y + ascent + (joined ? ascent / 2 : 0);
    const bool heavy = underline == kUnderlineThick || underline == kUnderlineDottedHeavy ||
                       underline == kUnderlineDashHeavy || underline == kUnderlineDotDashHeavy ||
                       underline == kUnderlineDotDotDashHeavy || underline == kUnderlineLongDashHeavy ||
                       underline == kUnderlineWaveHeavy;
    const int32_t h = heavy ? 2 * u : u;
    // Lengths in pixels, alternately drawn and left free, so each table needs an even number of
    // entries. Heavy kinds use the same lengths and double only the thickness.
    static const int32_t kDotted[] = {2, 2};
    static const int32_t kDash[] = {5, 2};
    static const int32_t kDotDash[] = {2, 2, 5, 2};
    static const int32_t kDotDotDash[] = {2, 2, 2, 2, 5, 2};
    static const int32_t kLongDash[] = {8, 5};
    const int32_t* pattern = nullptr;
    size_t parts = 0;
    switch (underline) {
    case kUnderlineDotted:
    case kUnderlineDottedHeavy: pattern = kDotted, parts = 2; break;
    case kUnderlineDash:
    case kUnderlineDashHeavy: pattern = kDash, parts = 2; break;
    case kUnderlineDotDash:
    case kUnderlineDotDashHeavy: pattern = kDotDash, parts = 4; break;
    case kUnderlineDotDotDash:
    case kUnderlineDotDotDashHeavy: pattern = kDotDotDash, parts = 6; break;
    case kUnderlineLongDash:
    case kUnderlineLongDashHeavy: pattern = kLongDash, parts = 2; break;
    default: break;
    }
    if (underline == kUnderlineSingle || underline == kUnderlineThick ||
        (underline == kUnderlineWords && firstIndex == kQelUnknown)) {
        if (QelError e = bar(x1, x2, r + u, h)) return e;
    } else if (underline == kUnderlineDouble) {
        if (QelError e = bar(x1, x2, r, u)) return e;
        // One unit stays free between the two bars.
        if (QelError e = bar(x1, x2, r + 2 * u, u)) return e;
    } else if (underline == kUnderlineWords) {
        // Draws one bar for each stretch without blanks or breaks. A word's right edge is the x of
        // the entry after it, even at the end of the run.
        uint32_t k = firstIndex;
        const uint32_t end = firstIndex + count;
        while (k < end) {
            while (k < end && (chars[k].flags & (kCharBlank | kCharBreak))) ++k;
            const uint32_t from = k;
            while (k < end && !(chars[k].flags & (kCharBlank | kCharBreak))) ++k;
            if (k > from) {
                if (QelError e = bar(std::max(x0 + chars[from].x, x1), std::min(x0 + chars[k].x, x2), r + u, u)) return e;
            }
        }
    } else if (pattern) {
        // The pattern repeats from x = 0 of the canvas, so two runs that meet continue it without a seam.
        int32_t period = 0;
        for (size_t k = 0; k < parts; ++k) period += pattern[k];
        // Steps back to the start of the period containing x1. For dot-dash the period is 11, so
        // x1 = 25 starts at 22: the dot at 22-24 is clipped away and the dash covers 26-31.
        int32_t start = x1 - x1 % period;
        for (int32_t at = start; at < x2;) {
            for (size_t k = 0; k < parts && at < x2; ++k) {
                if (k % 2 == 0) {
                    if (QelError e = bar(std::max(at, x1), std::min(at + pattern[k], x2), r + u, h)) return e;
                }
                at += pattern[k];
            }
        }
    } else if (underline == kUnderlineWave || underline == kUnderlineWaveHeavy || underline == kUnderlineDoubleWave) {
        // The height follows canvas x with a period of 14: over seven pixels it goes down 0, 0, 0,
        // 1, 1, 2, 2, then comes back. Neighbouring runs therefore continue one wave.
        auto wave = [&](int32_t x) {
            const int32_t m7 = x % 7;
            return x % 14 < 7 ? r + u + (3 * m7) / 7 : r + u + 2 - (3 * m7) / 7;
        };
        for (int32_t a = x1; a < x2;) {
            // Each stroke ends at the last pixel of its group of seven or at x2: from 3 it goes to
            // 6, and the next goes from 7 to 13.
            const int32_t e = std::min(a - a % 7 + 6, x2);
            const CanvasPoint from{a, wave(a)}, to{e, wave(e)};
            if (QelError err = cm->DrawLine(kTargetOffscreen, &from, &to)) return err;
            if (underline != kUnderlineWave) {
                // The second stroke lies one pixel lower to thicken the heavy wave, two pixels
                // lower to show a separate second wave.
                const int32_t below = underline == kUnderlineWaveHeavy ? 1 : 2;
                const CanvasPoint from2{a, from.y + below}, to2{e, to.y + below};
                if (QelError err = cm->DrawLine(kTargetOffscreen, &from2, &to2)) return err;
            }
            a = e + 1;
        }
    }
    if (style & (kStyleStrike | kStyleDoubleStrike)) {
        // Starts from half the ascent and moves down on larger text: with a unit of 1, ascent 12
        // gives 6 + 2 = 8 below y, ascent 6 gives 4 and ascent 4 gives 2.
        const int32_t s = y + ascent / 2 + (8 * u < ascent ? 2 * u : 4 * u < ascent ? u : 0);
        if (style & kStyleStrike) {
            if (QelError e = bar(x1, x2, s, u)) return e;
        } else {
            // The two bars lie on either side of the single strike's position, with one unit free
            // between them.
            if (QelError e = bar(x1, x2, s - u, u)) return e;
            if (QelError e = bar(x1, x2, s + u, u)) return e;
        }
    }
    return kQelOk;
}

}  // namespace scribon
