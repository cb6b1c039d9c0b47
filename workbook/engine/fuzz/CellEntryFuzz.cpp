// libFuzzer target of a cell entry: the input is text pasted into Tallion or typed, as UTF-16LE units
// behind one byte that picks the cell's number format. The clipboard's line feeds are dropped as the
// paste drops them; the text is read as a cell entry (formula, number, percentage, date or time,
// currency, boolean, error or text) under that format and, when it reads, stored in a cell of an
// in-memory workbook, which then answers its value and format. Seeded with entries of each kind
// (cell-entry-seeds, made by make_cell_entry_seeds.py).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellParse.h"
#include "workbook/document/Document.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/testing/EngineTestHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const WCHAR* const kFormats[] = {nullptr, u"0.00%", u"d/m/yyyy", u"h:mm:ss", u"#,##0.00 [$\u20AC]",
                                            u"@", u"0.00E+00", u"# ?/?"};
    const WCHAR* format = kFormats[data[0] % 8];
    std::vector<WCHAR> text;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const WCHAR unit = WCHAR(data[i] | data[i + 1] << 8);
        if (unit == 0)
            break; // the clipboard's text ends at its first zero
        if (unit != u'\n')
            text.push_back(unit);
    }
    text.push_back(0);

    static EngineLocale locale{};
    static const bool localeMade = EngineLocaleInitEnglish(&locale) == kQelOk;
    if (!localeMade)
        abort();
    MemoryFile swap;
    EngineHost host{};
    host.swapFile = MemoryFileIo(&swap);
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    Document* document = nullptr;
    if (DocumentCreateInMemory(&host, &locale, &document) != kQelOk)
        abort();
    Sheet* sheet = DocumentGetSheet(document, 0);
    const uint32_t column = 2, row = 3;
    CellInputResult result;
    const QelError parsed =
        CellParseInput(sheet, int32_t(column), int32_t(row), format, text.data(), uint32_t(text.size() - 1), &locale,
                       &result, nullptr);
    if (parsed == kQelOk) {
        if (result.error.kind == 0) {
            CellEdit edit{};
            edit.flags = kCellSetValue | ((result.flags & kCellInputApostrophe) ? uint32_t(kCellSetForcedText) : 0u);
            edit.value = &result.value;
            edit.formatFlags = result.formatCode ? kCellSetFormatNumber : 0u;
            edit.numberFormatCode = result.formatCode;
            if (SheetSetCell(sheet, column, row, &edit, &locale) == kQelOk) {
                CellInfo info;
                CellInfoInit(&info);
                info.flags = kCellInfoNumberFormat | kCellInfoFont | kCellInfoXf;
                if (SheetLookupCell(sheet, column, row, &info, &locale) != kQelOk)
                    abort(); // a cell just stored answers
                CellInfoRelease(&info);
            }
        } else if (result.error.start > result.error.end || result.error.end > text.size()) {
            abort(); // a formula's fault lies inside the text
        }
        CellInputResultFree(&result, nullptr);
    }
    DocumentClose(document);
    return 0;
}
