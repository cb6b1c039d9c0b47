// scribon_make_sample: writes the .doc sample the run script opens, the way a user of Scribon would
// make it: a blank document from the controller, the words typed in, the formats, lists, table,
// hyperlink and bookmark applied to selections, then saved. Runs headless inside a device folder
// (TESSARY_DEVICE) and leaves the document as "\My Documents\sample.doc" there.
//
// The content matches the .docx sample made by make_samples.py.
#include "foundation/base/CallbackList.h"
#include "foundation/io/VFile.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "wince/Files.h"
#include "wince/WinMain.h"
#include "wince/Window.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DPlatformExtenderWin.h"
#include "word/layout/DWinMobResourceManager.h"
#include "word/app/controller/DWordDocController.h"
#include "word/model/formats/DCharFormat.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace scribon;

namespace {

// Builds a document by driving the controller as an editor would, then saves it. WinMain sets up
// the platform and attaches the controller, and WriteSample types all paragraphs, inserts and
// fills the table, and only then applies formats, lists, the hyperlink and the bookmark. The
// helpers find their targets by searching the current text instead of keeping positions, so what
// an earlier step inserted does not upset a later one. Errors are nonzero QelError values; a step
// runs only while none has occurred, so the first failure reaches the exit code.
constexpr WCHAR kSampleFolder[] = u"\\My Documents";
constexpr WCHAR kSamplePath[] = u"\\My Documents\\sample.doc";

// The main text as cp1252, paragraph marks as '\r' and cell marks as '\x07'.
std::string MainText(DWordDocController& c) {
    // cp1252 has one byte per character, so an offset in the returned string can be used directly
    // as a document position. Any failure gives an empty string, which makes the searches built on
    // it report that nothing was found.
    IModel* model = c.GetModel();
    uint32_t start = 0, end = 0;
    VString text;
    if (!model || model->GetStoryRange(0, &start, &end) != kQelOk ||
        model->GetText(0, start, end - start, &text) != kQelOk || text.ConvertTo(kVStringCp1252) != kQelOk)
        return "";
    // std::string cannot be built from a null pointer, so a missing buffer becomes an empty
    // string.
    return std::string(text.GetNarrowText() ? text.GetNarrowText() : "", text.GetByteLength());
}

// The end is exclusive, and equal positions set a caret with nothing selected.
QelError Select(DWordDocController& c, uint32_t from, uint32_t to) {
    if (!c.GetModel())
        return docCtrlErrNULLPointer;
    const CpRange r{from, to};
    return c.GetModel()->GetSelectionChanger()->SetSelection(0, 1, &r, 2, kQelUnknown, kQelUnknown);
}

// Selects the first occurrence of words in the main text, from position from on.
QelError SelectText(DWordDocController& c, const char* words, size_t from = 0) {
    // The search is case-sensitive and takes the first match, so the words passed must not occur
    // earlier in the text. "Tessary" alone would hit the title, while "Tessary site" finds the
    // link sentence.
    const size_t at = MainText(c).find(words, from);
    if (at == std::string::npos)
        return generalErrItemNotFound;
    return Select(c, uint32_t(at), uint32_t(at + std::strlen(words)));
}

QelError SetText(VString* v, const char* text) {
    return v->SetBytes(text, uint32_t(std::strlen(text)), kVStringCp1252);
}

// Inserts at the current selection, so the caller has to place the caret first.
QelError Type(DWordDocController& c, const char* text) {
    VString v;
    const QelError e = SetText(&v, text);
    return e ? e : c.InsertText(&v);
}

// Types paragraphs, each ended with Enter.
QelError TypeParagraphs(DWordDocController& c, std::initializer_list<const char*> paragraphs) {
    // Relies on the caret staying behind what was just inserted, so that the paragraphs follow
    // each other. The last one gets its mark too, which leaves an empty paragraph at the end.
    for (const char* p : paragraphs) {
        QelError e = Type(c, p);
        if (!e)
            e = c.InsertParagraphMark();
        if (e)
            return e;
    }
    return kQelOk;
}

QelError Format(DWordDocController& c, const char* words, DCharFormat* format) {
    const QelError e = SelectText(c, words);
    return e ? e : c.ApplyCharacterFormat(format);
}

// Selects from the start of first to the end of last, so the paragraphs between them join the list
// too. WriteSample passes kind 0 for the bulleted list and 1 for the numbered one.
QelError ListOf(DWordDocController& c, const char* first, const char* last, uint32_t kind) {
    const std::string text = MainText(c);
    const size_t from = text.find(first), to = text.find(last);
    if (from == std::string::npos || to == std::string::npos)
        return generalErrItemNotFound;
    const QelError e = Select(c, uint32_t(from), uint32_t(to + std::strlen(last)));
    return e ? e : c.ToggleList(kind);
}

// Fills the table that starts at position start, cell by cell in reading order. Each cell ends in a mark
// and each row in one more, so a cell's start is counted in marks from the table's start.
QelError FillTable(DWordDocController& c, size_t start, uint32_t columns,
                   std::initializer_list<const char*> cells) {
    uint32_t index = 0;
    for (const char* words : cells) {
        // Full rows count columns + 1 marks, because a row end has a mark of its own. With 3
        // columns, index 4 gives (4 / 3) * 4 + 4 % 3 = 5: three cells and the row end of the first
        // row, then the first cell of the second.
        const uint32_t marks = (index / columns) * (columns + 1) + index % columns;
        // Read anew for each cell, since the words typed into the one before have moved everything
        // after it.
        const std::string text = MainText(c);
        size_t cell = start;
        for (uint32_t m = 0; m < marks; ++m) {
            cell = text.find('\x07', cell);
            if (cell == std::string::npos)
                return generalErrItemNotFound;
            // Steps past the mark, onto the first position of the next cell.
            ++cell;
        }
        QelError e = Select(c, uint32_t(cell), uint32_t(cell));
        if (!e)
            e = Type(c, words);
        if (e)
            return e;
        ++index;
    }
    return kQelOk;
}

// Creates the file, loads it, edits and saves. LoadFile fills id, and Save needs that same id at
// the end.
QelError WriteSample(DWordDocController& c) {
    VFile file;
    QelError e = file.SetPath(kSamplePath);
    if (!e)
        e = c.CreateBlankDocument(&file, kFileKindDoc);
    DocumentId id{};
    if (!e)
        e = c.LoadFile(&file, nullptr, &id, 0);
    if (!e)
        e = TypeParagraphs(c, {"Tessary sample", "This document shows bold and italic words.",
                               "Bulleted first", "Bulleted second", "Numbered first", "Numbered second",
                               "Read more on the Tessary site.", "Totals"});
    if (e)
        return e;
    // The text ends in the empty paragraph left by the typing, so its size minus one is the
    // position of that last paragraph mark. The table goes in there, and the same position later
    // tells FillTable where to start counting.
    const size_t tableAt = MainText(c).size() - 1;
    e = Select(c, uint32_t(tableAt), uint32_t(tableAt));
    // Three columns and two rows, matching the six words below and the column count given to
    // FillTable.
    if (!e)
        e = c.InsertTable(3, 2);
    if (!e)
        e = FillTable(c, tableAt, 3, {"Item", "Count", "Price", "Tea", "2", "3.50"});

    // A property counts only when it is marked valid, so each format sets both the mark and the
    // value and leaves the text's other properties alone.
    DCharFormat heading;
    heading.SetValid(kCharPropBold, true);
    heading.bold = 1;
    heading.SetValid(kCharPropSize, true);
    heading.size = 36;
    DCharFormat bold;
    bold.SetValid(kCharPropBold, true);
    bold.bold = 1;
    DCharFormat italic;
    italic.SetValid(kCharPropItalic, true);
    italic.italic = 1;
    if (!e)
        e = Format(c, "Tessary sample", &heading);
    if (!e)
        e = Format(c, "bold", &bold);
    if (!e)
        e = Format(c, "italic", &italic);
    if (!e)
        e = ListOf(c, "Bulleted first", "Bulleted second", 0);
    if (!e)
        e = ListOf(c, "Numbered first", "Numbered second", 1);
    VString address, shown, name;
    if (!e)
        e = SetText(&address, "https://example.com/tessary");
    if (!e)
        e = SetText(&shown, "Tessary site");
    if (!e)
        e = SelectText(c, "Tessary site");
    // The selected words and the display text are the same, so the sentence reads as before and
    // only gains the link.
    if (!e)
        e = c.InsertHyperlink(&address, &shown);
    if (!e)
        e = SetText(&name, "Totals");
    if (!e)
        e = SelectText(c, "Totals");
    if (!e)
        e = c.InsertBookmark(&name);
    // Puts the caret back at the start, so the document is not saved with the bookmarked word
    // selected.
    if (!e)
        e = Select(c, 0, 0);
    if (!e)
        e = c.Save(&id);
    // Has to come before Close, while the model can still be read. Paragraph marks are turned into
    // bars to keep the message on one line.
    if (e) {
        std::string text = MainText(c);
        for (char& ch : text)
            if (ch == '\r')
                ch = '|';
        std::fprintf(stderr, "scribon_make_sample: the text when it stopped: %s\n", text.c_str());
    }
    // Closes after a failure too, but an earlier error takes precedence over one from closing.
    const QelError closed = c.Close();
    return e ? e : closed;
}

LRESULT CALLBACK SampleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SampleWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = u"SCRIBONSAMPLE";
    RegisterClassW(&wc);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HWND window = CreateWindowExW(0, u"SCRIBONSAMPLE", u"Sample", WS_POPUP, 0, 0, width, height, nullptr,
                                  nullptr, instance, nullptr);
    // The call fails if the folder is already there, which does no harm, so its result is not
    // looked at.
    CreateDirectoryW(kSampleFolder, nullptr);

    // Declared in this order so that destruction runs the other way: the platform goes first, then
    // the timers and resources it was given as raw pointers.
    auto resources = std::make_unique<DWinMobResourceManager>();
    auto timers = std::make_unique<DTimerManagerWin>();
    auto platform = std::make_unique<DPlatformExtenderWin>();
    DDefaultDocControllerFactory factory;
    QelError e = kQelOk;
    {
        // The inner block ends the controller's life before the window is destroyed and before the
        // platform objects it was attached to go away.
        DWordDocController controller(&factory);
        resources->Attach(window, nullptr, nullptr);
        e = platform->Initialize(nullptr, timers.get(), resources.get());
        if (!e) {
            // Both structures are set up before the controller attaches to the platform that holds
            // them.
            ListenerMapInit(platform->listenerMap);
            CallbackListInit(platform->callbackList);
            // The editing mode: typing and the editing commands act only in it.
            platform->callbackList->state = 3;
            platform->callbackList->enabled = 1;
            CanvasRect screen{0, 0, width, height};
            e = platform->canvasManager->Initialize(platform->classFactory, resources.get(), &screen, window,
                                                    width);
        }
        if (!e)
            e = platform->canvasManager->InitViewMetrics(width, height);
        // Attaching waits until the canvas manager and its view metrics are ready, and is skipped
        // if either failed.
        if (!e)
            e = controller.Attach(ViewRect{0, 0, width, height}, platform.get());
        if (!e)
            e = WriteSample(controller);
    }
    if (e)
        std::fprintf(stderr, "scribon_make_sample: failed with 0x%08x\n", static_cast<unsigned>(e));
    DestroyWindow(window);
    return e ? 1 : 0;
}
