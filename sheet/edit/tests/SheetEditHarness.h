// A sheet controller wired as the program wires it, over test doubles: the open-document callback
// makes a new in-memory workbook for whatever file name the journal names, and the journal lives
// in the file the test gives (in memory or on disk).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sheet/edit/EditSession.h"
#include "sheet/edit/SheetController.h"
#include "sheet/edit/tests/SheetTestDoubles.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"

struct SheetEditHarness {
    SheetController* controller = nullptr;
    EngineLocale locale{};
    MemoryFile swap;
    EngineHost documentHost{};
    FakeTable table;
    FakeFormulaBar input;
    FakeNameBox nameBox;
    FakeErrorDisplay errors;
    int opens = 0;

    static QelError OpenDocument(void* user, const WCHAR*, Document** out, const EngineLocale*) {
        auto* h = static_cast<SheetEditHarness*>(user);
        ++h->opens;
        return SheetControllerLoadDocument(h->controller, &h->documentHost, out, 0, 1);
    }

    // Creates the controller over the journal file and attaches the doubles.
    QelError Create(const EngineFileIo& journal) {
        QelError e = EngineLocaleInitEnglish(&locale);
        if (e != kQelOk) return e;
        documentHost.swapFile = MemoryFileIo(&swap);
        documentHost.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
        EditHost host{};
        host.journalFile = journal;
        host.allocator = documentHost.allocator;
        host.openDocument = OpenDocument;
        host.openDocumentUser = this;
        if ((e = SheetControllerCreate(&controller, &locale, &host, nullptr)) != kQelOk) return e;
        table.input = &input;
        SheetControllerSetTableView(controller, &table);
        SheetControllerSetCellInput(controller, &input);
        SheetControllerSetNameBox(controller, &nameBox);
        SheetControllerSetErrorDisplay(controller, &errors);
        return kQelOk;
    }
    ~SheetEditHarness() {
        (void)SheetControllerDestroy(&controller);
        EngineLocaleFree(&locale);
    }

    Document* Doc() const { return SheetControllerGetDocument(controller); }
    Sheet* Active() const { return DocumentGetActiveSheet(Doc()); }
    void Select(uint32_t row, uint32_t column) { ASSERT_EQ(SheetSetSelection(Active(), column, row, column, row), kQelOk); }
    void SelectRange(uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1) {
        ASSERT_EQ(SheetSetSelection(Active(), c0, r0, c1, r1), kQelOk);
    }

    // What the formula bar shows for a cell: its edit text, "" for an empty cell, "<none>" when
    // the cell does not exist.
    std::u16string Text(uint32_t row, uint32_t column, Sheet* sheet = nullptr) {
        bool exists = false;
        WCHAR* text = nullptr;
        EXPECT_EQ(SheetGetCellEditText(Doc(), sheet ? sheet : Active(), column, row, &locale, &exists, &text, nullptr,
                                       nullptr),
                  kQelOk);
        std::u16string r = exists ? (text ? std::u16string(text) : std::u16string()) : std::u16string(u"<none>");
        if (text) EngineFree(text);
        return r;
    }

    // Types a whole entry into a cell as the user does (navigation, text, Enter).
    void Enter(uint32_t row, uint32_t column, const std::u16string& text) {
        Select(row, column);
        ASSERT_EQ(SheetControllerSetInputMode(controller, kInputModeNavigate), kQelOk);
        input.text = text;
        input.start = input.end = uint32_t(text.size());
        input.inCell = true;
        SheetControllerUpdateFormulaMode(controller);
        ASSERT_EQ(SheetControllerCommitEdit(controller), 1) << "error " << std::hex << errors.Last();
    }
};
