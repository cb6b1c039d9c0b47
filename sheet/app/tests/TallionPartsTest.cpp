// Tallion's parts in-process: the engine's host services (pool and hook, file callbacks, strings
// and locale), the zoom list and resolution arithmetic, the error table, the name box's font
// search, pen records and the sheet list's menu texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "appshell/AppShellErrorWords.h"
#include "appshell/AppShellSettings.h"
#include "appshell/testing/ErrorWordsCheck.h"
#include "sheet/app/CWM5Controls.h"
#include "sheet/app/CWM5Dialogs.h"
#include "sheet/app/CWM5Menus.h"
#include "sheet/app/SheetAppHost.h"
#include "sheet/app/SheetAppProgram.h"
#include "sheet/app/TlyTable.h"
#include "sheet/app/tests/TallionOpenedWorkbook.h"
#include "sheet/edit/DocumentSaveFile.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WStr.h"
#include "wince/Clipboard.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Handles.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Memory.h"
#include "wince/Message.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/Registry.h"
#include "wince/ResourceProgram.h"
#include "wince/Shell.h"
#include "wince/Timer.h"
#include "wince/WinError.h"
#include "wince/Window.h"
#include "wince/testing/PythonPeer.h"
#include "wince/testing/TestSupport.h"

namespace {

// The parts run here without the program's start-up, so the test program says once that it reads
// Tallion's table of the suite's language file, as Tallion does when it starts.
[[maybe_unused]] const bool kTallionPartsReadTallionsTable =
    WinceSetResourceProgram(kSheetAppClassName) != FALSE;

// The process pool the host services answer, for one test.
class TallionPool {
public:
    TallionPool() {
        const EngineAllocator host = SheetAppPoolHostAllocator();
        EXPECT_EQ(MemPoolCreate(&host, &pool), kQelOk);
        SheetAppSetEnginePool(pool);
    }
    ~TallionPool() {
        SheetAppSetEnginePool(nullptr);
        MemPoolDestroy(&pool);
    }
    MemPool* pool = nullptr;
};

void TallionWriteZoom(const char16_t* list, DWORD index) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (list) {
        RegSetValueExW(key, u"ZoomLevels", 0, REG_SZ, reinterpret_cast<const BYTE*>(list),
                       DWORD((std::u16string(list).size() + 1) * 2));
        RegSetValueExW(key, u"DefaultZoom", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index), 4);
    }
    RegCloseKey(key);
}

// The build's language file, loaded as data the way the program loads it.
HMODULE LoadTallionLanguage() {
    return LoadLibraryExW(WinceDevicePath(BinaryDir() + "/bin/Tessary.exe.0409.mui").c_str(), nullptr,
                          LOAD_LIBRARY_AS_DATAFILE);
}

// A shown plain window of its own class, owner of the displays under test.
HWND MakeOwnerWindow(const char16_t* className) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, u"Owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

} // namespace

// Zoom values are user data: entries outside 10-400 are left out, an index off the list falls back
// to the entry 100 (else the first), an unreadable list gives the default one.
TEST(TallionZoom, ListsFromTheRegistry) {
    const struct {
        const char16_t* stored; // null: no value
        DWORD index;
        std::vector<WORD> list;
        DWORD expectedIndex;
    } cases[] = {
        {nullptr, 0, {200, 150, 100, 75, 50, 25}, 2},
        {u"0,1,50,100,500", 0, {50, 100}, 0},
        {u"0,1,50,100,500", 4, {50, 100}, 1},
        {u"75,100,150", 1, {75, 100, 150}, 1},
        {u"75,150", 9, {75, 150}, 0},
        {u"0,1", 0, {200, 150, 100, 75, 50, 25}, 2},
        {u"abc", 0, {200, 150, 100, 75, 50, 25}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? std::string(c.stored, c.stored + std::u16string(c.stored).size()) : "none");
        TestDevice device;
        TallionWriteZoom(c.stored, c.index);
        SheetAppState app;
        SheetAppLoadZoomList(&app);
        EXPECT_EQ(std::vector<WORD>(app.zoomList, app.zoomList + app.zoomCount), c.list);
        EXPECT_EQ(app.zoomIndex, c.expectedIndex);
        free(app.zoomList);
        if (!c.stored) {
            // The default list is written back.
            WCHAR text[64] = {};
            DWORD index = 99;
            ASSERT_EQ(AppShellGetZoomSettings(kAppShellTallionKey, text, 64, &index, false), 0u);
            EXPECT_EQ(std::u16string(text), u"200,150,100,75,50,25");
            EXPECT_EQ(index, 2u);
        }
    }
}

TEST(TallionZoom, StoredPercentagesAndTheDrawingScale) {
    TestDevice device;
    SheetAppState app;
    SheetAppLoadZoomList(&app);
    const struct {
        DWORD stored;
        int32_t percent;
        DWORD index;
    } cases[] = {{75, 75, 3}, {120, 120, 3}, {0, 10, 3}, {5, 10, 3}, {1000, 400, 3}, {200, 200, 0}, {25, 25, 5}};
    app.zoomIndex = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(SheetAppApplyZoomPercentage(&app, c.stored), c.percent);
        EXPECT_EQ(app.zoomIndex, c.index);
        app.zoomIndex = 3;
    }
    EXPECT_EQ(SheetAppDrawingScale(75), 82);
    EXPECT_EQ(SheetAppDrawingScale(100), 110);
    free(app.zoomList);
}

// The device's scroll keys step the drawing scale by 3 within 6-184; at an end the key does nothing.
TEST(TallionZoom, ScrollKeysStepTheDrawingScale) {
    const struct {
        int32_t scale;
        bool up;
        int32_t after;
    } cases[] = {{110, true, 107},  {110, false, 113}, {7, true, 6},      {6, true, 6},
                 {4, true, 4},      {8, true, 6},      {182, false, 184}, {183, false, 184},
                 {184, false, 184}, {190, false, 190}, {184, true, 181},  {6, false, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(SheetAppStepDrawingScale(c.scale, c.up), c.after) << c.scale << (c.up ? " up" : " down");
}

TEST(TallionScreen, MeasuredResolutionFallsBackWithoutAHeight) {
    EXPECT_EQ(SheetAppMeasuredResolution(320, 85, 96), 95);
    EXPECT_EQ(SheetAppMeasuredResolution(640, 85, 192), 191);
    EXPECT_EQ(SheetAppMeasuredResolution(320, 0, 96), 96);
    EXPECT_EQ(SheetAppMeasuredResolution(0, 85, 96), 96);
    EXPECT_EQ(CWM5FormulaBar::FontHeight(36), 22);
    EXPECT_EQ(CWM5FormulaBar::FontHeight(18), 11);
}

// The error table: a code finds its caption and text; the parse error finds texts 182-193 by its
// detail and shows the code itself for any other detail; codes outside the table find nothing.
TEST(TallionErrors, TheTableByCodeAndDetail) {
    const struct {
        QelError code;
        int32_t detail;
        bool found;
        UINT caption, text;
    } cases[] = {
        {0x07371726, 5, true, 172, 186},
        {0x07371726, 1, true, 172, 182},
        {0x07371726, 12, true, 172, 193},
        {0x07371726, 13, false, 0, 0},
        {0x07371726, 0, false, 0, 0},
        {0x07371732, 0, true, 32, 31},
        {0x07371737, 0, true, 168, 581},
        {0x0737173B, 0, true, 672, 673},
        {0x07370001, 0, true, 43, 44},
        {0x07371724, 0, true, 0, 0},
        {0x07371734, 0, true, 0, 0},
        {0x12345678, 0, false, 0, 0},
        {0x07370002, 0, false, 0, 0},
        // A save's own failures.
        {0x07371741, 0, true, 172, 155},
        {0x07371742, 0, true, 172, 207},
        {0x07371743, 0, true, 172, 208},
        // Changes of rows and columns that kept formulas refuse.
        {0x07371750, 0, true, 172, 45451},
        {0x07371751, 0, true, 172, 45452},
        {0x07371752, 0, true, 172, 45453},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << std::dec << c.detail);
        const SheetErrorRow* row = CWM5ErrorDisplay::Find(c.code, c.detail);
        ASSERT_EQ(row != nullptr, c.found);
        if (!row) continue;
        EXPECT_EQ(row->caption, c.caption);
        EXPECT_EQ(row->text, c.text);
    }
}

// Every code of the suite and of the platform shows words in Tallion's table (its row, else the shared
// words of its kind); the codes that show nothing are the row kept silent (no workbook) and the shared
// cancels.
TEST(TallionErrors, EveryCodeHasWords) {
    const ErrorWordsCheck check(kSheetAppClassName, kSheetAppClassName);
    for (const SuiteErrorCode& c : EverySuiteErrorCode()) {
        const UINT text = CWM5ErrorDisplay::TextFor(c.code);
        if (text)
            check.ExpectWords(text, c.name);
        else
            EXPECT_TRUE(AppShellErrorWordsText(c.code) == 0 || c.code == sheetErrNoDocument) << c.name;
    }
}

// A failed save says what went wrong in words of a save, whatever code its writer answered: never
// the Find command's "Nothing was found.", a bare code or a workbook that cannot be opened.
TEST(TallionErrors, SaveFailuresSayWhatWentWrong) {
    HMODULE module = LoadTallionLanguage();
    ASSERT_NE(module, nullptr);
    for (QelError code : {generalErrItemNotFound, generalErrUnknownError, generalErrNotImplemented,
                          sheetErrSaveNotReadable, generalErrMemoryError}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        const SheetErrorRow* row = CWM5ErrorDisplay::Find(SheetAppSaveFailureCode(code), 0);
        ASSERT_NE(row, nullptr);
        EXPECT_NE(row->text, 201u);
        EXPECT_NE(row->text, 40u);
        WCHAR text[600] = {};
        EXPECT_GT(LoadStringW(module, row->text, text, 600), 0);
    }
    FreeLibrary(module);
}

namespace {
// What the message boxes shown while a call runs said: "caption|text" each, answered with Enter.
std::vector<std::string> gTallionBoxes;

void CALLBACK TallionAnswerBox(HWND, UINT, UINT_PTR, DWORD) {
    static HWND answered = nullptr;
    HWND box = GetActiveWindow();
    WCHAR cls[32] = {};
    if (!box || box == answered || !IsWindowVisible(box) || !GetWindow(box, GW_OWNER))
        return;
    answered = box;
    auto narrow = [](HWND w) {
        WCHAR buffer[600] = {};
        const int n = GetWindowTextW(w, buffer, 600);
        std::string out;
        for (int i = 0; i < n; ++i)
            out += buffer[i] < 0x80 ? char(buffer[i]) : '?';
        return out;
    };
    std::string seen = narrow(box) + "|";
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        GetClassNameW(c, cls, 32);
        if (std::u16string(cls) == u"Static")
            seen += narrow(c);
    }
    gTallionBoxes.push_back(seen);
    WinceInputKey(VK_RETURN, true, 0);
    WinceInputKey(VK_RETURN, false, 0);
}
} // namespace

// The error display shows each code's texts from the language file: a refused entry by its
// detail, details outside 1-12 by the words of their kind of failure, every full storage by the
// storage message, and nothing for codes without a message or outside the table.
TEST(TallionErrors, TheMessagesShown) {
    TestDevice device;
    HMODULE module = LoadTallionLanguage();
    ASSERT_NE(module, nullptr);
    HWND owner = MakeOwnerWindow(u"TALLIONERRORS");
    ASSERT_NE(owner, nullptr);
    const auto text = [&](UINT id) {
        WCHAR buffer[600] = {};
        const int n = LoadStringW(module, id, buffer, 600);
        std::string out;
        for (int i = 0; i < n; ++i)
            out += buffer[i] < 0x80 ? char(buffer[i]) : '?';
        return out;
    };
    CWM5ErrorDisplay errors;
    errors.Init(owner, module);
    const struct {
        QelError code;
        int32_t detail;
        UINT caption, text; // 0: no box
        const char* after;  // what follows the text
    } cases[] = {
        {0x07371726, 5, 172, 186, ""},
        {0x07371726, 1, 172, 182, ""},
        // A refusal without a known detail has the words of its kind, never its number.
        {0x07371726, 13, 172, 45468, ""},
        {0x07371726, 0, 172, 45468, ""},
        // Every code that says the storage is full has the storage message.
        {0x07370107, 0, 45, 46, ""},
        {0x07370327, 0, 45, 46, ""},
        {0x07371737, 0, 168, 581, ""},
        {0x07371732, 0, 32, 31, ""},
        {0x07371724, 0, 0, 0, ""},
        {0x07371734, 0, 0, 0, ""},
        {0x12345678, 0, 0, 0, ""},
        {0x07370002, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << std::dec << c.detail);
        gTallionBoxes.clear();
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, TallionAnswerBox);
        EXPECT_EQ(errors.ShowError(c.code, &c.detail), kQelOk);
        KillTimer(nullptr, timer);
        if (!c.text) {
            EXPECT_TRUE(gTallionBoxes.empty()) << gTallionBoxes[0];
            continue;
        }
        ASSERT_FALSE(text(c.text).empty());
        ASSERT_EQ(gTallionBoxes.size(), 1u);
        EXPECT_EQ(gTallionBoxes[0], text(c.caption) + "|" + text(c.text) + c.after);
    }
    DestroyWindow(owner);
    FreeLibrary(module);
}

namespace {
// Answers the next dialog the owner's program shows: types `typed`, then presses the soft key.
struct TallionDialogAnswer {
    HWND owner = nullptr;
    std::u16string typed;
    UINT softKey = VK_F1;
    bool answered = false;
} gTallionDialogAnswer;

void CALLBACK TallionAnswerDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = GetActiveWindow();
    if (gTallionDialogAnswer.answered || !dialog || dialog == gTallionDialogAnswer.owner ||
        !IsWindowVisible(dialog))
        return;
    gTallionDialogAnswer.answered = true;
    for (char16_t c : gTallionDialogAnswer.typed)
        WinceInputChar(c);
    WinceInputKey(gTallionDialogAnswer.softKey, true, 0);
    WinceInputKey(gTallionDialogAnswer.softKey, false, 0);
}
} // namespace

// Asked again after a wrong password, the display lets go of the one it handed out before (it stayed
// in the heap, in clear, until the program ended): the heap holds only the new answer, or nothing
// when the question is cancelled.
TEST(TallionPasswords, AskingAgainLetsGoOfTheLastAnswer) {
    TestDevice device;
    TallionPool pool;
    HMODULE module = LoadTallionLanguage();
    ASSERT_NE(module, nullptr);
    HWND owner = MakeOwnerWindow(u"TALLIONPASSWORDS");
    ASSERT_NE(owner, nullptr);
    CWM5PasswordDisplay display;
    display.Init(owner, module, u"\\My Documents\\locked.xls");
    WCHAR* password = nullptr;
    const auto ask = [&](const std::u16string& typed, UINT softKey) {
        gTallionDialogAnswer = TallionDialogAnswer{owner, typed, softKey, false};
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, TallionAnswerDialog);
        EXPECT_EQ(display.AskPassword(&password), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_TRUE(gTallionDialogAnswer.answered);
    };
    // Once through, so that the pool's pages for short answers are made before counting.
    ask(u"first", VK_F1);
    ask(u"", VK_F2);
    ASSERT_EQ(password, nullptr);
    const size_t before = SheetAppHeapUsed();
    // A long wrong answer, so that its block comes from the heap itself.
    password = WStrDup(std::u16string(200, u'w').c_str());
    ASSERT_NE(password, nullptr);
    ASSERT_GT(SheetAppHeapUsed(), before + 400);
    ask(u"right", VK_F1);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(std::u16string(password), u"right");
    EXPECT_LT(SheetAppHeapUsed(), before + 100) << "the wrong answer is still held";
    ask(u"ignored", VK_F2);
    EXPECT_EQ(password, nullptr);
    EXPECT_EQ(SheetAppHeapUsed(), before);
    DestroyWindow(owner);
    FreeLibrary(module);
}

// The name box's font shrinks while the text is 55 pixels wide or wider, and stops at 1 pixel: a
// text too wide at every size used to shrink forever.
TEST(TallionNameBox, FontHeightSearchEnds) {
    struct Width {
        int32_t perPixel;
        int32_t fixed;
    };
    auto measure = [](void* user, int32_t height) -> int32_t {
        const Width* w = static_cast<const Width*>(user);
        return w->fixed ? w->fixed : height * w->perPixel;
    };
    const struct {
        int32_t band;
        Width width;
        int32_t height;
    } cases[] = {
        {18, {3, 0}, 16}, {18, {10, 0}, 5}, {36, {1, 0}, 34}, {18, {0, 1000}, 1}, {36, {0, 55}, 1}, {2, {3, 0}, 1},
    };
    for (const auto& c : cases) {
        Width w = c.width;
        EXPECT_EQ(CWM5NameBox::FitFontHeight(c.band, measure, &w), c.height) << c.band << " " << w.perPixel;
    }
}

// Pen records take signed coordinates: under capture a pen left of the window is negative, not
// 65,535.
TEST(TallionTable, PenRecordsAreSigned) {
    CWM5Table table(nullptr);
    const struct {
        int16_t x, y;
        WPARAM buttons;
        bool release;
        uint32_t kind;
    } cases[] = {
        {-5, 70, MK_LBUTTON, false, kPenDown}, {30, -2, 0, true, kPenUp},   {100, 200, MK_RBUTTON, false, kPenSecondButton},
        {-300, -300, 0, false, kPenDown},      {1, 1, MK_LBUTTON, true, kPenDown},
    };
    for (const auto& c : cases) {
        const LPARAM l = LPARAM(uint32_t(uint16_t(c.x)) | (uint32_t(uint16_t(c.y)) << 16));
        const SheetPenEvent e = table.MakePenEvent(l, c.buttons, c.release, false);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.kind, c.kind);
    }
}

TEST(TallionMenus, SheetNamesInTheSheetList) {
    const struct {
        const char16_t* name;
        const char16_t* text;
    } cases[] = {
        {u"R&D", u"R&&D"},
        {u"&&", u"&&&&"},
        {u"Sheet1", u"Sheet1"},
        {u"", u""},
        {u"abcdefghijklmnopqrstuvwxyz0123456789", u"abcdefghijklmnopqrstuvwxyz012345"},
    };
    for (const auto& c : cases) {
        WCHAR out[80] = {};
        SheetListMenuText(c.name, out, 80);
        EXPECT_EQ(std::u16string(out), std::u16string(c.text));
    }
}

// The file callbacks over a handle variable: a read of nothing touches nothing, a read at the end
// says end of file, writes, sizes and truncation go to the file.
TEST(TallionHost, FileCallbacks) {
    TestDevice device;
    HANDLE file = CreateFileW(u"\\f.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const EngineFileIo io = SheetAppFileAccess(&file, true);
    QelError error = 0x1234;
    char buffer[16] = {};
    EXPECT_EQ(io.ReadAt(io.user, buffer, 0, 0, &error), 0u);
    EXPECT_EQ(error, QelError(0x1234));
    EXPECT_EQ(io.ReadAt(io.user, buffer, 4, 0, &error), 0u);
    EXPECT_EQ(error, vfileErrEOF);
    EXPECT_EQ(io.WriteAt(io.user, "abcdefgh", 8, 100, &error), 8u);
    EXPECT_EQ(io.GetSize(io.user), 108u);
    EXPECT_EQ(io.ReadAt(io.user, buffer, 16, 102, &error), 6u);
    EXPECT_EQ(std::string(buffer, 6), "cdefgh");
    EXPECT_EQ(io.SetSize(io.user, 104), kQelOk);
    EXPECT_EQ(io.GetSize(io.user), 104u);
    error = 0;
    EXPECT_EQ(io.ReadAt(io.user, buffer, 4, 104, &error), 0u);
    EXPECT_EQ(error, vfileErrEOF);
    const EngineFileIo readOnly = SheetAppFileAccess(&file, false);
    EXPECT_EQ(readOnly.WriteAt, nullptr);
    EXPECT_EQ(readOnly.SetSize, nullptr);
    CloseHandle(file);
}

// The pool grows with the C runtime until the engine installs its hook; then growth goes to the
// hook, which receives the default allocator with the free-memory query.
TEST(TallionHost, ThePoolsHostAllocatorAndTheHook) {
    struct Seen {
        const EngineAllocator* allocator = nullptr;
        int allocs = 0, reallocs = 0;
    } seen;
    EngineAllocHook hook{};
    hook.context = &seen;
    hook.alloc = [](void* context, const EngineAllocator* a, size_t size) -> void* {
        auto* s = static_cast<Seen*>(context);
        s->allocator = a;
        ++s->allocs;
        return a->alloc(a->user, size);
    };
    hook.realloc = [](void* context, const EngineAllocator* a, void* block, size_t size) -> void* {
        auto* s = static_cast<Seen*>(context);
        ++s->reallocs;
        return a->realloc(a->user, block, size);
    };
    void* plain = SheetAppPoolAlloc(nullptr, 64);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(seen.allocs, 0);
    EXPECT_EQ(SheetAppSetAllocator(&hook), &hook);
    void* hooked = SheetAppPoolAlloc(nullptr, 64);
    void* moved = SheetAppPoolRealloc(nullptr, hooked, 4096);
    EXPECT_EQ(seen.allocs, 1);
    EXPECT_EQ(seen.reallocs, 1);
    ASSERT_NE(seen.allocator, nullptr);
    EXPECT_EQ(seen.allocator->freeMemory, &SheetAppFreeMemory);
    EXPECT_EQ(seen.allocator->free, nullptr);
    SheetAppSetAllocator(nullptr);
    free(plain);
    free(moved);
    EXPECT_GT(SheetAppFreeMemory(), 0u);
}

// The allocator the hook receives refuses what would pass the heap budget; when the hook has
// nothing to swap out and fails too, the pool's block is made past the budget all the same.
TEST(TallionHost, TheHeapBudgetRefusesTheHookButNeverThePool) {
    struct Seen {
        int refused = 0;
    } seen;
    EngineAllocHook hook{};
    hook.context = &seen;
    hook.alloc = [](void* context, const EngineAllocator* a, size_t size) -> void* {
        void* block = a->alloc(a->user, size);
        if (!block) ++static_cast<Seen*>(context)->refused;
        return block;
    };
    hook.realloc = [](void* context, const EngineAllocator* a, void* block, size_t size) -> void* {
        void* moved = a->realloc(a->user, block, size);
        if (!moved) ++static_cast<Seen*>(context)->refused;
        return moved;
    };
    const EngineAllocator pool = SheetAppPoolHostAllocator();
    const size_t start = SheetAppHeapUsed();
    SheetAppSetHeapBudget(start + 16384);
    SheetAppSetAllocator(&hook);
    const struct {
        size_t size;
        int refusedAfter;
    } steps[] = {{4096, 0}, {8192, 0}, {8192, 1}, {1, 2}, {65536, 3}};
    std::vector<void*> blocks;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.size);
        void* block = pool.alloc(pool.user, step.size);
        ASSERT_NE(block, nullptr);
        memset(block, 0x5A, step.size);
        blocks.push_back(block);
        EXPECT_EQ(seen.refused, step.refusedAfter);
        EXPECT_GE(SheetAppHeapUsed(), start + step.size);
    }
    // Growing past the budget is refused to the hook and done by the pool; the contents move.
    void* grown = pool.realloc(pool.user, blocks[0], 100000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(seen.refused, 4);
    EXPECT_EQ(static_cast<unsigned char*>(grown)[4095], 0x5A);
    blocks[0] = grown;
    for (void* block : blocks) pool.free(pool.user, block);
    EXPECT_EQ(SheetAppHeapUsed(), start);
    // Without a budget nothing is refused.
    SheetAppSetHeapBudget(0);
    void* large = pool.alloc(pool.user, size_t(1) << 20);
    EXPECT_EQ(seen.refused, 4);
    pool.free(pool.user, large);
    SheetAppSetAllocator(nullptr);
    SheetAppSetHeapBudget(kSheetAppDefaultHeapBudget);
}

// Without a setting the budget follows the memory the host reports free: the engine's default
// where there is plenty, an eighth of it where there is less, never under a megabyte.
TEST(TallionHost, TheDefaultHeapBudgetFollowsTheFreeMemory) {
    constexpr uint64_t kMB = uint64_t(1) << 20;
    const struct {
        uint64_t free;
        size_t budget;
    } cases[] = {
        {uint64_t(16) << 30, kSheetAppDefaultHeapBudget},
        {8 * uint64_t(kSheetAppDefaultHeapBudget), kSheetAppDefaultHeapBudget},
        {8 * uint64_t(kSheetAppDefaultHeapBudget) - 8, kSheetAppDefaultHeapBudget - 1},
        {12 * kMB, size_t(kMB + kMB / 2)},
        {9 * kMB, size_t(9 * kMB / 8)},
        {8 * kMB, size_t(kMB)},
        {4 * kMB, size_t(kMB)},
        {0, size_t(kMB)},
    };
    ASSERT_GT(kSheetAppDefaultHeapBudget, size_t(3 * kMB / 2)) << "the cases above lie below the default";
    for (const auto& c : cases) EXPECT_EQ(SheetAppDefaultHeapBudgetFor(c.free), c.budget) << c.free;
    // The program with the first screen of a large workbook stays within a tenth of the peers'
    // resident memory (about 21 MB), of which the heap is the engine's part.
    EXPECT_LE(kSheetAppDefaultHeapBudget, size_t(2) << 20);
    // The engine sizes its caches from the free memory it is told: the budget's while there is one.
    SheetAppSetHeapBudget(size_t(3) << 20);
    EXPECT_EQ(SheetAppFreeMemory(), uint64_t(3) << 20);
    SheetAppSetHeapBudget(0);
    const uint64_t machine = SheetAppFreeMemory();
    EXPECT_GT(machine, uint64_t(3) << 20);
    SheetAppUseDefaultHeapBudget();
    EXPECT_EQ(SheetAppHeapBudget(), SheetAppDefaultHeapBudgetFor(machine));
    SheetAppSetHeapBudget(kSheetAppDefaultHeapBudget);
}

// A workbook whose cells outgrow a small document heap: its cell blocks go to the working file,
// and the open, the edits and the save go through; the saved file reads back with every value.
TEST(TallionHost, AWorkbookLargerThanTheHeapBudgetOpensEditsAndSaves) {
    TestDevice device;
    constexpr uint32_t kRows = 1000, kColumns = 3;
    const auto setNumber = [](Document* document, EngineLocale* locale, uint32_t column, uint32_t row,
                              double number) {
        CellValue value;
        CellValueSetNumber(&value, number);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &value;
        return SheetSetCell(DocumentGetSheet(document, 0), column, row, &edit, locale);
    };
    const auto save = [](Document* document, const char16_t* path) {
        HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return QelError(generalErrUnknownError);
        const BiffStream stream = DocumentFileStream(file);
        const QelError e = DocumentSave(document, &stream, 0);
        CloseHandle(file);
        return e;
    };
    SheetAppSetHeapBudget(0);
    {
        TallionOpenedWorkbook book;
        ASSERT_EQ(EngineLocaleInitEnglish(&book.locale), kQelOk);
        book.swap = CreateFileW(u"\\making.swp", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        EngineHost host{};
        host.swapFile = SheetAppFileAccess(&book.swap, true);
        host.allocator = MemPoolMakeAllocator(book.pool, [] { return uint64_t(256) << 20; });
        ASSERT_EQ(DocumentOpen(&host, &book.document, 1, &book.locale, 0, nullptr), kQelOk);
        for (uint32_t row = 0; row < kRows; ++row)
            for (uint32_t column = 0; column < kColumns; ++column)
                ASSERT_EQ(setNumber(book.document, &book.locale, column, row, double(row * 10 + column)), kQelOk);
        ASSERT_EQ(save(book.document, u"\\large.xls"), kQelOk);
    }
    SheetAppSetHeapBudget(64 << 10);
    {
        TallionOpenedWorkbook book;
        ASSERT_TRUE(book.Open(u"\\large.xls"));
        for (uint32_t row = 3; row < kRows; row += 7)
            ASSERT_EQ(setNumber(book.document, &book.locale, 1, row, -double(row)), kQelOk);
        ASSERT_EQ(save(book.document, u"\\edited.xls"), kQelOk);
        EXPECT_GT(GetFileSize(book.swap, nullptr), DWORD(kRows * kColumns * 16));
    }
    SheetAppSetHeapBudget(kSheetAppDefaultHeapBudget);
    for (uint32_t column = 0; column < kColumns; ++column) {
        SCOPED_TRACE(column);
        std::vector<std::string> expected;
        for (uint32_t row = 0; row < kRows; ++row)
            expected.push_back(std::to_string(column == 1 && row % 7 == 3 ? -int(row) : int(row * 10 + column)));
        EXPECT_EQ(TallionSavedColumn(u"\\edited.xls", column, kRows), expected);
    }
}

namespace {
class TallionPagedTable final : public TlyTable {
public:
    using TlyTable::TlyTable;
    void SetOutsideCell(bool) override {}
    bool IsOutsideCell() override { return false; }
};
} // namespace

// A 65,000-row workbook (sheet/app/tools/make_tall_xls.py) in a heap far too small for it: paged
// through to its end, its cell blocks go to the working file, which grows, and the view draws at
// the top, the middle and the end the same characters as with a heap that holds it all.
TEST(TallionHost, APagedWorkbookDrawsWhatALargeHeapDraws) {
    TestDevice device;
    bool noXlwt = false;
    const std::string made =
        RunPythonMaker({SourceDir() + "/sheet/app/tools/make_tall_xls.py", device.HostPath("/tall.xls")}, "xlwt", &noXlwt);
    if (noXlwt)
        GTEST_SKIP() << "python3-xlwt is not installed";
    ASSERT_EQ(made, "");
    struct Screens {
        std::vector<std::u16string> texts;
        DWORD swapSize = 0;
    };
    const auto draw = [](size_t budget) {
        Screens out;
        SheetAppSetHeapBudget(budget);
        TallionOpenedWorkbook book;
        EXPECT_TRUE(book.Open(u"\\tall.xls"));
        if (!book.document)
            return out;
        TallionPagedTable table(&book.locale);
        table.SetResolution(96, 96);
        table.SetViewRect(0, 0, 240, 320);
        table.SetDocument(book.document);
        table.RecomputeExtents();
        // No canvas: the characters are only recorded.
        SheetPaintContext context{};
        context.dpiX = context.dpiY = 96;
        context.drawingZoom = 100;
        std::u16string drawn;
        table.metrics.characterHook = [](void* user, WCHAR c, int32_t, int32_t) {
            *static_cast<std::u16string*>(user) += char16_t(c);
        };
        table.metrics.characterHookUser = &drawn;
        for (int32_t row : {0, 30000, 64980}) {
            int32_t top = 0;
            table.metrics.GetRowExtent(row, &top, nullptr);
            EXPECT_EQ(table.ScrollTo(0, top), kQelOk);
            drawn.clear();
            EXPECT_EQ(table.Paint(&context), kQelOk);
            out.texts.push_back(drawn);
        }
        out.swapSize = GetFileSize(book.swap, nullptr);
        return out;
    };
    const Screens large = draw(size_t(64) << 20);
    const Screens paged = draw(64 << 10);
    SheetAppSetHeapBudget(kSheetAppDefaultHeapBudget);
    ASSERT_EQ(large.texts.size(), 3u);
    ASSERT_EQ(paged.texts.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(paged.texts[i], large.texts[i]) << "screen " << i;
        EXPECT_GT(large.texts[i].size(), 40u) << "screen " << i;
    }
    // The screen at the end shows its row numbers and values.
    EXPECT_NE(large.texts[2].find(u"64990"), std::u16string::npos);
    EXPECT_GT(paged.swapSize, large.swapSize);
    EXPECT_GT(paged.swapSize, DWORD(64) << 10);
}

// The engine's strings: the English texts without a language file, the locale's separators and
// date order from the user locale.
TEST(TallionHost, EngineStringsFollowTheLocale) {
    TallionPool pool;
    const struct {
        const char* locale;
        WCHAR decimal, thousands, date;
        int32_t order;
    } cases[] = {{"en-US", u'.', u',', u'/', kDateOrderMdy}, {"de-DE", u',', u'.', u'.', kDateOrderDmy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        setenv("TESSARY_LOCALE", c.locale, 1);
        EngineLocale locale{};
        ASSERT_EQ(SheetAppLoadEngineStrings(&locale, nullptr), kQelOk);
        EXPECT_EQ(locale.decimalSeparator, c.decimal);
        EXPECT_EQ(locale.thousandsSeparator, c.thousands);
        EXPECT_EQ(locale.dateSeparator, c.date);
        EXPECT_EQ(locale.dateOrder, c.order);
        EXPECT_EQ(locale.timeSeparator, u':');
        EXPECT_EQ(std::u16string(locale.weekdayNames[0]), u"Sunday");
        EXPECT_EQ(std::u16string(locale.trueWord), u"TRUE");
        EngineLocaleFree(&locale);
    }
    unsetenv("TESSARY_LOCALE");
}

// The language file's engine texts stand where the engine reads them: in English they equal the
// built-in names slot for slot, so a date shows the month and weekday it holds (the file once listed
// all full names before the short ones, and 1 January showed as "01-February").
TEST(TallionHost, TheLanguageFileFillsEveryEngineTextInItsPlace) {
    TestDevice device;
    TallionPool pool;
    setenv("TESSARY_LOCALE", "en-US", 1);
    HMODULE module = LoadTallionLanguage();
    ASSERT_NE(module, nullptr);
    EngineLocale loaded{}, english{};
    ASSERT_EQ(SheetAppLoadEngineStrings(&loaded, module), kQelOk);
    ASSERT_EQ(EngineLocaleInitEnglish(&english), kQelOk);
    const auto same = [](const char* what, int i, const WCHAR* a, const WCHAR* b) {
        ASSERT_TRUE(a && b) << what << " " << i;
        EXPECT_EQ(std::u16string(a), std::u16string(b)) << what << " " << i;
    };
    for (int i = 0; i < 14; ++i) same("weekday", i, loaded.weekdayNames[i], english.weekdayNames[i]);
    for (int i = 0; i < 36; ++i) same("month", i, loaded.monthNames[i], english.monthNames[i]);
    for (int i = 0; i < 3; ++i) same("sheet", i, loaded.initialSheetNames[i], english.initialSheetNames[i]);
    for (int i = 0; i < kEngineErrorNameCount; ++i) same("error", i, loaded.errorNames[i], english.errorNames[i]);
    same("base", 0, loaded.sheetBaseName, english.sheetBaseName);
    same("chart", 0, loaded.chartSheetBaseName, english.chartSheetBaseName);
    same("true", 0, loaded.trueWord, english.trueWord);
    same("false", 0, loaded.falseWord, english.falseWord);
    // 1 January 2025, a Wednesday, through a custom date code.
    WCHAR out[kNumberFormatOutChars + 1] = {};
    uint8_t color[4];
    const uint32_t n =
        NumberFormatFormatForWidth(45658, 0, 0, nullptr, &loaded, u"dddd ddd dd-mmm-yyyy mmmm mmmmm", out, color);
    EXPECT_EQ(std::u16string(out, n), u"Wednesday Wed 01-Jan-2025 January J");
    EngineLocaleFree(&loaded);
    EngineLocaleFree(&english);
    FreeLibrary(module);
    unsetenv("TESSARY_LOCALE");
}

// The journal's stamp of a file changes when the file is replaced.
TEST(TallionFiles, StampsFollowTheFile) {
    TestDevice device;
    WriteHostFile(device.HostPath("/a.xls"), "first");
    WCHAR one[40] = {}, two[40] = {}, three[40] = {};
    ASSERT_TRUE(SheetAppFileStamp(u"\\a.xls", one, 40));
    ASSERT_TRUE(SheetAppFileStamp(u"\\a.xls", two, 40));
    EXPECT_EQ(std::u16string(one), std::u16string(two));
    WriteHostFile(device.HostPath("/a.xls"), "second and longer");
    ASSERT_TRUE(SheetAppFileStamp(u"\\a.xls", three, 40));
    EXPECT_NE(std::u16string(one), std::u16string(three));
    EXPECT_FALSE(SheetAppFileStamp(u"\\missing.xls", three, 40));
    EXPECT_FALSE(SheetAppFileStamp(u"\\a.xls", three, 8));
}

// The clipboard pair against the host clipboard as another program sees it: a copy puts CR LF line
// ends out, a paste takes another program's text without its line feeds.
TEST(TallionClipboard, LineEndsBothWays) {
    TestDevice device;
    TallionPool pool;
    SheetAppState app{};
    const struct {
        const char16_t* copied;
        const char16_t* onClipboard;
    } copies[] = {{u"plain", u"plain"}, {u"a\rb", u"a\r\nb"},   {u"\r\r", u"\r\n\r\n"},  {u"", u""},
                  {u"a\nb", u"a\r\nb"}, {u"a\r\nb", u"a\r\nb"}, {u"\n\r\n", u"\r\n\r\n"}};
    for (const auto& c : copies) {
        ASSERT_EQ(SheetAppCopyTextToClipboard(&app, c.copied), kQelOk);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(LocalLock(data))), std::u16string(c.onClipboard));
        LocalUnlock(data);
        CloseClipboard();
    }
    const struct {
        const char16_t* put;
        const char16_t* taken;
    } pastes[] = {{u"x\r\ny", u"x\ry"}, {u"\n\n", u""}, {u"one", u"one"}};
    for (const auto& p : pastes) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        const size_t bytes = (std::u16string(p.put).size() + 1) * sizeof(char16_t);
        HLOCAL block = LocalAlloc(LMEM_MOVEABLE, bytes);
        memcpy(LocalLock(block), p.put, bytes);
        LocalUnlock(block);
        SetClipboardData(CF_UNICODETEXT, block);
        CloseClipboard();
        WCHAR* text = nullptr;
        ASSERT_EQ(SheetAppTakeClipboardText(&app, &text), kQelOk);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), std::u16string(p.taken));
        EngineFree(text);
    }
}

// The count field of the rows and columns dialog: its leading digits, five at most.
TEST(TallionDialogs, RowCountsAndGoToTargets) {
    const struct {
        const char16_t* text;
        uint32_t count;
    } counts[] = {{u"3", 3}, {u"150", 150}, {u"65536", 65536}, {u"0", 0}, {u"", 0}, {u"x1", 0}, {u"12ab", 12}};
    for (const auto& c : counts)
        EXPECT_EQ(CWM5InsertRowColumnDialog::ParseCount(c.text), c.count) << std::string(c.text, c.text + 1);
    WCHAR letters[4];
    const struct {
        uint32_t column;
        const char16_t* text;
    } columns[] = {{0, u"A"}, {25, u"Z"}, {26, u"AA"}, {29, u"AD"}, {255, u"IV"}};
    for (const auto& c : columns) {
        CWM5SortDialog::ColumnLetters(c.column, letters);
        EXPECT_EQ(std::u16string(letters), std::u16string(c.text)) << c.column;
    }
    UINT ids[111];
    EXPECT_EQ(CWM5InsertFunctionDialog::CategoryIds(0, ids, 111), 111u);
    EXPECT_EQ(ids[0], 371u);
    EXPECT_EQ(ids[110], 481u);
    uint32_t total = 0;
    for (uint32_t category = 1; category <= 9; ++category) total += CWM5InsertFunctionDialog::CategoryIds(category, ids, 111);
    EXPECT_EQ(total, 111u); // every function in exactly one category
    EXPECT_EQ(CWM5InsertFunctionDialog::CategoryIds(10, ids, 111), 0u);
}

namespace {

// Presses Done on the dialog that is up (the timer fires from the dialog's own loop).
void CALLBACK TallionPressDone(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = FindWindowW(nullptr, u"Insert Sheet");
    if (!dialog || !IsWindowVisible(dialog))
        return;
    KillTimer(nullptr, id);
    PostMessageW(dialog, WM_COMMAND, kDialogDone, 0);
}

} // namespace

// A dialog whose language file has no menu bar for it cannot be finished by the user: it ends at
// once as cancelled. With the program's own language file the same dialog runs until Done.
TEST(TallionDialogs, WithoutItsMenuBarADialogEndsCancelled) {
    TestDevice device;
    const struct {
        const char* file;
        uint32_t result; // 0 done, 1 cancelled
    } cases[] = {{"/bin/Tessary.exe.0409.mui", 0}, {"/tests/tallion/nobar.mui", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HMODULE module =
            LoadLibraryExW(WinceDevicePath(BinaryDir() + c.file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        CWM5InsertSheetDialog dialog;
        ASSERT_EQ(dialog.Init(nullptr, module), kQelOk);
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, TallionPressDone);
        uint32_t result = 7;
        EXPECT_EQ(dialog.Execute(nullptr, &result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(FindWindowW(nullptr, u"Insert Sheet"), nullptr);
        FreeLibrary(module);
    }
}

namespace {

INT_PTR CALLBACK TallionScrollingProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        SHINITDLGINFO info{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_WANTSCROLLBAR};
        SHInitDialog(&info);
    }
    // As the scrolling dialogs do: a new size lays the bar out again.
    if (message == WM_SIZE)
        ScrollingDialogSetup(dialog);
    return FALSE;
}

int TallionControlTop(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    POINT p{r.left, r.top};
    ScreenToClient(dialog, &p);
    return p.y;
}

} // namespace

// The paging rules of a scrolling dialog (the sort template with a content 100 pixels taller than
// what shows): a line is a twentieth of the range, a page the whole range, both stop at the ends,
// the thumb is clamped, and the controls move by exactly what the position moved. A new size brings
// the controls back to the top with the position. Content that fits scrolls nothing.
TEST(TallionDialogs, ScrollingDialogsPageWithinTheirRange) {
    TestDevice device;
    HMODULE module = LoadTallionLanguage();
    ASSERT_NE(module, nullptr);
    SIZE size{};
    ASSERT_TRUE(ScrollingDialogTemplateSize(module, 297, &size));
    EXPECT_FALSE(ScrollingDialogTemplateSize(module, 9999, &size));
    HWND dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(297), nullptr, TallionScrollingProc, 0);
    ASSERT_NE(dialog, nullptr);
    RECT client{};
    GetClientRect(dialog, &client);
    const int top = TallionControlTop(dialog, 1667);
    ScrollingDialogBegin(dialog, SIZE{client.right, client.bottom + 100});
    EXPECT_EQ(ScrollingDialogCurrent().viewHeight, client.bottom);
    const struct {
        int code, thumb, position;
    } steps[] = {{SB_LINEUP, 0, 0},     {SB_LINEDOWN, 0, 5},   {SB_PAGEDOWN, 0, 100},
                 {SB_LINEDOWN, 0, 100}, {SB_PAGEDOWN, 0, 100}, {SB_THUMBTRACK, 40, 40},
                 {SB_LINEUP, 0, 35},    {SB_PAGEUP, 0, 0},     {SB_THUMBPOSITION, 500, 100},
                 {SB_ENDSCROLL, 0, 100}};
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.code) + " " + std::to_string(s.thumb));
        ScrollingDialogScroll(dialog, s.code, s.thumb);
        EXPECT_EQ(ScrollingDialogCurrent().position, s.position);
        EXPECT_EQ(TallionControlTop(dialog, 1667), top - s.position);
    }
    // The thumb reaches the bottom of the content too.
    SCROLLINFO si{sizeof si, SIF_ALL};
    ASSERT_TRUE(GetScrollInfo(dialog, SB_VERT, &si));
    EXPECT_EQ(si.nPos, 100);
    EXPECT_EQ(si.nMax - int(si.nPage) + 1, 100);
    // A new size: back at the top, with the controls.
    SetWindowPos(dialog, nullptr, 0, 0, client.right + 2, client.bottom - 20, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(ScrollingDialogCurrent().position, 0);
    EXPECT_EQ(TallionControlTop(dialog, 1667), top);
    DestroyWindow(dialog);

    // Content no taller than the dialog: a range of 0, nothing moves.
    dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(297), nullptr, TallionScrollingProc, 0);
    ASSERT_NE(dialog, nullptr);
    GetClientRect(dialog, &client);
    ScrollingDialogBegin(dialog, SIZE{client.right, client.bottom - 10});
    for (int code : {SB_PAGEDOWN, SB_LINEDOWN})
        ScrollingDialogScroll(dialog, code, 0);
    ScrollingDialogScroll(dialog, SB_THUMBTRACK, 30);
    EXPECT_EQ(ScrollingDialogCurrent().position, 0);
    EXPECT_EQ(TallionControlTop(dialog, 1667), top);
    DestroyWindow(dialog);
    FreeLibrary(module);
}
