// Freezing panes through the controller: the view, the sheet's pane and a saved .xls or .xlsx agree
// on which split counts rows and which columns (the horizontal split counts frozen columns, as files
// store it).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sheet/app/tests/TlyTableTestSupport.h"
#include "sheet/edit/tests/SheetEditHarness.h"
#include "workbook/fileio/XlsDocument.h"
#include "wince/testing/TestSupport.h"

TEST(TlyTableFreeze, FreezingAtB3FreezesTwoRowsAndOneColumnEverywhere) {
    enum Kind { kXls, kInMemory, kXlsx };
    for (const Kind kind : {kXls, kInMemory, kXlsx}) {
        SCOPED_TRACE(kind == kXls ? ".xls" : kind == kXlsx ? ".xlsx" : "in memory");
        MemoryFile journal, file;
        SheetEditHarness h;
        if (kind == kXls) {
            file.data = TlyNewXlsBytes();
        } else if (kind == kXlsx) {
            MemoryFileLoad(&file, SourceDir() + "/sheet/app/tests/data/tallion/blank.xlsx");
            ASSERT_FALSE(file.data.empty());
        }
        if (kind != kInMemory) {
            h.documentHost.sourceFile = MemoryFileIo(&file);
            h.documentHost.sourceFile.WriteAt = nullptr;
        }
        ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
        ASSERT_EQ(SheetControllerOpenFile(h.controller, kind == kXls ? u"Book.xls" : u"Book.xlsx", nullptr), kQelOk);
        ASSERT_EQ(DocumentAsXls(h.Doc()) != nullptr, kind == kXls);
        TestTlyTable table(&h.locale);
        table.SetResolution(72, 72);
        table.SetViewRect(0, 0, 240, 320);
        SheetControllerSetTableView(h.controller, &table);
        table.SetDocument(h.Doc());
        table.RecomputeExtents();

        h.Select(2, 1); // B3
        ASSERT_EQ(SheetControllerExecuteCommand(h.controller, kSheetCmdFreezePanes, nullptr, false), kQelOk);
        EXPECT_TRUE(SheetHasFrozenPanes(h.Active()));
        EXPECT_EQ(table.GetLastFrozenRow(), 1);
        EXPECT_EQ(table.GetLastFrozenColumn(), 0);
        EXPECT_EQ(table.mainPane, 0); // both frozen: the lower right pane scrolls
        int32_t rows = 0, columns = 0;
        table.metrics.GetRowExtent(2, &rows, nullptr);
        table.metrics.GetColumnExtent(1, &columns, nullptr);
        EXPECT_EQ(table.frozenHeight, rows);
        EXPECT_EQ(table.frozenWidth, columns);

        if (kind != kInMemory) {
            // Saved and opened again: the file's pane freezes the same rows and columns.
            MemoryFile saved, swap;
            BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&saved));
            ASSERT_EQ(DocumentSave(h.Doc(), &target, 0), kQelOk);
            EngineHost host{};
            host.sourceFile = MemoryFileIo(&saved);
            host.sourceFile.WriteAt = nullptr;
            host.swapFile = MemoryFileIo(&swap);
            host.allocator = h.documentHost.allocator;
            Document* again = nullptr;
            ASSERT_EQ(DocumentOpen(&host, &again, 1, &h.locale, 0, nullptr), kQelOk);
            Sheet* sheet = DocumentGetActiveSheet(again);
            EXPECT_TRUE(SheetHasFrozenPanes(sheet));
            SheetPaneSettings pane{};
            ASSERT_EQ(SheetGetPane(sheet, &pane), kQelOk);
            EXPECT_EQ(pane.verticalSplit, 2);
            EXPECT_EQ(pane.horizontalSplit, 1);
            if (const XlsSheet* x = SheetAsXls(sheet)) {
                EXPECT_EQ(x->pane[0], 1); // x: columns left of the split
                EXPECT_EQ(x->pane[1], 2); // y: rows above it
            }
            DocumentClose(again);
        }
        // Unfreezing through the same command.
        ASSERT_EQ(SheetControllerExecuteCommand(h.controller, kSheetCmdFreezePanes, nullptr, false), kQelOk);
        EXPECT_FALSE(SheetHasFrozenPanes(h.Active()));
        EXPECT_EQ(table.GetLastFrozenRow(), -1);
        SheetControllerSetTableView(h.controller, &h.table);
    }
}
