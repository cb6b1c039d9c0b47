// Structural edits of the in-memory workbook seen through its formulas: the texts formulas print
// after rows, columns and sheets are inserted and deleted (against LibreOffice's), names and merged
// ranges, refused changes and memory failures that leave the workbook as it was, finding cell
// texts and listing the formulas that refer into a range.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/WorkbookStructure.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"
#include "workbook/engine/formula/FormulaText.h"
#include "wince/testing/TestSupport.h"

namespace {

// Widens each byte to one UTF-16 unit without decoding, so callers must pass ASCII; a multi-byte
// UTF-8 character would come out as several wrong units.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// One '?' stands for each unit above 0x7F, so two texts that differ only in such characters
// compare equal after this, and a surrogate pair gives two marks.
std::string U8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

// A fresh in-memory document with its workbook, plus helpers that put formulas in and read them
// back as text. The host's swap file points at the file member and the workbook was created with
// the address of the locale member, so an instance must stay where it was built.
struct NewDocument {
    MemoryFile file;
    EngineLocale locale{};
    Document doc{};
    explicit NewDocument(MemPool* pool = nullptr) {
        doc.backEnd = kBackEndInMemory;
        doc.host.swapFile = MemoryFileIo(&file);
        // Without a pool of its own the document draws on the engine's shared one; the memory
        // failure test passes a pool that it can make fail. The callback gives a fixed 16777216
        // (16 << 20), whatever the machine.
        doc.host.allocator =
            MemPoolMakeAllocator(pool ? pool : SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
        EXPECT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        Workbook* book = nullptr;
        EXPECT_EQ(WorkbookCreate(&doc.host, &locale, &doc, kWorkbookNew, nullptr, nullptr, &book), kQelOk);
    }
    // The workbook goes before the locale it was created with. WorkbookFree takes the address of a
    // pointer, hence the local variable.
    ~NewDocument() {
        Workbook* book = DocumentGetWorkbook(&doc);
        WorkbookFree(&book);
        EngineLocaleFree(&locale);
    }
    Workbook* book() { return DocumentGetWorkbook(&doc); }
    MemSheet* sheet(uint32_t i) { return WorkbookGetSheet(book(), i); }
    MemSheet* sheet(const std::string& name) {
        std::u16string n = U16(name);
        return WorkbookFindSheet(book(), n.c_str(), -1);
    }

    // Parses the text as if typed at the cell, with or without the leading '=', and stores the
    // result there. Parsing needs the cell's position because relative references are read from
    // it.
    QelError SetFormula(MemSheet* s, uint32_t column, uint32_t row, const std::string& text) {
        std::u16string t = U16(text.substr(text[0] == '=' ? 1 : 0));
        Formula f{};
        FormulaParseError error{};
        QelError e = FormulaParseText(t.c_str(), &locale, s, int32_t(column), int32_t(row), &error, &f);
        if (e != kQelOk) return e;
        // The parser reports trouble in two ways: its return value for failures such as memory,
        // and error.kind for text that is not a formula. Both have to be good before f may be
        // used.
        if (error.kind != kParseOk) return generalErrInvalidParameter;
        CellValue v;
        CellValueSetFormula(&v, &f, nullptr);
        e = MemSheetSetCellValue(s, column, row, &v, nullptr, nullptr);
        // A stored value belongs to the sheet from then on; only when storing failed is it still
        // ours to free.
        if (e != kQelOk) CellValueFree(&v);
        return e;
    }
    // The duplicated text is handed over with the value, so it is not freed here. A failed ASSERT
    // leaves only this helper, and the calling test runs on.
    void SetText(MemSheet* s, uint32_t column, uint32_t row, const std::u16string& text) {
        CellValue v;
        CellValueSetString(&v, WStrDup(text.c_str()));
        ASSERT_EQ(MemSheetSetCellValue(s, column, row, &v, nullptr, nullptr), kQelOk);
    }
    // "=..." for a formula cell, its value's text for a constant, "" for no cell.
    std::string CellText(MemSheet* s, uint32_t column, uint32_t row) {
        QelError e = kQelOk;
        // A null handle means that there is no cell, which is not an error; a failed lookup shows
        // in e instead. The handle has to be held until the text has been built from the cell.
        CellHandle h = CellIndexLookup(&s->cells, column, row, &e);
        EXPECT_EQ(e, kQelOk);
        if (!h) return "";
        std::string out = CellValueText(s, h);
        CellHandleRelease(&h);
        return out;
    }
    std::string CellValueText(MemSheet* s, const Cell* h) {
        WCHAR* text = nullptr;
        if (h->value.cls == kCellFormula) {
            // A formula the printer cannot show (an external name without its tables) shows its size.
            if (FormulaToText(s, int32_t(h->row), int32_t(h->column), &h->value.formula, &text, &locale) != kQelOk)
                return "<formula of " + std::to_string(h->value.formula.nodeCount) + " nodes>";
        } else {
            text = ValueToText(&h->value.value, nullptr);
        }
        std::string out = text ? U8(text) : "<null>";
        EngineFree(text);
        return out;
    }
    // The text the engine prints for a formula typed at the cell (a normal form for comparing).
    std::string Normalized(MemSheet* s, uint32_t column, uint32_t row, const std::string& text) {
        // Parsing and printing again removes differences of spelling alone: a sheet name typed as
        // Sheet1! is printed as 'Sheet1'!, for example. Text that does not parse is returned as it
        // came, so the comparison is then made with the raw text.
        std::u16string t = U16(text.substr(text[0] == '=' ? 1 : 0));
        Formula f{};
        FormulaParseError error{};
        if (FormulaParseText(t.c_str(), &locale, s, int32_t(column), int32_t(row), &error, &f) != kQelOk ||
            error.kind != kParseOk)
            return text;
        WCHAR* printed = nullptr;
        std::string out = text;
        if (FormulaToText(s, int32_t(row), int32_t(column), &f, &printed, &locale) == kQelOk) out = U8(printed);
        EngineFree(printed);
        // Unlike in SetFormula no cell takes this formula over, so it is freed here.
        FormulaFree(&f, true);
        return out;
    }
    // Appends a defined name to the workbook. The formula text comes without '=' and is parsed at
    // A1 of the first sheet, so a reference without a sheet name would mean that sheet.
    uint32_t AddName(const std::string& name, const std::string& text) {
        DefinedNameEntry entry{};
        entry.inUse = 1;
        std::u16string n = U16(name), t = U16(text);
        // The entry takes over both the copied text and the parsed formula, so neither is freed
        // here.
        entry.name.text = WStrDup(n.c_str());
        FormulaParseError error{};
        EXPECT_EQ(FormulaParseText(t.c_str(), &locale, sheet(0u), 0, 0, &error, &entry.name.formula), kQelOk);
        EXPECT_EQ(error.kind, kParseOk) << text;
        EXPECT_EQ(ChunkArrayInsertAt(&book()->names, book()->names.count, &entry), kQelOk);
        // Names are numbered from 1: the count after appending is the number of the new name, the
        // one that WorkbookGetName and NameText expect.
        return book()->names.count;
    }
    std::string NameText(uint32_t index) {
        DefinedName* name = WorkbookGetName(book(), index);
        WCHAR* printed = nullptr;
        // Printed from the third sheet so that references to the others show their sheet.
        if (FormulaToText(sheet(2u), 0, 0, &name->formula, &printed, &locale) != kQelOk) return "<name>";
        std::string out = printed ? U8(printed) : "<null>";
        EngineFree(printed);
        return out;
    }
    // Everything a structural change may touch, as text.
    std::string Snapshot() {
        // Two snapshots are compared as whole strings, so whatever an edit could leave half done
        // has to be printed here, or the tests for refused and failed edits cannot notice it. A
        // new kind of record that structural edits move belongs in this list as well.
        std::ostringstream out;
        for (uint32_t i = 0; i < WorkbookGetSheetCount(book()); ++i) {
            MemSheet* s = sheet(i);
            out << U8(s->name) << " used " << s->usedFirstRow << "," << s->usedFirstColumn << "-" << s->usedLastRow
                << "," << s->usedLastColumn << "\n";
            CellIndexIter it;
            CellIndexIterBegin(&s->cells, &it);
            QelError e = kQelOk;
            while (CellHandle h = CellIndexIterNext(&it, &e)) {
                // The xf index is printed beside the text, so a cell that kept its value but lost
                // its format still makes a difference. Each handle is released before the next one
                // is fetched.
                out << " " << h->row << "," << h->column << " xf" << h->xf << " " << CellValueText(s, h) << "\n";
                CellHandleRelease(&h);
            }
            for (uint32_t k = 0; k < s->columns.count; ++k) {
                auto* c = static_cast<ColumnRecord*>(ChunkArrayAt(&s->columns, k));
                out << " col " << c->first << "-" << c->last << " h" << int(c->hidden) << "\n";
            }
            for (uint32_t k = 0; k < s->rows.count; ++k)
                out << " row " << static_cast<RowRecord*>(ChunkArrayAt(&s->rows, k))->row << "\n";
            for (uint32_t k = 0; k < s->merged.count; ++k) {
                auto* r = static_cast<CellRange*>(ChunkArrayAt(&s->merged, k));
                out << " merged " << r->firstRow << "," << r->firstColumn << "-" << r->lastRow << ","
                    << r->lastColumn << "\n";
            }
            for (uint32_t k = 0; k < s->comments.count; ++k) {
                auto* c = static_cast<CommentEntry*>(ChunkArrayAt(&s->comments, k));
                out << " comment " << c->row << "," << c->column << "\n";
            }
        }
        for (uint32_t i = 1; i <= book()->names.count; ++i) out << "name " << NameText(i) << "\n";
        return out.str();
    }
};

// Turns an A1-style address into 0-based indexes. The letters are a base 26 number with digits 1
// to 26: for AB12, A gives 1 and B gives 1 * 26 + 2 = 28, so the column is 27 and the row 11.
bool ParseCell(const std::string& a1, uint32_t* column, uint32_t* row) {
    size_t i = 0;
    uint32_t c = 0;
    while (i < a1.size() && isalpha(static_cast<unsigned char>(a1[i]))) c = c * 26 + uint32_t(toupper(a1[i++]) - 'A' + 1);
    // No letters leave c at 0, and no digits leave i at the end; without this check the
    // subtraction below would wrap, or stoul would throw on an empty string.
    if (c == 0 || i == a1.size()) return false;
    *column = c - 1;
    *row = uint32_t(std::stoul(a1.substr(i))) - 1;
    return true;
}

// Runs one edit written as words: the verb, a sheet name, then the 0-based first row or column and
// the count. "rows+ Sheet1 3 2" inserts two rows at index 3, which is above row 4.
QelError ApplyOperation(NewDocument& d, const std::string& operation) {
    std::istringstream in(operation);
    std::string verb, name;
    in >> verb >> name;
    MemSheet* s = d.sheet(name);
    if (verb == "sheet-") return WorkbookDeleteSheet(&d.doc, s, &d.locale);
    // Here the number after the name is a sheet index, and the sheet found at it is what
    // WorkbookInsertSheet gets. The name itself plays no part in this branch.
    if (verb == "sheet+") {
        int index = 0;
        in >> index;
        MemSheet* out = nullptr;
        return WorkbookInsertSheet(&d.doc, d.sheet(uint32_t(index)), &out, 0, &d.locale);
    }
    uint32_t first = 0, count = 0;
    in >> first >> count;
    if (verb == "rows+") return MemSheetInsertRows(s, first, count, &d.locale);
    if (verb == "rows-") return MemSheetDeleteRows(s, first, count, &d.locale);
    if (verb == "cols+") return MemSheetInsertColumns(s, first, count, &d.locale);
    if (verb == "cols-") return MemSheetDeleteColumns(s, first, count, &d.locale);
    return generalErrInvalidParameter;
}

// Reads a tab-separated table, leaving out empty lines and those that begin with '#'. Rows are
// padded to ten fields because getline yields nothing after a final tab, and callers index the
// optional last columns without checking.
std::vector<std::vector<std::string>> ReadTable(const std::string& path) {
    std::string text;
    EXPECT_TRUE(ReadHostFile(path, text)) << path;
    std::istringstream in(text);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) fields.push_back(field);
        while (fields.size() < 10) fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// Each case is one workbook with one formula; LibreOffice made the same edit to the same
// workbook. Where the engine deliberately differs the table gives its text and the reason.
TEST(WorkbookStructure, FormulasAfterStructuralEditsMatchLibreOffice) {
    // Fields by position: 0 the label, 1 the edit, 2 and 3 the sheet and cell of the formula, 4
    // its text, 5 and 6 the sheet and cell where it is afterwards, 7 LibreOffice's text, 8 the
    // engine's own text where it differs.
    const auto rows = ReadTable(SourceDir() + "/workbook/engine/tests/data/structure_libreoffice.tsv");
    // A missing or cut-off table would otherwise leave the loop with little or nothing to do, and
    // the test would pass.
    ASSERT_GE(rows.size(), 50u);
    for (const auto& r : rows) {
        SCOPED_TRACE(r[0] + ": " + r[1] + " " + r[4]);
        NewDocument d;
        uint32_t column = 0, row = 0, newColumn = 0, newRow = 0;
        ASSERT_TRUE(ParseCell(r[3], &column, &row));
        ASSERT_TRUE(ParseCell(r[6], &newColumn, &newRow));
        ASSERT_EQ(d.SetFormula(d.sheet(r[2]), column, row, r[4]), kQelOk);
        ASSERT_EQ(ApplyOperation(d, r[1]), kQelOk);
        // The sheet is looked up again by name, because the edit may have added or deleted sheets
        // and the formula may be expected on another one than before.
        MemSheet* target = d.sheet(r[5]);
        ASSERT_NE(target, nullptr);
        // The expected text is parsed at the cell where the formula ends up, since that is where
        // the engine prints the actual one.
        const std::string expected = d.Normalized(target, newColumn, newRow, r[8].empty() ? r[7] : r[8]);
        EXPECT_EQ(d.CellText(target, newColumn, newRow), expected);
    }
}

TEST(WorkbookStructure, NamesAndMergedRangesFollowTheChange) {
    NewDocument d;
    MemSheet* s = d.sheet(0u);
    const uint32_t total = d.AddName("Total", "SUM(Sheet1!$A$1:$A$10)");
    const uint32_t spot = d.AddName("Spot", "Sheet1!$B$7");
    const uint32_t other = d.AddName("Other", "Sheet2!$B$7");
    // Given as first row, first column, last row, last column. The first two overlap so that the
    // later deletion swallows one whole and only trims the other.
    CellRange merged[] = {{10, 0, 12, 1}, {8, 0, 12, 1}, {20, 0, 30, 1}};
    for (const CellRange& m : merged) ASSERT_EQ(ChunkArrayInsertAt(&s->merged, s->merged.count, &m), kQelOk);

    // Index 4 lies above row 5, inside A1:A10, so that range grows by 3 to A13 and B7 moves to
    // B10, while the name on Sheet2 stays. The merged rows become 13-15, 11-15 and 23-33.
    ASSERT_EQ(MemSheetInsertRows(s, 4, 3, &d.locale), kQelOk);
    EXPECT_EQ(d.NameText(total), "=SUM('Sheet1'!$A$1:$A$13)");
    EXPECT_EQ(d.NameText(spot), "='Sheet1'!$B$10");
    EXPECT_EQ(d.NameText(other), "='Sheet2'!$B$7");

    // Rows 13-18 (0-based) go: the first merged range (13-15 now) with them.
    ASSERT_EQ(MemSheetDeleteRows(s, 13, 6, &d.locale), kQelOk);
    // The deletion starts at row 14, just below the end of the range at row 13, so the name keeps
    // its text.
    EXPECT_EQ(d.NameText(total), "=SUM('Sheet1'!$A$1:$A$13)");
    ASSERT_EQ(s->merged.count, 2u);
    auto* a = static_cast<CellRange*>(ChunkArrayAt(&s->merged, 0));
    auto* b = static_cast<CellRange*>(ChunkArrayAt(&s->merged, 1));
    // 11-15 loses its rows 13 to 15 and ends at 12.
    EXPECT_EQ((std::vector<int32_t>{a->firstRow, a->lastRow}), (std::vector<int32_t>{11, 12}));
    // 23-33 lies below all six deleted rows and moves up as a whole.
    EXPECT_EQ((std::vector<int32_t>{b->firstRow, b->lastRow}), (std::vector<int32_t>{17, 27}));

    // Index 9 is row 10, the very row that Spot refers to since the insertion, so nothing is left
    // for it to point at.
    ASSERT_EQ(MemSheetDeleteRows(s, 9, 1, &d.locale), kQelOk);
    EXPECT_EQ(d.NameText(spot), "=#REF!");
}

// An array formula is one formula over its range: a change that would move its cells or what it
// reads refuses whole, in words, before anything moved; one that passes it by goes ahead. An
// external name of the workbook (in a cell or inside a defined name) names a defined name, which
// the change rewrites on its own: it refuses nothing.
TEST(WorkbookStructure, ArrayFormulasRefuseOnlyTheChangesThatReachThem) {
    const struct {
        const char* name;
        int variant; // 0 an external name in A41, 1 an array formula A41 reading A45, 2 an external name in a name
        bool insert;
        // A row index for an insertion and a column index for a deletion, both 0-based; the edit
        // inserts five rows or deletes one column.
        uint32_t first;
        QelError expected;
    } cases[] = {
        {"external name, rows inserted above", 0, true, 2, kQelOk},
        {"external name in a name, columns deleted", 2, false, 0, kQelOk},
        {"array, rows inserted above it", 1, true, 2, sheetErrArrayFormulaCannotMove},
        {"array, its column deleted", 1, false, 0, sheetErrArrayFormulaCannotMove},
        {"array, rows inserted between it and what it reads", 1, true, 42, sheetErrArrayFormulaCannotMove},
        {"array, rows inserted below all it reads", 1, true, 50, kQelOk},
        {"array, columns deleted after it", 1, false, 1, kQelOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The defined name the external name stands for, outliving the workbook that points at it.
        struct External {
            DefinedName name{};
            ~External() { FormulaFree(&name.formula, 1); }
        } external;
        // Locals are destroyed in reverse order, so the document must be declared after external
        // for the workbook to go first.
        NewDocument d;
        MemSheet* s = d.sheet(0u);
        ASSERT_EQ(d.SetFormula(s, 0, 0, "=A5+Sheet2!B9"), kQelOk);
        ASSERT_EQ(d.SetFormula(d.sheet(1u), 2, 3, "=Sheet1!A20"), kQelOk);
        d.SetText(s, 1, 30, u"below");
        // Index 60 is below even the insertion at 50, so that edit too has a cell to move and its
        // snapshot has to change.
        d.SetText(s, 1, 60, u"far below");
        FormulaParseError nameError{};
        ASSERT_EQ(FormulaParseText(u"7", &d.locale, s, 0, 0, &nameError, &external.name.formula), kQelOk);
        FormulaNode node{};
        if (c.variant != 1) {
            node.type = kNodeExternName;
            node.externName.record = &external.name;
        } else {
            SharedFormula sf{};
            // This flag sets the array formula apart from the plain shared formula in
            // SharedFormulaMembersAreBrokenOut, which leaves flags at 0. The columns stay 0, so
            // the range is A41 alone.
            sf.flags = 1;
            sf.firstRow = sf.lastRow = 40;
            FormulaParseError error{};
            ASSERT_EQ(FormulaParseText(u"A45*2", &d.locale, s, 0, 40, &error, &sf.body), kQelOk);
            ASSERT_EQ(ChunkArrayInsertAt(&s->formulas, 0, &sf), kQelOk);
            node.type = kNodeShared;
            // The node must point at the record inside the sheet's array; the local sf is gone at
            // the end of this block.
            node.shared = static_cast<SharedFormula*>(ChunkArrayAt(&s->formulas, 0));
        }
        // The cell or the defined name takes the node array over with the formula, so it has to
        // come from the engine's allocator and not from the stack.
        auto* nodes = static_cast<FormulaNode*>(EngineAlloc(sizeof(FormulaNode)));
        *nodes = node;
        Formula f{0, 1, nodes, nullptr};
        if (c.variant == 2) {
            DefinedNameEntry entry{};
            entry.inUse = 1;
            entry.name.text = WStrDup(u"Ext");
            entry.name.formula = f;
            ASSERT_EQ(ChunkArrayInsertAt(&d.book()->names, 0, &entry), kQelOk);
        } else {
            CellValue v;
            CellValueSetFormula(&v, &f, nullptr);
            ASSERT_EQ(MemSheetSetCellValue(s, 0, 40, &v, nullptr, nullptr), kQelOk);
        }
        // Taken after all the setup, so that the edit alone can account for a difference.
        const std::string before = d.Snapshot();
        const QelError e = c.insert ? MemSheetInsertRows(s, c.first, 5, &d.locale)
                                    : MemSheetDeleteColumns(s, c.first, 1, &d.locale);
        EXPECT_EQ(e, c.expected);
        if (e != kQelOk)
            EXPECT_EQ(d.Snapshot(), before);
        else
            EXPECT_NE(d.Snapshot(), before);
    }
}

// Every allocation of an edit failing in turn: the edit reports the failure and leaves the
// workbook exactly as it was, or has made the whole change (only the recalculation that ends it
// ran out of memory). Never anything in between.
TEST(WorkbookStructure, MemoryFailuresNeverLeaveTheWorkbookHalfChanged) {
    struct Run {
        std::string before, after;
        QelError e;
    };
    // Builds the same workbook from nothing on every call, so the snapshots of different runs can
    // be compared with each other. A failAt of 0 serves as the run without failures.
    auto run = [](const char* operation, int64_t failAt) {
        Run out{};
        // Declared before the document, so the pool is still there when the document's destructor
        // gives its memory back.
        ScopedFailingPool fp;
        NewDocument d(fp.pool);
        MemSheet* s = d.sheet(0u);
        for (uint32_t r = 0; r < 8; ++r) {
            EXPECT_EQ(MemSheetSetCellXf(s, 1, r, 3 + r % 2), kQelOk);
            EXPECT_EQ(d.SetFormula(s, 0, r, "=SUM(B1:B8)+Sheet2!C" + std::to_string(r + 1)), kQelOk);
        }
        EXPECT_EQ(d.SetFormula(d.sheet(1u), 0, 0, "=Sheet1!A4+SUM(Sheet1!B2:B6)"), kQelOk);
        // A reference across several sheets, so that deleting Sheet2 takes away one end of its
        // span.
        EXPECT_EQ(d.SetFormula(d.sheet(2u), 0, 0, "=SUM(Sheet1:Sheet2!A1)"), kQelOk);
        EXPECT_EQ(MemSheetSetColumnWidth(s, 1, 120), kQelOk);
        CellRange m{2, 0, 5, 1};
        EXPECT_EQ(ChunkArrayInsertAt(&s->merged, 0, &m), kQelOk);
        d.AddName("Spot", "Sheet1!$B$5+Sheet2!$A$1");
        // The cell store's block is filled up, so that cells the edit makes need a new one.
        CellBlockStore* store = d.book()->store;
        // The filler goes to the third sheet, which none of the edits names, from row index 100
        // down. The loop also ends if the store has no current block.
        for (uint32_t r = 100; store->current && store->current->cellCount < kCellBlockSize; ++r) {
            CellValue v;
            CellValueSetInt(&v, int32_t(r));
            EXPECT_EQ(MemSheetSetCellValue(d.sheet(2u), 5, r, &v, nullptr, nullptr), kQelOk);
        }
        out.before = d.Snapshot();
        fp.FailAt(failAt, true); // once would be absorbed by the pool's retry
        out.e = ApplyOperation(d, operation);
        // Printing the snapshot and tearing the document down must not run into the injected
        // failure, so it is lifted as soon as the edit returns.
        fp.Heal();
        out.after = d.Snapshot();
        return out;
    };
    for (const char* operation : {"rows+ Sheet1 3 2", "cols+ Sheet1 1 2", "rows- Sheet1 2 3", "sheet- Sheet2"}) {
        SCOPED_TRACE(operation);
        // The reference run: its two snapshots are the only states that a failing run may end in.
        const Run whole = run(operation, 0);
        ASSERT_EQ(whole.e, kQelOk);
        ASSERT_NE(whole.after, whole.before);
        bool succeeded = false;
        int64_t n = 1;
        // Each round lets the failure strike one allocation later, until the edit finishes before
        // reaching it. The limit of 1000 keeps an edit that never succeeds from looping forever.
        for (; n < 1000 && !succeeded; ++n) {
            const Run r = run(operation, n);
            succeeded = r.e == kQelOk;
            const bool unchanged = r.after == whole.before, changed = r.after == whole.after;
            if (succeeded) {
                EXPECT_TRUE(changed) << "allocation " << n;
                continue;
            }
            EXPECT_EQ(r.e, generalErrMemoryError) << "allocation " << n;
            EXPECT_TRUE(unchanged || changed) << "half changed at allocation " << n;
            // One half-changed result ends the search for this edit; succeeded is still false, so
            // the check after the loop fails as well.
            if (!unchanged && !changed) break;
        }
        EXPECT_TRUE(succeeded) << "the edit never succeeded";
        // The loop adds one to n after the successful round too. An edit that succeeds at once
        // leaves n at 2, so anything above 2 means that at least one failure was really injected.
        EXPECT_GT(n, 2) << "the injection did not reach the edit";
    }
}

TEST(WorkbookStructure, InsertionChecksComeFirst) {
    NewDocument d;
    MemSheet* s = d.sheet(0u);
    // With 1000 rows the last index is 999. The text at 990 can therefore move down by 9 but not
    // by 10, which would put it at 1000.
    d.book()->loader.maxRows = 1000;
    d.SetText(s, 0, 990, u"near the end");
    ASSERT_EQ(MemSheetSetCellValue(s, 1, 998, nullptr, nullptr, nullptr), kQelOk); // empty, unformatted
    const std::string before = d.Snapshot();
    EXPECT_EQ(MemSheetInsertRows(s, 0, 10, &d.locale), sheetErrInsertPushesCells);
    EXPECT_EQ(d.Snapshot(), before);
    ASSERT_EQ(MemSheetInsertRows(s, 0, 9, &d.locale), kQelOk);
    EXPECT_EQ(d.CellText(s, 0, 999), "near the end");
    EXPECT_EQ(d.CellText(s, 1, 998 + 9 - 1000 + 1000), ""); // the empty cell was dropped, not wrapped
    // Only the text cell is left in the index.
    EXPECT_EQ(s->cells.entries.count, 1u);

    NewDocument wide;
    MemSheet* w = wide.sheet(0u);
    // This document keeps the row limit it was created with. Moving the text down by 10 would give
    // 65530 + 10 = 65540, beyond 65535, the last index of a sheet of 65536 rows, and the refusal
    // has a different code from the one above.
    wide.SetText(w, 0, 65530, u"low");
    EXPECT_EQ(MemSheetInsertRows(w, 10, 10, &wide.locale), sheetErrUsedRangeOffSheet);
    EXPECT_EQ(wide.CellText(w, 0, 65530), "low");
}

// A shared formula's members on the changed sheet each get their own, rewritten formula.
TEST(WorkbookStructure, SharedFormulaMembersAreBrokenOut) {
    NewDocument d;
    MemSheet* s = d.sheet(0u);
    SharedFormula sf{};
    // Covers B1:B3, given as 0-based rows 0 to 2 in column 1.
    sf.firstRow = 0;
    sf.lastRow = 2;
    sf.firstColumn = sf.lastColumn = 1;
    FormulaParseError error{};
    // Parsed at B1, so A1 means the cell one to the left. Each member reads that from its own
    // position: B2 uses A2 and B3 uses A3.
    ASSERT_EQ(FormulaParseText(u"A1*2", &d.locale, s, 1, 0, &error, &sf.body), kQelOk);
    ASSERT_EQ(ChunkArrayInsertAt(&s->formulas, 0, &sf), kQelOk);
    auto* shared = static_cast<SharedFormula*>(ChunkArrayAt(&s->formulas, 0));
    for (uint32_t r = 0; r < 3; ++r) {
        auto* nodes = static_cast<FormulaNode*>(EngineAlloc(sizeof(FormulaNode)));
        *nodes = FormulaNode{};
        nodes->type = kNodeShared;
        nodes->shared = shared;
        // A member is a formula of a single node that only points to the shared record; the text
        // comes from the record's body.
        Formula member{0, 1, nodes, nullptr};
        CellValue v;
        CellValueSetFormula(&v, &member, nullptr);
        ASSERT_EQ(MemSheetSetCellValue(s, 1, r, &v, nullptr, nullptr), kQelOk);
    }
    // Two rows go in above row 2. B1 stays, B2 moves to B4 and B3 to B5, and what they read moves
    // along, so the three no longer fit one common body.
    ASSERT_EQ(MemSheetInsertRows(s, 1, 2, &d.locale), kQelOk);
    EXPECT_EQ(d.CellText(s, 1, 0), "=A1*2");
    EXPECT_EQ(d.CellText(s, 1, 3), "=A4*2");
    EXPECT_EQ(d.CellText(s, 1, 4), "=A5*2");
    // Column A held what the formulas read. The members move from column B to A and their
    // reference has no cell left.
    ASSERT_EQ(MemSheetDeleteColumns(s, 0, 1, &d.locale), kQelOk);
    EXPECT_EQ(d.CellText(s, 0, 3), "=#REF!*2");
}

TEST(WorkbookStructure, FindWalksFromTheSelectionAndWraps) {
    NewDocument d;
    MemSheet* first = d.sheet(0u);
    MemSheet* second = d.sheet(1u);
    d.SetText(first, 0, 0, u"Apple pie");
    d.SetText(first, 2, 5, u"crab apple");
    // Capitals and a longer word: the search has to ignore case and match inside the text.
    d.SetText(second, 1, 1, u"APPLES");
    CellValue number;
    CellValueSetNumber(&number, 1234.5);
    ASSERT_EQ(MemSheetSetCellValue(first, 3, 3, &number, nullptr, nullptr), kQelOk);
    ASSERT_EQ(WorkbookSetActiveSheet(d.book(), first), kQelOk);
    MemSheetSetSelection(first, 0, 0, 0, 0);

    // Gives the active sheet with the row and column of its selection, which is where a search
    // leaves its result. The row is printed first although MemSheetGetSelection takes the column
    // first.
    auto selected = [&]() {
        MemSheet* active = WorkbookGetActiveSheet(d.book());
        uint32_t c = 0, r = 0, lc = 0, lr = 0;
        MemSheetGetSelection(active, &c, &r, &lc, &lr);
        return U8(active->name) + "!" + std::to_string(r) + "," + std::to_string(c);
    };
    // The fields are wholeWorkbook, the text and restart. A1 is selected and matches as well, yet
    // the search begins behind the selection and so lands on C6.
    FindRequest request{0, u"apple", 0};
    ASSERT_EQ(WorkbookFind(&d.doc, &request), kQelOk);
    EXPECT_EQ(selected(), "Sheet1!5,2");
    // The active sheet only: back around to the first cell.
    ASSERT_EQ(WorkbookFind(&d.doc, &request), kQelOk);
    EXPECT_EQ(selected(), "Sheet1!0,0");
    // The whole workbook: on to the next sheet, then around to the first.
    request.wholeWorkbook = 1;
    ASSERT_EQ(WorkbookFind(&d.doc, &request), kQelOk);
    EXPECT_EQ(selected(), "Sheet1!5,2");
    ASSERT_EQ(WorkbookFind(&d.doc, &request), kQelOk);
    EXPECT_EQ(selected(), "Sheet2!1,1");
    ASSERT_EQ(WorkbookFind(&d.doc, &request), kQelOk);
    EXPECT_EQ(selected(), "Sheet1!0,0");
    // Numbers are found by their text; a text only the selected cell holds succeeds in place.
    FindRequest digits{1, u"34.5", 0};
    ASSERT_EQ(WorkbookFind(&d.doc, &digits), kQelOk);
    EXPECT_EQ(selected(), "Sheet1!3,3");
    // With restart set the search does not go on from D4, and it clears the flag, so the next call
    // with the same request continues normally.
    FindRequest pie{1, u"PIE", 1};
    ASSERT_EQ(WorkbookFind(&d.doc, &pie), kQelOk);
    EXPECT_EQ(pie.restart, 0u);
    EXPECT_EQ(selected(), "Sheet1!0,0");
    ASSERT_EQ(WorkbookFind(&d.doc, &pie), kQelOk);
    EXPECT_EQ(selected(), "Sheet1!0,0");
    FindRequest none{1, u"pear", 0};
    EXPECT_EQ(WorkbookFind(&d.doc, &none), generalErrItemNotFound);
    FindRequest empty{1, u"", 0};
    EXPECT_EQ(WorkbookFind(&d.doc, &empty), generalErrInvalidParameter);
    // The third sheet is empty while the other two hold matches, so a search of the active sheet
    // alone must not spill over to them.
    ASSERT_EQ(WorkbookSetActiveSheet(d.book(), d.sheet(2u)), kQelOk);
    FindRequest single{0, u"apple", 0};
    EXPECT_EQ(WorkbookFind(&d.doc, &single), generalErrItemNotFound);
}

TEST(WorkbookStructure, FormulasReferringIntoARangeAreListed) {
    NewDocument d;
    MemSheet* s = d.sheet(0u);
    MemSheet* other = d.sheet(1u);
    ASSERT_EQ(d.SetFormula(s, 5, 0, "=B2+SUM(B2:C3)+D9"), kQelOk);     // two references inside
    ASSERT_EQ(d.SetFormula(s, 5, 1, "=SUM(A1:C3)"), kQelOk);           // reaches outside
    ASSERT_EQ(d.SetFormula(other, 0, 0, "=Sheet1!C3+B2"), kQelOk);     // one (B2 is Sheet2's)
    ASSERT_EQ(d.SetFormula(s, 1, 1, "=C3"), kQelOk);                   // inside the range itself
    ASSERT_EQ(d.SetFormula(s, 7, 7, "=H1"), kQelOk);                   // into the second range
    // B2:C3 and the single cell H1, as 0-based first row, first column, last row, last column.
    CellRange range{1, 1, 2, 2}, extra{0, 7, 0, 7};
    DynArray list{};
    // The list gets one entry for each reference that lies wholly inside one of the two ranges,
    // not one for each formula. Formulas that sit inside the range are left out.
    ASSERT_EQ(DocumentFindReferringFormulas(&d.doc, &list, s, &range, &extra), kQelOk);
    std::vector<std::string> found;
    for (uint32_t i = 0; i < list.count; ++i) {
        auto* f = static_cast<ReferringFormula*>(DynArrayAt(&list, i));
        found.push_back(U8(f->sheet->name) + "!" + std::to_string(f->row) + "," + std::to_string(f->column));
    }
    // The entries were filled in by the call, but the list belongs to the caller.
    DynArrayFree(&list);
    // F1 appears twice, for B2 and for B2:C3, while its D9 adds nothing. H8 comes in through the
    // second range, and the entries run by sheet and then by row.
    EXPECT_EQ(found, (std::vector<std::string>{"Sheet1!0,5", "Sheet1!0,5", "Sheet1!7,7", "Sheet2!0,0"}));
}

} // namespace
