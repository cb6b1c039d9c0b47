// Saving a chart read from a part: the old part is copied byte for byte, and only what the program
// models is replaced on the way (titles and series names whose text changed, formulas, cached
// values and point counts). Every unchanged byte is copied from the old part as it stood, so a
// plain save changes nothing but what the cells changed.
#include <cstring>
#include <string>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"
#include "workbook/fileio/chartparts/ChartPartUpdate.h"
#include "workbook/fileio/chartparts/ChartPartWrite.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/SmallStr.h"
#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/XlsxSave.h"
#include "workbook/fileio/XmlQuery.h"
#include "workbook/fileio/XmlText.h"
#include "workbook/engine/formula/Formula.h"

namespace {

// Walks the old chart XML token by token and writes a new copy, replacing only ranges that no
// longer match the model. ChartPartUpdate feeds the bytes to the tokenizer from memory and, at the
// first c:chart, hands over to nested walkers for plot area, axes, series and caches. They share
// one reader position and one mark, copied, the offset up to which the old part is already dealt
// with. A change copies the gap before it, writes its text and moves the mark past the old range,
// so changes must come in rising offset order.
struct ChartUpdateMemory {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t at;
    static uint32_t Read(void* context, uint32_t n, uint8_t* buffer, uint32_t* count) {
        auto* self = static_cast<ChartUpdateMemory*>(context);
        // At the end of the input left is 0, so the read succeeds with a count of 0 and the
        // tokenizer learns that nothing follows.
        const uint32_t left = self->size - self->at;
        const uint32_t take = left < n ? left : n;
        std::memcpy(buffer, self->bytes + self->at, take);
        self->at += take;
        *count = take;
        return 0;
    }
};

} // namespace

// The lengths must agree before the bytes are compared, so c:val does not match c:valAx (5
// characters against 7).
bool ChartUpdateTagIs(const XmlToken& token, const char* name) {
    return token.text && token.textLength == std::strlen(name) && std::memcmp(token.text, name, token.textLength) == 0;
}
bool ChartUpdateIsStart(const XmlToken& token, const char* name) {
    return token.kind == kXmlTokenStartTag && ChartUpdateTagIs(token, name);
}
bool ChartUpdateIsElement(const XmlToken& token, const char* name) {
    return (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) && ChartUpdateTagIs(token, name);
}
// An end tag carries the same depth as its start tag. A walker therefore notes the depth on entry
// and stops at the end tag of that depth, whatever elements of the same name are nested inside.
bool ChartUpdateAtEnd(const XmlToken& token, int32_t depth) {
    return token.kind == kXmlTokenEndTag && token.depth == depth;
}

QelError ChartUpdater::Next() { return ChartPartNextToken(&reader); }

// An offset at or before the mark writes nothing, so callers may ask again for a range already
// written. The mark moves only when the append succeeded.
QelError ChartUpdater::CopyTo(uint32_t offset) {
    if (offset <= copied) return kQelOk;
    QelError e = ByteBufAppendN(out, bytes + copied, offset - copied);
    if (e == kQelOk) copied = offset;
    return e;
}

// Appends to the output without moving the mark. A caller that replaces old bytes must set copied
// past them itself, or the next CopyTo writes the old bytes as well.
QelError ChartUpdater::Put(const std::string& text) {
    return ByteBufAppendN(out, text.data(), uint32_t(text.size()));
}

QelError ChartUpdater::PutEscaped(const std::string& text) { return XlsxAppendEscaped(out, text, false); }

// Only a start tag has content to read past. For an empty element, a text or an end tag the end is
// that of the token itself and the reader stays where it is, so walkers can call this on whatever
// token they do not handle.
QelError ChartUpdater::SkipElement(uint32_t* end) {
    *end = reader.token.endOffset;
    if (reader.token.kind != kXmlTokenStartTag) return kQelOk;
    return ChartPartResultToCode(XmlTokenizerSkipElement(reader.tokenizer, nullptr, end));
}

// Empty text deletes the range. With 100 bytes copied, replacing 150 to 180 copies 100 to 149,
// writes the text and sets the mark to 180, so the next copy starts after the old range.
QelError ChartUpdater::Replace(uint32_t from, uint32_t to, const std::string& text) {
    if (from < copied) return kQelOk; // already written: keep what is there
    QelError e = CopyTo(from);
    if (e == kQelOk) e = Put(text);
    if (e == kQelOk) copied = to;
    return e;
}

namespace {

std::string ChartUpdateUtf8(const WCHAR* text) {
    return text ? XlsxUtf8(reinterpret_cast<const char16_t*>(text), WStrLen(text)) : std::string();
}

// A null text and an empty one count as the same, so a title without text in both places is not
// rewritten.
bool ChartUpdateSameText(const WCHAR* a, const WCHAR* b) {
    if (!a || !*a) return !b || !*b;
    return b && WStrCompare(a, b) == 0;
}

// The raw text of a part decoded to UTF-8 (entities and _xHHHH_ forms resolved).
std::string ChartUpdateDecode(const std::string& raw, int flags) {
    SmallStr text;
    SmallStrInit(&text);
    std::string out;
    // A text that cannot be decoded comes back as an empty string, not as an error. The buffer is
    // freed either way.
    if (XmlDecodeText(raw.c_str(), &text, flags, 1) == kQelOk) out = SmallStrNarrow(&text);
    SmallStrFree(&text);
    return out;
}

} // namespace

// The text of a c:f (the token after its start tag) replaced by the model's formula when it reads
// otherwise; a formula that prints the same is left as it stands.
QelError ChartUpdater::UpdateFormulaText(const Formula* formula) {
    // This moves the reader onto the content of the c:f, also when there is no model formula. In
    // that case the old text stays as it is.
    if (QelError e = Next()) return e;
    const XmlToken& t = reader.token;
    if (!formula) return kQelOk;
    std::string text;
    if (QelError e = ChartFormulaPartText(sheet, formula, &text)) return e;
    if (t.kind != kXmlTokenText) {
        // <c:f></c:f>: the formula goes before the end tag.
        if (t.kind != kXmlTokenEndTag) return kQelOk;
        // The mark stays at the start of the end tag, so the tag itself goes out with the next
        // copy, right after the new formula.
        std::string escaped;
        if (QelError e = CopyTo(t.startOffset)) return e;
        return PutEscaped(text);
    }
    // The token's text is copied with its length, which also gives the parser below a terminated
    // string.
    const std::string raw(t.text, t.textLength);
    const std::string old = ChartUpdateDecode(raw, 0);
    if (old == text) return kQelOk;
    // The same reference printed another way (quotes the printer adds) stays as it is.
    Formula parsed{};
    uint8_t present = 0;
    if (sheet) {
        ChartPartReader parser{nullptr, {}, nullptr, sheet};
        if (QelError e = ChartPartParseFormula(&parser, raw.c_str(), &parsed, &present)) return e;
    }
    std::string reprinted;
    QelError e = present ? ChartFormulaPartText(sheet, &parsed, &reprinted) : kQelOk;
    // Freed before the error check, so a failed print does not leak the parsed formula.
    if (present) FormulaFree(&parsed, 1);
    if (e != kQelOk) return e;
    if (present && reprinted == text) return kQelOk;
    if (t.startOffset < copied) return kQelOk;
    if ((e = CopyTo(t.startOffset)) != kQelOk) return e;
    if ((e = PutEscaped(text)) != kQelOk) return e;
    copied = t.endOffset;
    return kQelOk;
}

// A title (chart or axis), token on its c:title: kept as it stands when its text and formula are
// the model's, else written anew from the model.
QelError ChartUpdater::UpdateTitle(const ChartText* model) {
    // The start is taken before ChartPartReadTitle moves the reader on. The end is taken from the
    // token on which that read stops, and together they bound the range to replace.
    const uint32_t start = reader.token.startOffset;
    ChartText old{};
    reader.sheet = sheet;
    QelError e = ChartPartReadTitle(&reader, &old);
    const uint32_t end = reader.token.endOffset;
    bool same = e == kQelOk && ChartUpdateSameText(old.text, model->text) &&
                (old.hasFormula != 0) == (model->hasFormula != 0);
    // The two formulas are compared in printed form, and only when both titles have one, since
    // same already required the flags to agree.
    if (e == kQelOk && same && model->hasFormula) {
        std::string a, b;
        if ((e = ChartFormulaPartText(sheet, &old.formula, &a)) == kQelOk)
            e = ChartFormulaPartText(sheet, &model->formula, &b);
        same = a == b;
    }
    // Both printed strings are copies, so the old title can go here, ahead of every return that
    // follows.
    ChartTextFree(&old);
    if (e != kQelOk || same) return e;
    if (start < copied) return kQelOk;
    if ((e = CopyTo(start)) != kQelOk) return e;
    // ChartWriteText writes nothing for a model title with neither text nor formula. Moving the
    // mark past the old element then removes the title from the part.
    if ((e = ChartWriteText(out, sheet, model, model->hasFormula ? &model->formula : nullptr, true)) != kQelOk)
        return e;
    copied = end;
    return kQelOk;
}

// A series name (token on c:tx of a c:ser): the formula and the cached name follow the model; a
// name that reads as the model's is kept as it stands, line feeds and all.
QelError ChartUpdater::UpdateSeriesName(ChartSeries* series) {
    const int32_t depth = reader.token.depth;
    if (reader.token.kind != kXmlTokenStartTag) return kQelOk;
    for (;;) {
        if (QelError e = Next()) return e;
        const XmlToken& t = reader.token;
        if (ChartUpdateAtEnd(t, depth)) return kQelOk;
        if (ChartUpdateIsStart(t, "c:f")) {
            if (QelError e = UpdateFormulaText(series->formulaPresent[kChartName] ? &series->formulas[kChartName]
                                                                                   : nullptr))
                return e;
        } else if (ChartUpdateIsStart(t, "c:v")) {
            // The reader must move from the c:v tag to what it holds: a text to compare, or at
            // once the end tag when the name was empty.
            if (QelError e = Next()) return e;
            const XmlToken& v = reader.token;
            const std::string name = ChartUpdateUtf8(series->name.text);
            if (v.kind == kXmlTokenText) {
                const std::string old = ChartUpdateDecode(std::string(v.text, v.textLength), kXmlDecodeLineFeedToSpace);
                // The old name was decoded with line feeds turned into spaces, so the model's name
                // gets the same treatment before the comparison. A model name of North, line feed,
                // East is compared as North East, but if it differs the name is written with its
                // line feed.
                std::string modelRead = name;
                for (char& c : modelRead)
                    if (c == '\n') c = ' ';
                if (old == modelRead) continue;
                if (v.startOffset < copied) continue;
                if (QelError e = CopyTo(v.startOffset)) return e;
                if (QelError e = PutEscaped(name)) return e;
                copied = v.endOffset;
            } else if (v.kind == kXmlTokenEndTag && !name.empty()) {
                // An empty c:v has no text to replace, so the name is inserted before the end tag
                // and the mark stays there.
                if (QelError e = CopyTo(v.startOffset)) return e;
                if (QelError e = PutEscaped(name)) return e;
            }
        }
    }
}

namespace {

// A value as a cache point's text: numbers in their shortest form; false when the value has no
// place in that cache (empty, an error, a text in a number cache).
bool ChartUpdatePointText(const Value* v, bool textCache, std::string* out) {
    if (!v || v->type == kValueEmpty || v->type == kValueError || v->type == kValueArray) return false;
    if (textCache) {
        WCHAR* text = ValueToText(v, nullptr);
        if (!text) return false;
        *out = ChartUpdateUtf8(text);
        // ValueToText hands over an allocated string, which is released once its UTF-8 copy is
        // made.
        EngineFree(text);
        return true;
    }
    // A text in a number cache gives no point. UpdateCache then removes the old point with that
    // index.
    if (v->type == kValueText) return false;
    *out = XlsxNumberText(ValueToDouble(v));
    return true;
}

// Whether the old point's raw text reads as the value.
bool ChartUpdateSamePoint(const std::string& raw, const Value* v, bool textCache) {
    std::string text;
    if (!ChartUpdatePointText(v, textCache, &text)) return false;
    const std::string old = ChartUpdateDecode(raw, 0);
    // Texts must match exactly, while numbers are compared by value. An old 1.50 therefore matches
    // a cell value of 1.5 and keeps its spelling.
    if (textCache) return old == text;
    return XmlTextToDouble(old.c_str()) == ValueToDouble(v);
}

// Writes a whole new c:pt at the current end of the output. The caller must first have copied the
// old part up to the place where the point belongs.
QelError ChartUpdatePoint(ChartUpdater* u, uint32_t idx, const std::string& text) {
    if (QelError e = u->Put("<c:pt idx=\"" + std::to_string(idx) + "\"><c:v>")) return e;
    if (QelError e = u->PutEscaped(text)) return e;
    return u->Put("</c:v></c:pt>");
}

} // namespace

// The content of a data source (token on c:val, c:cat, c:xVal, c:yVal, c:bubbleSize, c:plus or
// c:minus): its formula and cache follow the series' value list of the kind. Points are kept
// where the value is the same, rewritten where it changed, dropped where it became empty, and
// appended before the cache's end tag where the list grew.
QelError ChartUpdater::UpdateCache(ChartSeries* series, uint32_t kind) {
    if (reader.token.kind != kXmlTokenStartTag) return kQelOk;
    const int32_t depth = reader.token.depth;
    const ChartValueList* list = series ? ChartSeriesFindValueList(series, kind) : nullptr;
    // A series without a list of this kind counts 0 values. The point count then becomes 0 and the
    // indexed points are dropped.
    const uint32_t count = list ? list->values.count : 0;
    auto valueAt = [&](uint32_t i) {
        return i < count ? static_cast<const Value*>(ChunkArrayAt(&list->values, i)) : nullptr;
    };
    bool textCache = false;
    // Depth of the cache being read, or -1 outside one. Points and counts are taken only when they
    // stand exactly one level below it.
    int32_t cacheDepth = -1;
    // One past the highest point index met in this cache, and the first index appended at its end.
    // With old points 0 to 2 and five values it reaches 3, so points 3 and 4 are appended.
    uint32_t nextAppend = 0;
    for (;;) {
        if (QelError e = Next()) return e;
        const XmlToken& t = reader.token;
        if (ChartUpdateAtEnd(t, depth)) return kQelOk;
        if (ChartUpdateIsStart(t, "c:f")) {
            // The kind also serves as the index into the series' formula slots, so it is checked
            // against their number first. Kinds beyond the slots have a value list but no formula
            // here.
            const bool present = series && kind < kChartFormulaSlots && series->formulaPresent[kind];
            if (QelError e = UpdateFormulaText(present ? &series->formulas[kind] : nullptr)) return e;
        } else if (ChartUpdateIsStart(t, "c:numCache") || ChartUpdateIsStart(t, "c:strCache") ||
                   ChartUpdateIsStart(t, "c:numLit") || ChartUpdateIsStart(t, "c:strLit")) {
            // The cache element decides how its points are compared and written: as text for
            // strCache and strLit, as numbers for the other two.
            textCache = ChartUpdateIsStart(t, "c:strCache") || ChartUpdateIsStart(t, "c:strLit");
            cacheDepth = t.depth;
            nextAppend = 0;
        } else if (cacheDepth >= 0 && ChartUpdateIsElement(t, "c:ptCount") && t.depth == cacheDepth + 1) {
            // Stays -1 when the attribute cannot be read, which forces the count to be written
            // anew.
            int32_t old = -1;
            (void)XmlElementGetIntAttribute(&t, "val", &old);
            // The offset is kept before SkipElement reads on, because the replacement needs both
            // ends of the old element.
            const uint32_t start = t.startOffset;
            uint32_t end = 0;
            if (QelError e = SkipElement(&end)) return e;
            if (old < 0 || uint32_t(old) != count)
                if (QelError e = Replace(start, end, "<c:ptCount val=\"" + std::to_string(count) + "\"/>")) return e;
        } else if (cacheDepth >= 0 && ChartUpdateIsElement(t, "c:pt") && t.depth == cacheDepth + 1) {
            const uint32_t start = t.startOffset;
            int32_t idx = -1;
            (void)XmlElementGetIntAttribute(&t, "idx", &idx);
            std::string raw;
            uint32_t end = t.endOffset;
            if (t.kind == kXmlTokenStartTag) {
                // The whole point is read before anything is decided, since its end offset is
                // needed to replace or drop it. The text of its c:v is kept for the comparison,
                // and an empty point leaves it empty.
                const int32_t pointDepth = t.depth;
                for (;;) {
                    if (QelError e = Next()) return e;
                    if (ChartUpdateAtEnd(reader.token, pointDepth)) break;
                    if (ChartUpdateIsStart(reader.token, "c:v")) {
                        if (QelError e = Next()) return e;
                        if (reader.token.kind == kXmlTokenText) raw.assign(reader.token.text, reader.token.textLength);
                    }
                }
                end = reader.token.endOffset;
            }
            if (idx < 0) continue; // no point the model knows: left as it is
            const Value* v = list ? valueAt(uint32_t(idx)) : nullptr;
            std::string text;
            if (ChartUpdatePointText(v, textCache, &text)) {
                if (!ChartUpdateSamePoint(raw, v, textCache)) {
                    // ChartUpdatePoint appends directly, so the test that Replace makes for ranges
                    // already written has to be made here.
                    if (start >= copied) {
                        if (QelError e = CopyTo(start)) return e;
                        if (QelError e = ChartUpdatePoint(this, uint32_t(idx), text)) return e;
                        copied = end;
                    }
                }
            } else if (QelError e = Replace(start, end, std::string())) {
                return e;
            }
            if (uint32_t(idx) + 1 > nextAppend) nextAppend = uint32_t(idx) + 1;
        } else if (cacheDepth >= 0 && ChartUpdateAtEnd(t, cacheDepth)) {
            // Everything before the cache's end tag goes out first, so the new points land inside
            // the cache, after the old ones.
            if (QelError e = CopyTo(t.startOffset)) return e;
            for (uint32_t i = nextAppend; i < count; ++i) {
                std::string text;
                if (ChartUpdatePointText(valueAt(i), textCache, &text))
                    if (QelError e = ChartUpdatePoint(this, i, text)) return e;
            }
            cacheDepth = -1;
        } else if (t.kind == kXmlTokenStartTag && !ChartUpdateTagIs(t, "c:numRef") && !ChartUpdateTagIs(t, "c:strRef")) {
            uint32_t end = 0;
            if (QelError e = SkipElement(&end)) return e;
        }
    }
}

// A c:ser (token on its start tag). A series the model no longer has leaves the part.
QelError ChartUpdater::UpdateSeries() {
    const uint32_t start = reader.token.startOffset;
    const int32_t depth = reader.token.depth;
    if (reader.token.kind != kXmlTokenStartTag) return kQelOk;
    // Stays null until the series' c:idx has been read. Children met before that are passed over
    // and kept, because there is no model series to compare them with.
    ChartSeries* series = nullptr;
    bool numbered = false;
    for (;;) {
        if (QelError e = Next()) return e;
        const XmlToken& t = reader.token;
        if (ChartUpdateAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        // With a list of allowed children set, the others are cut out. The four data source
        // elements are exempt, because RenameAndUpdate gives them the name the chart type needs
        // instead of losing their data.
        if (seriesChildren && (t.kind == kXmlTokenStartTag || t.kind == kXmlTokenEmptyElement) &&
            !ChartUpdateTagIs(t, "c:val") && !ChartUpdateTagIs(t, "c:yVal") && !ChartUpdateTagIs(t, "c:cat") &&
            !ChartUpdateTagIs(t, "c:xVal")) {
            bool allowed = false;
            for (const char* const* name = seriesChildren; *name && !allowed; ++name)
                allowed = ChartUpdateTagIs(t, *name);
            if (!allowed) {
                // A child the series of the new type cannot hold.
                const uint32_t from = t.startOffset;
                uint32_t end = 0;
                if ((e = SkipElement(&end)) == kQelOk) e = Replace(from, end, std::string());
                if (e) return e;
                continue;
            }
        }
        // Only the first c:idx identifies the series. A later one is passed over like any other
        // child.
        if (ChartUpdateIsElement(t, "c:idx") && !numbered) {
            numbered = true;
            int32_t idx = -1;
            if (XmlElementGetIntAttribute(&t, "val", &idx) == kQelOk && idx >= 0)
                series = ChartFindSeriesByNumber(model, uint32_t(idx));
            // The element can be left out only while nothing from its start on has been written or
            // replaced.
            if (!series && start >= copied) {
                // Gone from the model: the whole element is left out.
                if ((e = CopyTo(start)) != kQelOk) return e;
                // Reads on to the series' own end tag without writing. Setting the mark past that
                // tag then drops everything between, and the caller continues after the series.
                for (;;) {
                    if ((e = Next()) != kQelOk) return e;
                    if (ChartUpdateAtEnd(reader.token, depth)) break;
                }
                copied = reader.token.endOffset;
                return kQelOk;
            }
            // Records that the part already holds this model series.
            if (series) written.push_back(series->number);
            uint32_t end = 0;
            e = SkipElement(&end);
        } else if (!series) {
            uint32_t end = 0;
            e = SkipElement(&end);
        } else if (ChartUpdateIsStart(t, "c:tx")) {
            e = UpdateSeriesName(series);
        } else if (ChartUpdateIsStart(t, "c:val") || ChartUpdateIsStart(t, "c:yVal")) {
            e = RenameAndUpdate(series, kChartValues, model->type == kChartScatter ? "c:yVal" : "c:val");
        } else if (ChartUpdateIsStart(t, "c:cat") || ChartUpdateIsStart(t, "c:xVal")) {
            e = RenameAndUpdate(series, kChartCategories, model->type == kChartScatter ? "c:xVal" : "c:cat");
        } else if (ChartUpdateIsStart(t, "c:bubbleSize")) {
            e = UpdateCache(series, kChartBubbleSizes);
        } else if (ChartUpdateIsStart(t, "c:errBars")) {
            // Error bars keep their amounts in c:plus and c:minus, each a data source like c:val,
            // so UpdateCache handles them. The other children are left as they are.
            const int32_t barsDepth = t.depth;
            for (;;) {
                if ((e = Next()) != kQelOk) return e;
                if (ChartUpdateAtEnd(reader.token, barsDepth)) break;
                if (ChartUpdateIsStart(reader.token, "c:plus")) e = UpdateCache(series, kChartErrorPlus);
                else if (ChartUpdateIsStart(reader.token, "c:minus")) e = UpdateCache(series, kChartErrorMinus);
                else if (reader.token.kind == kXmlTokenStartTag) {
                    uint32_t end = 0;
                    e = SkipElement(&end);
                }
                if (e) return e;
            }
        } else {
            uint32_t end = 0;
            e = SkipElement(&end);
        }
        if (e) return e;
    }
}

// A data source whose element name follows the chart type (a series moved between scatter and
// other charts), then its content.
QelError ChartUpdater::RenameAndUpdate(ChartSeries* series, uint32_t kind, const char* name) {
    // Decided once, before the content is read, so that start and end tag are renamed together.
    // When a column series becomes a scatter series, its c:val becomes c:yVal.
    const bool rename = !ChartUpdateTagIs(reader.token, name) && reader.token.startOffset >= copied;
    if (rename) {
        // The start tag's name is replaced; attributes of these elements are none.
        if (QelError e = Replace(reader.token.startOffset, reader.token.endOffset, std::string("<") + name + ">"))
            return e;
    }
    if (QelError e = UpdateCache(series, kind)) return e;
    // UpdateCache returns with the reader on the end tag of the data source, so the current token
    // is the one to rename.
    if (rename && reader.token.startOffset >= copied)
        return Replace(reader.token.startOffset, reader.token.endOffset, std::string("</") + name + ">");
    return kQelOk;
}

// Of an axis only the title is compared with the model. A null axis, one the model does not hold,
// keeps its title too.
QelError ChartUpdater::UpdateAxis(ChartAxis* axis) {
    const int32_t depth = reader.token.depth;
    if (reader.token.kind != kXmlTokenStartTag) return kQelOk;
    for (;;) {
        if (QelError e = Next()) return e;
        const XmlToken& t = reader.token;
        if (ChartUpdateAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        if (ChartUpdateIsElement(t, "c:title") && axis) {
            e = UpdateTitle(&axis->title);
        } else {
            uint32_t end = 0;
            e = SkipElement(&end);
        }
        if (e) return e;
    }
}

QelError ChartUpdater::UpdatePlotArea() {
    const int32_t depth = reader.token.depth;
    if (reader.token.kind != kXmlTokenStartTag) return kQelOk;
    // Counts each axis of the three kinds below, whether or not the model has a match. With two
    // model axes and three in the part, the third gets null and stays unchanged.
    uint32_t axisIndex = 0;
    for (;;) {
        if (QelError e = Next()) return e;
        const XmlToken& t = reader.token;
        if (ChartUpdateAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        if (ChartUpdateIsStart(t, "c:catAx") || ChartUpdateIsStart(t, "c:valAx") || ChartUpdateIsStart(t, "c:dateAx")) {
            // Axes are matched in the order the reader met them.
            ChartAxis* axis = axisIndex < model->axes.count
                                  ? static_cast<ChartAxis*>(ChunkArrayAt(&model->axes, axisIndex))
                                  : nullptr;
            ++axisIndex;
            e = UpdateAxis(axis);
        } else if (t.kind == kXmlTokenStartTag && ChartTypeElementFind(t.text)) {
            // The chart-type group is walked here, and only its direct c:ser children are updated.
            // Group settings are passed over and copied with the bytes around them.
            const int32_t groupDepth = t.depth;
            for (;;) {
                if ((e = Next()) != kQelOk) return e;
                if (ChartUpdateAtEnd(reader.token, groupDepth)) break;
                if (reader.token.depth != groupDepth + 1) continue;
                if (ChartUpdateIsStart(reader.token, "c:ser")) e = UpdateSeries();
                else {
                    uint32_t end = 0;
                    e = SkipElement(&end);
                }
                if (e) return e;
            }
        } else {
            uint32_t end = 0;
            e = SkipElement(&end);
        }
        if (e) return e;
    }
}

// Expects the token on the c:chart start tag, which ChartPartUpdate checks. It returns on the
// matching end tag, so the caller's loop goes on with what follows the chart.
QelError ChartUpdater::UpdateChart() {
    const int32_t depth = reader.token.depth;
    for (;;) {
        if (QelError e = Next()) return e;
        const XmlToken& t = reader.token;
        if (ChartUpdateAtEnd(t, depth)) return kQelOk;
        if (t.depth != depth + 1) continue;
        QelError e = kQelOk;
        if (ChartUpdateIsElement(t, "c:title")) {
            e = UpdateTitle(&model->title);
        } else if (ChartUpdateIsStart(t, "c:plotArea")) {
            e = UpdatePlotArea();
        } else {
            uint32_t end = 0;
            e = SkipElement(&end);
        }
        if (e) return e;
    }
}

QelError ChartPartUpdate(const uint8_t* bytes, uint32_t size, ChartModel* model, MemSheet* sheet, bool changed,
                         ByteBuf* out) {
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    ChartUpdateMemory input{bytes, size, 0};
    ChartUpdater updater;
    updater.bytes = bytes;
    updater.size = size;
    updater.out = out;
    updater.model = model;
    updater.sheet = sheet;
    updater.reader = ChartPartReader{&tokenizer, {}, nullptr, sheet};
    // Length of the output before this part. On failure the output is cut back to it, so no
    // half-written chart stays behind.
    const uint32_t mark = out->length;
    QelError e = XmlTokenizerStart(&tokenizer, ChartUpdateMemory::Read, &input) ? generalErrMemoryError : kQelOk;
    bool seenChart = false;
    while (e == kQelOk) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &updater.reader.token);
        if (r == kXmlResultEnd) break;
        if ((e = ChartPartResultToCode(r)) != kQelOk) break;
        // Only the first c:chart is handled. The loop still reads the rest of the part, so a parse
        // error after the chart fails the update as well.
        if (!seenChart && ChartUpdateIsStart(updater.reader.token, "c:chart")) {
            seenChart = true;
            e = changed ? ChartPartRewriteChart(&updater) : updater.UpdateChart();
        }
    }
    // Writes everything after the last change. When nothing was replaced the mark is still 0 and
    // this one call copies the whole part.
    if (e == kQelOk) e = updater.CopyTo(size);
    XmlTokenizerFree(&tokenizer);
    if (e != kQelOk) out->length = mark;
    return e;
}
