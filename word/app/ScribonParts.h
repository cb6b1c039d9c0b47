// The rules of Scribon's main view that need no window: scroll-bar arithmetic, tap counting, the error
// message table, the copy name of a document and the bounded message texts. The main view uses them
// and the tests check them in-process.
#pragma once

#include "appshell/AppShellScrollbars.h"

#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"
#include "wince/WinTypes.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace scribon {

// A bar that overlaps the toolbar's content is shortened by the overlap and 2 pixels: a horizontal one
// in width, a vertical one in height.
CanvasRect ScribonFitScrollbar(const CanvasRect& bar, bool horizontal, const CanvasRect& toolbarContent);
// The page all bars share: at most 998.
int32_t ScribonScrollPage(int32_t page);
// A horizontal thumb at position with that page, on the view's 0..999 scale.
int32_t ScribonHorizontalThumb(int32_t position, int32_t page);

// Tap counting: the shared counter (within 500 ms and less than 2 pixels away the count goes 1, 2, 3, 1).
using ScribonTapCounter = AppShellTapCounter;

// What the error report shows for a code and the file type of the open flow.
struct ScribonErrorMessage {
    enum Kind { kNothing, kString, kOfficeNotice, kEncryptedNotice } kind = kNothing;
    UINT text = 0; // the string's id (kString)
};
ScribonErrorMessage ScribonMessageFor(QelError code, uint32_t fileType, bool storageFull, bool memory);
// Whether a code says the file's own data does not read: a compound file or package cut short or
// damaged, records that do not add up.
bool ScribonIsDamagedFileError(QelError code);

// The document path of a command line: its first quoted argument when that names a device path
// ("\..." or "/...", three characters at least), whether or not the file is there; else empty.
void ScribonCommandLinePath(const WCHAR* commandLine, WCHAR* path, size_t capacity);
// What is wrong with a document's path before its bytes are read: 45440 it does not exist, 45441 a
// folder, 45442 an empty file (an empty .txt is an empty document, not a problem); 0 otherwise.
UINT ScribonPathProblem(const WCHAR* path);
// Whether the name's extension says the file is a zip package (.docx, .docm, .dotx, .dotm): such a
// file that is no package is a damaged document, never text.
bool ScribonNameNeedsPackage(const WCHAR* path);

// The first free copy name beside the document: name_1.ext, name_2.ext, ...; stays within 259
// characters and n up to 9999, else empty.
std::u16string ScribonMakeCopyName(const std::u16string& path,
                                   const std::function<bool(const std::u16string&)>& exists);

// swprintf with string arguments, cut to fit the buffer (always terminated): the arguments are cut
// (later ones first) so that the format's own words stay. Conversions beyond the arguments are empty.
void ScribonFormatBounded(WCHAR* out, size_t capacity, const WCHAR* format,
                          std::initializer_list<const WCHAR*> arguments);

// Two UTF-16 units of one character arrive one at a time: the first half waits for the second; a
// half alone becomes U+FFFD. Answers the characters to insert now (0, 1 or 2 units).
std::u16string ScribonJoinSurrogates(WCHAR* pending, WCHAR unit);

// Whether an address from a tapped link may be opened in the browser: http and https only.
bool ScribonIsWebAddress(const WCHAR* address);

// Whether two paths name the same file on the device (names match without case).
bool ScribonSamePath(const WCHAR* a, const WCHAR* b);

// The toolbar image of a button index (0..27) in a state (0 normal, 1 selected, 2 disabled), from the
// large table at an icon width of 56 pixels or more, else the small one; 0x7fff7fff when none.
uint32_t ScribonButtonImageAt(uint32_t index, uint32_t state, int32_t iconWidth);
// The zoom index of a percentage in the list: its first position, or current when it is not there.
uint32_t ScribonZoomIndexOf(const WORD* list, WORD count, uint32_t percent, uint32_t current);
// The zoom list button's text of a zoom entry: the zoom menu's texts 45288 and 45287 (from language) for
// the two fit entries 0 and 1, else the percentage ("75%").
std::u16string ScribonZoomLabel(HMODULE language, WORD value);
// The zoom band of the resource manager: 0 up to 75 %, 1 up to 124 %, 2 from 125 %.
uint32_t ScribonZoomBand(uint32_t percent);

// The open request (a start, or a file handed over): what it asks and what it does first.
struct ScribonOpenCase {
    bool documentShown = false;
    bool recordNamesDocument = false; // the open-document record holds an id
    bool startWithoutFile = false;
    bool lastRunFailed = false; // "ErrorOccurred" was 1
    bool openDialogShown = false;
    bool fileIsRecordedDocument = false; // the file that came is the recorded document itself
};
enum class ScribonOpenStep {
    kClose,        // close the shown document (asking to save), then open
    kCloseQuietly, // the restore was declined: close without questions, then open
    kRestore,      // restore the recorded document
    kOpen,         // open the file to open, or a new document
};
// ask shows a question (caption, text) and answers whether it was accepted. A restorable document
// (recorded, none shown) is asked about with 147/148 when another file came (147/45446 when the file
// is the recorded document), with 635/634 after a failed run without a file, and not at all after a
// clean run without a file.
ScribonOpenStep ScribonPlanOpen(const ScribonOpenCase& situation,
                                const std::function<bool(UINT caption, UINT text)>& ask);
// After the restore: reply 0 (the recorded file was there) with no error is done; reply 1 (the file is
// gone and the user chose to end) ends the program; reply 2 and a failed restore open instead.
enum class ScribonRestoreOutcome { kDone, kEndProgram, kOpenInstead };
ScribonRestoreOutcome ScribonAfterRestore(bool restoreFailed, uint32_t reply);

// With the GB input method, typing keeps the caret's top this far above the window's bottom, where the
// input method's window opens.
constexpr int32_t kScribonGbCaretClearance = 120;
// Whether a key-down, with the GB input method, first keeps the caret clear of the bottom (and is then
// left to the input method): any key but Enter, space, the arrows, a modifier and the input method's
// own keys (229 with 0xD00001 or 0xD10001, 145 with 0x510001, 146 to 148 with 1).
bool ScribonGbKeyKeepsCaretUp(WPARAM key, LPARAM lParam, bool modifier);
// How far the view scrolls for that (0: the caret is clear already).
int32_t ScribonGbScrollBy(int32_t caretTop, int32_t windowBottom);

// The input mode the input edit had when it lost the focus, put back when it gets it again: in
// portrait orientation the edit's own answer; on device kind 2 only whether its bit 0 was set (1, or
// -1 for none). Nothing is put back before a mode was kept.
constexpr uint32_t kScribonNoModeKept = 0x7ffe7ffe;
struct ScribonInputModes {
    int32_t portraitMode = int32_t(kScribonNoModeKept);
    int32_t deviceMode = -1;
    void LostFocus(bool portrait, int deviceKind, int32_t answer);
    // True with the mode to set.
    bool GainedFocus(bool portrait, int deviceKind, int32_t* mode) const;
};

}  // namespace scribon
