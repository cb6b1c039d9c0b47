// The open and save dialogs over the dialog manager: a host-made dialog with
// the folder's path, a list of ".." (when not at the root), its sub-folders
// and its files that match the chosen type, the type list, a name field for
// saving, and soft keys for taking and cancelling. The pen opens a list entry
// at once, as on the handheld; the keys move in the list and Enter opens.
#include "wince/FileDialog.h"

#include "wince/Controls.h"
#include "wince/ControlsInternal.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/ShellInternal.h"
#include "wince/WideString.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>

namespace {

constexpr int kFileDialogFolder = 1121;
constexpr int kFileDialogList = 1120;
constexpr int kFileDialogType = 1136;
constexpr int kFileDialogName = 1152;
constexpr int kFileDialogLabelName = 1090;
constexpr int kFileDialogLabelType = 1089;

DWORD gFileDialogError = 0;

struct FileDialogEntry {
    std::u16string name;
    bool folder = false;
    bool parent = false;
    uint64_t size = 0;
    uint64_t time = 0;
};

struct FileDialogFilter {
    std::u16string description;
    std::vector<std::u16string> patterns;
};

struct FileDialogState {
    bool save = false;
    OPENFILENAMEW* ofn = nullptr;
    DWORD sortOrder = OFN_SORTORDER_NAME | OFN_SORTORDER_ASCENDING;
    std::vector<FileDialogFilter> filters;
    int filter = 0;
    std::u16string folder; // "\" or "\a\b"
    std::vector<FileDialogEntry> entries;
    std::u16string proposed; // the save dialog's name
    std::u16string result;
    // The key message the list last reported (WM_VKEYTOITEM): a selection
    // change within it came from the keys, not the pen.
    bool keySeen = false;
    DWORD keyTime = 0, keyPos = 0;
    HWND bar = nullptr;
};

std::map<HWND, FileDialogState*>& FileDialogs() {
    static std::map<HWND, FileDialogState*> dialogs;
    return dialogs;
}

bool FileDialogNameMatches(const char16_t* pattern, const char16_t* name) {
    const char16_t* starP = nullptr;
    const char16_t* starN = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            starP = pattern++;
            starN = name;
        } else if (*pattern == u'?' || (*pattern && TowLower(*pattern) == TowLower(*name))) {
            ++pattern;
            ++name;
        } else if (starP) {
            pattern = starP + 1;
            name = ++starN;
        } else {
            return false;
        }
    }
    while (*pattern == u'*') ++pattern;
    return !*pattern;
}

// Reads the filter pairs; a list without any gives one that shows every file.
std::vector<FileDialogFilter> FileDialogReadFilters(LPCWSTR filter) {
    std::vector<FileDialogFilter> out;
    for (const char16_t* p = filter; p && *p && out.size() < 64;) {
        FileDialogFilter f;
        f.description = p;
        p += f.description.size() + 1;
        std::u16string patterns = p;
        p += patterns.size() + (*p ? 1 : 0);
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = patterns.find(u';', start);
            if (end == std::u16string::npos) end = patterns.size();
            std::u16string one = patterns.substr(start, end - start);
            while (!one.empty() && one.front() == u' ') one.erase(one.begin());
            if (!one.empty()) f.patterns.push_back(one == u"*.*" ? u"*" : one);
            start = end + 1;
        }
        if (f.patterns.empty()) f.patterns.push_back(u"*");
        out.push_back(f);
        if (patterns.empty()) break;
    }
    if (out.empty()) out.push_back(FileDialogFilter{u"All Files", {u"*"}});
    return out;
}

std::u16string FileDialogJoinPath(const std::u16string& folder, const std::u16string& name) {
    return folder == u"\\" ? u"\\" + name : folder + u"\\" + name;
}

bool FileDialogIsFolder(const std::u16string& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder part of a path ("\a\b.doc" -> "\a"), or empty.
std::u16string FileDialogFolderOf(const std::u16string& path) {
    size_t sep = path.find_last_of(u"\\/");
    if (sep == std::u16string::npos) return std::u16string();
    return sep == 0 ? u"\\" : path.substr(0, sep);
}

void FileDialogReadFolder(FileDialogState* s) {
    s->entries.clear();
    std::vector<FileDialogEntry> folders, files;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(FileDialogJoinPath(s->folder, u"*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        const FileDialogFilter& f = s->filters[static_cast<size_t>(s->filter)];
        do {
            FileDialogEntry e;
            e.name = fd.cFileName;
            e.folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            e.size = (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            e.time = (uint64_t(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
            if (e.folder) {
                folders.push_back(e);
            } else {
                bool match = false;
                for (const std::u16string& p : f.patterns) match = match || FileDialogNameMatches(p.c_str(), e.name.c_str());
                if (match) files.push_back(e);
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    DWORD order = s->sortOrder & 0xFF;
    bool ascending = (s->sortOrder & OFN_SORTORDER_ASCENDING) || order == OFN_SORTORDER_AUTO;
    auto byName = [](const FileDialogEntry& a, const FileDialogEntry& b) { return WcsICmp(a.name.c_str(), b.name.c_str()) < 0; };
    auto less = [&](const FileDialogEntry& a, const FileDialogEntry& b) {
        if (order == OFN_SORTORDER_DATE && a.time != b.time) return ascending ? a.time < b.time : a.time > b.time;
        if (order == OFN_SORTORDER_SIZE && a.size != b.size) return ascending ? a.size < b.size : a.size > b.size;
        bool nameFirst = byName(a, b);
        bool nameSecond = byName(b, a);
        if (nameFirst == nameSecond) return false;
        return (order == OFN_SORTORDER_NAME && !ascending) ? nameSecond : nameFirst;
    };
    std::stable_sort(folders.begin(), folders.end(), byName);
    std::stable_sort(files.begin(), files.end(), less);
    if (s->folder != u"\\") {
        FileDialogEntry up;
        up.name = u"..";
        up.folder = up.parent = true;
        s->entries.push_back(up);
    }
    s->entries.insert(s->entries.end(), folders.begin(), folders.end());
    s->entries.insert(s->entries.end(), files.begin(), files.end());
}

void FileDialogFillList(HWND dialog, FileDialogState* s) {
    FileDialogReadFolder(s);
    SetDlgItemTextW(dialog, kFileDialogFolder, s->folder.c_str());
    HWND list = GetDlgItem(dialog, kFileDialogList);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const FileDialogEntry& e : s->entries) {
        std::u16string text = e.parent ? u".." : e.folder ? e.name + u"\\" : e.name;
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

bool FileDialogNameAllowed(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c < 32 || std::u16string(u"\\/:*?\"<>|").find(c) != std::u16string::npos) return false;
    return true;
}

// The save dialog takes its name: trimmed, checked, given the default
// extension, and asked about when it would replace a file.
bool FileDialogTakeSaveName(HWND dialog, FileDialogState* s) {
    WCHAR text[MAX_PATH] = {0};
    GetDlgItemTextW(dialog, kFileDialogName, text, MAX_PATH);
    std::u16string name = text;
    while (!name.empty() && name.back() == u' ') name.pop_back();
    while (!name.empty() && name.front() == u' ') name.erase(name.begin());
    if (!FileDialogNameAllowed(name)) {
        MessageBoxW(dialog, u"The name is empty or holds a character a file name cannot have.", u"Save As",
                    MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    const OPENFILENAMEW* ofn = s->ofn;
    if (ofn->lpstrDefExt && *ofn->lpstrDefExt && name.find(u'.') == std::u16string::npos) {
        std::u16string ext = ofn->lpstrDefExt;
        name += ext.front() == u'.' ? ext : u"." + ext;
    }
    std::u16string path = FileDialogJoinPath(s->folder, name);
    if (path.size() >= MAX_PATH) {
        MessageBoxW(dialog, u"The name is too long.", u"Save As", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
        MessageBoxW(dialog, u"A folder of that name is already there.", u"Save As", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (a != INVALID_FILE_ATTRIBUTES && (ofn->Flags & OFN_OVERWRITEPROMPT)) {
        std::u16string question = name + u" is already there. Replace it?";
        if (MessageBoxW(dialog, question.c_str(), u"Save As", MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
    }
    s->result = path;
    return true;
}

// Opens a list entry: ".." and folders are entered, a file is chosen (the open
// dialog ends) or proposed as the name (the save dialog).
void FileDialogOpenEntry(HWND dialog, FileDialogState* s, int index) {
    if (index < 0 || static_cast<size_t>(index) >= s->entries.size()) return;
    const FileDialogEntry e = s->entries[static_cast<size_t>(index)];
    if (e.parent) {
        std::u16string up = FileDialogFolderOf(s->folder);
        s->folder = up.empty() ? u"\\" : up;
        FileDialogFillList(dialog, s);
        return;
    }
    std::u16string path = FileDialogJoinPath(s->folder, e.name);
    if (e.folder) {
        if (!FileDialogIsFolder(path)) return; // gone meanwhile (a card taken out)
        s->folder = path;
        FileDialogFillList(dialog, s);
        return;
    }
    if (s->save) {
        SetDlgItemTextW(dialog, kFileDialogName, e.name.c_str());
        return;
    }
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        FileDialogFillList(dialog, s);
        return;
    }
    s->result = path;
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK FileDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto found = FileDialogs().find(hwnd);
    FileDialogState* s = found == FileDialogs().end() ? nullptr : found->second;
    switch (message) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<FileDialogState*>(lParam);
        FileDialogs()[hwnd] = s;
        HWND type = GetDlgItem(hwnd, kFileDialogType);
        for (const FileDialogFilter& f : s->filters)
            SendMessageW(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
        SendMessageW(type, CB_SETCURSEL, static_cast<WPARAM>(s->filter), 0);
        if (s->save) {
            SetDlgItemTextW(hwnd, kFileDialogName, s->proposed.c_str());
            SendDlgItemMessageW(hwnd, kFileDialogName, EM_LIMITTEXT, MAX_PATH - 1, 0);
        }
        FileDialogFillList(hwnd, s);
        s->bar = WinceCreateSoftKeyBar(hwnd, {{IDOK, s->save ? u"Save" : u"Open"}, {IDCANCEL, u"Cancel"}},
                                       0x0004 /* no input panel button */);
        SetFocus(GetDlgItem(hwnd, s->save ? kFileDialogName : kFileDialogList));
        return FALSE;
    }
    case WM_VKEYTOITEM:
        if (s) {
            s->keySeen = true;
            s->keyTime = GetMessageTime();
            s->keyPos = GetMessagePos();
        }
        return -1; // the list moves as usual (this message answers with the value itself)
    case WM_COMMAND: {
        if (!s) return FALSE;
        int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kFileDialogList && code == LBN_SELCHANGE) {
            // A tap opens what it touched; the keys only move the selection.
            bool key = s->keySeen && s->keyTime == GetMessageTime() && s->keyPos == GetMessagePos();
            s->keySeen = false;
            if (!key) FileDialogOpenEntry(hwnd, s, static_cast<int>(SendDlgItemMessageW(hwnd, kFileDialogList, LB_GETCURSEL, 0, 0)));
            return TRUE;
        }
        if (id == kFileDialogType && code == CBN_SELCHANGE) {
            int sel = static_cast<int>(SendDlgItemMessageW(hwnd, kFileDialogType, CB_GETCURSEL, 0, 0));
            if (sel >= 0 && static_cast<size_t>(sel) < s->filters.size()) s->filter = sel;
            FileDialogFillList(hwnd, s);
            return TRUE;
        }
        if (id == IDOK) {
            HWND focus = GetFocus();
            if (!s->save || focus == GetDlgItem(hwnd, kFileDialogList)) {
                int sel = static_cast<int>(SendDlgItemMessageW(hwnd, kFileDialogList, LB_GETCURSEL, 0, 0));
                if (!s->save || (sel >= 0 && s->entries[static_cast<size_t>(sel)].folder)) {
                    FileDialogOpenEntry(hwnd, s, sel);
                    return TRUE;
                }
            }
            if (s->save && FileDialogTakeSaveName(hwnd, s)) EndDialog(hwnd, IDOK);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(hwnd, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE:
        // Closing the window by its title cancels it, also from a handler that
        // runs inside the dialog's own loop.
        EndDialog(hwnd, IDCANCEL);
        return TRUE;
    case WM_DESTROY:
        if (s && IsWindow(s->bar)) DestroyWindow(s->bar);
        FileDialogs().erase(hwnd);
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save, DWORD sortOrder) {
    FileDialogState state;
    state.save = save;
    state.ofn = ofn;
    state.sortOrder = sortOrder;
    state.filters = FileDialogReadFilters(ofn->lpstrFilter);
    if (ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= state.filters.size()) state.filter = static_cast<int>(ofn->nFilterIndex - 1);
    std::u16string given = ofn->lpstrFile ? std::u16string(ofn->lpstrFile, WcsNLen(ofn->lpstrFile, ofn->nMaxFile)) : u"";
    // Where to start: the folder asked for, else the one of the given path,
    // else the documents folder.
    std::u16string start;
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir && FileDialogIsFolder(ofn->lpstrInitialDir)) start = ofn->lpstrInitialDir;
    else if (!FileDialogFolderOf(given).empty() && FileDialogIsFolder(FileDialogFolderOf(given))) start = FileDialogFolderOf(given);
    else start = u"\\My Documents";
    while (start.size() > 1 && (start.back() == u'\\' || start.back() == u'/')) start.pop_back();
    for (char16_t& c : start)
        if (c == u'/') c = u'\\';
    if (start.empty() || start.front() != u'\\') start = u"\\" + start;
    state.folder = start;
    state.proposed = given.substr(given.find_last_of(u"\\/") == std::u16string::npos ? 0 : given.find_last_of(u"\\/") + 1);

    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int s = std::max(1, GetSystemMetrics(SM_CXSCREEN) / 240);
    int width = work.right - work.left;
    int height = work.bottom - work.top - GetSystemMetrics(SM_CYMENU);
    WinceDialogSpec spec;
    spec.pixels = true;
    // Placed within the work area, wherever the owner lies.
    spec.style = WS_POPUP | DS_ABSALIGN;
    spec.x = 0;
    spec.y = 0;
    spec.cx = width;
    spec.cy = height;
    spec.title = ofn->lpstrTitle && *ofn->lpstrTitle ? ofn->lpstrTitle : save ? u"Save As" : u"Open";
    auto item = [&](const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h, WORD id) {
        WinceDialogItem it;
        it.className = cls;
        it.title = text;
        it.style = WS_CHILD | WS_VISIBLE | style;
        it.x = x;
        it.y = y;
        it.cx = w;
        it.cy = h;
        it.id = id;
        spec.items.push_back(it);
    };
    int row = 18 * s, gap = 3 * s, label = 40 * s;
    int y = gap;
    if (save) {
        item(WC_STATICW, u"Name:", 0, gap, y + 2 * s, label, row, kFileDialogLabelName);
        item(WC_EDITW, u"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, label + gap, y, width - label - 2 * gap, row,
             kFileDialogName);
        y += row + gap;
    }
    item(WC_STATICW, u"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, gap, y, width - 2 * gap, row, kFileDialogFolder);
    y += row + gap;
    int typeTop = height - row - gap;
    item(WC_LISTBOXW, u"", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT | LBS_NOINTEGRALHEIGHT,
         gap, y, width - 2 * gap, typeTop - gap - y, kFileDialogList);
    item(WC_STATICW, u"Type:", 0, gap, typeTop + 2 * s, label, row, kFileDialogLabelType);
    item(WC_COMBOBOXW, u"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, label + gap, typeTop, width - label - 2 * gap,
         row * 5, kFileDialogType);

    SetLastError(0);
    INT_PTR r = WinceRunModalDialog(ofn->hInstance, spec, ofn->hwndOwner, FileDialogProc, reinterpret_cast<LPARAM>(&state));
    if (r != IDOK || state.result.empty()) {
        gFileDialogError = r < 0 ? CDERR_INITIALIZATION : 0;
        return FALSE;
    }
    if (!ofn->lpstrFile || state.result.size() + 1 > ofn->nMaxFile) {
        gFileDialogError = FNERR_BUFFERTOOSMALL;
        if (ofn->lpstrFile && ofn->nMaxFile >= 1)
            ofn->lpstrFile[0] = static_cast<WCHAR>(std::min<size_t>(state.result.size() + 1, 0xFFFF));
        return FALSE;
    }
    WcsCopy(ofn->lpstrFile, ofn->nMaxFile, state.result.c_str());
    size_t nameAt = state.result.find_last_of(u'\\') + 1;
    size_t dot = state.result.find_last_of(u'.');
    ofn->nFileOffset = static_cast<WORD>(nameAt);
    ofn->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot > nameAt ? dot + 1 : 0);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) WcsCopy(ofn->lpstrFileTitle, ofn->nMaxFileTitle, state.result.c_str() + nameAt);
    if (ofn->nFilterIndex) ofn->nFilterIndex = static_cast<DWORD>(state.filter + 1);
    gFileDialogError = 0;
    return TRUE;
}

} // namespace

BOOL GetOpenFileNameEx(LPOPENFILENAMEEX ofn) {
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEEX)) {
        gFileDialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    // The extended record begins with the plain one.
    OPENFILENAMEW plain;
    static_assert(offsetof(OPENFILENAMEEX, dwSortOrder) == sizeof(OPENFILENAMEW), "the records share their start");
    memcpy(&plain, ofn, sizeof plain);
    plain.lStructSize = sizeof plain;
    BOOL ok = RunFileDialog(&plain, false, ofn->dwSortOrder);
    ofn->nFileOffset = plain.nFileOffset;
    ofn->nFileExtension = plain.nFileExtension;
    ofn->nFilterIndex = plain.nFilterIndex;
    return ok;
}

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
        gFileDialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    return RunFileDialog(ofn, false, OFN_SORTORDER_NAME | OFN_SORTORDER_ASCENDING);
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) {
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
        gFileDialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    return RunFileDialog(ofn, true, OFN_SORTORDER_NAME | OFN_SORTORDER_ASCENDING);
}

DWORD CommDlgExtendedError() { return gFileDialogError; }
