// Bundrel's archive operations: opening and showing an archive, viewing an
// entry with its type's program, extracting an entry, a folder or everything,
// making an archive for another program, properties, a removed card, the
// engine's password requests and the program's messages.
#include "archiver/BundrelApp.h"

#include "appshell/AppShellErrorWords.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "archiver/BundrelShellDialogs.h"
#include "wince/Paths.h"
#include "wince/Windows.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The count includes the terminating null, so the longest path accepted is 259 characters. That is
// why the length tests below refuse a size equal to this value as well as a larger one.
constexpr size_t kBundrelPathChars = 260;

// Folders count as existing too, and a path whose attributes cannot be read for some other reason
// counts as absent.
bool BundrelFileExists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Wipes a secret before its memory goes back.
void BundrelWipe(void* data, size_t bytes) {
    // The writes go through a volatile pointer because the compiler may otherwise drop them as
    // useless: the memory is freed right afterwards and not read again.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (bytes--)
        *p++ = 0;
}

// A null pointer becomes an empty string here, because constructing a std::u16string from null is
// undefined.
std::u16string BundrelText(const WCHAR* text) {
    return text ? std::u16string(text) : std::u16string();
}

// The position just after the last separator of path (0 without one).
size_t BundrelNameStart(const std::u16string& path) {
    // For \docs\a.zip the last separator is at 5, so the answer is 6 and substr(6) is a.zip. A
    // path ending in a separator gives its own length, which means an empty name.
    const size_t sep = path.find_last_of(u"\\/");
    return sep == std::u16string::npos ? 0 : sep + 1;
}

} // namespace

// ---- Helpers with rules of their own ----

void SanitizeFileName(WCHAR* buffer) {
    // Characters are replaced one for one and in place, so the text keeps its length and no buffer
    // can overflow. Separators are replaced as well: a\b:c.txt becomes a_b_c.txt, one name instead
    // of a path. A null buffer is accepted and left alone.
    for (WCHAR* p = buffer; p && *p; ++p)
        if (*p == u'/' || *p == u'\\' || *p == u':' || *p == u'*' || *p == u'?' || *p == u'"' || *p == u'<' ||
            *p == u'>' || *p == u'|')
            *p = u'_';
}

// This works directly on the string's own storage, which is possible because the replacement does
// not change the length.
void SanitizeFileNameString(std::u16string* name) {
    SanitizeFileName(name->data());
}

QelError MakeArchiveName(const WCHAR* path, std::u16string* out) {
    std::u16string name = BundrelText(path);
    if (!name.empty() && name.back() == u'\\') {
        name.pop_back();
    } else {
        const size_t start = BundrelNameStart(name);
        const size_t dot = name.find_last_of(u'.');
        // A dot before the name belongs to a folder and must stay. In \v1.2\readme the dot is at 3
        // and the name starts at 6, so nothing is cut and the result is \v1.2\readme.zip.
        if (dot != std::u16string::npos && dot >= start)
            name.erase(dot);
    }
    name += u".zip";
    // A name that is too long is refused before out is written, so the caller's string keeps its
    // old value on failure.
    if (name.size() >= kBundrelPathChars)
        return generalErrItemNotFound;
    *out = name;
    return kQelOk;
}

// The number goes in front of the extension, so the file keeps its type: \a.txt with 2 gives
// \a_2.txt. Without an extension dot becomes the path's length, the tail is empty and the suffix
// lands at the end.
QelError BundrelNumberedName(const std::u16string& path, unsigned number, std::u16string* out) {
    const size_t start = BundrelNameStart(path);
    size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos || dot < start)
        dot = path.size();
    std::u16string suffix = u"_";
    for (char c : std::to_string(number))
        suffix.push_back(char16_t(c));
    std::u16string result = path.substr(0, dot) + suffix + path.substr(dot);
    if (result.size() >= kBundrelPathChars)
        return generalErrItemNotFound;
    *out = result;
    return kQelOk;
}

// Tries \docs\a1.zip, \docs\a2.zip and so on for \docs\a.zip and takes the first name not in use.
// The path itself is not tried. Both arguments may be the same string, as in
// CreateArchiveFromList, because out is written just before returning, when path is no longer
// needed.
QelError MakeUniqueArchiveName(const std::u16string& path, std::u16string* out) {
    const size_t start = BundrelNameStart(path);
    size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos || dot < start)
        dot = path.size();
    // The test n != 0 ends the loop if the unsigned counter wraps round. A path already near the
    // limit ends it sooner, once the extra digits make the candidate too long.
    for (unsigned n = 1; n != 0; ++n) {
        std::u16string number;
        for (char c : std::to_string(n))
            number.push_back(char16_t(c));
        std::u16string candidate = path.substr(0, dot) + number + path.substr(dot);
        if (candidate.size() >= kBundrelPathChars)
            return generalErrItemNotFound;
        if (!BundrelFileExists(candidate)) {
            *out = candidate;
            return kQelOk;
        }
    }
    return generalErrItemNotFound;
}

// A folder is empty when neither it nor its subfolders hold a file. A file inside a folder counts
// as content even at zero bytes, while a source that is itself a file is empty at zero bytes.
bool IsEmptySource(const WCHAR* path) {
    std::u16string folder = BundrelText(path);
    while (!folder.empty() && folder.back() == u'\\')
        folder.pop_back();
    WIN32_FIND_DATAW found{};
    // The search decides what the path is: if it opens, the path is handled as a folder, otherwise
    // as a file further down.
    HANDLE walk = FindFirstFileW((folder + u"\\*").c_str(), &found);
    if (walk != INVALID_HANDLE_VALUE) {
        bool empty = true;
        do {
            const std::u16string name = BundrelText(found.cFileName);
            // In a do loop, continue jumps to the condition, so FindNextFileW still moves the walk
            // on. Without this test the dot entries would send the recursion back into the same
            // folder or its parent.
            if (name == u"." || name == u"..")
                continue;
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                !IsEmptySource((folder + u"\\" + name + u"\\").c_str()))
                empty = false;
        } while (empty && FindNextFileW(walk, &found));
        FindClose(walk);
        return empty;
    }
    HANDLE file =
        CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A source that cannot be opened, a missing one included, counts as empty. RunArchiveSwitch
    // then says there is nothing to archive instead of trying to create an archive.
    if (file == INVALID_HANDLE_VALUE)
        return true;
    const DWORD size = GetFileSize(file, nullptr);
    CloseHandle(file);
    return size == 0;
}

// The codes arriving here are a mixture: the suite's own, those of zlib and minizip, and plain
// Windows error numbers, because the extraction methods cast GetLastError() to QelError.
UINT BundrelErrorText(QelError code) {
    if (code == 32)
        return kBundrelStrSharing;
    if (code == zlibErrInflateError || code == QelError(-103))
        return kBundrelStrDamaged;
    if (code == 112 || AppShellIsStorageFullError(code))
        return kBundrelStrStorageFull;
    // Every other code has the suite's words for its kind of failure, never a bare number.
    return AppShellErrorWordsText(code);
}

namespace {

// minizip's answer for a file whose directory cannot be found or read.
constexpr QelError kBundrelBadZip = QelError(-103);

// The first bytes of path (fewer when it is shorter); false when it cannot be read.
bool BundrelFileStart(const WCHAR* path, unsigned char* bytes, DWORD want, DWORD* got, DWORD* size) {
    *got = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    *size = GetFileSize(file, nullptr);
    const BOOL read = ReadFile(file, bytes, want, got, nullptr);
    CloseHandle(file);
    // A file shorter than want still succeeds, with got telling how many bytes arrived. Callers
    // must look at got before trusting the bytes.
    return read != FALSE;
}

} // namespace

UINT BundrelOpenErrorText(const WCHAR* path, QelError code) {
    // Zero means that the path explains nothing beyond the code, and ShowOpenError then falls back
    // to ShowError. The checks go from the outside in: whether the path exists, whether it is a
    // folder, and last what the file begins with.
    if (code == kQelOk || !path)
        return 0;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // The error is read directly after the failed call, before another call can overwrite it.
        // A failure other than a missing file or path, such as refused access, gives 0 unless the
        // engine's own code says the file was not found.
        const DWORD error = GetLastError();
        const bool missing =
            error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || code == vfileErrFileNotFound;
        return missing ? UINT(kBundrelStrNotFound) : 0u;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return kBundrelStrIsFolder;
    // The file is opened and looked into only for these three codes. Other failures, such as a
    // lack of memory, say nothing about the file's content.
    if (code != kBundrelBadZip && code != QelError(-3) && code != zlibErrInflateError)
        return 0;
    unsigned char start[4] = {0};
    DWORD got = 0, size = 0;
    if (!BundrelFileStart(path, start, sizeof start, &got, &size))
        return 0;
    // This must come before the signature test, which would call a file of zero bytes not a zip.
    if (size == 0)
        return kBundrelStrEmptyFile;
    // A zip archive starts with one of its records' signatures: one that does
    // is an archive that lost its directory; anything else is another kind of file.
    const bool zipStart = got == 4 && start[0] == 'P' && start[1] == 'K' &&
                          ((start[2] == 3 && start[3] == 4) || (start[2] == 5 && start[3] == 6) ||
                           (start[2] == 7 && start[3] == 8) || (start[2] == 1 && start[3] == 2) ||
                           (start[2] == '0' && start[3] == '0'));
    // A file that starts with the bytes P K 3 4 is reported as a damaged archive, and a text that
    // starts with PK-- as not a zip. With one to three bytes got stays below 4, which also means
    // not a zip.
    return zipStart ? kBundrelStrDamagedArchive : kBundrelStrNotZip;
}

// ---- Texts and messages ----

bool DBundrelApp::LoadText(UINT id, std::u16string* out) const {
    WCHAR* text = nullptr;
    // out is written on success alone. Callers that ignore the result, such as SetStatus, rely on
    // this and go on with the empty string they passed in.
    if (AppShellLoadString(languageModule, id, &text) != kQelOk || !text)
        return false;
    *out = text;
    // This buffer is released with free, whereas the folder buffers from
    // AppShellCreateAppDataFolder take delete[]. The two must not be mixed up.
    free(text);
    return true;
}

// If the text cannot be loaded, the status shows the name alone. A null name leaves the loaded
// text as it is.
void DBundrelApp::SetStatus(UINT id, const WCHAR* name) {
    std::u16string text;
    LoadText(id, &text);
    if (name)
        text += name;
    (void)statusText.SetWide(text.data(), uint32_t(text.size()), kVStringUtf16LE);
}

int DBundrelApp::MessageBoxOf(UINT textId, UINT captionId, UINT style, const WCHAR* formatArgument) {
    std::u16string text, caption;
    // The -1 matches none of the button answers. The two confirm methods compare with IDYES, so a
    // question that could not be shown counts as a no and nothing is replaced.
    if (!LoadText(textId, &text) || !LoadText(captionId, &caption))
        return -1;
    // The argument is put in as plain text and not through a formatting call, so a percent sign in
    // a file name stays as it is.
    if (formatArgument) {
        // The text's one %s takes the argument; nothing else in it is a format.
        const size_t at = text.find(u"%s");
        if (at != std::u16string::npos)
            text.replace(at, 2, formatArgument);
    }
    // MessageBoxW runs its own message loop, so other messages can be handled while the box is up.
    // The flag tells that code, OpenFileToOpen among it, that a dialog is open.
    modal = true;
    const int answer = MessageBoxW(mainWindow, text.c_str(), caption.c_str(), style);
    ModalEnded();
    return answer;
}

void DBundrelApp::ModalEnded() {
    // The flag is a plain bool and not a count, so when dialogs are nested, the end of the inner
    // one already clears it for the outer one.
    modal = false;
    if (fileList)
        InvalidateRect(fileList, nullptr, TRUE);
}

void DBundrelApp::ShowOpenError(const WCHAR* path, QelError code) {
    const UINT id = BundrelOpenErrorText(path, code);
    if (!id) {
        ShowError(code);
        return;
    }
    // The file's own name says which one: the folders before it only take room.
    std::u16string name = BundrelText(path);
    while (name.size() > 1 && name.back() == u'\\')
        name.pop_back();
    name = name.substr(BundrelNameStart(name));
    modal = errorBoxUp = true;
    MessageBoxOf(id, kBundrelStrErrorCaption, MB_OK | MB_ICONSTOP, name.c_str());
    errorBoxUp = false;
    ModalEnded();
}

bool DBundrelApp::ConfirmReplaceFile(const WCHAR* path) {
    return MessageBoxOf(kBundrelStrReplaceFile, kBundrelStrReplaceFileCaption, MB_YESNO | MB_ICONQUESTION,
                        path) == IDYES;
}

bool DBundrelApp::ConfirmReplaceFolder(const WCHAR* path) {
    return MessageBoxOf(kBundrelStrReplaceFolder, kBundrelStrReplaceFolderCaption, MB_YESNO | MB_ICONQUESTION,
                        path) == IDYES;
}

void DBundrelApp::ShowEncryptedFolderNotice() {
    MessageBoxOf(kBundrelStrEncryptedFolder, kBundrelStrErrorCaption, MB_OK | MB_ICONSTOP, nullptr);
}

void DBundrelApp::ShowError(QelError code) {
    std::u16string text, caption;
    // If a text is missing, the method returns without showing a box and leaves both flags
    // unchanged.
    const UINT id = BundrelErrorText(code);
    if (!id || !LoadText(id, &text) || !LoadText(kBundrelStrErrorCaption, &caption))
        return;
    modal = errorBoxUp = true;
    MessageBoxW(mainWindow, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
    errorBoxUp = false;
    ModalEnded();
}

// ---- Settings and temporary copies ----

void DBundrelApp::ReadSettings() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellBundrelKey, 0, 0, &key) != ERROR_SUCCESS)
        return;
    // size goes in as the room available and stops the query from writing more than a DWORD. A
    // missing, zero or differently typed value leaves tempCopiesInMyDocs as it was; nothing here
    // switches it off.
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExW(key, u"SaveTempFilesToMyDocs", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD && value)
        tempCopiesInMyDocs = true;
    RegCloseKey(key);
}

// ViewEntry leaves its copies in one of two places, and both are cleared. The application data
// folder is emptied of its files whatever their names; in the documents folder, which holds the
// user's own files, just the paths noted in temporaryCopies are deleted.
void DBundrelApp::DeleteTemporaryFiles() {
    WCHAR* folder = nullptr;
    AppShellCreateAppDataFolder(u"Bundrel\\", &folder);
    if (folder) {
        std::u16string dir = folder;
        delete[] folder;
        while (!dir.empty() && dir.back() == u'\\')
            dir.pop_back();
        WIN32_FIND_DATAW found{};
        HANDLE walk = FindFirstFileW((dir + u"\\*").c_str(), &found);
        if (walk != INVALID_HANDLE_VALUE) {
            do {
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    continue;
                const std::u16string path = dir + u"\\" + BundrelText(found.cFileName);
                // ViewEntry marks its copies read-only, and DeleteFileW refuses such files, so the
                // attribute has to be lifted first. Failures are ignored: a copy that cannot be
                // deleted stays, and the loop goes on.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            } while (FindNextFileW(walk, &found));
            FindClose(walk);
        }
    }
    for (LinkedListNode* n = temporaryCopies.head; n; n = n->next) {
        // The list stores the address of a character array that ViewEntry made with new[].
        // Ownership lies with the list, so each array is freed here before Clear drops the nodes.
        WCHAR* path = reinterpret_cast<WCHAR*>(n->value);
        if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path);
        }
        delete[] path;
    }
    temporaryCopies.Clear();
}

// ---- Opening ----

QelError DBundrelApp::OpenAndShowArchive(const WCHAR* path) {
    ready = true;
    ShowProgressArea();
    SetStatus(kBundrelStrReading, nullptr);
    // The old entries and path are cleared before the new archive is tried, so a failed open does
    // not leave the previous archive's entries in the list.
    if (fileList)
        SendMessageW(fileList, LB_RESETCONTENT, 0, 0);
    if (pathLine)
        SetWindowTextW(pathLine, u"");
    QelError e = engine ? engine->OpenArchive(path) : generalErrNotInitialized;
    if (e == kQelOk) {
        e = FillList();
        SetExtractButton(true);
    }
    HideProgressArea();
    // This also runs when the archive opened but the list could not be filled, so the engine does
    // not keep an archive whose open was reported as failed.
    if (e != kQelOk && engine)
        engine->CloseArchive();
    // The engine needs no null test here: without one, e is generalErrNotInitialized and the other
    // branch is taken.
    entriesLeftOut = e == kQelOk ? engine->SkippedEntryCount() : 0;
    if (entriesLeftOut) {
        // Entries the list cannot show are never dropped without a word.
        WCHAR count[16];
        const std::string digits = std::to_string(entriesLeftOut);
        size_t i = 0;
        for (; i < digits.size(); ++i)
            count[i] = char16_t(digits[i]);
        count[i] = 0;
        std::u16string text, caption;
        // MessageBoxOf fills in %s, while this text carries %u, so the number is put in by hand
        // and the box is shown directly.
        if (LoadText(kBundrelStrEntriesLeftOut, &text) && LoadText(kBundrelStrErrorCaption, &caption)) {
            const size_t at = text.find(u"%u");
            if (at != std::u16string::npos)
                text.replace(at, 2, count);
            modal = true;
            MessageBoxW(mainWindow, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
            ModalEnded();
        }
    }
    return e;
}

QelError DBundrelApp::OnOpenCommand(HWND window) {
    WCHAR path[kBundrelPathChars] = {0};
    // The filter is a list of strings separated by nulls and closed by a double null; the
    // literal's own terminator supplies the second one. Cancelling returns kQelOk before anything
    // is closed, so the current archive stays open.
    if (!AppShellOpenFileDialog(languageModule, window, kAppShellBundrelKey, u"Zip Files (*.zip)\0*.zip\0",
                                path, kBundrelPathChars))
        return kQelOk;
    CloseArchiveAndReset();
    // The path is stored before the message is posted, since the message carries no path of its
    // own. PostMessageW returns at once, so the archive is opened after this command has finished
    // and its kQelOk says nothing about the result.
    AppShellSetFileToOpen(kAppShellBundrelKey, path);
    PostMessageW(mainWindow, RegisterWindowMessageW(u"kWinMsgOpenFile"), 0, 0);
    return kQelOk;
}

QelError DBundrelApp::OpenFileToOpen() {
    bool closedDialog = false;
    if (modal) {
        modal = false;
        std::u16string title;
        if (LoadText(kBundrelStrOpenTitle, &title)) {
            if (HWND dialog = FindWindowW(nullptr, title.c_str())) {
                // SendMessageW returns after the dialog has handled WM_CLOSE, whereas a posted
                // message would still be waiting when the new archive is opened below.
                SendMessageW(dialog, WM_CLOSE, 0, 0);
                closedDialog = true;
            }
        }
    }
    WCHAR path[kBundrelPathChars] = {0};
    AppShellGetFileToOpen(kAppShellBundrelKey, path, kBundrelPathChars);
    if (closedDialog)
        AppShellSaveInitialDir(kAppShellBundrelKey, path);
    const QelError e = OpenAndShowArchive(path);
    if (e != kQelOk)
        ShowOpenError(path, e);
    // The user has already been told about a failure, so returning e would risk a second message
    // for the same error.
    return kQelOk;
}

// ---- Extracting ----

namespace {

// This registry value is the trail between runs: NoteExtraction writes the folder into it,
// EndExtraction deletes it, and RemoveLeftTemporaries acts on one that is still there.
constexpr WCHAR kBundrelExtractingValue[] = u"ExtractingTo";
// Folders below a noted extraction folder that a start-up sweep walks at most.
constexpr int kBundrelSweepDepth = 32;

// "~bundrel<digits>.tmp", the name of an extraction's temporary sibling.
bool IsBundrelTemporaryName(const std::u16string& name) {
    // The sweep deletes files on the strength of this name alone, so the match has to be strict.
    // Head and tail take 12 characters, which makes 13 the minimum: ~bundrel7.tmp passes,
    // ~bundrel.tmp has no digit and ~bundrel7a.tmp has a letter, so both fail.
    static const std::u16string head = u"~bundrel", tail = u".tmp";
    if (name.size() <= head.size() + tail.size() ||
        VString::CompareWideN(name.c_str(), head.c_str(), uint32_t(head.size()), false) != 0 ||
        VString::CompareWideN(name.c_str() + name.size() - tail.size(), tail.c_str(), uint32_t(tail.size()),
                              false) != 0)
        return false;
    for (size_t i = head.size(); i < name.size() - tail.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9')
            return false;
    return true;
}

// The n-th temporary sibling's path beside the target whose name starts at start.
std::u16string BundrelSiblingPath(const std::u16string& target, size_t start, unsigned n) {
    // For \docs\a.txt, where the name starts at 6, number 0 gives \docs\~bundrel0.tmp. Staying in
    // the target's folder keeps both names on one volume, so the final move is a rename and not a
    // copy.
    std::u16string sibling = target.substr(0, start) + u"~bundrel";
    for (char c : std::to_string(n))
        sibling.push_back(char16_t(c));
    return sibling + u".tmp";
}

void RemoveTemporariesBelow(const std::u16string& folder, int depth) {
    // The depth limit bounds the recursion, and with it the stack. The 2 is the room for the \*
    // that the search appends.
    if (depth > kBundrelSweepDepth || folder.size() + 2 >= kBundrelPathChars)
        return;
    WIN32_FIND_DATAW found{};
    HANDLE walk = FindFirstFileW((folder + u"\\*").c_str(), &found);
    if (walk == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::u16string name = BundrelText(found.cFileName);
        if (name == u"." || name == u"..")
            continue;
        const std::u16string path = folder + u"\\" + name;
        // A folder is walked even if its own name looks like a temporary's; only files are
        // deleted.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            RemoveTemporariesBelow(path, depth + 1);
        else if (IsBundrelTemporaryName(name))
            DeleteFileW(path.c_str());
    } while (FindNextFileW(walk, &found));
    FindClose(walk);
}

} // namespace

void DBundrelApp::NoteExtraction() {
    // Noted before the first named temporary is made, so that a kill at any point leaves a trail to
    // clean. Files without a name leave nothing behind: an extraction of those alone writes no note
    // (and the registry, flushed to disk at each change, is not written twice for nothing).
    if (!extracting || extractionNoted)
        return;
    // The flag is set before the registry is touched, so a failed write is not tried again for
    // each further file of the same extraction.
    extractionNoted = true;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellBundrelKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        // The size of a REG_SZ value is given in bytes and includes the terminating null, hence
        // one more character than the string's length.
        RegSetValueExW(key, kBundrelExtractingValue, 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(extractionFolder.c_str()),
                       DWORD((extractionFolder.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
}

// Callers pair this with EndExtraction, and the work runs in between as the argument of that call.
// State left by an earlier extraction is reset here: the known free space, the folder last probed
// for unnamed files and the pending requests.
void DBundrelApp::BeginExtraction(const std::u16string& folder) {
    extractionFolder = folder;
    extractionNoted = false;
    extracting = true;
    roomKnown = false;
    unnamedFolder.clear();
    cancelRequested = closePending = openPending = false;
    lastPump = GetTickCount();
    ShowProgressArea();
    if (cancelButton) {
        ShowWindow(cancelButton, SW_SHOW);
        UpdateWindow(cancelButton);
    }
    // The menu stays disabled until EndExtraction, so no second command can be chosen from it
    // while the engine is busy.
    if (menuBar)
        EnableWindow(menuBar, FALSE);
    if (mainWindow) {
        // UpdateWindow paints immediately. A plain InvalidateRect would wait for the message loop,
        // which this thread does not return to until the extraction is over.
        InvalidateRect(mainWindow, nullptr, FALSE);
        UpdateWindow(mainWindow);
    }
}

// The extraction is passed in as the argument, so it has finished, well or badly, before the first
// line here runs. The window is therefore restored and the note removed whatever the result.
QelError DBundrelApp::EndExtraction(QelError e) {
    extracting = false;
    if (cancelButton)
        ShowWindow(cancelButton, SW_HIDE);
    if (menuBar)
        EnableWindow(menuBar, TRUE);
    HideProgressArea();
    HKEY key = nullptr;
    // Where a note was written it is deleted now, because the extraction has cleaned up after
    // itself. A note that outlives the process means the process ended in the middle.
    if (extractionNoted && RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellBundrelKey, 0, 0, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, kBundrelExtractingValue);
        RegCloseKey(key);
    }
    extractionNoted = false;
    // Requests held back during the extraction are passed on now, and a close wins over an open.
    // They are posted, not sent, so the caller finishes its own work first.
    if (closePending && mainWindow)
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    else if (openPending && mainWindow)
        PostMessageW(mainWindow, RegisterWindowMessageW(u"kWinMsgOpenFile"), 0, 0);
    closePending = openPending = false;
    // A cancel is the user's own choice: nothing to report.
    return e == kBundrelCancelled ? kQelOk : e;
}

void DBundrelApp::RemoveLeftTemporaries() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellBundrelKey, 0, 0, &key) != ERROR_SUCCESS)
        return;
    WCHAR folder[kBundrelPathChars] = {0};
    // One character of the zeroed buffer is withheld from the query, so the text stays terminated
    // even if the stored value has no null of its own.
    DWORD type = 0, size = sizeof folder - sizeof(WCHAR);
    const bool noted = RegQueryValueExW(key, kBundrelExtractingValue, nullptr, &type,
                                        reinterpret_cast<BYTE*>(folder), &size) == ERROR_SUCCESS &&
                       type == REG_SZ;
    if (noted) {
        std::u16string path = folder;
        while (!path.empty() && path.back() == u'\\')
            path.pop_back();
        // An empty path must not be walked: its search pattern would be \*, which is the root and
        // everything below it.
        if (!path.empty())
            RemoveTemporariesBelow(path, 0);
        // The note goes after the sweep, so a sweep that is itself interrupted is started again
        // the next time.
        RegDeleteValueW(key, kBundrelExtractingValue);
    }
    RegCloseKey(key);
}

// The entry is written to a file without a name, which gets the target's name once it is complete.
// made tells whether that happened; it stays false, with kQelOk, when no password was given.
// replacing tells ExtractFileTo that an older file gave way.
QelError DBundrelApp::ExtractUnnamed(uint32_t index, const std::u16string& folder, const std::u16string& target,
                                     bool* made, bool* replacing) {
    *made = *replacing = false;
    VFile file;
    QelError e = file.SetUnnamedIn(folder.c_str());
    if (e == kQelOk)
        e = engine->ExtractFile(index, &file, true);
    bool open = false;
    (void)file.IsOpen(&open);
    // Open without an error: the entry is whole. Not open and no error: an encrypted entry whose
    // password was not given, which ends well without its file.
    if (e == kQelOk && open) {
        // LinkAs does not write over an existing name. The access error is taken to mean that the
        // target exists, and the replacement then takes the detour through a temporary name.
        e = file.LinkAs(target.c_str());
        if (e == vfileErrFileAccesDenied) {
            *replacing = true;
            e = ReplaceWithUnnamed(&file, target);
        }
        *made = e == kQelOk;
    }
    // Deletes no name: unlinked, the file goes with its handle; linked, its name stays.
    (void)file.CloseAndDelete();
    return e;
}

// Expects the file to be complete. It first gets a temporary name beside the target and is then
// moved over it, because the move can replace an existing file and the link cannot.
QelError DBundrelApp::ReplaceWithUnnamed(VFile* file, const std::u16string& target) {
    NoteExtraction();
    const size_t start = BundrelNameStart(target);
    for (unsigned n = 0; n < 1000; ++n) {
        const std::u16string sibling = BundrelSiblingPath(target, start, n);
        if (sibling.size() >= kBundrelPathChars)
            return generalErrItemNotFound;
        const QelError e = file->LinkAs(sibling.c_str());
        if (e == vfileErrFileAccesDenied)
            continue; // another program's
        if (e != kQelOk)
            return e;
        // The new content reaches the disk before its name does, so that no crash leaves the old file
        // lost and the new one empty.
        if (!MoveFileExW(sibling.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            // The error is saved first because DeleteFileW may overwrite it. If it reads zero, a
            // fixed code is returned instead, so that a failed move still comes back as an error.
            const DWORD error = GetLastError();
            DeleteFileW(sibling.c_str());
            return error ? QelError(error) : vfileErrCantCreateFile;
        }
        return kQelOk;
    }
    return generalErrItemNotFound;
}

// This is the way for folders where files without a name do not work. The entry is written under a
// temporary name beside the target and renamed when complete; on failure the temporary is removed
// and the target is left as it was.
QelError DBundrelApp::ExtractThroughSibling(uint32_t index, const std::u16string& target, bool* made,
                                            bool* replacing) {
    *made = *replacing = false;
    NoteExtraction();
    const size_t start = BundrelNameStart(target);
    // A sibling's name that another program takes first is passed over.
    QelError e = kQelOk;
    std::u16string temporary;
    for (unsigned n = 0; n < 1000; ++n) {
        const std::u16string candidate = BundrelSiblingPath(target, start, n);
        if (candidate.size() >= kBundrelPathChars)
            return generalErrItemNotFound;
        if (BundrelFileExists(candidate))
            continue;
        VFile file;
        e = file.SetPath(candidate.c_str());
        // The file is closed before the loop ends, because it is moved or deleted by name further
        // down, which an open handle could prevent.
        if (e == kQelOk)
            e = engine->ExtractFile(index, &file);
        (void)file.Close();
        // The name was free a moment ago, so a failed creation with the file now present means
        // that another program was quicker, and the next number is tried. Other errors leave the
        // loop with temporary set and are dealt with below.
        if (e == vfileErrCantCreateFile && BundrelFileExists(candidate))
            continue;
        temporary = candidate;
        break;
    }
    // This is reached when all 1000 numbers, 0 to 999, were taken.
    if (temporary.empty())
        return generalErrItemNotFound;
    // Only an encrypted entry whose password was not given ends well without its file.
    bool encrypted = true;
    // The condition covers the whole test before the question mark. An unencrypted entry that
    // ended well is taken as written without asking the disk; otherwise the file itself is looked
    // for. encrypted starts as true so that a failed query also leads to that look.
    const bool written = e == kQelOk && engine->IsFileEncrypted(index, &encrypted) == kQelOk && !encrypted
                             ? true
                             : BundrelFileExists(temporary);
    if (e != kQelOk || !written) {
        if (written) {
            SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(temporary.c_str());
        }
        // With e at kQelOk this is the case of the missing password: the caller gets success while
        // made stays false.
        return e;
    }
    // Replacing a file: its new content reaches the disk before its name does, so that no crash leaves
    // the old file lost and the new one empty. A new name has nothing to lose and skips the wait.
    *replacing = BundrelFileExists(target);
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (*replacing ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExW(temporary.c_str(), target.c_str(), flags)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return error ? QelError(error) : vfileErrCantCreateFile;
    }
    *made = true;
    return kQelOk;
}

// There are three outcomes: an error, kQelOk with written true, and kQelOk with written false for
// an encrypted entry whose password was not given. Callers that go on to use the file must test
// both.
QelError DBundrelApp::ExtractFileTo(uint32_t index, const std::u16string& target, bool* written) {
    *written = false;
    if (target.size() >= kBundrelPathChars)
        return generalErrItemNotFound;
    // A cancel counts only between BeginExtraction and EndExtraction, so a flag left from an
    // earlier run cannot stop other work.
    if (cancelRequested && extracting)
        return kBundrelCancelled;
    const size_t start = BundrelNameStart(target);
    // The declared size must fit the free space before a byte is written: a
    // full storage card is said at once, not after minutes of writing. An
    // extraction asks the card once and counts down what its new files take.
    uint64_t declared = 0;
    QelError e = engine->GetFileInfo(index, nullptr, nullptr, &declared);
    if (e != kQelOk)
        return e;
    const std::u16string folder = start ? target.substr(0, start) : std::u16string(u"\\");
    // The remembered room is used only inside one extraction or folder walk. With 1000 bytes free,
    // an entry of 600 passes and leaves 400, and a following one of 500 is refused without asking
    // the card again. If the query fails, the check is skipped and the next file asks anew.
    if (!((extracting || folderDepth > 0) && roomKnown)) {
        ULONGLONG available = 0;
        roomKnown = GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) != FALSE;
        roomLeft = available;
    }
    // Passing this test also guarantees that the subtraction further down cannot go below zero,
    // which would wrap the unsigned value to a huge amount of room.
    if (roomKnown && declared > roomLeft)
        return vfileErrOutOfStorageSpace;
    // Nothing is ever seen under the target's name before the entry is whole there: a wrong password,
    // a cancel, a damaged entry, a full disk or a crash never leaves half a file or harms the old one.
    if (folder != unnamedFolder) {
        // Asked once a folder, so that an encrypted entry's password is never asked twice.
        unnamedFolder = folder;
        // The probe file is closed at once; having no name, it leaves nothing behind. Its answer
        // stands for the whole folder until a target in another folder comes along.
        HANDLE probe = WinceCreateUnnamedFileW(folder.c_str());
        unnamedWorks = probe != INVALID_HANDLE_VALUE;
        if (unnamedWorks)
            CloseHandle(probe);
    }
    bool made = false, replacing = false;
    // When unnamed files do not work, the preset error code leads straight into the fallback
    // below. The same code from ExtractUnnamed leads there too, and clearing unnamedWorks sends
    // the folder's remaining files the same way.
    e = unnamedWorks ? ExtractUnnamed(index, folder, target, &made, &replacing) : vfileErrCantCreateFile;
    if (e == vfileErrCantCreateFile && !made) {
        unnamedWorks = false;
        e = ExtractThroughSibling(index, target, &made, &replacing);
    }
    if (e != kQelOk || !made)
        return e;
    // A replaced file gave its room back: the card is asked again next time.
    if (replacing)
        roomKnown = false;
    else if (roomKnown)
        roomLeft -= declared;
    *written = true;
    return kQelOk;
}

QelError DBundrelApp::ViewEntry(int index) {
    // The list shows folders first and files after them. With 3 folders and 5 files, rows 3 to 7
    // are files and row 4 is file 1. Folder rows, negative rows and rows past the end are ignored
    // without an error.
    if (index < int(shownFolderCount) || uint32_t(index) >= shownFolderCount + shownFileCount)
        return kQelOk;
    const uint32_t fileIndex = uint32_t(index) - shownFolderCount;
    VString nameText;
    QelError e = engine->GetFileInfo(fileIndex, &nameText, nullptr, nullptr);
    if (e != kQelOk)
        return e;
    std::u16string name = BundrelText(nameText.GetWideText());
    SanitizeFileNameString(&name);
    std::u16string folder;
    if (tempCopiesInMyDocs) {
        WCHAR documents[kBundrelPathChars] = {0};
        SHGetSpecialFolderPath(nullptr, documents, CSIDL_PERSONAL, TRUE);
        folder = documents;
    } else {
        WCHAR* data = nullptr;
        AppShellCreateAppDataFolder(u"Bundrel\\", &data);
        if (!data)
            return generalErrItemNotFound;
        folder = data;
        delete[] data;
    }
    while (!folder.empty() && folder.back() == u'\\')
        folder.pop_back();
    std::u16string target = folder + u"\\" + name;
    if (target.size() >= kBundrelPathChars)
        return generalErrItemNotFound;
    // An existing file is left alone and a free name is sought: report.txt, then report_1.txt,
    // then report_2.txt. The number is added to the original name each time, not to the last
    // attempt, which would give report_1_2.txt.
    for (unsigned n = 1; BundrelFileExists(target); ++n) {
        e = BundrelNumberedName(folder + u"\\" + name, n, &target);
        if (e != kQelOk)
            return e;
    }
    SetStatus(kBundrelStrExtracting, name.c_str());
    BeginExtraction(folder);
    bool written = false;
    e = EndExtraction(ExtractFileTo(fileIndex, target, &written));
    // A cancel comes back from EndExtraction as kQelOk, so written is what shows that there is a
    // file to open.
    if (e != kQelOk || !written)
        return e;
    if (tempCopiesInMyDocs) {
        // If there is no memory for the note, the copy is still opened; it is just not on the list
        // that DeleteTemporaryFiles works through.
        WCHAR* copy = new (std::nothrow) WCHAR[target.size() + 1];
        if (copy) {
            memcpy(copy, target.c_str(), (target.size() + 1) * sizeof(WCHAR));
            if (temporaryCopies.PushBack(reinterpret_cast<uintptr_t>(copy)) != kQelOk)
                delete[] copy;
        }
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // The program gets a read-only copy, since nothing in this method brings changes back into the
    // archive.
    SetFileAttributesW(target.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
    SHELLEXECUTEINFO sei{};
    sei.cbSize = sizeof sei;
    // With this flag ShellExecuteEx hands over the process handle, which must then be closed here.
    // It can be null when no new process was started.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpVerb = u"Open";
    sei.lpFile = target.c_str();
    sei.nShow = SW_SHOWNORMAL;
    if (ShellExecuteEx(&sei)) {
        ready = false;
        if (sei.hProcess)
            CloseHandle(sei.hProcess);
        return kQelOk;
    }
    return RepaintList();
}

QelError DBundrelApp::ExtractSelectedItem(int index) {
    if (index < 0 || uint32_t(index) >= shownFolderCount + shownFileCount)
        return kQelOk;
    const bool folder = uint32_t(index) < shownFolderCount;
    // The refusal comes before a destination is asked for. A single file passes this test, because
    // its password can be requested while it is extracted.
    if (folder && engine->ContainsEncryptedFiles()) {
        ShowEncryptedFolderNotice();
        return kQelOk;
    }
    VString nameText;
    QelError e = folder
                     ? engine->GetFolderName(uint32_t(index), &nameText)
                     : engine->GetFileInfo(uint32_t(index) - shownFolderCount, &nameText, nullptr, nullptr);
    if (e != kQelOk)
        return e;
    std::u16string name = BundrelText(nameText.GetWideText());
    // The length is checked before the copy: at most 259 characters go into the buffer, and its
    // zero fill supplies the terminator.
    if (name.size() >= kBundrelPathChars)
        return generalErrItemNotFound;
    WCHAR buffer[kBundrelPathChars] = {0};
    memcpy(buffer, name.c_str(), name.size() * sizeof(WCHAR));
    SanitizeFileName(buffer);
    modal = true;
    // The buffer carries the proposed name into the dialog and the chosen path out of it.
    const bool chosen = BundrelRunSaveAsDialog(languageModule, mainWindow, buffer);
    ModalEnded();
    if (!chosen)
        return RepaintList();
    const std::u16string destination = buffer;
    if (!folder) {
        if (BundrelFileExists(destination) && !ConfirmReplaceFile(destination.c_str()))
            return RepaintList();
        SetStatus(kBundrelStrExtracting, name.c_str());
        BeginExtraction(destination.substr(0, BundrelNameStart(destination)));
        bool written = false;
        e = EndExtraction(ExtractFileTo(uint32_t(index) - shownFolderCount, destination, &written));
    } else {
        // Only a folder that already exists raises the question. Another failure falls through on
        // purpose of the condition: ExtractFolder tries to create the folder again and returns the
        // error.
        if (!CreateDirectoryW(destination.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS &&
            !ConfirmReplaceFolder(destination.c_str())) {
            (void)RepaintList();
            return kQelOk;
        }
        BeginExtraction(destination);
        // With false the content goes directly into the chosen folder, which already stands for
        // the entry under whatever name the user gave it.
        e = EndExtraction(ExtractFolder(uint32_t(index), destination, false));
    }
    if (e != kQelOk)
        errorPending = true;
    return e;
}

// Every folder and file of the engine's current folder into folder (which ends with a backslash).
QelError DBundrelApp::ExtractCurrentFolder(const std::u16string& folder) {
    // The folders written into are read once for the whole extraction, not asked about for every file,
    // and the card's free space is asked once.
    WinceFolderNamesHold names;
    // ExtractFolder and this method call each other, once per level. Only the outermost call
    // resets the free space and the probed folder; a reset at each level would ask the card again
    // and again.
    if (folderDepth++ == 0) {
        roomKnown = false;
        unnamedFolder.clear();
    }
    // The destructor lowers the depth on whichever way the method is left, so the next extraction
    // starts from zero again.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{folderDepth};
    uint32_t folders = 0, files = 0;
    QelError e = engine->GetFolderCount(&folders);
    // The index refers to the engine's current folder, so ExtractFolder has to bring the engine
    // back here before the next round. The first error ends both loops.
    for (uint32_t i = 0; e == kQelOk && i < folders; ++i)
        e = ExtractFolder(i, folder, true);
    if (e == kQelOk)
        e = engine->GetFileCount(&files);
    for (uint32_t j = 0; e == kQelOk && j < files; ++j) {
        VString fileName;
        e = engine->GetFileInfo(j, &fileName, nullptr, nullptr);
        if (e != kQelOk)
            break;
        std::u16string file = BundrelText(fileName.GetWideText());
        SanitizeFileNameString(&file);
        SetStatus(kBundrelStrExtracting, file.c_str());
        bool written = false;
        // The written flag is not looked at: an entry whose password was not given is passed over
        // and the walk goes on.
        e = ExtractFileTo(j, folder + file, &written);
    }
    return e;
}

QelError DBundrelApp::ExtractFolder(uint32_t childIndex, const std::u16string& destination, bool addName) {
    VString nameText;
    QelError e = engine->GetFolderName(childIndex, &nameText);
    if (e != kQelOk)
        return e;
    std::u16string name = BundrelText(nameText.GetWideText());
    SanitizeFileNameString(&name);
    std::u16string folder = destination;
    while (!folder.empty() && folder.back() == u'\\')
        folder.pop_back();
    if (addName)
        folder += u"\\" + name;
    folder += u"\\";
    if (folder.size() >= kBundrelPathChars)
        return generalErrItemNotFound;
    // Folders test for a cancel themselves, so a tree of empty folders, which never reaches
    // ExtractFileTo, can be stopped as well.
    if (cancelRequested && extracting)
        return kBundrelCancelled;
    // A folder that is already there is used as it is, and the new files join its content.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return GetLastError() ? QelError(GetLastError()) : vfileErrCantCreateFile;
    e = engine->EnterFolder(childIndex);
    if (e != kQelOk)
        return e;
    e = ExtractCurrentFolder(folder);
    // The way back is taken even when the content failed, because the caller's indexes count from
    // the parent folder. If EnterFolder failed, the engine has not moved and this line is not
    // reached.
    engine->GoToParent();
    return e;
}

QelError DBundrelApp::ExtractAll() {
    std::u16string title;
    if (!LoadText(kBundrelStrExtractAllTitle, &title)) {
        errorPending = true;
        return generalErrUnknownError;
    }
    if (engine->ContainsEncryptedFiles()) {
        ShowEncryptedFolderNotice();
        return kQelOk;
    }
    // From here on each way out has to call RestoreSavedFolder, or the engine would stay at the
    // root while the user was looking at another folder.
    engine->SaveAndGoToRoot();
    VString archiveName;
    QelError e = engine->SplitArchivePath(nullptr, &archiveName);
    // A save dialog is used to name a folder. For backup.zip it proposes backup.zip_, and the
    // extension is cut from the answer below, so accepting the proposal gives the folder backup.
    std::u16string proposal = BundrelText(archiveName.GetWideText()) + u"_";
    WCHAR answer[kBundrelPathChars] = {0};
    if (e == kQelOk && proposal.size() < kBundrelPathChars)
        memcpy(answer, proposal.c_str(), proposal.size() * sizeof(WCHAR));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = mainWindow;
    ofn.lpstrFile = answer;
    ofn.nMaxFile = kBundrelPathChars;
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = u"zip";
    ofn.Flags = OFN_HIDEREADONLY;
    modal = true;
    const BOOL accepted = GetSaveFileNameW(&ofn);
    ModalEnded();
    if (!accepted) {
        engine->RestoreSavedFolder();
        return FillList();
    }
    std::u16string destination = answer;
    const size_t start = BundrelNameStart(destination);
    const size_t dot = destination.find_last_of(u'.');
    // The dot must lie after the first character of the name, so a name that begins with its only
    // dot is kept whole instead of being erased.
    if (dot != std::u16string::npos && dot > start)
        destination.erase(dot);
    if (!CreateDirectoryW(destination.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS &&
        !ConfirmReplaceFolder(destination.c_str())) {
        (void)RepaintList();
        engine->RestoreSavedFolder();
        return kQelOk;
    }
    destination += u"\\";
    BeginExtraction(destination);
    e = EndExtraction(ExtractCurrentFolder(destination));
    engine->RestoreSavedFolder();
    if (e != kQelOk)
        errorPending = true;
    return e;
}

// ---- Making an archive for another program ----

QelError DBundrelApp::RunArchiveSwitch(const WCHAR* pathList, bool record) {
    // Each way out of this method destroys the main window, since the program was started just to
    // make this archive. Messages come before that, because the window is their owner.
    WCHAR first[kBundrelPathChars] = {0};
    uint32_t offset = 0;
    const bool listed = pathList && DZipEngine::GetListPath(pathList, first, &offset) == kQelOk;
    if (!pathList || !pathList[0]) {
        DestroyWindow(mainWindow);
        return kQelOk;
    }
    // Only the first path of the list is tested for content; a list whose first path cannot be
    // read is treated as empty.
    const bool empty = !listed || IsEmptySource(first);
    QelError e = kQelOk;
    if (!empty) {
        e = CreateArchiveFromList(pathList, record);
        // This includes the user's refusal to replace an existing archive, which
        // CreateArchiveFromList reports as kQelOk, so no error box follows it.
        if (e == kQelOk) {
            DestroyWindow(mainWindow);
            return kQelOk;
        }
    }
    if (empty)
        MessageBoxOf(kBundrelStrNothingToArchive, kBundrelStrNothingCaption, MB_OK | MB_ICONSTOP, nullptr);
    else
        MessageBoxOf(e == vfileErrOutOfStorageSpace ? kBundrelStrStorageFull : kBundrelStrNotCreated,
                     kBundrelStrNotCreatedCaption, MB_OK | MB_ICONSTOP, nullptr);
    DestroyWindow(mainWindow);
    return e;
}

QelError DBundrelApp::CreateArchiveFromList(const WCHAR* pathList, bool record) {
    CloseArchiveAndReset();
    std::u16string creating;
    if (LoadText(kBundrelStrCreating, &creating) && pathLine)
        SetWindowTextW(pathLine, creating.c_str());
    WCHAR first[kBundrelPathChars] = {0};
    uint32_t offset = 0;
    QelError e = DZipEngine::GetListPath(pathList, first, &offset);
    if (e != kQelOk)
        return e;
    std::u16string archive;
    // The archive is named after the first path of the list and placed beside it, however many
    // paths follow.
    e = MakeArchiveName(first, &archive);
    if (e != kQelOk)
        return e;
    if (BundrelFileExists(archive)) {
        std::u16string firstPath = first;
        // If the source is itself \docs\a.zip, the derived name is the source's own, and writing
        // there would destroy it, so \docs\a1.zip is tried instead. The comparison includes the
        // terminating null: without it the source \a.zipx would match the archive \a.zip.
        if (VString::CompareWideN(archive.c_str(), firstPath.c_str(), uint32_t(archive.size() + 1), false) !=
            0) {
            // A refusal ends without an error, and no archive path is recorded for the caller to
            // pick up.
            if (!ConfirmReplaceFile(archive.c_str()))
                return kQelOk;
        } else {
            e = MakeUniqueArchiveName(archive, &archive);
            if (e != kQelOk)
                return e;
        }
    }
    DisableExtractButtons();
    ShowProgressArea();
    e = engine->CreateArchive(archive.c_str(), pathList);
    HideProgressArea();
    // The caller sends what this names: only a finished archive is named.
    if (e == kQelOk && record)
        AppShellSetUniqueFilePath(archive.c_str());
    return e;
}

// ---- Properties and a removed card ----

QelError DBundrelApp::ShowArchiveProperties() {
    VString folder, name;
    QelError e = engine->SplitArchivePath(&folder, &name);
    if (e != kQelOk)
        return e;
    // The parts are joined with nothing in between, so this depends on SplitArchivePath keeping
    // the separator in one of them.
    std::u16string path = BundrelText(folder.GetWideText()) + BundrelText(name.GetWideText());
    std::u16string title;
    LoadText(kBundrelStrPropertiesTitle, &title);
    modal = true;
    e = BundrelRunPropertiesDialog(languageModule, mainWindow, title.c_str(), path.c_str());
    ModalEnded();
    return e;
}

QelError DBundrelApp::CheckArchiveAfterDeviceChange() {
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    VString folder, name;
    QelError e = engine->SplitArchivePath(&folder, &name);
    const std::u16string path = BundrelText(folder.GetWideText()) + BundrelText(name.GetWideText());
    SetCursor(old);
    if (e != kQelOk)
        return e;
    // The archive is closed if its file is gone, and also if an extraction failed earlier and set
    // errorPending, even though the file may be there again by now.
    if (!BundrelFileExists(path) || errorPending) {
        CloseArchiveAndReset();
        std::u16string text, caption, errorCaption;
        if (LoadText(kBundrelStrArchiveGone, &text) && LoadText(kBundrelStrArchiveGoneCaption, &caption)) {
            if (LoadText(kBundrelStrErrorCaption, &errorCaption))
                if (HWND box = FindWindowW(nullptr, errorCaption.c_str()))
                    SendMessageW(box, WM_CLOSE, 0, 0);
            modal = true;
            MessageBoxW(mainWindow, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
            ModalEnded();
        }
    }
    errorPending = false;
    return kQelOk;
}

// ---- The engine's questions ----

QelError DBundrelApp::RequestPassword(const VString* entryName, int retry, uint8_t* cancelled,
                                      char** password) {
    *cancelled = 1;
    *password = nullptr;
    // The outputs were preset to cancelled with no password, and they change only once a password
    // has been converted. A closed dialog, a failed conversion of the name and a lack of memory
    // therefore all leave them as a cancel.
    if (retry)
        MessageBoxOf(kBundrelStrWrongPassword, kBundrelStrWrongPasswordCaption, MB_OK | MB_ICONSTOP, nullptr);
    std::u16string title;
    LoadText(kBundrelStrPasswordTitle, &title);
    VString name;
    // The name is copied before it is converted, because the caller's string is const and must
    // keep its encoding.
    QelError e = entryName ? name.Assign(entryName) : kQelOk;
    if (e == kQelOk)
        e = name.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    WCHAR* typed = nullptr;
    modal = true;
    const bool accepted = BundrelRunPasswordDialog(languageModule, mainWindow, title.c_str(),
                                                   name.GetWideText() ? name.GetWideText() : u"", &typed);
    ModalEnded();
    if (accepted && typed) {
        const uint32_t length = VString::WideStringLength(typed);
        // One byte per character is enough, since each character becomes a single byte below. The
        // buffer passes to the caller, which has to release it.
        char* narrow = static_cast<char*>(malloc(length + 1));
        if (!narrow) {
            e = generalErrMemoryError;
        } else {
            for (uint32_t i = 0; i < length; ++i) {
                // The password is handed over as Windows-1252 bytes: an a with diaeresis becomes
                // 0xE4. A character without a counterpart becomes a question mark, because a zero
                // byte would end the string early and shorten the password.
                const uint8_t b = VString::MapUnicodeToCp1252Byte(typed[i], kVStringUtf16LE);
                narrow[i] = char(b ? b : '?');
            }
            narrow[length] = 0;
            *password = narrow;
            *cancelled = 0;
        }
    }
    if (typed) {
        // The typed text is wiped whether or not it was accepted, and before delete[], after which
        // the memory may no longer be touched.
        BundrelWipe(typed, VString::WideStringLength(typed) * sizeof(WCHAR));
        delete[] typed;
    }
    if (mainWindow) {
        InvalidateRect(mainWindow, nullptr, TRUE);
        UpdateWindow(mainWindow);
    }
    return e;
}

QelError DBundrelApp::ShowCurrentEntry(const VString* name) {
    VString wide;
    // A null name is an error here, unlike in RequestPassword, where it just leaves the name in
    // the dialog empty.
    QelError e = name ? wide.Assign(name) : generalErrInvalidParameter;
    if (e == kQelOk)
        e = wide.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    std::u16string text;
    // If the text cannot be loaded, the old status stays and the result is still kQelOk, so a
    // missing string does not look like a failed operation.
    if (LoadText(kBundrelStrAdding, &text)) {
        text += BundrelText(wide.GetWideText());
        e = statusText.SetWide(text.data(), uint32_t(text.size()), kVStringUtf16LE);
    }
    return e;
}
