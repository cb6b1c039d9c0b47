// A workbook on the test device opened in the test process through the engine the program uses,
// so that tests can read back what the program saved or compute what it should show.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sheet/app/SheetAppHost.h"
#include "sheet/edit/EditSession.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/document/DocumentServices.h"
#include "wince/Files.h"
#include "wince/Kernel.h"

class TallionOpenedWorkbook {
public:
    TallionOpenedWorkbook() {
        const EngineAllocator host = SheetAppPoolHostAllocator();
        EXPECT_EQ(MemPoolCreate(&host, &pool), kQelOk);
        SheetAppSetEnginePool(pool);
    }
    ~TallionOpenedWorkbook() {
        if (document)
            DocumentClose(document);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (swap != INVALID_HANDLE_VALUE)
            CloseHandle(swap);
        DeleteFileW(kSwap);
        EngineLocaleFree(&locale);
        SheetAppSetEnginePool(nullptr);
        MemPoolDestroy(&pool);
    }
    TallionOpenedWorkbook(const TallionOpenedWorkbook&) = delete;
    TallionOpenedWorkbook& operator=(const TallionOpenedWorkbook&) = delete;

    // The edit texts of one column of the first sheet, rows 0 to rows - 1 (empty without a sheet).
    std::vector<std::string> Column(uint32_t column, uint32_t rows) {
        std::vector<std::string> texts;
        Sheet* sheet = document ? DocumentGetSheet(document, 0) : nullptr;
        for (uint32_t row = 0; sheet && row < rows; ++row) {
            bool exists = false;
            WCHAR* text = nullptr;
            std::string narrow;
            if (SheetGetCellEditText(document, sheet, column, row, &locale, &exists, &text, nullptr,
                                     nullptr) == kQelOk &&
                text) {
                for (const WCHAR* p = text; *p; ++p)
                    narrow += char(*p);
                EngineFree(text);
            }
            texts.push_back(narrow);
        }
        return texts;
    }

    bool Open(const std::u16string& devicePath) {
        file = CreateFileW(devicePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        swap = CreateFileW(kSwap, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE || swap == INVALID_HANDLE_VALUE ||
            EngineLocaleInitEnglish(&locale) != kQelOk)
            return false;
        EngineHost host{};
        host.sourceFile = SheetAppFileAccess(&file, false);
        host.swapFile = SheetAppFileAccess(&swap, true);
        host.allocator = MemPoolMakeAllocator(pool, [] { return uint64_t(256) << 20; });
        return DocumentOpen(&host, &document, 1, &locale, 0, nullptr) == kQelOk;
    }

    MemPool* pool = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE, swap = INVALID_HANDLE_VALUE;
    EngineLocale locale{};
    Document* document = nullptr;

private:
    static constexpr const char16_t* kSwap = u"\\opened.swp";
};

// One column of a saved workbook's first sheet read with the suite's own reader; empty when the
// file does not open.
inline std::vector<std::string> TallionSavedColumn(const std::u16string& devicePath, uint32_t column,
                                                   uint32_t rows) {
    TallionOpenedWorkbook book;
    return book.Open(devicePath) ? book.Column(column, rows) : std::vector<std::string>();
}
