// Bundrel's window contents: the path line, the owner-drawn file list of the
// current folder, the progress strip drawn off-screen at the bottom, and the
// tap-and-hold item menu.
#include "archiver/BundrelApp.h"

#include "appshell/AppShellDevice.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Text.h"
#include "wince/Windows.h"

#include <cstdio>
#include <new>

namespace {

// Pixel measures for one screen resolution. Both the window layout and the list drawing read them,
// so a changed value moves the child windows and the drawn rows together. The portrait and
// landscape pairs exist because a wider window leaves more room for the name and the size column.
struct BundrelSizes {
    int pathLine, itemHeight, imageWidth, progressBar, textStart;
    int sizeColumnPortrait, sizeColumnLandscape, nameLimitPortrait, nameLimitLandscape;
    int cancelWidth;
};

// The initialisers follow the field order of the struct, and each high-resolution value is exactly
// twice the normal one, for example a 22 pixel row becomes 44. A field added to the struct needs
// its value at the same place in both tables.
const BundrelSizes& BundrelSizeTable() {
    static const BundrelSizes normal{24, 22, 22, 20, 31, 45, 75, 162, 212, 56};
    static const BundrelSizes high{48, 44, 44, 40, 62, 90, 150, 324, 424, 112};
    return AppShellIsHighResolution() ? high : normal;
}

// The window is brought up to date and its messages answered this often while
// an operation runs, not once per block or item: often enough that a Cancel
// acts at once, seldom enough that drawing costs nothing beside the work.
constexpr DWORD kBundrelPumpEveryMs = 40;

} // namespace

// Values are rounded to the nearest unit, not cut: 1048575 bytes is 1023.999 KB and shows as "1024
// KB". An empty file shows "1 KB" like everything below 1024.
std::u16string BundrelSizeText(uint32_t size) {
    char text[64];
    // Tested before the ranges, because the folder mark is also the largest 32-bit number and
    // would otherwise come out as "4 GB".
    if (size == kBundrelFolderSize)
        snprintf(text, sizeof text, "-");
    else if (size < 1024)
        snprintf(text, sizeof text, "1 KB");
    else if (size < 0x100000)
        snprintf(text, sizeof text, "%.0lf KB", size / 1024.0);
    else if (size < 0x40000000)
        snprintf(text, sizeof text, "%.0lf MB", size / 1048576.0);
    else
        snprintf(text, sizeof text, "%.0lf GB", size / (1024.0 * 1024.0 * 1024.0));
    std::u16string out;
    // Widening char by char is enough here, since the text holds only ASCII digits, letters, a
    // space or a dash.
    for (const char* p = text; *p; ++p)
        out.push_back(char16_t(*p));
    return out;
}

// Gives the part of the client area the children may use: the client rectangle less the height of
// the menu bar, then limited to what the on-screen keyboard leaves visible. With a client height
// of 294, a bar of 26 and a visible desktop of 188, the bottom goes from 294 to 268 and then to
// 188.
QelError DBundrelApp::GetWorkArea(RECT* out) {
    if (!GetClientRect(mainWindow, out))
        return generalErrUnknownError;
    if (HWND bar = SHFindMenuBar(mainWindow)) {
        RECT r;
        if (GetWindowRect(bar, &r))
            out->bottom -= r.bottom - r.top;
    }
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    // The visible desktop counts only while the input panel is up. The comparisons below can only
    // shrink the area, so a panel that covers less than the menu bar does changes nothing.
    if (SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0) && (sip.fdwFlags & SIPF_ON)) {
        if (out->bottom > sip.rcVisibleDesktop.bottom - sip.rcVisibleDesktop.top)
            out->bottom = sip.rcVisibleDesktop.bottom - sip.rcVisibleDesktop.top;
        if (out->right > sip.rcVisibleDesktop.right)
            out->right = sip.rcVisibleDesktop.right;
    }
    return kQelOk;
}

// Height left for the list under the path line, with or without the strip. At normal resolution an
// area 268 high gives 268 - 24 = 244, or 224 with the strip. A failed work area gives 0.
int DBundrelApp::ListHeight(bool withProgress) {
    RECT area{};
    if (GetWorkArea(&area) != kQelOk)
        return 0;
    const BundrelSizes& s = BundrelSizeTable();
    return area.bottom - area.top - s.pathLine - (withProgress ? s.progressBar : 0);
}

// Creates the path line, the list and the hidden Cancel button as children of mainWindow, which
// must therefore exist already, as must the instance handle. The list starts at full height;
// ShowProgressArea takes the strip's room from it later.
QelError DBundrelApp::CreateChildWindows() {
    RECT area{};
    QelError e = GetWorkArea(&area);
    if (e != kQelOk)
        return e;
    screenOrientation = AppShellGetScreenOrientation();
    const BundrelSizes& s = BundrelSizeTable();
    std::u16string title;
    LoadText(kBundrelStrPathLine, &title);
    const int width = area.right - area.left;
    pathLine = CreateWindowExW(0, u"STATIC", title.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, width,
                               s.pathLine, mainWindow, nullptr, instance, nullptr);
    fileList = CreateWindowExW(0, u"LISTBOX", u"ID_FILELIST", 0x50200551, 0, s.pathLine, width,
                               area.bottom - area.top - s.pathLine, mainWindow, nullptr, instance, nullptr);
    std::u16string cancel;
    LoadText(kBundrelStrCancel, &cancel);
    // Shown only while an extraction runs, at the right end of the progress strip.
    cancelButton =
        CreateWindowExW(0, u"BUTTON", cancel.c_str(), WS_CHILD | BS_PUSHBUTTON, width - s.cancelWidth,
                        area.bottom - s.progressBar, s.cancelWidth, s.progressBar, mainWindow,
                        reinterpret_cast<HMENU>(uintptr_t(kBundrelCancelButton)), instance, nullptr);
    if (!pathLine || !fileList || !cancelButton)
        return generalErrMemoryError;
    // Without a list font the path line keeps the system's default one.
    if (listFont)
        SendMessageW(pathLine, WM_SETFONT, reinterpret_cast<WPARAM>(listFont), 0);
    SetFocus(fileList);
    SendMessageW(fileList, LB_SETCURSEL, 0, 0);
    SendMessageW(fileList, LB_SETITEMHEIGHT, 0, s.itemHeight);
    // Subclassing comes last, so the focus, selection and height messages above go straight to the
    // list box's own procedure. The call returns that procedure, and OnListMessage needs it in
    // listProcedure to pass messages on.
    listProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(fileList, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(BundrelListSubclassProc)));
    return kQelOk;
}

// Places the children again from a freshly measured work area. Each handle is tested, so it may
// run before the children exist. The moves do not repaint, which leaves the redrawing to the
// caller.
QelError DBundrelApp::LayoutChildren() {
    RECT area{};
    QelError e = GetWorkArea(&area);
    if (e != kQelOk)
        return e;
    screenOrientation = AppShellGetScreenOrientation();
    const BundrelSizes& s = BundrelSizeTable();
    const int width = area.right - area.left;
    if (pathLine)
        MoveWindow(pathLine, 0, 0, width, s.pathLine, FALSE);
    // The list gives up the strip's height only while progressShown is set, so a new layout during
    // an operation does not cover the progress.
    if (fileList)
        MoveWindow(fileList, 0, s.pathLine, width,
                   area.bottom - area.top - s.pathLine - (progressShown ? s.progressBar : 0), FALSE);
    if (cancelButton)
        MoveWindow(cancelButton, width - s.cancelWidth, area.bottom - s.progressBar, s.cancelWidth,
                   s.progressBar, FALSE);
    return kQelOk;
}

// The flag is set before anything can fail, because OnProgress records and paints nothing while it
// is false. The percentage restarts at 0 so that the strip does not open with the last operation's
// bar.
void DBundrelApp::ShowProgressArea() {
    progressShown = true;
    progressPercent = 0;
    RECT area{};
    if (!fileList || GetWorkArea(&area) != kQelOk)
        return;
    SetWindowPos(fileList, pathLine, area.left, BundrelSizeTable().pathLine, area.right - area.left,
                 ListHeight(true), 0);
}

// Counterpart of ShowProgressArea: the list grows back over the strip and takes the keyboard focus
// again. Clearing the flag also turns OnProgress into a plain answer without painting.
void DBundrelApp::HideProgressArea() {
    progressShown = false;
    RECT area{};
    if (!fileList || GetWorkArea(&area) != kQelOk)
        return;
    SetWindowPos(fileList, pathLine, area.left, BundrelSizeTable().pathLine, area.right - area.left,
                 ListHeight(false), 0);
    SetFocus(fileList);
}

// Draws frame, bar and status text into a memory bitmap and copies it to the window in one step,
// so the frequent repaints of a running operation do not flicker.
void DBundrelApp::PaintProgress(HDC dc) {
    RECT area{};
    if (GetWorkArea(&area) != kQelOk)
        return;
    // The Cancel button keeps its own part of the strip.
    const int width =
        area.right - area.left - (extracting && cancelButton ? BundrelSizeTable().cancelWidth : 0);
    const int height = BundrelSizeTable().progressBar;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    // Either object may have been made without the other, so each is released on its own before
    // the painting is given up.
    if (!memory || !bitmap) {
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HGDIOBJ oldPen = SelectObject(memory, framePen);
    HGDIOBJ oldBrush = SelectObject(memory, faceBrush);
    Rectangle(memory, 0, 0, width, height);
    // The bar's right edge is the percentage of the strip's width. During an extraction in a 240
    // pixel window the width is 240 - 56 = 184, so 50 percent fills 92 pixels. At 0 percent
    // nothing is filled.
    RECT filled{0, 1, static_cast<int>(progressPercent * 0.01 * width), height - 1};
    if (filled.right > 0)
        FillRect(memory, &filled, highlightBrush);
    const WCHAR* text = statusText.GetWideText();
    if (text && statusText.GetLength()) {
        HGDIOBJ oldFont = SelectObject(memory, listFont);
        SetTextColor(memory, GetSysColor(COLOR_HIGHLIGHTTEXT));
        SetBkMode(memory, TRANSPARENT);
        ExtTextOutW(memory, 1, 1, 0, nullptr, text, statusText.GetLength(), nullptr);
        SelectObject(memory, oldFont);
    }
    BitBlt(dc, 0, area.bottom - height, width, height, memory, 0, 0, SRCCOPY);
    // The old objects go back in before the bitmap and the DC are deleted, as GDI does not delete
    // a bitmap that is still selected into a DC.
    SelectObject(memory, oldBrush);
    SelectObject(memory, oldPen);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// Makes a bitmap of the same size and colour format and copies the pixels over. The result belongs
// to the caller, and the source stays as it was. A null or unreadable source gives null.
HBITMAP DBundrelApp::CopyBitmap(HBITMAP source) {
    BITMAP info{};
    if (!source || !GetObjectW(source, sizeof info, &info))
        return nullptr;
    HBITMAP copy = CreateBitmap(info.bmWidth, info.bmHeight, info.bmPlanes, info.bmBitsPixel, nullptr);
    if (!copy)
        return nullptr;
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, source);
    HGDIOBJ oldTo = SelectObject(to, copy);
    BitBlt(to, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    return copy;
}

// Makes a new pair of bitmaps that the caller has to delete. On false one of the two may still
// have been made, so the caller must keep or release whatever is not null.
bool DBundrelApp::ItemImages(bool folder, bool parent, const WCHAR* name, HBITMAP* color, HBITMAP* mask) {
    *color = *mask = nullptr;
    if (parent) {
        const bool high = AppShellIsHighResolution();
        *color =
            LoadBitmapW(instance, MAKEINTRESOURCEW(high ? kBundrelParentBitmapHigh : kBundrelParentBitmap));
        *mask = LoadBitmapW(instance, MAKEINTRESOURCEW(high ? kBundrelParentMaskHigh : kBundrelParentMask));
        return *color && *mask;
    }
    SHFILEINFO info{};
    if (folder) {
        // All folders of an archive get the small icon of the device's program folder, since they
        // do not exist on disk themselves.
        WCHAR programs[MAX_PATH] = {0};
        SHGetSpecialFolderPath(nullptr, programs, CSIDL_PROGRAM_FILES, FALSE);
        SHGetFileInfo(programs, FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                      SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES | SHGFI_ATTRIBUTES);
    } else {
        // With SHGFI_USEFILEATTRIBUTES the shell goes by the name and the given attributes and
        // does not look for the file, which is still inside the archive.
        SHGetFileInfo(name, FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                      SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    }
    if (!info.hIcon)
        return false;
    ICONINFO icon{};
    // GetIconInfo hands out bitmaps of its own that must be deleted here. The copies outlive both
    // them and the icon.
    if (GetIconInfo(info.hIcon, &icon)) {
        *color = CopyBitmap(icon.hbmColor);
        *mask = CopyBitmap(icon.hbmMask);
        if (icon.hbmColor)
            DeleteObject(icon.hbmColor);
        if (icon.hbmMask)
            DeleteObject(icon.hbmMask);
    }
    DestroyIcon(info.hIcon);
    return *color && *mask;
}

void DBundrelApp::SharedItemImages(bool folder, bool parent, const WCHAR* name, HBITMAP* color,
                                   HBITMAP* mask) {
    // The shell's picture of a file depends on its extension alone.
    std::u16string key = parent ? u".." : folder ? u"/" : u"";
    // The key is the text from the last dot on, so "a.tar.gz" gives ".gz" and "README" the empty
    // key. Case is kept, so ".TXT" and ".txt" hold separate pairs. A file's key has at most one
    // dot and no leading slash, so it cannot meet the keys of the parent item or of folders.
    if (!parent && !folder && name) {
        const std::u16string text = name;
        const size_t dot = text.find_last_of(u'.');
        if (dot != std::u16string::npos)
            key = text.substr(dot);
    }
    auto found = itemImages.find(key);
    if (found == itemImages.end()) {
        HBITMAP madeColor = nullptr, madeMask = nullptr;
        // The result is stored even when it failed. A kind without images then keeps its null
        // handles until DropItemImages, and the shell is not asked again for every item.
        // DrawListItem leaves out the picture in that case.
        ItemImages(folder, parent, name, &madeColor, &madeMask);
        found = itemImages.emplace(key, std::make_pair(madeColor, madeMask)).first;
    }
    *color = found->second.first;
    *mask = found->second.second;
}

// Call this only after the list has been emptied: the item records hold plain copies of these
// handles and would go on pointing at deleted bitmaps.
void DBundrelApp::DropItemImages() {
    for (auto& [key, images] : itemImages) {
        if (images.first)
            DeleteObject(images.first);
        if (images.second)
            DeleteObject(images.second);
    }
    itemImages.clear();
}

// Adds the text first, then attaches the record under the index the list box returned.
// DrawListItem accepts an item without a record, so a row drawn between the two steps does no
// harm.
QelError DBundrelApp::AddItem(const WCHAR* name, uint32_t size, bool folder, bool parent) {
    if (!fileList)
        return generalErrNotInitialized;
    const LRESULT at = SendMessageW(fileList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The list box reports both a general error and a lack of space as negative numbers.
    if (at < 0)
        return generalErrMemoryError;
    BundrelItemData* data = new (std::nothrow) BundrelItemData{nullptr, nullptr, size};
    if (!data)
        return generalErrMemoryError;
    SharedItemImages(folder, parent, name, &data->color, &data->mask);
    SendMessageW(fileList, LB_SETITEMDATA, at, reinterpret_cast<LPARAM>(data));
    return kQelOk;
}

QelError DBundrelApp::AddFolderItem(const WCHAR* name) {
    return AddItem(name, kBundrelFolderSize, true, false);
}

QelError DBundrelApp::AddFileItem(const WCHAR* name, uint32_t size) {
    return AddItem(name, size, false, false);
}

// Rebuilds the list for the engine's current folder in a fixed order: "..", unless this is the
// root, then the folders, then the files. ActivateSelectedItem turns a row back into an engine
// index by that order, so the two must change together.
QelError DBundrelApp::FillList() {
    if (!engine)
        return generalErrNotInitialized;
    SetStatus(kBundrelStrReading, nullptr);
    // Emptied before the images are dropped, because the old items still refer to them.
    SendMessageW(fileList, LB_RESETCONTENT, 0, 0);
    DropItemImages();
    QelError e = kQelOk;
    if (engine->Current() != engine->Root())
        e = AddItem(u"..", kBundrelFolderSize, true, true);
    if (e == kQelOk)
        e = engine->GetFolderCount(&shownFolderCount);
    if (e != kQelOk)
        return e;
    for (uint32_t i = 0; i < shownFolderCount; ++i) {
        VString name;
        e = engine->GetFolderName(i, &name);
        if (e == kQelOk)
            e = AddFolderItem(name.GetWideText() ? name.GetWideText() : u"");
    }
    if (e != kQelOk)
        return e;
    e = engine->GetFileCount(&shownFileCount);
    if (e != kQelOk)
        return e;
    for (uint32_t i = 0; i < shownFileCount; ++i) {
        VString name;
        uint64_t size = 0;
        e = engine->GetFileInfo(i, &name, nullptr, &size);
        // Sizes are capped at 0xFFFFFFFE, one below the folder mark. A file of 4 GB or more would
        // otherwise be cut to its low 32 bits, or be taken for a folder.
        if (e == kQelOk)
            e = AddFileItem(name.GetWideText() ? name.GetWideText() : u"",
                            size > 0xFFFFFFFEull ? 0xFFFFFFFEu : uint32_t(size));
        // The product is formed in 64 bits so that a large index cannot overflow it; item 50 of
        // 200 gives 25. The answer is not used, as a cancel applies only to extractions.
        OnProgress(uint32_t(100ull * i / shownFileCount));
    }
    if (e != kQelOk)
        return e;
    OnProgress(100);
    VString path;
    e = engine->GetCurrentPath(&path);
    if (e == kQelOk && pathLine)
        SetWindowTextW(pathLine, path.GetWideText() ? path.GetWideText() : u"");
    SendMessageW(fileList, LB_SETCURSEL, 0, 0);
    SetFocus(fileList);
    return e;
}

// Opens the selected row: ".." goes up, a folder is entered, and a file is viewed if openFiles
// allows it. handled stays false only when the program is not ready or no folder is current; a
// file row counts as handled even when openFiles is false.
QelError DBundrelApp::ActivateSelectedItem(bool openFiles, bool* handled) {
    *handled = false;
    if (!ready || !engine || !engine->Current())
        return kQelOk;
    int index = static_cast<int>(SendMessageW(fileList, LB_GETCURSEL, 0, 0));
    const bool atRoot = engine->Current() == engine->Root();
    // Below the root, row 0 is "..", so every other row lies one above its engine index: row 3 is
    // index 2, and ".." itself becomes -1.
    if (!atRoot)
        --index;
    *handled = true;
    QelError e = kQelOk;
    if (index < 0) {
        if (atRoot && index < -1)
            return kQelOk;
        ShowProgressArea();
        e = engine->GoToParent();
        if (e == kQelOk)
            e = FillList();
        HideProgressArea();
    } else if (uint32_t(index) < shownFolderCount) {
        ShowProgressArea();
        e = engine->EnterFolder(uint32_t(index));
        if (e == kQelOk)
            e = FillList();
        HideProgressArea();
    } else if (openFiles) {
        e = ViewEntry(index);
    }
    return e;
}

void DBundrelApp::DrawListItem(const DRAWITEMSTRUCT* item) {
    // An item number of -1 comes from an empty list, and a change of focus alone alters nothing
    // this method draws.
    if (item->itemID == UINT(-1) || !(item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)))
        return;
    const BundrelSizes& s = BundrelSizeTable();
    RECT client{};
    GetClientRect(mainWindow, &client);
    // The column layout follows the shape of the window itself, not the orientation noted in
    // screenOrientation.
    const bool landscape = client.right - client.left > client.bottom - client.top;
    const int sizeColumn = landscape ? s.sizeColumnLandscape : s.sizeColumnPortrait;
    const int nameLimit = landscape ? s.nameLimitLandscape : s.nameLimitPortrait;
    HDC dc = item->hDC;
    const RECT& r = item->rcItem;
    auto* data = reinterpret_cast<const BundrelItemData*>(item->itemData);
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    // Drawing also keeps selectedIsFolder in step with the highlighted row, so the field is only
    // as recent as the last time a selected row was painted.
    if (selected && data)
        selectedIsFolder = data->size == kBundrelFolderSize;
    const COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    HBRUSH background = CreateSolidBrush(back);
    FillRect(dc, &r, background);
    DeleteObject(background);
    if (data && data->color && data->mask) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, data->color);
        MaskBlt(dc, r.left, r.top, s.imageWidth, s.itemHeight, memory, 0, 0, data->mask, 0, 0, 0xCCEE0086);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    const LRESULT length = SendMessageW(item->hwndItem, LB_GETTEXTLEN, item->itemID, 0);
    // The list box writes a terminating zero after the text. It lands on the string's own
    // terminator, so the buffer needs no extra character.
    std::u16string name(length > 0 ? size_t(length) : 0, u'\0');
    if (length > 0)
        SendMessageW(item->hwndItem, LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(name.data()));
    HGDIOBJ oldFont = SelectObject(dc, listFont);
    auto measure = [dc](const std::u16string& t) {
        SIZE extent{};
        GetTextExtentExPointW(dc, t.c_str(), int(t.size()), 0, nullptr, nullptr, &extent);
        return int(extent.cx);
    };
    // The name is shortened to 5 pixels less than the column limit, 157 in normal portrait. The
    // font must already be selected, because measure asks the DC for widths.
    name = BundrelEllipsis(name, nameLimit - 5, measure);
    SIZE extent{};
    // The height of a single "X" centres the text, which keeps all rows aligned whatever their
    // names hold, even an empty one. A row from 22 to 44 with text 14 high starts at (66 - 14) / 2
    // = 26.
    GetTextExtentExPointW(dc, u"X", 1, 0, nullptr, nullptr, &extent);
    const int y = (r.top + r.bottom - extent.cy) / 2;
    SetTextColor(dc, text);
    SetBkMode(dc, TRANSPARENT);
    RECT clip{r.left + s.textStart, r.top, r.right - sizeColumn, r.bottom};
    ExtTextOutW(dc, clip.left, y, ETO_CLIPPED, &clip, name.c_str(), UINT(name.size()), nullptr);
    const std::u16string sizeText = BundrelSizeText(data ? data->size : kBundrelFolderSize);
    ExtTextOutW(dc, r.right - sizeColumn, y, 0, nullptr, sizeText.c_str(), UINT(sizeText.size()), nullptr);
    SelectObject(dc, oldFont);
}

// Inserts an empty row at the top and removes it at once, which makes the list box work out its
// contents and draw again without a refill. The number of items is the same afterwards.
QelError DBundrelApp::RepaintList() {
    if (!fileList)
        return kQelOk;
    const LRESULT at = SendMessageW(fileList, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u""));
    // The last error may be 0 even though the insert failed; the memory code then keeps the
    // failure from looking like success.
    if (at < 0)
        return GetLastError() ? QelError(GetLastError()) : generalErrMemoryError;
    SendMessageW(fileList, LB_DELETESTRING, 0, 0);
    return kQelOk;
}

// Returns the window to its state without an archive. The list is emptied before DropItemImages
// for the sake of the shared handles, and the counts go to 0 so that no row is matched against the
// closed archive.
void DBundrelApp::CloseArchiveAndReset() {
    if (engine)
        engine->CloseArchive();
    SetExtractButton(false);
    if (fileList)
        SendMessageW(fileList, LB_RESETCONTENT, 0, 0);
    DropItemImages();
    shownFolderCount = shownFileCount = 0;
    SetCaption();
    if (pathLine)
        SetWindowTextW(pathLine, u"");
}

void DBundrelApp::DisableExtractButtons() {
    if (!menuBar)
        return;
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STATE;
    info.fsState = TBSTATE_INDETERMINATE;
    // Without an index flag in dwMask the toolbar finds the button by its command identifier, so
    // the order of the buttons does not matter.
    SendMessageW(menuBar, TB_SETBUTTONINFO, kBundrelCmdExtract, reinterpret_cast<LPARAM>(&info));
    SendMessageW(menuBar, TB_SETBUTTONINFO, kBundrelCmdExtractAll, reinterpret_cast<LPARAM>(&info));
    InvalidateRect(menuBar, nullptr, TRUE);
    // Paints the greyed buttons at once instead of waiting for the message loop to come round.
    UpdateWindow(menuBar);
}

// Waits to see whether the tap becomes a tap-and-hold. False means an ordinary tap, which
// OnListMessage then passes to the list box; true means the menu was shown and the tap is used up.
bool DBundrelApp::ShowItemMenu(HWND list, LPARAM position) {
    SHRGINFO info{};
    info.cbSize = sizeof info;
    info.hwndClient = list;
    info.ptDown = POINT{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    info.dwFlags = SHRG_RETURNCMD | SHRG_LONGDELAY;
    if (SHRecognizeGesture(&info) != GN_CONTEXTMENU)
        return false;
    const LRESULT at = SendMessageW(list, LB_ITEMFROMPOINT, 0, position);
    // The low word is the index of the item nearest the point. It is selected before the menu
    // opens, so the chosen command acts on the row under the stylus.
    SendMessageW(list, LB_SETCURSEL, LOWORD(at), 0);
    POINT p = info.ptDown;
    ClientToScreen(list, &p);
    // No return flag is given, so the choice reaches mainWindow as an ordinary WM_COMMAND. The
    // menu wants screen coordinates, hence the conversion before it.
    TrackPopupMenuEx(GetSubMenu(itemMenu, 0), 0, p.x, p.y, mainWindow, nullptr);
    return true;
}

LRESULT DBundrelApp::OnListMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (extracting) {
        // The list keeps still while entries are written; Escape stops them.
        switch (message) {
        case WM_KEYDOWN:
        case WM_CHAR:
            // VK_ESCAPE and the character code of Escape are the same number, 27, so one test
            // serves both messages. This only sets the flag; the extraction stops when OnProgress
            // next answers the engine.
            if (LOWORD(wParam) == VK_ESCAPE)
                cancelRequested = true;
            return 0;
        case WM_KEYUP:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_MOUSEMOVE:
            return 0;
        default:
            break;
        }
    }
    if (message == WM_LBUTTONDOWN && IsArchiveOpen() && itemMenu && ShowItemMenu(window, lParam))
        return 0;
    return CallWindowProcW(listProcedure, window, message, wParam, lParam);
}

// Records the progress and, at most every 40 ms, repaints the window and answers waiting messages.
// The return value is how a cancel reaches the engine: the cancel code ends an extraction, while
// other operations always get success.
QelError DBundrelApp::OnProgress(uint32_t percent) {
    const QelError answer = extracting && cancelRequested ? kBundrelCancelled : kQelOk;
    if (!progressShown)
        return answer;
    // Stored before the time check, so a paint that comes from elsewhere still shows the latest
    // value.
    progressPercent = percent;
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 32 ms, still below 40.
    if (now - lastPump < kBundrelPumpEveryMs)
        return answer;
    lastPump = now;
    if (menuBar)
        UpdateWindow(menuBar);
    if (mainWindow) {
        InvalidateRect(mainWindow, nullptr, FALSE);
        UpdateWindow(mainWindow);
    }
    if (extracting)
        PumpMessages();
    // Asked again rather than returning the first answer, because the messages just handled may
    // have included the Cancel button or Escape.
    return extracting && cancelRequested ? kBundrelCancelled : kQelOk;
}

// Empties the message queue from inside a running extraction, so window procedures run here while
// the engine is in the middle of an entry. Handlers reached this way must not close or replace the
// archive, but have to leave that until the extraction ends.
void DBundrelApp::PumpMessages() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The loop that ends the program gets it again once the extraction stopped.
            PostQuitMessage(int(msg.wParam));
            cancelRequested = true;
            // Leaves at once, since the quit message just posted would otherwise be fetched again
            // by this same loop without end.
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
