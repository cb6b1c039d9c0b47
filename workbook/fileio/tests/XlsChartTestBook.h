// The .xls workbook the chart tests open in memory: from a file's bytes, or new when they are empty.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tests/MemoryBook.h"

using XlsChartTestBytes = std::vector<uint8_t>;

// Wide text as ASCII, '?' for anything else.
inline std::string XlsChartTestNarrow(const WCHAR* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

inline XlsChartTestBytes XlsChartTestReadFile(const std::string& path) {
    return MemoryBookReadFile(path);
}

struct XlsChartTestBook : MemoryBook {
    // A corpus file's or a saved file's bytes, or (empty, with newWhenEmpty) a new workbook; without it
    // empty bytes are opened as the empty file they are.
    explicit XlsChartTestBook(const XlsChartTestBytes& bytes, bool newWhenEmpty = true)
        : MemoryBook(bytes.empty() && newWhenEmpty ? nullptr : &bytes) {}

    void SetNumber(Sheet* sheet, uint32_t column, uint32_t row, double v) {
        CellValue value{};
        CellValueSetNumber(&value, v);
        CellSetRequest request{};
        request.flags = kCellSetValue;
        request.value = &value;
        ASSERT_EQ(XlsSheetSetCell(SheetAsXls(sheet), column, row, &request, &locale), kQelOk);
    }
};
