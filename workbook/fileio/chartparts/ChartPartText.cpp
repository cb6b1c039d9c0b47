// The formatting and text elements of a chart part: shape properties with gradients reduced to one
// colour, markers, and titles held as rich text or as a string reference.
#include <cstring>
#include <string>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"
#include "workbook/base/EngineHost.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/SmallStr.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/Color.h"
#include "workbook/fileio/XmlQuery.h"
#include "workbook/fileio/XmlText.h"
#include "workbook/engine/formula/FormulaParse.h"

// Running out of input counts as an error here, so the loops below, which read until their end
// tag, stop on a truncated part instead of going on. A value without a case of its own is passed
// through as an error code.
QelError ChartPartResultToCode(uint32_t result) {
    switch (result) {
    case kXmlResultOk: return kQelOk;
    case kXmlResultNoMemory: return generalErrMemoryError;
    case kXmlResultEnd:
    case kXmlResultTruncated: return generalErrItemNotFound;
    case kXmlResultBadAttribute:
    case kXmlResultInvalid: return generalErrUnknownError;
    default: return QelError(result);
    }
}

// Overwrites reader->token in place. References to the token taken in the loops therefore show the
// new token after each call, and for this reason the loops save the depth of their element as a
// value.
QelError ChartPartNextToken(ChartPartReader* reader) {
    return ChartPartResultToCode(XmlTokenizerNextToken(reader->tokenizer, &reader->token));
}

namespace {

// Compares by length because the token's text is a slice with its own length. The length test also
// keeps "c:v" from matching "c:val".
bool ChartTextTagIs(const XmlToken& token, const char* name) {
    return token.text && token.textLength == std::strlen(name) && std::memcmp(token.text, name, token.textLength) == 0;
}
bool ChartTextIsStart(const XmlToken& token, const char* name) {
    return token.kind == kXmlTokenStartTag && ChartTextTagIs(token, name);
}
bool ChartTextIsEmpty(const XmlToken& token, const char* name) {
    return token.kind == kXmlTokenEmptyElement && ChartTextTagIs(token, name);
}
// True once the reader stands on the end tag of the element opened at depth.
bool ChartTextAtEnd(const XmlToken& token, int32_t depth) {
    // Start and end tag of an element carry the same depth and its children one more. For an
    // element opened at depth 3, the end tag of a child has depth 4 and does not end the loop.
    return token.kind == kXmlTokenEndTag && token.depth == depth;
}
// Does nothing on a token that is not a start tag. The loops can therefore hand it text, empty
// elements and stray end tags without testing the kind first.
QelError ChartTextSkip(ChartPartReader* reader) {
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    return ChartPartResultToCode(XmlTokenizerSkipElement(reader->tokenizer, nullptr, nullptr));
}

// A colour choice inside the element the token opens; an empty element holds none.
QelError ChartTextReadColor(ChartPartReader* reader, const char* element, ChartColor* color) {
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    const uint32_t r = ColorReadDmlChoice(reader->tokenizer, &reader->token, element, color, reader->resolver);
    // Results below 16 are taken as the tokenizer's and translated; from 16 on the value already
    // is an error code and is returned as it stands.
    if (r != 0) return r < 16 ? ChartPartResultToCode(r) : QelError(r);
    // The choice may stop on the colour element; read on to the enclosing end tag.
    while (!ChartTextAtEnd(reader->token, depth)) {
        // Nested elements are skipped whole, so the caller finds the reader on the end tag of the
        // element it passed in, wherever the colour choice stopped.
        if (QelError e = ChartPartNextToken(reader)) return e;
        if (reader->token.depth > depth && reader->token.kind == kXmlTokenStartTag)
            if (QelError e = ChartTextSkip(reader)) return e;
    }
    return kQelOk;
}

// The element's content as it stands in the part (the next token; entities not decoded); an
// element without text gives "".
QelError ChartTextReadContent(ChartPartReader* reader, std::string* out, bool* ended) {
    // Cleared first, so an empty element or one without text leaves no content from an earlier
    // call.
    out->clear();
    *ended = false;
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    if (QelError e = ChartPartNextToken(reader)) return e;
    // The flag tells that the end tag has already been read. After text the end tag is still to
    // come, and the callers' loops pass over it because it lies deeper than the end tag they wait
    // for.
    if (reader->token.kind == kXmlTokenEndTag) {
        *ended = true;
        return kQelOk;
    }
    if (reader->token.kind == kXmlTokenText) out->assign(reader->token.text, reader->token.textLength);
    return kQelOk;
}

} // namespace

// On success the caller owns *out and releases it with EngineFree(); on failure it is nullptr. The
// flags go to XmlDecodeText(), which is where entities are resolved.
QelError ChartPartDecodeWide(const char* text, int flags, WCHAR** out) {
    *out = nullptr;
    SmallStr wide;
    SmallStrInit(&wide);
    QelError e = XmlDecodeText(text, &wide, flags, 0);
    // A null copy after a successful decode can only mean that memory ran out. The working string
    // is freed on both paths.
    if (e == kQelOk && !(*out = WStrDup(SmallStrWide(&wide)))) e = generalErrMemoryError;
    SmallStrFree(&wide);
    return e;
}

// Parses a formula text of a chart part (no leading "=") on the reader's sheet. The slot is
// filled and *present set when it parses; a formula that does not parse leaves both alone.
QelError ChartPartParseFormula(ChartPartReader* reader, const char* raw, Formula* slot, uint8_t* present) {
    // Without a sheet there is nothing to parse against; this counts as success, and *present
    // keeps its value.
    if (!reader->sheet) return kQelOk;
    WCHAR* text = nullptr;
    if (QelError e = ChartPartDecodeWide(raw, 0, &text)) return e;
    Formula parsed{};
    FormulaParseError error{};
    QelError e = FormulaParseText(text, nullptr, reader->sheet, 0, 0, &error, &parsed);
    EngineFree(text);
    // Two kinds of failure are kept apart: a failed call is returned to the caller, while a text
    // that is no valid formula shows in error.kind and is let go, so that one bad reference does
    // not stop the chart from loading.
    if (e != kQelOk) return e;
    if (error.kind != 0) {
        FormulaFree(&parsed, 1);
        return kQelOk;
    }
    // The old formula is released only now that a new one is ready, and only if the slot holds
    // one. The slot then takes over what parsed owns, so parsed is not freed here.
    if (*present) FormulaFree(slot, 1);
    *slot = parsed;
    *present = 1;
    return kQelOk;
}

// The state of a shape without properties: no fill, with white ready as the colour should a fill
// name none, and line pattern 0, which is solid.
void ChartShapePropsInit(ChartShapeProps* props) {
    props->fillKind = 0;
    props->fill = ChartColorMake(255, 255, 255, 255);
    props->linePattern = 0;
    props->line = ChartColorMake(0, 0, 0, 0);
}

// Reduces the stop list to a blend of the stop at 0 and the one with the greatest position. With
// stops at 0, 50000 and 100000, the second is read into last, the third replaces it, and the first
// and third are blended at 0.5.
QelError ChartPartReadGradient(ChartPartReader* reader, ChartColor* color) {
    ChartColor first = ChartColorMake(0, 0, 0, 0), last = ChartColorMake(0, 0, 0, 0);
    // Doubles as a sign that a second colour was read: while it is 0 there is nothing to blend,
    // and the colour at position 0 is returned alone.
    int32_t greatest = 0;
    if (reader->token.kind == kXmlTokenStartTag) {
        const int32_t depth = reader->token.depth;
        for (;;) {
            if (QelError e = ChartPartNextToken(reader)) return e;
            const XmlToken& t = reader->token;
            if (ChartTextAtEnd(t, depth)) break;
            if (t.depth != depth + 1 || (t.kind != kXmlTokenStartTag && t.kind != kXmlTokenEmptyElement)) continue;
            if (!ChartTextTagIs(t, "a:gs")) {
                if (QelError e = ChartTextSkip(reader)) return e;
                continue;
            }
            int32_t pos = 0;
            // The position is required; a stop without a readable one fails the whole read.
            if (XmlElementGetIntAttribute(&t, "pos", &pos) != kQelOk) return generalErrItemNotFound;
            QelError e = kQelOk;
            // The comparison below is strict, so of two stops at the same greatest position the
            // earlier one counts, and a stop that comes after a greater one is skipped. The stops
            // need not be sorted.
            if (pos == 0) e = ChartTextReadColor(reader, "a:gs", &first);
            else if (pos > greatest) {
                greatest = pos;
                e = ChartTextReadColor(reader, "a:gs", &last);
            } else e = ChartTextSkip(reader);
            if (e) return e;
        }
    }
    if (greatest > 0) ChartColorBlend(&first, &last, 0.5);
    *color = first;
    return kQelOk;
}

namespace {

// The colour of the first a:gsLst of an a:gradFill, read on to the gradient's end tag.
QelError ChartTextReadGradFill(ChartPartReader* reader, ChartColor* color) {
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    bool read = false;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        if (ChartTextAtEnd(reader->token, depth)) return kQelOk;
        // Other children, such as the direction of the gradient, are skipped. So is a second stop
        // list, which would otherwise replace the colour.
        if (!read && ChartTextIsStart(reader->token, "a:gsLst")) {
            read = true;
            if (QelError e = ChartPartReadGradient(reader, color)) return e;
        } else if (QelError e = ChartTextSkip(reader)) return e;
    }
}

QelError ChartTextReadLine(ChartPartReader* reader, ChartShapeProps* props) {
    // Pattern 5 is no line. A line element that names no fill thus ends up without a line, unlike
    // a shape with no line element at all, which keeps pattern 0.
    props->linePattern = 5;
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartTextAtEnd(t, depth)) return kQelOk;
        QelError e = kQelOk;
        // The fill comes before the dash in the schema, so pattern 0 set here is refined
        // afterwards: a solid fill followed by the preset "dot" gives 0 and then 2.
        if (ChartTextIsStart(t, "a:solidFill")) {
            e = ChartTextReadColor(reader, "a:solidFill", &props->line);
            props->linePattern = 0;
        } else if (ChartTextIsStart(t, "a:gradFill")) {
            e = ChartTextReadGradFill(reader, &props->line);
            props->linePattern = 0;
        } else if (ChartTextIsEmpty(t, "a:noFill")) {
            props->linePattern = 5;
        } else if (ChartTextIsEmpty(t, "a:prstDash") || ChartTextIsStart(t, "a:prstDash")) {
            // A dash without its preset reads as solid (the element is required to name one).
            const char* val = XmlElementGetAttribute(&t, "val");
            // Presets not named here, such as "lgDash" or "sysDot", also read as solid.
            props->linePattern = !val                              ? 0
                                 : std::strcmp(val, "dash") == 0    ? 1
                                 : std::strcmp(val, "dashDot") == 0 ? 3
                                 : std::strcmp(val, "dot") == 0     ? 2
                                                                    : 0;
            e = ChartTextSkip(reader);
        } else {
            e = ChartTextSkip(reader);
        }
        if (e) return e;
    }
}

} // namespace

// Sets the defaults before it looks at the token, so the caller may pass an uninitialised struct
// and gets a usable one even for an empty element.
QelError ChartPartReadShapeProps(ChartPartReader* reader, ChartShapeProps* props) {
    ChartShapePropsInit(props);
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartTextAtEnd(t, depth)) return kQelOk;
        QelError e = kQelOk;
        // An empty fill element still counts as a fill and then shows the default white.
        if (ChartTextIsStart(t, "a:solidFill") || ChartTextIsEmpty(t, "a:solidFill")) {
            props->fillKind = 1;
            e = ChartTextReadColor(reader, "a:solidFill", &props->fill);
        } else if (ChartTextIsStart(t, "a:gradFill") || ChartTextIsEmpty(t, "a:gradFill")) {
            props->fillKind = 1;
            e = ChartTextReadGradFill(reader, &props->fill);
        } else if (ChartTextIsEmpty(t, "a:noFill")) {
            props->fillKind = 0;
        } else if (ChartTextIsStart(t, "a:ln") || ChartTextIsEmpty(t, "a:ln")) {
            // An empty a:ln must not reach ChartTextReadLine(), which would set the pattern to no
            // line; it leaves the default solid pattern.
            if (t.kind == kXmlTokenStartTag) e = ChartTextReadLine(reader, props);
        } else {
            // Fills of other kinds, such as patterns and pictures, end here and leave the fill
            // settings as they were.
            e = ChartTextSkip(reader);
        }
        if (e) return e;
    }
}

// Either target may be null when the caller needs just the other. Clearing the automatic flag
// makes the colours and patterns set here count as explicit formatting.
void ChartFormatsFromShapeProps(ChartLineFormat* line, ChartAreaFormat* area, const ChartShapeProps* props) {
    if (area) {
        area->fillKind = props->fillKind ? 2 : 0;
        area->pattern = props->fillKind ? 1 : 0;
        area->color = props->fill;
        area->flags &= uint8_t(~kChartFormatAuto);
    }
    if (line) {
        // The weight is fixed because ChartShapeProps carries no line width.
        line->weight = 1;
        line->pattern = props->linePattern;
        line->color = props->line;
        line->flags &= uint8_t(~kChartFormatAuto);
    }
}

QelError ChartPartReadMarker(ChartPartReader* reader, ChartMarkerFormat* marker) {
    std::memset(static_cast<void*>(marker), 0, sizeof(*marker));
    // Defaults for a marker element that says nothing: it covers the whole series, is automatic
    // and has size 60, which is 3 points in the unit used below. A symbol, shape properties or a
    // size each clear the automatic flag.
    marker->pointIndex = kChartWholeSeries;
    marker->size = 60;
    marker->automatic = 1;
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    // Maps the symbol names of the file to the model's marker kinds. The colour choice below tests
    // these numbers as a range, so renumbering a kind means changing that test too.
    static const struct {
        const char* name;
        uint32_t kind;
    } kSymbols[] = {{"circle", 8}, {"dash", 7}, {"diamond", 2}, {"dot", 6},  {"none", 0},
                    {"plus", 9},   {"square", 1}, {"star", 5},  {"triangle", 3}, {"x", 4}};
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartTextAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        if (ChartTextIsEmpty(t, "c:symbol")) {
            marker->automatic = 0;
            const char* val = XmlElementGetAttribute(&t, "val");
            for (const auto& s : kSymbols)
                if (val && std::strcmp(val, s.name) == 0) {
                    marker->kind = s.kind;
                    if (s.kind == 0) marker->size = 0;
                }
        } else if (ChartTextIsStart(t, "c:spPr")) {
            marker->automatic = 0;
            ChartShapeProps props;
            if (QelError e = ChartPartReadShapeProps(reader, &props)) return e;
            // Kinds 4 to 7 and 9 (x, star, dot, dash and plus) take the line colour, the others
            // the fill: an x is kind 4 and uses the line, a circle is kind 8 and uses the fill.
            // This relies on the symbol having been read already, as the schema's order gives.
            const uint32_t k = marker->kind;
            marker->foreground = (k >= 4 && k <= 7) || k == 9 ? props.line : props.fill;
        } else if (ChartTextIsEmpty(t, "c:size")) {
            marker->automatic = 0;
            int32_t size = 0;
            if (XmlElementGetIntAttribute(&t, "val", &size) != kQelOk) return generalErrItemNotFound;
            // The schema's range, 2 to 72 points.
            size = size < 2 ? 2 : size > 72 ? 72 : size;
            // The model holds twentieths of a point: 5 becomes 100, while 1 is first raised to 2
            // and becomes 40, and 100 is lowered to 72 and becomes 1440.
            marker->size = uint32_t(size) * 20;
        } else if (QelError e = ChartTextSkip(reader)) {
            return e;
        }
    }
}

// Joins the runs of all paragraphs, still with their entities, so the caller has to decode the
// result. Paragraphs "Sales" and "2024" give "Sales2024" in utf8 and "Sales" and "2024" parted by
// a line feed in withLineFeeds, which may be null. colorTaken belongs to the caller and must be
// set before the first call.
QelError ChartPartCollectRichText(ChartPartReader* reader, std::string* utf8, std::string* withLineFeeds,
                                  ChartColor* color, bool* colorTaken) {
    utf8->clear();
    if (withLineFeeds) withLineFeeds->clear();
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t richDepth = reader->token.depth;
    bool firstParagraph = true;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        if (ChartTextAtEnd(reader->token, richDepth)) return kQelOk;
        if (reader->token.depth != richDepth + 1) continue;
        if (ChartTextIsEmpty(reader->token, "a:p")) {
            // An empty paragraph still counts as a line: "A", an empty one and "B" give two line
            // feeds between A and B. The feed goes before each paragraph but the first, so none
            // trails at the end.
            if (withLineFeeds && !firstParagraph) withLineFeeds->push_back('\n');
            firstParagraph = false;
            continue;
        }
        if (!ChartTextIsStart(reader->token, "a:p")) {
            if (QelError e = ChartTextSkip(reader)) return e;
            continue;
        }
        if (withLineFeeds && !firstParagraph) withLineFeeds->push_back('\n');
        firstParagraph = false;
        const int32_t pDepth = reader->token.depth;
        for (;;) {
            if (QelError e = ChartPartNextToken(reader)) return e;
            const XmlToken& t = reader->token;
            if (ChartTextAtEnd(t, pDepth)) break;
            if (t.depth != pDepth + 1 || t.kind != kXmlTokenStartTag) continue;
            if (ChartTextTagIs(t, "a:r")) {
                const int32_t rDepth = t.depth;
                for (;;) {
                    if (QelError e = ChartPartNextToken(reader)) return e;
                    const XmlToken& u = reader->token;
                    if (ChartTextAtEnd(u, rDepth)) break;
                    // An empty a:rPr does not pass this test, so it does not use up the one chance
                    // to take a run's colour.
                    if (u.depth != rDepth + 1 || u.kind != kXmlTokenStartTag) continue;
                    if (ChartTextTagIs(u, "a:t")) {
                        std::string run;
                        bool ended = false;
                        if (QelError e = ChartTextReadContent(reader, &run, &ended)) return e;
                        utf8->append(run);
                        if (withLineFeeds) withLineFeeds->append(run);
                    } else if (ChartTextTagIs(u, "a:rPr") && !*colorTaken) {
                        *colorTaken = true;
                        // The flag is set before the fill is looked for, so the first a:rPr with
                        // content decides even when it names no colour; later ones are skipped
                        // whole.
                        const int32_t d = u.depth;
                        for (;;) {
                            if (QelError e = ChartPartNextToken(reader)) return e;
                            if (ChartTextAtEnd(reader->token, d)) break;
                            if (ChartTextIsStart(reader->token, "a:solidFill")) {
                                if (QelError e = ChartTextReadColor(reader, "a:solidFill", color)) return e;
                            } else if (QelError e = ChartTextSkip(reader)) {
                                return e;
                            }
                        }
                    } else if (QelError e = ChartTextSkip(reader)) {
                        return e;
                    }
                }
            } else if (ChartTextTagIs(t, "a:pPr")) {
                const int32_t d = t.depth;
                for (;;) {
                    if (QelError e = ChartPartNextToken(reader)) return e;
                    if (ChartTextAtEnd(reader->token, d)) break;
                    // The depth test accepts a fill only inside a:defRPr, two levels below a:pPr.
                    // As a:pPr stands before the runs of its paragraph, the first run's own colour
                    // can still replace this one.
                    if (ChartTextIsStart(reader->token, "a:solidFill") && reader->token.depth == d + 2) {
                        if (QelError e = ChartTextReadColor(reader, "a:solidFill", color)) return e;
                    } else if (reader->token.depth == d + 1 && ChartTextIsStart(reader->token, "a:defRPr")) {
                        continue; // entered: its a:solidFill is the paragraph's colour
                    } else if (QelError e = ChartTextSkip(reader)) {
                        return e;
                    }
                }
            } else if (QelError e = ChartTextSkip(reader)) {
                return e;
            }
        }
    }
}

namespace {

// Elements are entered and not skipped, because the cached c:v lies several levels down, inside
// c:strCache and c:pt.
QelError ChartTextReadStrRef(ChartPartReader* reader, ChartText* text) {
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartTextAtEnd(t, depth)) return kQelOk;
        if (ChartTextIsStart(t, "c:v")) {
            std::string value;
            bool ended = false;
            if (QelError e = ChartTextReadContent(reader, &value, &ended)) return e;
            WCHAR* wide = nullptr;
            if (QelError e = ChartPartDecodeWide(value.c_str(), kXmlDecodeLineFeedToSpace, &wide)) return e;
            // The old text is released only after the new one was decoded, so a failure leaves the
            // earlier text in place. With several cached values the last one stays.
            EngineFree(text->text);
            text->text = wide;
        } else if (ChartTextIsStart(t, "c:f")) {
            std::string raw;
            bool ended = false;
            if (QelError e = ChartTextReadContent(reader, &raw, &ended)) return e;
            // An empty c:f is passed over without being parsed. One that does not parse leaves
            // hasFormula alone, and the title then lives on its cached text.
            if (!raw.empty())
                if (QelError e = ChartPartParseFormula(reader, raw.c_str(), &text->formula, &text->hasFormula))
                    return e;
        }
    }
}

} // namespace

// The text must be initialised on entry, because its old contents are freed first. An empty title
// element leaves it zeroed, without text or formula.
QelError ChartPartReadTitle(ChartPartReader* reader, ChartText* text) {
    ChartTextFree(text);
    std::memset(static_cast<void*>(text), 0, sizeof(*text));
    if (reader->token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader->token.depth;
    bool colorTaken = false;
    for (;;) {
        if (QelError e = ChartPartNextToken(reader)) return e;
        const XmlToken& t = reader->token;
        if (ChartTextAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        // Layout, overlay and the title's own formatting are passed over; text, formula and colour
        // come from c:tx.
        if (!ChartTextIsStart(t, "c:tx")) {
            if (QelError e = ChartTextSkip(reader)) return e;
            continue;
        }
        const int32_t txDepth = t.depth;
        for (;;) {
            if (QelError e = ChartPartNextToken(reader)) return e;
            const XmlToken& u = reader->token;
            if (ChartTextAtEnd(u, txDepth)) break;
            QelError e = kQelOk;
            if (ChartTextIsStart(u, "c:rich")) {
                std::string utf8;
                // No version with line feeds is asked for, so the paragraphs of a title are joined
                // directly. Decoding follows in one step, once all runs are together.
                e = ChartPartCollectRichText(reader, &utf8, nullptr, &text->color, &colorTaken);
                WCHAR* wide = nullptr;
                if (e == kQelOk) e = ChartPartDecodeWide(utf8.c_str(), 0, &wide);
                if (e == kQelOk) {
                    EngineFree(text->text);
                    text->text = wide;
                }
            } else if (ChartTextIsStart(u, "c:strRef")) {
                e = ChartTextReadStrRef(reader, text);
            } else {
                e = ChartTextSkip(reader);
            }
            if (e) {
                // A failure inside c:tx releases what was read so far, so no half-read title is
                // handed back along with the error.
                ChartTextFree(text);
                return e;
            }
        }
    }
}
