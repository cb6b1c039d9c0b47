// A small in-memory workbook for the calculation-chain and cell-operation tests: cells are set by
// their A1 names through the sheet's cell operations, results read back as short texts, an
// order-free fixed point computed as the reference, and the chain's invariants checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "workbook/engine/CalcChain.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/base/DynArray.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/formula/FormulaEvaluate.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"
#include "workbook/engine/formula/tests/EvalTestBook.h"

// Shorter than the evaluator tests' texts: "5", "0.5", "TRUE", "#7", "'abc".
inline std::string ChainValueText(const Value& v) {
    char buf[64];
    switch (v.type) {
    case kValueEmpty:
        return "empty";
    case kValueInt:
        return std::to_string(v.integer);
    case kValueNumber:
        snprintf(buf, sizeof buf, "%.15g", v.number);
        return buf;
    case kValueBool:
        return v.boolean ? "TRUE" : "FALSE";
    case kValueError:
        return "#" + std::to_string(v.error);
    case kValueText: {
        std::string s = "'";
        for (const WCHAR* t = v.text; t && *t; ++t)
            s += char(*t);
        return s;
    }
    default:
        return "?";
    }
}

using Position = std::tuple<uint32_t, uint32_t, uint32_t>; // sheet index, row, column

// The evaluator tests' workbook, reached the way the chain sees it: memory sheets and the sheet's own
// cell operations.
class ChainBook : public EvalBook {
public:
    Workbook* Book() const { return DocumentGetWorkbook(doc); }
    MemSheet* At(uint32_t i) const { return WorkbookGetSheet(Book(), i); }

    // A formula (text starting with "=") parsed at the cell, or a number.
    QelError Set(uint32_t sheet, const std::string& cell, const std::string& text) {
        uint32_t column, row;
        Address(cell.c_str(), &column, &row);
        CellValue value;
        if (!text.empty() && text[0] == '=') {
            if (!FormulaValue(cell.c_str(), Wide(text.substr(1)), sheet, &value))
                return generalErrInvalidParameter;
        } else {
            CellValueSetNumber(&value, std::stod(text));
        }
        CellSetRequest request{};
        request.flags = kCellSetValue;
        request.value = &value;
        QelError e = MemSheetSetCell(At(sheet), column, row, &request, &locale);
        CellValueFree(&value); // what the cell did not take
        return e;
    }
    QelError Clear(uint32_t sheet, const std::string& cell, uint32_t clearFormat = 0,
                   uint32_t recalculate = 1) {
        uint32_t column, row;
        Address(cell.c_str(), &column, &row);
        return MemSheetClearCell(At(sheet), column, row, &locale, clearFormat, recalculate);
    }
    // Stores a formula without telling the chain, as a loader does.
    void Load(uint32_t sheet, const std::string& cell, const std::string& text) {
        LoadedFormula(cell.c_str(), Wide(text.substr(1)), sheet);
    }
    std::string Result(uint32_t sheet, const std::string& cell) {
        uint32_t column, row;
        Address(cell.c_str(), &column, &row);
        QelError e = kQelOk;
        CellHandle h = CellIndexLookup(&At(sheet)->cells, column, row, &e);
        if (!h)
            return "none";
        std::string s = ChainValueText(h->value.value);
        CellHandleRelease(&h);
        return s;
    }
    std::map<Position, std::string> Snapshot() {
        std::map<Position, std::string> out;
        ForEach([&](uint32_t s, uint32_t, Cell* c) {
            out[{s, c->row, c->column}] = ChainValueText(c->value.value);
        });
        return out;
    }
    // Evaluates every formula cell in index order until nothing changes: an order-free reference.
    std::map<Position, std::string> FixedPoint() {
        std::map<Position, std::string> last;
        for (int round = 0; round < 64; ++round) {
            ForEach([&](uint32_t s, uint32_t, Cell* c) {
                if (c->value.cls != kCellFormula || c->value.formula.flags)
                    return;
                EvalContext context = Context(c->column, c->row, s);
                EXPECT_EQ(FormulaEvaluateCell(&context, c), kQelOk);
            });
            auto now = Snapshot();
            if (now == last)
                return now;
            last = now;
        }
        ADD_FAILURE() << "no fixed point";
        return last;
    }
    template <typename Fn> void ForEach(Fn fn) {
        for (uint32_t s = 0; s < WorkbookGetSheetCount(Book()); ++s) {
            CellIndexIter it;
            CellIndexIterBegin(&At(s)->cells, &it);
            QelError e = kQelOk;
            while (CellHandle h = CellIndexIterNext(&it, &e)) {
                fn(s, uint32_t(it.position), h);
                CellHandleRelease(&h);
            }
        }
    }
    uint32_t CircularCount() const {
        uint32_t n = 0;
        WorkbookGetCircularCells(Book(), &n);
        return n;
    }
    // The chain in order as (sheet index, row, column); fails the test on a broken link or a loop.
    std::vector<Position> ChainOrder() {
        std::vector<Position> out;
        CalcChain* chain = WorkbookGetCalcChain(Book());
        MemSheet* sheet = SheetAsMemSheet(chain->headSheet);
        int32_t position = chain->headPosition;
        while (sheet) {
            QelError e = kQelOk;
            CellHandle h = CellIndexGetAt(&sheet->cells, uint32_t(position), &e);
            if (!h) {
                ADD_FAILURE() << "chain names a position without a cell";
                break;
            }
            out.emplace_back(uint32_t(WorkbookGetSheetIndex(sheet)), h->row, h->column);
            sheet = WorkbookSheetFromChainId(doc, CellChainSheet(h));
            position = CellChainPosition(h);
            CellHandleRelease(&h);
            if (out.size() > 100000) {
                ADD_FAILURE() << "chain loops";
                break;
            }
        }
        return out;
    }
    // The cells a formula cell may read (certain: only those it is sure to read), as positions.
    std::set<Position> Precedents(uint32_t sheet, Cell* cell, bool certain) {
        std::set<Position> out;
        DynArray list;
        ChainCellListInit(&list);
        ChainCell self{SheetFromMemSheet(At(sheet)), cell};
        EXPECT_EQ(FormulaCollectPrecedents(doc, &self, &list, nullptr, certain), kQelOk);
        for (uint32_t i = 0; i < list.count; ++i) {
            auto* p = static_cast<ChainCell*>(DynArrayAt(&list, i));
            out.insert({uint32_t(WorkbookGetSheetIndex(SheetAsMemSheet(p->sheet))), p->cell->row, p->cell->column});
        }
        ChainCellListFree(&list);
        return out;
    }
    // Whether the formula at `from` reads the cell at `to`, through any chain of reads.
    bool ReadsThrough(const Position& from, const Position& to) {
        std::set<Position> seen{from};
        std::vector<Position> queue{from};
        while (!queue.empty()) {
            const Position at = queue.back();
            queue.pop_back();
            QelError e = kQelOk;
            CellHandle h = CellIndexLookup(&At(std::get<0>(at))->cells, std::get<2>(at), std::get<1>(at), &e);
            if (!h)
                continue;
            std::set<Position> next;
            if (h->value.cls == kCellFormula && h->value.formula.flags == 0)
                next = Precedents(std::get<0>(at), h, false);
            CellHandleRelease(&h);
            for (const Position& p : next) {
                if (p == to)
                    return true;
                if (seen.insert(p).second)
                    queue.push_back(p);
            }
        }
        return false;
    }
    // Every parsed formula outside a cycle is chained once, after the formulas it is sure to read
    // and after those it reads perhaps unless they read it back (a cycle that may be none); every
    // other cell a chained formula reads links to the first such formula. `unlinked` names a cell
    // whose formula may stay out of the chain (an edit that failed after storing it).
    void ExpectChainSound(const Position* unlinked = nullptr) {
        // The index kept beside the links says what they and the formulas say.
        EXPECT_EQ(CalcChainCheckIndex(doc), kQelOk) << "the chain's index differs from its links";
        const std::vector<Position> order = ChainOrder();
        std::map<Position, size_t> rank;
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(rank.count(order[i]), 0u) << "chained twice";
            rank[order[i]] = i;
        }
        std::set<Position> circular;
        uint32_t n = 0;
        const CircularCell* cells = WorkbookGetCircularCells(Book(), &n);
        for (uint32_t i = 0; i < n; ++i)
            circular.insert({uint32_t(WorkbookGetSheetIndex(cells[i].sheet)), cells[i].row, cells[i].column});
        std::map<Position, Position> firstReader; // plain cell -> first chained formula reading it
        ForEach([&](uint32_t s, uint32_t, Cell* c) {
            const Position here{s, c->row, c->column};
            // Stored (1) and held by this walk (1): no operation left a pin behind.
            EXPECT_EQ(c->pinCount, 2u) << "pin left on a cell";
            const bool formula = c->value.cls == kCellFormula && c->value.formula.flags == 0;
            if (!formula)
                return;
            if (!rank.count(here)) {
                EXPECT_TRUE(circular.count(here) || (unlinked && *unlinked == here))
                    << "formula left out of the chain";
                return;
            }
            const std::set<Position> sure = Precedents(s, c, true);
            DynArray list;
            ChainCellListInit(&list);
            ChainCell self{SheetFromMemSheet(At(s)), c};
            ASSERT_EQ(FormulaCollectPrecedents(doc, &self, &list, nullptr), kQelOk);
            for (uint32_t i = 0; i < list.count; ++i) {
                auto* p = static_cast<ChainCell*>(DynArrayAt(&list, i));
                const Position there{uint32_t(WorkbookGetSheetIndex(SheetAsMemSheet(p->sheet))), p->cell->row,
                                     p->cell->column};
                const bool pFormula = p->cell->value.cls == kCellFormula && p->cell->value.formula.flags == 0;
                if (pFormula) {
                    if (rank.count(there) && (sure.count(there) || !ReadsThrough(there, here))) {
                        EXPECT_LT(rank[there], rank[here]) << "formula before its precedent";
                    }
                } else if (!firstReader.count(there) || rank[firstReader[there]] > rank[here]) {
                    firstReader[there] = here;
                }
            }
            ChainCellListFree(&list);
        });
        ForEach([&](uint32_t s, uint32_t, Cell* c) {
            const Position here{s, c->row, c->column};
            if (c->value.cls == kCellFormula && c->value.formula.flags == 0)
                return;
            if (!firstReader.count(here)) {
                EXPECT_EQ(CellChainSheet(c), 0u) << "entry link without a reader";
                return;
            }
            const Position reader = firstReader[here];
            MemSheet* linked = WorkbookSheetFromChainId(doc, CellChainSheet(c));
            ASSERT_NE(linked, nullptr) << "plain cell read by a formula has no entry link";
            QelError e = kQelOk;
            CellHandle target = CellIndexGetAt(&linked->cells, uint32_t(CellChainPosition(c)), &e);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(Position(uint32_t(WorkbookGetSheetIndex(linked)), target->row, target->column), reader);
            CellHandleRelease(&target);
        });
    }
};
