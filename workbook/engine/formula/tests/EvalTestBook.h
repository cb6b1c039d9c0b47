// A small in-memory workbook for the evaluator and function tests: cells are set by their A1
// names, formulas are parsed at the cell that holds them, and results are described as short
// texts ("i:5", "n:0.05", "t:abc", "TRUE", "#VALUE!", "{i:1,i:2;...}", "ref:...") so that tables
// of cases stay readable.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "workbook/engine/Cell.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/formula/FormulaEvaluate.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::string Narrow(const WCHAR* s) {
    std::string out;
    for (; s && *s; ++s) out += *s < 0x80 ? char(*s) : '?';
    return out;
}

inline std::string DescribeValue(const Value* v) {
    char buf[64];
    switch (v->type) {
    case kValueEmpty: return "empty";
    case kValueInt: return "i:" + std::to_string(v->integer);
    case kValueNumber: snprintf(buf, sizeof buf, "n:%.17g", v->number); return buf;
    case kValueText: return "t:" + Narrow(v->text);
    case kValueBool: return v->boolean ? "TRUE" : "FALSE";
    case kValueError: {
        std::string name = Narrow(ErrorCodeName(v->error, nullptr));
        return v->error >= 256 ? name + std::to_string(v->error) : name;
    }
    case kValueArray: {
        std::string s = "{";
        for (uint32_t r = 0; r < v->array.rows; ++r) {
            if (r) s += ";";
            for (uint32_t c = 0; c < v->array.columns; ++c) {
                if (c) s += ",";
                s += DescribeValue(&v->array.elements[size_t(r) * v->array.columns + c]);
            }
        }
        return s + "}";
    }
    }
    return "?";
}

inline std::string Describe(const CellValue* cv) {
    if (cv->cls == kCellRange) {
        const RangeRef* r = cv->range;
        auto corner = [](const CellRef& c) {
            return std::string(c.columnRelative ? "c" : "C") + std::to_string(c.column) + (c.rowRelative ? "r" : "R") +
                   std::to_string(c.row);
        };
        return "ref:" + std::string(r->first.sheet ? "S" : "") + corner(r->first) + ":" + corner(r->last);
    }
    return (cv->cls == kCellFormula ? "f:" : "") + DescribeValue(&cv->value);
}

class EvalBook {
public:
    EvalBook() {
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
        EXPECT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        EXPECT_EQ(DocumentOpen(&host, &doc, 1, &locale, 1, nullptr), kQelOk);
    }
    ~EvalBook() {
        DocumentClose(doc);
        EngineLocaleFree(&locale);
    }
    EvalBook(const EvalBook&) = delete;
    EvalBook& operator=(const EvalBook&) = delete;

    Sheet* S(uint32_t i) { return DocumentGetSheet(doc, i); }

    // "B3" -> column 1, row 2.
    static void Address(const char* a1, uint32_t* column, uint32_t* row) {
        uint32_t c = 0, r = 0;
        const char* p = a1;
        for (; *p >= 'A' && *p <= 'Z'; ++p) c = c * 26 + uint32_t(*p - 'A' + 1);
        for (; *p >= '0' && *p <= '9'; ++p) r = r * 10 + uint32_t(*p - '0');
        *column = c - 1;
        *row = r - 1;
    }

    // Stores value (taken over) in the cell.
    void Put(const char* a1, CellValue* value, uint32_t sheet = 0) {
        uint32_t c, r;
        Address(a1, &c, &r);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = value;
        ASSERT_EQ(SheetSetCell(S(sheet), c, r, &edit, &locale), kQelOk) << a1;
    }
    void Number(const char* a1, double v, uint32_t sheet = 0) {
        CellValue cv;
        CellValueSetNumber(&cv, v);
        Put(a1, &cv, sheet);
    }
    void Int(const char* a1, int32_t v, uint32_t sheet = 0) {
        CellValue cv;
        CellValueSetInt(&cv, v);
        Put(a1, &cv, sheet);
    }
    void Text(const char* a1, const char16_t* v, uint32_t sheet = 0) {
        CellValue cv;
        CellValueSetString(&cv, WStrDup(v));
        Put(a1, &cv, sheet);
    }
    void Bool(const char* a1, bool v, uint32_t sheet = 0) {
        CellValue cv;
        CellValueSetBool(&cv, v);
        Put(a1, &cv, sheet);
    }
    void Error(const char* a1, uint32_t code, uint32_t sheet = 0) {
        CellValue cv;
        CellValueSetError(&cv, code);
        Put(a1, &cv, sheet);
    }

    // Parses text (without "=") for the cell at a1; false with a test failure when it does not parse.
    bool ParseAt(const std::u16string& text, const char* a1, uint32_t sheet, Formula* out) {
        uint32_t c, r;
        Address(a1, &c, &r);
        FormulaParseError error{};
        *out = Formula{};
        QelError e = FormulaParseText(text.c_str(), &locale, S(sheet), int32_t(c), int32_t(r), &error, out);
        EXPECT_EQ(e, kQelOk);
        EXPECT_EQ(error.kind, 0u) << "does not parse: " << Narrow(text.c_str());
        return e == kQelOk && error.kind == 0;
    }

    // A formula cell value (empty result) of the text parsed for the cell at a1.
    bool FormulaValue(const char* a1, const std::u16string& text, uint32_t sheet, CellValue* cv) {
        Formula f{};
        if (!ParseAt(text, a1, sheet, &f)) return false;
        CellValueInitEmpty(cv);
        CellValueSetFormula(cv, &f, nullptr);
        return true;
    }

    // A formula cell holding the parsed text, not computed yet.
    void Formula_(const char* a1, const std::u16string& text, uint32_t sheet = 0) {
        CellValue cv;
        if (FormulaValue(a1, text, sheet, &cv)) Put(a1, &cv, sheet);
    }

    // Stores a formula as a loader does: the chain is not told and nothing is computed, so the
    // cached result stays empty.
    void LoadedFormula(const char* a1, const std::u16string& text, uint32_t sheet = 0) {
        CellValue cv;
        if (!FormulaValue(a1, text, sheet, &cv)) return;
        uint32_t c, r;
        Address(a1, &c, &r);
        ASSERT_EQ(MemSheetSetCellValue(SheetAsMemSheet(S(sheet)), c, r, &cv, nullptr, nullptr), kQelOk) << a1;
    }

    EvalContext Context(const char* a1, uint32_t sheet = 0) {
        uint32_t c, r;
        Address(a1, &c, &r);
        return Context(c, r, sheet);
    }
    EvalContext Context(uint32_t c, uint32_t r, uint32_t sheet) {
        EvalContext ctx{};
        ctx.locale = &locale;
        ctx.document = doc;
        ctx.sheet = S(sheet);
        ctx.row = int32_t(r);
        ctx.column = int32_t(c);
        ctx.allocator = &host.allocator;
        return ctx;
    }

    // The value of text evaluated as the formula of cell a1, described.
    std::string Eval(const std::u16string& text, const char* a1 = "J20", uint32_t flags = 0, uint32_t sheet = 0) {
        Formula f{};
        if (!ParseAt(text, a1, sheet, &f)) return "<parse>";
        std::string out = EvalFormula(&f, a1, flags, sheet);
        FormulaFree(&f, 1);
        return out;
    }
    std::string EvalFormula(const Formula* f, const char* a1 = "J20", uint32_t flags = 0, uint32_t sheet = 0) {
        EvalContext ctx = Context(a1, sheet);
        CellValue result;
        CellValueInitEmpty(&result);
        QelError e = FormulaEvaluateNode(&ctx, f, FormulaGetRootNode(f), &result, flags);
        std::string out = e == kQelOk ? Describe(&result) : "<fail " + std::to_string(e) + ">";
        CellValueFree(&result);
        return out;
    }

    CellHandle Handle(const char* a1, uint32_t sheet = 0) {
        uint32_t c, r;
        Address(a1, &c, &r);
        CellHandle h = nullptr;
        EXPECT_EQ(SheetGetCellRecord(S(sheet), c, r, &h), kQelOk);
        return h;
    }
    // Recalculates the formula cell at a1.
    QelError Recalc(const char* a1, uint32_t sheet = 0) {
        CellHandle h = Handle(a1, sheet);
        if (!h) return generalErrItemNotFound;
        EvalContext ctx = Context(a1, sheet);
        QelError e = FormulaEvaluateCell(&ctx, h);
        CellHandleRelease(&h);
        return e;
    }
    std::string Cell_(const char* a1, uint32_t sheet = 0) {
        CellHandle h = Handle(a1, sheet);
        if (!h) return "none";
        std::string out = Describe(&h->value);
        CellHandleRelease(&h);
        return out;
    }

    // A workbook-level name; its formula (parsed at A1, so relative parts are offsets from the
    // cell that uses the name) may refer to names added before or to itself.
    DefinedName* AddName(const char16_t* name) {
        ChunkArray* names = WorkbookGetNames(DocumentGetWorkbook(doc));
        EXPECT_EQ(ChunkArrayInsertAt(names, names->count, nullptr), kQelOk);
        auto* entry = static_cast<DefinedNameEntry*>(ChunkArrayAt(names, names->count - 1));
        memset(entry, 0, sizeof *entry);
        entry->inUse = 1;
        entry->name.text = WStrDup(name);
        return &entry->name;
    }
    void SetNameFormula(const char16_t* name, const std::u16string& text) {
        DefinedName* n = DocumentFindName(doc, name, nullptr);
        ASSERT_NE(n, nullptr);
        Formula f{};
        if (ParseAt(text, "A1", 0, &f)) {
            FormulaFree(&n->formula, 1);
            n->formula = f;
        }
    }

    MemoryFile swap;
    EngineHost host{};
    EngineLocale locale{};
    Document* doc = nullptr;
};
