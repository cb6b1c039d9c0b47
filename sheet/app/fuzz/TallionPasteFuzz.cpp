// libFuzzer target of the paste into Tallion: the input is another program's CF_UNICODETEXT block, of any
// length (odd, without a terminating zero), behind one byte. Tallion reads the block within its size, up to
// its first zero and without line feeds (SheetAppTakeClipboardText, through appshell's reader), refuses a
// text longer than an entry holds, and hands the text to the formula bar as the entry of the active cell
// (bit 0 of the first byte: into an entry already begun, "=1+", as a paste while typing) which Enter then
// commits through the sheet controller. A committed entry is the cell's, and Undo takes it back; a refused
// one leaves the cell as it was. Every input gets a controller, a workbook and an undo journal of its own.
#include "wince/fuzz/WinceFuzzDevice.h"

#include "appshell/AppShellClipboardText.h"
#include "appshell/fuzz/ClipboardBlock.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "sheet/edit/EditSession.h"
#include "sheet/edit/SheetController.h"
#include "sheet/edit/tests/SheetTestDoubles.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "wince/Clipboard.h"
#include "wince/Memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The most an entry holds (Tallion's kSheetAppMaxEntryChars).
constexpr size_t kMaxEntryChars = 32767;

struct PasteWorld {
    SheetController* controller = nullptr;
    EngineLocale locale{};
    MemoryFile swap, journal;
    EngineHost documentHost{};
    FakeTable table;
    FakeFormulaBar input;
    FakeNameBox nameBox;
    FakeErrorDisplay errors;

    static QelError OpenDocument(void* user, const WCHAR*, Document** out, const EngineLocale*) {
        auto* w = static_cast<PasteWorld*>(user);
        return SheetControllerLoadDocument(w->controller, &w->documentHost, out, 0, 1);
    }
    bool Create() {
        if (EngineLocaleInitEnglish(&locale) != kQelOk)
            return false;
        documentHost.swapFile = MemoryFileIo(&swap);
        documentHost.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
        EditHost host{};
        host.journalFile = MemoryFileIo(&journal);
        host.allocator = documentHost.allocator;
        host.openDocument = OpenDocument;
        host.openDocumentUser = this;
        if (SheetControllerCreate(&controller, &locale, &host, nullptr) != kQelOk)
            return false;
        table.input = &input;
        SheetControllerSetTableView(controller, &table);
        SheetControllerSetCellInput(controller, &input);
        SheetControllerSetNameBox(controller, &nameBox);
        SheetControllerSetErrorDisplay(controller, &errors);
        return SheetControllerOpenFile(controller, u"Book.xlsx", nullptr) == kQelOk;
    }
    ~PasteWorld() {
        (void)SheetControllerDestroy(&controller);
        EngineLocaleFree(&locale);
    }
    // The active cell's entry text, and whether the cell exists.
    bool CellText(std::u16string* out) {
        Document* document = SheetControllerGetDocument(controller);
        bool exists = false;
        WCHAR* text = nullptr;
        if (SheetGetCellEditText(document, DocumentGetActiveSheet(document), 1, 1, &locale, &exists, &text, nullptr,
                                 nullptr) != kQelOk)
            abort(); // a cell of the open sheet always answers
        *out = text ? std::u16string(text) : std::u16string();
        if (text)
            EngineFree(text);
        return exists;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    (void)FuzzDevice("tallion-paste-fuzz-");
    const bool intoEntry = data[0] & 1;
    if (!PutClipboardBlock(data + 1, size - 1))
        return 0;
    std::unique_ptr<WCHAR[]> text;
    size_t length = 0;
    bool present = false;
    if (AppShellReadClipboardText(nullptr, &text, &length, &present) != kQelOk)
        abort();
    if (!present)
        return 0;
    const std::u16string begun = intoEntry ? u"=1+" : u"";
    if (begun.size() + length > kMaxEntryChars)
        return 0; // Tallion refuses a paste an entry cannot hold

    PasteWorld world;
    if (!world.Create())
        abort();
    Document* document = SheetControllerGetDocument(world.controller);
    if (SheetSetSelection(DocumentGetActiveSheet(document), 1, 1, 1, 1) != kQelOk ||
        SheetControllerSetInputMode(world.controller, kInputModeNavigate) != kQelOk)
        abort();
    world.input.text = begun + std::u16string(text.get(), length);
    world.input.start = world.input.end = uint32_t(world.input.text.size());
    world.input.inCell = true;
    SheetControllerUpdateFormulaMode(world.controller);
    std::u16string stored;
    const bool committed = SheetControllerCommitEdit(world.controller) == 1;
    if (world.CellText(&stored) && !stored.empty()) {
        if (!committed)
            abort(); // a refused entry leaves the cell as it was
        // Whatever the cell holds came from the paste, and Undo takes it back.
        if (SheetControllerExecuteCommand(world.controller, kSheetCmdUndo, nullptr, false) != kQelOk ||
            (world.CellText(&stored) && !stored.empty()))
            abort();
    }
    return 0;
}
