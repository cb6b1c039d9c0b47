// Bundrel, the suite's archive program: the application object that owns the
// zip engine, the main window with its path line, file list and progress strip,
// and every archive operation the user starts. One object per process; the
// window procedures reach it through BundrelApp().
#pragma once

#include "archiver/ZipEngine.h"
#include "foundation/ErrorCodes.h"
#include "foundation/containers/LinkedList.h"
#include "foundation/text/VString.h"
#include "wince/WinTypes.h"
#include "wince/Window.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

struct DRAWITEMSTRUCT;

// Command identifiers of menu bar 102 and item menu 1790.
constexpr UINT kBundrelCmdOpen = 0x8005;
constexpr UINT kBundrelCmdExit = 0x8009;
constexpr UINT kBundrelCmdExtractAll = 0x800D;
constexpr UINT kBundrelCmdAbout = 0x800E;
constexpr UINT kBundrelCmdView = 0x800F;
constexpr UINT kBundrelCmdExtract = 0xB093;
constexpr UINT kBundrelCmdOptions = 0xB0D4;
constexpr UINT kBundrelCmdProperties = 0xB134;

// Resources: the menu bar and item menu of the language file, the program's own
// icon and the parent item's bitmaps.
constexpr UINT kBundrelMenuBar = 102;
constexpr UINT kBundrelItemMenu = 1790;
constexpr UINT kBundrelIcon = 132;
constexpr UINT kBundrelParentMask = 135;
constexpr UINT kBundrelParentBitmap = 139;
constexpr UINT kBundrelParentMaskHigh = 140;
constexpr UINT kBundrelParentBitmapHigh = 141;

// The texts of the language file the program shows.
enum BundrelString : UINT {
    kBundrelStrWrongPassword = 31,
    kBundrelStrWrongPasswordCaption = 32,
    kBundrelStrPasswordTitle = 33,
    kBundrelStrNothingCaption = 39,
    kBundrelStrReading = 336,
    kBundrelStrExtracting = 352,
    kBundrelStrReplaceFile = 354,
    kBundrelStrReplaceFileCaption = 356,
    kBundrelStrReplaceFolder = 359,
    kBundrelStrReplaceFolderCaption = 361,
    kBundrelStrPathLine = 362,
    kBundrelStrEncryptedFolder = 363,
    kBundrelStrErrorCaption = 364,
    kBundrelStrExtractAllTitle = 365,
    kBundrelStrSharing = 368,
    kBundrelStrDamaged = 369,
    kBundrelStrAdding = 370,
    kBundrelStrStorageFull = 636,
    kBundrelStrOpenTitle = 881,
    kBundrelStrCreating = 1025,
    kBundrelStrNotCreatedCaption = 1026,
    kBundrelStrNotCreated = 1027,
    kBundrelStrPropertiesTitle = 1789,
    kBundrelStrEntriesLeftOut = 1791,
    kBundrelStrArchiveGone = 45297,
    kBundrelStrArchiveGoneCaption = 45298,
    kBundrelStrNothingToArchive = 45299,
    kBundrelStrCancel = 45300,
    kBundrelStrNotFound = 45301,
    kBundrelStrIsFolder = 45302,
    kBundrelStrEmptyFile = 45303,
    kBundrelStrNotZip = 45304,
    kBundrelStrDamagedArchive = 45305,
};

// The Cancel button of the progress strip.
constexpr UINT kBundrelCancelButton = 2;
// What the progress callback answers once the user stopped an extraction: the
// platform's own code for a cancel (ERROR_CANCELLED), passed up as it stands.
constexpr QelError kBundrelCancelled = 1223;

// One list item's record (LB_SETITEMDATA): its images and its size.
// The images are shared by every item of the same kind (DBundrelApp::itemImages owns them).
struct BundrelItemData {
    HBITMAP color;
    HBITMAP mask;
    uint32_t size; // kBundrelFolderSize for the parent item and folders
};
constexpr uint32_t kBundrelFolderSize = 0xFFFFFFFF;

class DBundrelApp : public IZipEngineCallback {
public:
    DBundrelApp();
    ~DBundrelApp() override;
    DBundrelApp(const DBundrelApp&) = delete;
    DBundrelApp& operator=(const DBundrelApp&) = delete;

    [[nodiscard]] QelError Initialize(HINSTANCE instance, HMODULE languageModule);
    void FreeResources();

    // The engine's callbacks.
    QelError RequestPassword(const VString* entryName, int retry, uint8_t* cancelled,
                             char** password) override;
    QelError ShowCurrentEntry(const VString* name) override;
    QelError OnProgress(uint32_t percent) override;

    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnListMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    [[nodiscard]] QelError OnCommand(UINT command, bool* handled);

    // The window and its list.
    [[nodiscard]] QelError GetWorkArea(RECT* out);
    [[nodiscard]] QelError CreateChildWindows();
    [[nodiscard]] QelError LayoutChildren();
    void ShowProgressArea();
    void HideProgressArea();
    void PaintProgress(HDC dc);
    [[nodiscard]] QelError FillList();
    [[nodiscard]] QelError AddFolderItem(const WCHAR* name);
    [[nodiscard]] QelError AddFileItem(const WCHAR* name, uint32_t size);
    [[nodiscard]] QelError ActivateSelectedItem(bool openFiles, bool* handled);
    void DrawListItem(const DRAWITEMSTRUCT* item);
    [[nodiscard]] QelError RepaintList();
    void CloseArchiveAndReset();
    void DisableExtractButtons();
    bool ShowItemMenu(HWND list, LPARAM position);

    // Archive operations.
    [[nodiscard]] QelError OpenAndShowArchive(const WCHAR* path);
    [[nodiscard]] QelError OnOpenCommand(HWND window);
    [[nodiscard]] QelError OpenFileToOpen();
    [[nodiscard]] QelError ViewEntry(int index);
    [[nodiscard]] QelError ExtractSelectedItem(int index);
    [[nodiscard]] QelError ExtractFolder(uint32_t childIndex, const std::u16string& destination,
                                         bool addName);
    [[nodiscard]] QelError ExtractCurrentFolder(const std::u16string& folder);
    [[nodiscard]] QelError ExtractAll();
    [[nodiscard]] QelError RunArchiveSwitch(const WCHAR* pathList, bool record);
    [[nodiscard]] QelError CreateArchiveFromList(const WCHAR* pathList, bool record);
    [[nodiscard]] QelError ShowArchiveProperties();
    [[nodiscard]] QelError CheckArchiveAfterDeviceChange();
    void ShowError(QelError code);
    // The message of an archive that did not open: a missing path, a folder, an
    // empty file, a file of another kind or a damaged archive each in words.
    void ShowOpenError(const WCHAR* path, QelError code);
    // A message box or dialog has closed: the list it hid draws again.
    void ModalEnded();
    bool ConfirmReplaceFile(const WCHAR* path);
    bool ConfirmReplaceFolder(const WCHAR* path);
    void ShowEncryptedFolderNotice();
    void ReadSettings();
    void DeleteTemporaryFiles();

    // Extracts file index of the current folder to target through a sibling
    // temporary file that replaces target only once the entry checked out.
    // *written says whether target was written (false after a cancel).
    [[nodiscard]] QelError ExtractFileTo(uint32_t index, const std::u16string& target, bool* written);
    // ExtractFileTo's two ways to a whole file under the target's name: a file without a name, named
    // when whole, and a named sibling renamed over it where the file system cannot make the first.
    [[nodiscard]] QelError ExtractUnnamed(uint32_t index, const std::u16string& folder,
                                          const std::u16string& target, bool* made, bool* replacing);
    [[nodiscard]] QelError ExtractThroughSibling(uint32_t index, const std::u16string& target, bool* made,
                                                 bool* replacing);
    // Names the open unnamed file under a free sibling name, then puts it in the target's place.
    [[nodiscard]] QelError ReplaceWithUnnamed(VFile* file, const std::u16string& target);

    // An extraction into folder: the progress strip with its Cancel button, the
    // window answering while the entries are written (PumpMessages), and the
    // folder noted (NoteExtraction, before the first named temporary) until the
    // end, so that a start after a kill clears the temporary siblings it left
    // there. EndExtraction passes e on, a cancel as success.
    void BeginExtraction(const std::u16string& folder);
    void NoteExtraction();
    [[nodiscard]] QelError EndExtraction(QelError e);
    void PumpMessages();
    bool IsExtracting() const { return extracting; }
    // Removes the "~bundrel<n>.tmp" siblings an interrupted extraction left in
    // the folder it noted (and the folders below it).
    void RemoveLeftTemporaries();

    DZipEngine* Engine() { return engine; }
    HWND MainWindow() const { return mainWindow; }
    HWND FileList() const { return fileList; }
    bool IsProgressShown() const { return progressShown; }
    bool IsArchiveOpen() const { return engine && engine->Root(); }

private:
    friend int BundrelTestAccess(DBundrelApp*);
    bool LoadText(UINT id, std::u16string* out) const;
    void SetStatus(UINT id, const WCHAR* name);
    void SetExtractButton(bool enabled);
    void SetCaption();
    int MessageBoxOf(UINT textId, UINT captionId, UINT style, const WCHAR* formatArgument);
    HBITMAP CopyBitmap(HBITMAP source);
    bool ItemImages(bool folder, bool parent, const WCHAR* name, HBITMAP* color, HBITMAP* mask);
    void SharedItemImages(bool folder, bool parent, const WCHAR* name, HBITMAP* color, HBITMAP* mask);
    void DropItemImages();
    [[nodiscard]] QelError AddItem(const WCHAR* name, uint32_t size, bool folder, bool parent);
    int ListHeight(bool withProgress);

public:
    // Fields in the program's order.
    HINSTANCE instance;
    HMODULE languageModule;
    HFONT listFont;
    HWND menuBar;
    HWND mainWindow;
    HWND pathLine;
    HWND fileList;
    HMENU itemMenu;
    WNDPROC listProcedure;
    uint32_t shownFolderCount;
    uint32_t shownFileCount;
    HBRUSH faceBrush;
    HBRUSH highlightBrush;
    HPEN framePen;
    uint32_t progressPercent;
    VString statusText;
    bool modal;
    bool progressShown;
    bool ready;
    bool selectedIsFolder;
    bool tempCopiesInMyDocs;
    LinkedList temporaryCopies; // new[]'d WCHAR paths
    bool errorPending;
    int screenOrientation;
    bool keySelection;
    bool errorBoxUp;
    DZipEngine* engine;
    // Entries the last open could not show (names too long).
    uint32_t entriesLeftOut;
    HWND cancelButton = nullptr;
    bool extracting = false;
    bool cancelRequested = false;
    // What came while an extraction ran and waits for its end: a close, a handed-over archive.
    bool closePending = false;
    bool openPending = false;
    DWORD lastPump = 0;
    // While an extraction runs: the free space left on the card as last asked, less what was written since;
    // the depth of folders being extracted.
    bool roomKnown = false;
    uint64_t roomLeft = 0;
    // The folder of the extraction under way, and whether it is noted for a sweep after a kill.
    std::u16string extractionFolder;
    bool extractionNoted = false;
    // The last folder extracted into, and whether its file system makes files without a name.
    std::u16string unnamedFolder;
    bool unnamedWorks = false;
    int folderDepth = 0;
    // The list's item images, one pair for each kind of item shown ("..", "/" for folders, a file's
    // extension), shared by its items: a folder of thousands of files holds a few pictures, not thousands.
    std::unordered_map<std::u16string, std::pair<HBITMAP, HBITMAP>> itemImages;
};

// The process-wide application object, null before start-up and after WM_DESTROY.
DBundrelApp* BundrelApp();
void BundrelSetApp(DBundrelApp* app);

// Start-up and the window class.
// 1 when the loop is to run; the application object is made here.
int BundrelInitInstance(HINSTANCE instance, int showCommand, LPWSTR commandLine);
ATOM BundrelRegisterClass(HINSTANCE instance);
// The document path (260 characters) or, after "-zip " / "-zipS ", a new
// zero-separated path list (delete[]) with *switchFlag set.
void BundrelParseCommandLine(LPCWSTR commandLine, WCHAR* path, BOOL* switchFlag, WCHAR** pathList,
                             BOOL* record);
// The document the command line names in double quotes, whether or not it exists ("" when none).
std::u16string BundrelNamedDocument(LPCWSTR commandLine);
// The message of an archive that cannot be opened: its text id and whether the
// path's name goes into it ("%s"); 0 when the code has no message of its own.
UINT BundrelOpenErrorText(const WCHAR* path, QelError code);
// The message loop that drops key repeats queued while the last key ran.
int BundrelRunMessageLoop();
// Deletes the application object made at start-up and frees the language
// module and the key classifier.
void BundrelShutdown();
LRESULT CALLBACK BundrelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK BundrelListSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The language module the program loaded at start-up (null before).
HMODULE BundrelLanguageModule();
void BundrelSetLanguageModule(HMODULE module);

// Helpers with rules of their own, shared with the tests.
// "-" for folders, "1 KB" below 1024, then KB, MB and GB without decimals.
std::u16string BundrelSizeText(uint32_t size);
// text cut character by character with a final U+2026 while measure(text) > limit.
template <typename Measure> std::u16string BundrelEllipsis(std::u16string text, int limit, Measure measure) {
    while (text.size() >= 2 && measure(text) > limit) {
        text.pop_back();
        text.back() = u'\u2026';
    }
    return text;
}
// The archive made of path: a folder loses its final backslash, a file its
// extension; then ".zip". generalErrItemNotFound when it does not fit 260.
[[nodiscard]] QelError MakeArchiveName(const WCHAR* path, std::u16string* out);
// name1.zip, name2.zip ... beside path, the first that does not exist.
[[nodiscard]] QelError MakeUniqueArchiveName(const std::u16string& path, std::u16string* out);
// path with "_n" before the last "." of its file name (never in a folder's
// name); generalErrItemNotFound when the result does not fit 260.
[[nodiscard]] QelError BundrelNumberedName(const std::u16string& path, unsigned number, std::u16string* out);
// Nothing to archive: an empty or unreadable file, or a folder holding only
// empty folders.
bool IsEmptySource(const WCHAR* path);
void SanitizeFileName(WCHAR* buffer);
void SanitizeFileNameString(std::u16string* name);
// ShowError's text id: Bundrel's own message, else the suite's words for the code's kind of failure;
// 0 when nothing is shown.
UINT BundrelErrorText(QelError code);
