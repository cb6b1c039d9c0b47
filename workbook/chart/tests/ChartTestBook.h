// An in-memory workbook for the chart tests: entries typed as the user types them, cell values and
// formula texts read back, and a chart's fields written out as text so that two charts compare
// field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellParse.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/formula/FormulaText.h"

inline std::string ChartTestNarrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04x", unsigned(c));
            out += hex;
        }
    }
    return out;
}

// A null pointer gives "<null>", which keeps a text that was never set apart from an empty one.
inline std::string ChartTestNarrow(const WCHAR* s) {
    return s ? ChartTestNarrow(std::u16string(s)) : "<null>";
}

// The value a cell shows to a chart, as text: "" empty, "n:<number>", "t:<text>", "e:<code>", "b:<0|1>".
inline std::string ChartTestValueText(const Value* v) {
    // Integers and doubles share the "n:" prefix, so an integer 3 and a double 3.0 both read
    // "n:3". The 17 significant digits keep different doubles apart, at the price of 0.1 reading
    // "n:0.10000000000000001".
    char buffer[64];
    switch (v->type) {
    case kValueInt:
        std::snprintf(buffer, sizeof buffer, "n:%d", v->integer);
        return buffer;
    case kValueNumber:
        std::snprintf(buffer, sizeof buffer, "n:%.17g", v->number);
        return buffer;
    case kValueText:
        // A text value with a null pointer reads the same as an empty text, "t:".
        return "t:" + ChartTestNarrow(v->text ? v->text : u"");
    case kValueError:
        std::snprintf(buffer, sizeof buffer, "e:%u", v->error);
        return buffer;
    case kValueBool:
        return v->boolean ? "b:1" : "b:0";
    default:
        return "";
    }
}

// "=..." as the formula printer writes a chart formula.
inline std::string ChartTestFormulaText(const Formula* f, const EngineLocale* locale) {
    // The printer hands over a buffer that has to be released with EngineFree, which is done once
    // its text has been copied into out. No sheet and position 0, 0 are passed, as a chart formula
    // is not read from a cell here.
    WCHAR* text = nullptr;
    if (FormulaToText(nullptr, 0, 0, f, &text, locale) != kQelOk)
        return "<error>";
    std::string out = ChartTestNarrow(text);
    EngineFree(text);
    return out;
}

// The values of one list, "|"-separated.
inline std::string ChartTestListText(const ChartSeries* series, uint32_t kind) {
    const ChartValueList* list = ChartSeriesFindValueList(series, kind);
    if (!list)
        return "<none>";
    std::string out;
    // Empty values still take their place between separators: 1, empty, "a" reads "n:1||t:a".
    for (uint32_t i = 0; i < list->values.count; ++i)
        out += (i ? "|" : "") + ChartTestValueText(static_cast<const Value*>(ChunkArrayAt(&list->values, i)));
    return out;
}

// Writes the four bytes in storage order, the three tinted channels being the last three.
inline std::string ChartTestColorText(const ChartColor& c) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]);
    return buffer;
}

// Every field of a chart that a user or a writer sees, one per line.
inline std::string ChartTestDescribe(const ChartModel* m, const EngineLocale* locale) {
    // Numbers go through the fixed line buffer, while titles, names, formulas and lists are
    // appended as strings, because their length has no bound and snprintf would cut them at 255
    // characters.
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "type %u o1 %d o2 %d pie %u flags %02x updown %u gap %u empty %d\n",
                  m->type, m->option1, m->option2, m->pieFlags, m->flags, m->upDownBars, m->upDownGap,
                  m->emptyCells);
    out += line;
    out += "title " + ChartTestNarrow(m->title.text) + " plot " + ChartTestColorText(m->plotFill.color) +
           " area " + ChartTestColorText(m->chartFill.color) + "\n";
    for (uint32_t i = 0; i < m->axes.count; ++i) {
        const auto* a = static_cast<const ChartAxis*>(ChunkArrayAt(&m->axes, i));
        std::snprintf(line, sizeof line, "axis %u flags %u scale %u ticks %u line %u/%u/%s ", a->type,
                      a->flags, a->scaleFlags, a->tickFlags, a->line.pattern, unsigned(a->line.weight),
                      ChartTestColorText(a->line.color).c_str());
        out += line + ChartTestNarrow(a->title.text) + "\n";
    }
    for (uint32_t i = 0; i < m->series.count; ++i) {
        const ChartSeries* s = ChartGetSeries(m, i);
        // Prints both the position in the array and the stored number, so a chart whose series
        // were reordered shows a difference.
        std::snprintf(line, sizeof line, "series %u number %u mark %u text %u name ", i, s->number,
                      s->lineMark, s->textCategories);
        out += line + ChartTestNarrow(s->name.text) + "\n";
        // Only slots that hold a formula are printed, each with its slot number, so a formula that
        // moved to another slot changes the text.
        for (uint32_t k = 0; k < kChartFormulaSlots; ++k)
            if (s->formulaPresent[k])
                out += "  f" + std::to_string(k) + " " + ChartTestFormulaText(&s->formulas[k], locale) + "\n";
        out += "  values " + ChartTestListText(s, kChartValues) + "\n";
        out += "  categories " + ChartTestListText(s, kChartCategories) + "\n";
        // Formats are written in array order, not sorted by point, so two charts with equal
        // formats in a different order do not compare equal. The same holds for the lines and
        // markers below.
        for (uint32_t f = 0; f < s->fills.count; ++f) {
            const auto* x = static_cast<const ChartAreaFormat*>(ChunkArrayAt(&s->fills, f));
            std::snprintf(line, sizeof line, "  fill %u kind %u %s flags %u\n", x->pointIndex, x->fillKind,
                          ChartTestColorText(x->color).c_str(), x->flags);
            out += line;
        }
        for (uint32_t f = 0; f < s->lines.count; ++f) {
            const auto* x = static_cast<const ChartLineFormat*>(ChunkArrayAt(&s->lines, f));
            std::snprintf(line, sizeof line, "  line %u pattern %u weight %d %s flags %u\n", x->pointIndex,
                          x->pattern, x->weight, ChartTestColorText(x->color).c_str(), x->flags);
            out += line;
        }
        for (uint32_t f = 0; f < s->markers.count; ++f) {
            const auto* x = static_cast<const ChartMarkerFormat*>(ChunkArrayAt(&s->markers, f));
            std::snprintf(line, sizeof line, "  marker %u kind %u size %u %s flags %u\n", x->pointIndex,
                          x->kind, x->size, ChartTestColorText(x->foreground).c_str(), x->flags);
            out += line;
        }
    }
    return out;
}

// Owns the document together with what it is built on: the swap file, the host and the locale. The
// destructor body closes the document while these members still exist, since members are destroyed
// only after it.
struct ChartTestBook {
    MemoryFile swap;
    EngineHost host{};
    EngineLocale locale{};
    Document* doc = nullptr;

    // pool: the pool the workbook's host allocates from (null: the process pool).
    explicit ChartTestBook(MemPool* pool = nullptr) {
        host.swapFile = MemoryFileIo(&swap);
        host.allocator =
            MemPoolMakeAllocator(pool ? pool : SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
        // EXPECT_ is used because ASSERT_ contains a return statement that a constructor does not
        // accept. The locale is set up first, as the document is created with it.
        EXPECT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        EXPECT_EQ(DocumentCreateInMemory(&host, &locale, &doc), kQelOk);
    }
    ~ChartTestBook() {
        // Goes in the reverse order of the constructor: the document was created with a pointer to
        // the locale, so it is closed before the locale is freed.
        DocumentCloseInMemory(doc);
        EngineLocaleFree(&locale);
    }
    // A copy would close the same document a second time, and its host would still refer to the
    // first object's swap file.
    ChartTestBook(const ChartTestBook&) = delete;
    ChartTestBook& operator=(const ChartTestBook&) = delete;

    Sheet* S(uint32_t i) const { return DocumentGetSheet(doc, i); }
    Sheet* S(const std::u16string& name) const { return DocumentFindSheet(doc, name.c_str(), -1); }

    // Types text into the cell as the user would.
    QelError Enter(Sheet* sheet, uint32_t row, uint32_t column, const std::u16string& text) {
        CellInputResult result;
        // This class takes row before column, while the engine calls take column before row, so
        // the two arguments are swapped here and in SheetSetCell. Both are unsigned or signed
        // integers, and the compiler would not notice a mix-up.
        QelError e = CellParseInput(sheet, int32_t(column), int32_t(row), nullptr, text.c_str(),
                                    uint32_t(text.size()), &locale, &result, nullptr);
        if (e != kQelOk)
            return e;
        // Parsing can return kQelOk and still report an error in the typed text through
        // result.error. That case becomes an error code here, so callers need to check only one
        // thing.
        if (result.error.kind != 0) {
            CellInputResultFree(&result, nullptr);
            return generalErrInvalidParameter;
        }
        // Moves the parsed value out of the result. Resetting result.value to empty before the
        // free keeps CellInputResultFree from releasing what value now holds.
        CellValue value = result.value;
        CellValueInitEmpty(&result.value);
        CellInputResultFree(&result, nullptr);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &value;
        e = SheetSetCell(sheet, column, row, &edit, &locale);
        // The value is freed here only when the sheet refused it; after a success it is left to
        // the sheet.
        if (e != kQelOk)
            CellValueFree(&value);
        return e;
    }
    void EnterAll(Sheet* sheet, uint32_t row, uint32_t column, std::initializer_list<std::u16string> texts) {
        for (const std::u16string& t : texts) {
            // An empty text skips the cell without writing to it, but the column still advances:
            // {"1", "", "3"} from column 0 fills columns 0 and 2.
            if (!t.empty()) {
                ASSERT_EQ(Enter(sheet, row, column, t), kQelOk) << ChartTestNarrow(t);
            }
            ++column;
        }
    }

    // The value a cell shows to a chart, as text: "" empty, "n:<number>", "t:<text>", "e:<code>", "b:<0|1>".
    std::string CellValueText(Sheet* sheet, uint32_t row, uint32_t column) {
        CellInfo info;
        CellInfoInit(&info);
        // Asks for the handle to be kept, because the value is read through info.handle after the
        // lookup returns. The text is built before CellInfoRelease, which runs whether or not the
        // cell was found.
        info.flags = kCellInfoKeepHandle;
        std::string out;
        if (SheetLookupCell(sheet, column, row, &info, &locale) == kQelOk && (info.flags & kCellInfoExists))
            out = ValueText(&info.handle->value.value);
        CellInfoRelease(&info);
        return out;
    }

    // "=..." as the formula printer writes it.
    std::string FormulaText(const Formula* f, Sheet* sheet = nullptr) {
        WCHAR* text = nullptr;
        if (FormulaToText(sheet, 0, 0, f, &text, &locale) != kQelOk)
            return "<error>";
        std::string out = ChartTestNarrow(text);
        EngineFree(text);
        return out;
    }

    // Gives "" for a missing cell and also for one that holds no formula, so an empty result does
    // not tell which it was.
    std::string CellFormulaText(Sheet* sheet, uint32_t row, uint32_t column) {
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle;
        std::string out;
        if (SheetLookupCell(sheet, column, row, &info, &locale) == kQelOk && (info.flags & kCellInfoExists) &&
            info.handle->value.cls == kCellFormula) {
            WCHAR* text = nullptr;
            // The cell's own row and column are passed, unlike the 0, 0 used for chart formulas.
            if (FormulaToText(sheet, int32_t(row), int32_t(column), &info.handle->value.formula, &text,
                              &locale) == kQelOk)
                out = ChartTestNarrow(text);
            EngineFree(text);
        }
        CellInfoRelease(&info);
        return out;
    }

    static std::string ValueText(const Value* v) { return ChartTestValueText(v); }
    static std::string ListText(const ChartSeries* series, uint32_t kind) {
        return ChartTestListText(series, kind);
    }
    static std::string ColorText(const ChartColor& c) { return ChartTestColorText(c); }
    std::string Describe(const ChartModel* m) { return ChartTestDescribe(m, &locale); }
};

// The theme colour the workbook gives a name.
inline ChartColor ChartTestTheme(Document* doc, const char* name) {
    // If the name is unknown, the test is marked as failed but goes on with the colour as it
    // stands, zeroed unless the call wrote to it.
    ChartColor c{};
    EXPECT_EQ(DocumentGetThemeColor(doc, name, &c), kQelOk) << name;
    return c;
}
