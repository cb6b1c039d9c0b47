// scribon_dialog_run: one of Scribon's dialogs over a real document, for input scripts
// (TESSARY_INPUT) on the headless screen. Opens a copy of a corpus document through the document
// controller, selects a range of the main text, runs the dialog or sheet over an owner window, does
// what the command that opens it does with its answer, and prints what the controller then reports.
//
//   scribon_dialog_run <font|paragraph|bullets|bookmarks|bookmark|hyperlink|find|wordcount|table>
//                      <corpus document> <from> <to>
#include "word/app/dialogs/DBookmarkDialogs.h"
#include "word/app/dialogs/DBulletsPropertySheet.h"
#include "word/app/dialogs/DFindDialog.h"
#include "word/app/dialogs/DFontPropertySheet.h"
#include "word/app/dialogs/DInsertTableDialog.h"
#include "word/app/dialogs/DParagraphPropertySheet.h"
#include "word/app/dialogs/DWordCountDialog.h"
#include "word/app/dialogs/IWordDialogController.h"
#include "word/app/dialogs/WordDialogFrame.h"

#include <gtest/gtest.h>

#include "wince/Display.h"
#include "wince/Modules.h"
#include "wince/ResourceProgram.h"
#include "wince/Window.h"
#include "word/app/controller/tests/ControllerViewWorld.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/lists/IListFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace scribon;

namespace {

// Runs one chosen dialog against a loaded document and prints the outcome as text. main loads the
// document and selects the range, takes the dialog resources from the language file beside the
// program, and goes into one branch per dialog name; the branches share run, error and result, and
// PrintReport then queries the same controller the dialogs worked on. Exit code 2 means wrong
// arguments or an unknown dialog and 3 a failed setup. Once a dialog branch has been taken the
// code is 0 whatever the dialog returned, so a script has to read the result line.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Converts the caller's string in place, so it is UTF-8 from then on. The length is read again
// after the conversion because the byte count may have changed.
std::string Narrow(VString* text) {
    if (text->GetByteLength() == 0)
        return "";
    if (text->ConvertTo(kVStringUtf8) != kQelOk)
        return "<unreadable>";
    return std::string(text->GetNarrowText(), text->GetByteLength());
}

// Each section is printed only if its getter succeeds, so a missing line means the controller
// refused the question, not that the value is zero.
void PrintReport(DWordDocController& c) {
    DCharFormat chars;
    // Only bold is marked when the selection mixes values. The colour is cut to its low 24 bits to
    // fit the six hex digits.
    if (c.GetCharacterFormat(&chars) == kQelOk)
        std::printf("characters: bold %u%s italic %u size %u underline %d colour %06x position %u strike %u "
                    "double %u smallcaps %u allcaps %u\n",
                    chars.bold, chars.IsMixed(kCharPropBold) ? " (mixed)" : "", chars.italic, chars.size,
                    chars.underline, static_cast<unsigned>(chars.color) & 0xFFFFFF, chars.verticalPosition,
                    chars.strike, chars.doubleStrike, chars.smallCaps, chars.allCaps);
    DParaFormat para;
    if (c.GetParagraphFormat(&para) == kQelOk) {
        uint32_t spacing = 0;
        uint8_t exact = 0, atLeast = 0;
        para.GetLineSpacing(&spacing, &exact, &atLeast);
        // The line value needs its suffix to be read: 240 alone is single spacing, while 240 "at
        // least" is 12 points. exact is tested first and wins if both flags are set.
        std::printf(
            "paragraph: alignment %u left %d right %d first %d hanging %d before %u after %u line %u%s\n",
            para.alignment, para.leftIndent, para.rightIndent, para.firstLineIndent, para.hangingIndent,
            para.spaceBefore, para.spaceAfter, spacing,
            exact     ? " exactly"
            : atLeast ? " at least"
                      : "");
    }
    // Starts as null so that the release below can depend on the pointer alone, whatever the call
    // returned. A list handed out here carries a reference this function must give back.
    IListFormat* list = nullptr;
    uint8_t inList = 0;
    if (c.GetListFormat(&list, nullptr, &inList) == kQelOk)
        std::printf("list: %u\n", inList);
    if (list)
        list->Release();
    uint32_t count = 0;
    if (c.GetBookmarkCount(&count) == kQelOk) {
        std::printf("bookmarks:");
        // A fresh string for each bookmark, since Narrow converts it in place. A name that cannot
        // be read is left out and the rest still print.
        for (uint32_t i = 0; i < count; ++i) {
            VString name;
            uint32_t flags = 0;
            if (c.GetBookmarkName(i, &name, &flags) == kQelOk)
                std::printf(" %s", Narrow(&name).c_str());
        }
        std::printf("\n");
    }
    VString address, display;
    uint32_t flags = 0;
    if (c.GetHyperlink(&address, &display, &flags) == kQelOk)
        std::printf("hyperlink: flags %x address \"%s\" text \"%s\"\n", flags, Narrow(&address).c_str(),
                    Narrow(&display).c_str());
    // The controller fills the array in a fixed order: words, characters, characters with spaces,
    // paragraphs.
    uint32_t counts[4] = {};
    if (c.GetWordCount(counts) == kQelOk)
        std::printf("counts: words %u characters %u with spaces %u paragraphs %u\n", counts[0], counts[1],
                    counts[2], counts[3]);
}

} // namespace

int main(int argc, char** argv) {
    // Five counts the program's own name plus the four arguments.
    if (argc != 5) {
        std::fprintf(stderr, "usage: scribon_dialog_run <dialog> <corpus document> <from> <to>\n");
        return 2;
    }
    const std::string dialog = argv[1], corpus = argv[2];
    const uint32_t from = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const uint32_t to = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    // Keeps what follows the last slash, so "ole2/doc/simple.doc" gives "simple.doc". Without a
    // slash, find_last_of returns npos, adding 1 wraps to 0, and the whole string is kept.
    const std::string name = corpus.substr(corpus.find_last_of('/') + 1);

    ControllerViewWorld world;
    // The order counts: the world must be attached before a copy is placed in it, and the copy
    // must be there before it is loaded by name. The first failure skips the rest.
    if (world.attachError != kQelOk || !world.Place(corpus, name) || world.Load(name) != kQelOk) {
        std::fprintf(stderr, "scribon_dialog_run: cannot open %s\n", corpus.c_str());
        return 3;
    }
    DWordDocController& c = world.controller;
    const CpRange range{from, to};
    if (c.GetModel()->GetSelectionChanger()->SetSelection(0, 1, &range, 2, kQelUnknown, kQelUnknown) !=
        kQelOk) {
        std::fprintf(stderr, "scribon_dialog_run: cannot select %u-%u\n", from, to);
        return 3;
    }

    WCHAR programPath[600] = {};
    const DWORD pathLength = GetModuleFileNameW(nullptr, programPath, 600);
    std::u16string languagePath(programPath, pathLength);
    // Cuts the program's file name but keeps the separator, so the language file is looked for in
    // the same folder.
    languagePath.erase(languagePath.find_last_of(u"\\/") + 1);
    languagePath += u"Tessary.exe.0409.mui";
    (void)WinceSetResourceProgram(u"SCRIBON"); // Scribon's dialogs: Scribon's table of the language file
    // Loaded as data only: the dialogs need its resources and no code in it runs. It has to stay
    // loaded until the last dialog is done, so it is freed at the very end.
    HMODULE module = LoadLibraryExW(languagePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        std::fprintf(stderr, "scribon_dialog_run: no language file\n");
        return 3;
    }
    int width = 240, height = 320;
    WinceScreenSize(&width, &height);
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    // Win32 takes a system colour number plus one in place of a brush handle here.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = u"SCRIBONDIALOGRUN";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, u"SCRIBONDIALOGRUN", u"Scribon", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                 height, nullptr, nullptr, nullptr, nullptr);

    // Wraps the same controller that PrintReport reads later, which is how a change made by a
    // dialog gets into the report.
    DWordDialogController dialogs(&c);
    // Three separate answers: run is what the dialog's own calls returned, error is what it
    // reported through its pointer, and result is how it was closed.
    QelError error = kQelOk;
    INT_PTR result = 0;
    QelError run = kQelOk;
    if (dialog == "font") {
        // The sheet must have returned from Run before its descriptor is freed, and the descriptor
        // goes before the object itself.
        auto* sheet = new DFontPropertySheet;
        run = sheet->Run(&dialogs, owner, module, &error, &result);
        sheet->FreeDescriptor();
        delete sheet;
    } else if (dialog == "paragraph") {
        auto* sheet = new DParagraphPropertySheet;
        run = sheet->Run(&dialogs, owner, module, &error, &result);
        sheet->FreeDescriptor();
        delete sheet;
    } else if (dialog == "bullets") {
        auto* sheet = new DBulletsPropertySheet;
        run = sheet->Run(&dialogs, owner, module, &error, &result);
        delete sheet;
    } else if (dialog == "bookmarks") {
        DBookmarkListDialog manager;
        run = manager.Init(&dialogs, module, &error, 0);
        // Run is tried only after a successful Init; otherwise the Init failure stays in run and
        // is printed.
        if (run == kQelOk)
            run = manager.Run(owner, &result);
    } else if (dialog == "bookmark") {
        VString unused;
        DBookmarkNameDialog names;
        run = names.Init(&dialogs, module, &error, 1, &unused);
        if (run == kQelOk)
            run = names.Run(owner, &result);
    } else if (dialog == "hyperlink") {
        VString address, display;
        uint32_t flags = 0;
        // Reads the link at the selection first, so that the dialog opens with its address and
        // text. The same strings carry the user's edits back.
        run = c.GetHyperlink(&address, &display, &flags);
        DHyperlinkDialog link;
        if (run == kQelOk)
            run = link.Init(&dialogs, module, &error, &address, &display, &flags);
        if (run == kQelOk)
            run = link.Run(owner, &result);
        // The document is changed here, after the dialog has closed: 1 inserts the link with the
        // edited strings, kHyperlinkRemove takes it away, and another result leaves the text as it
        // was. The outcome goes into error.
        if (run == kQelOk && result == 1)
            error = c.InsertHyperlink(&address, &display);
        else if (run == kQelOk && result == kHyperlinkRemove)
            error = c.RemoveHyperlink();
    } else if (dialog == "find") {
        VString find, replace;
        uint8_t matchCase = 0, wholeWords = 0;
        DFindDialog finder;
        run = finder.Init(&dialogs, module, &error, &find, &replace, &matchCase, &wholeWords);
        if (run == kQelOk)
            run = finder.Run(owner, &result);
        // Printed whatever the outcome, so after a failed Init it shows the strings and flags as
        // they then stand.
        std::printf("find: \"%s\" replace \"%s\" case %u words %u\n", Narrow(&find).c_str(),
                    Narrow(&replace).c_str(), matchCase, wholeWords);
    } else if (dialog == "wordcount") {
        DWordCountDialog count;
        run = count.Init(&dialogs, module, &error);
        if (run == kQelOk)
            run = count.Run(owner, &result);
    } else if (dialog == "table") {
        DInsertTableDialog table;
        run = table.Init(&dialogs, module, nullptr, &error);
        if (run == kQelOk)
            run = table.Run(owner, &result);
    } else {
        // The name is checked only by falling through the chain, so the document and language file
        // have already been loaded by this point.
        std::fprintf(stderr, "scribon_dialog_run: unknown dialog %s\n", dialog.c_str());
        return 2;
    }
    std::printf("result: %ld run %08x error %08x\n", static_cast<long>(result), run, error);
    PrintReport(c);
    // Pushes the report out before the window and the module are torn down.
    std::fflush(stdout);
    DestroyWindow(owner);
    FreeLibrary(module);
    return 0;
}
