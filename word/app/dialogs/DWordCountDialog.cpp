// The word count dialog.
#include "word/app/dialogs/DWordCountDialog.h"

#include "appshell/AppShellDialogFrame.h"
#include "wince/Dialog.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/Window.h"
#include "word/app/dialogs/IWordDialogController.h"
#include "word/app/dialogs/WordDialogFrame.h"

#include <cstdlib>

namespace scribon {

// Shows four counts from the controller in a modal dialog, with their digits grouped by a
// separator. Init must come before Run, since it stores the module, separator, font and error
// pointer used later. Run hands over a static DialogProc, which finds the object through the
// shared current pointer. WM_INITDIALOG then fills the boxes, and a failure there goes to the
// caller's error word and closes the dialog with 0.
DWordCountDialog* DWordCountDialog::current = nullptr;
// A replacement must return memory that free() accepts, or null, because the record is released
// with free().
void* (*DWordCountDialog::allocateRecord)(size_t, size_t) = calloc;

namespace {

constexpr size_t kCountBuffer = 14; // ten digits, three separators and the terminator
constexpr int kHeadings[] = {1161, 1162, 1163, 1164};

} // namespace

DWordCountDialog::DWordCountDialog() {
    current = this;
}

// Clears current only if it still points here, so a dialog constructed later keeps receiving its
// messages.
DWordCountDialog::~DWordCountDialog() {
    if (current == this)
        current = nullptr;
    if (headingFont)
        DeleteObject(headingFont);
    free(counts);
}

QelError DWordCountDialog::Init(IWordDialogController* c, HMODULE m, QelError* e) {
    controller = c;
    module = m;
    error = e;
    thousands = WordDialogThousandsSeparator();
    // WM_DESTROY deletes the font and nulls the handle, so another Init creates a new one, while a
    // repeated Init before that reuses the first.
    if (!headingFont)
        headingFont = AppShellCreateHeadingFont(nullptr);
    return kQelOk;
}

QelError DWordCountDialog::Run(HWND owner, INT_PTR* result) {
    return WordDialogRun(module, kWordCountTemplate, owner, DialogProc, result);
}

QelError DWordCountDialog::GroupThousands(WCHAR* text, WCHAR separator) {
    size_t length = 0;
    while (text[length])
        ++length;
    if (length == 0)
        return kQelOk;
    // Subtracting one keeps a separator from landing in front of the first digit: 6 digits give 1,
    // 7 give 2.
    const size_t separators = (length - 1) / 3;
    if (length + separators > kCountBuffer - 1)
        return generalErrBufferTooSmall;
    text[length + separators] = 0;
    size_t to = length + separators;
    // Works in place from the right, and the write position never drops below the digit still to
    // be read. "1234567" has its terminator moved to index 9, then 567, a separator, 234, a
    // separator and 1 are written backwards.
    for (size_t i = 0; i < length; ++i) {
        if (i && i % 3 == 0)
            text[--to] = separator;
        text[--to] = text[length - 1 - i];
    }
    return kQelOk;
}

QelError DWordCountDialog::FillCounts(HWND dialog) {
    for (int id : kHeadings)
        SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
    free(counts);
    counts = static_cast<uint32_t*>(allocateRecord(4, sizeof(uint32_t)));
    // Showing the template's zeros as the document's counts would be a false answer.
    if (!counts)
        return generalErrMemoryError;
    // This answer stands when there is no controller to ask.
    QelError e = docCtrlErrNULLPointer;
    if (controller) {
        WordWaitCursor wait;
        e = controller->GetWordCount(counts);
    }
    if (e != kQelOk)
        return e;
    const struct {
        int control;
        uint32_t count;
    } shown[] = {{1133, counts[kWordCountParagraphs]},
                 {1131, counts[kWordCountWords]},
                 {1129, counts[kWordCountCharacters]},
                 {1128, counts[kWordCountCharactersSpaces]}};
    for (const auto& s : shown) {
        WCHAR text[kCountBuffer] = {};
        WCHAR digits[kCountBuffer];
        size_t n = 0;
        uint32_t v = s.count;
        // The body runs before the test, so a count of 0 still yields the digit "0". Digits come
        // out lowest first and are reversed below.
        do {
            digits[n++] = static_cast<WCHAR>(u'0' + v % 10);
            v /= 10;
        } while (v);
        for (size_t i = 0; i < n; ++i)
            text[i] = digits[n - 1 - i];
        e = GroupThousands(text, thousands);
        if (e == kQelOk)
            SetDlgItemTextW(dialog, s.control, text);
    }
    return e;
}

INT_PTR DWordCountDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        menuBar = AppShellSetUpFullScreenDialog(dialog, module, kWordBarOk, kWordBarNoInputPanel);
        const QelError e = FillCounts(dialog);
        if (error)
            *error = e;
        if (e != kQelOk)
            EndDialog(dialog, 0);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kWordCommandOk) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;
    // The handles are nulled after release so that the destructor does not delete the font a
    // second time.
    case WM_DESTROY:
        if (menuBar)
            DestroyWindow(menuBar);
        menuBar = nullptr;
        if (headingFont)
            DeleteObject(headingFont);
        headingFont = nullptr;
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK DWordCountDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return current ? current->HandleMessage(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace scribon
