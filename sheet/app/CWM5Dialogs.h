// Tallion's dialogs for the engine's commands: each is made for one command, runs its template of
// the language file full screen with a menu bar, and hands its record to the controller through
// IDialogExecution. A dialog whose set-up fails ends as cancelled.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "sheet/edit/SheetController.h"
#include "sheet/edit/SheetInterfaces.h"
#include "sheet/edit/Sort.h"
#include "wince/WinTypes.h"
#include "wince/Windows.h"

class CWM5ErrorDisplay;

// Results of a template dialog's Execute.
enum : UINT { kDialogDone = 40005, kDialogCancel = 40007 };

// Dialogs taller than the screen (one open at a time): the template's height against the visible
// client height gives the range of the dialog's own scroll bar; Page Up/Down, Up/Down and the bar
// scroll the controls, and a control that takes the focus out of sight is scrolled into view.
struct ScrollingDialogState {
    HWND dialog = nullptr;
    SIZE content{};
    int32_t viewHeight = 0;
    int32_t position = 0;
};
// The state of the dialog that scrolls now (for the tests of the paging rules).
ScrollingDialogState& ScrollingDialogCurrent();
// A template's size in pixels as the dialog manager lays it out; false when it is missing.
bool ScrollingDialogTemplateSize(HMODULE module, UINT templateId, SIZE* size);
// Starts scrolling a dialog whose content is the given size: position 0, the bar set up.
void ScrollingDialogBegin(HWND dialog, SIZE content);
// On WM_SIZE: the visible height and the bar's range again, the controls back at the top.
void ScrollingDialogSetup(HWND dialog);
// Codes 0 line up, 1 line down, 2 page up, 3 page down, 4 and 5 to the thumb position.
void ScrollingDialogScroll(HWND dialog, int code, int thumb);
// The code of a key the dialog scrolls by (Page Up, Page Down, Up, Down), or -1.
int ScrollingDialogKeyCode(WPARAM key);
// Puts ScrollingDialogControlProc in front of a control's own procedure.
void ScrollingDialogSubclass(HWND dialog, int controlId);
LRESULT CALLBACK ScrollingDialogControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// What every template dialog shares: the template run modally through one procedure per class
// (the thunk finds the running instance), full screen, the menu bar, Back into the focused edit.
class CWM5TemplateDialog : public IDialogExecution {
public:
    ~CWM5TemplateDialog() override;
    [[nodiscard]] QelError Execute(SheetController* controller, uint32_t* result) override;
    // Runs the template; the value EndDialog gave (kDialogCancel when it could not run).
    INT_PTR RunTemplate(UINT templateId);
    HWND parent = nullptr;
    HMODULE module = nullptr;
    HFONT font = nullptr;
    HWND dialog = nullptr;
    HWND menuBar = nullptr;
    SheetController* controller = nullptr;

protected:
    [[nodiscard]] QelError MakeFont();
    void SetLabelFont(int id);
    // Called for WM_INITDIALOG after the common set-up; false ends the dialog as cancelled.
    virtual bool OnInit() = 0;
    // WM_COMMAND; the common handling ends 40007 as cancelled.
    virtual void OnCommand(UINT id, UINT code);
    virtual UINT TemplateId() const = 0;
    virtual UINT MenuBarId() const { return 121; }
    virtual DWORD InitFlags() const { return SHIDIF_SIZEDLGFULLSCREEN; }
    // The Back key without an edit to take it ends the dialog.
    virtual bool BackEnds() const { return false; }
    // Messages the common procedure leaves alone.
    virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void End(UINT result);
    // A new menu bar of MenuBarId() in place of the current one (a mode change of the controller
    // may have put the main window's bar over it); false when it cannot be made.
    bool RebuildMenuBar();

public:
    INT_PTR Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

class CWM5InsertRowColumnDialog final : public CWM5TemplateDialog {
public:
    // deleting: the delete commands; columns: columns rather than rows.
    [[nodiscard]] QelError Init(HWND parent, HMODULE module, bool deleting, bool columns,
                                SheetController* controller);
    void* GetData() override { return &data; }
    [[nodiscard]] QelError Execute(SheetController* controller, uint32_t* result) override;
    // The count a field's text gives: its leading decimal digits (at most five), 0 when none.
    static uint32_t ParseCount(const WCHAR* text);
    SheetCountData data{};
    bool deleting = false;
    bool columns = false;
    uint32_t limit = 65536; // the most the count may be (a delete stays on the sheet)

private:
    bool OnInit() override;
    void OnCommand(UINT id, UINT code) override;
    UINT TemplateId() const override { return 299; }
};

class CWM5InsertSheetDialog final : public CWM5TemplateDialog {
public:
    [[nodiscard]] QelError Init(HWND parent, HMODULE module);
    void* GetData() override { return &data; }
    SheetInsertSheetData data{};

private:
    bool OnInit() override;
    void OnCommand(UINT id, UINT code) override;
    UINT TemplateId() const override { return 301; }
    bool BackEnds() const override { return true; }
};

class CWM5FormatSheetDialog final : public CWM5TemplateDialog {
public:
    [[nodiscard]] QelError Init(HWND parent, HMODULE module, CWM5ErrorDisplay* errors);
    void* GetData() override { return &data; }
    SheetNameProtectionData data{};
    CWM5ErrorDisplay* errors = nullptr;

private:
    bool OnInit() override;
    void OnCommand(UINT id, UINT code) override;
    UINT TemplateId() const override { return 300; }
};

class CWM5GoDialog final : public CWM5TemplateDialog {
public:
    [[nodiscard]] QelError Init(HWND parent, HMODULE module, CWM5ErrorDisplay* errors);
    void* GetData() override { return &data; }
    // The target of a typed text: kGoToCell with *out set (the first cell of a range),
    // kGoToNoReference for a text that is not wholly a reference, kGoToFailed when the parser failed.
    enum Parsed { kGoToCell, kGoToNoReference, kGoToFailed };
    static Parsed ParseTarget(void* document, const WCHAR* text, CellRange* out);
    SheetGoToData data{};
    CWM5ErrorDisplay* errors = nullptr;

private:
    bool OnInit() override;
    void OnCommand(UINT id, UINT code) override;
    UINT TemplateId() const override { return 1041; }
};

class CWM5FindDialog final : public CWM5TemplateDialog {
public:
    [[nodiscard]] QelError Init(HWND parent, HMODULE module);
    ~CWM5FindDialog() override;
    void* GetData() override { return &data; }
    SheetFindData data{};

private:
    bool OnInit() override;
    void OnCommand(UINT id, UINT code) override;
    UINT TemplateId() const override { return 342; }
};

class CWM5SortDialog final : public CWM5TemplateDialog {
public:
    [[nodiscard]] QelError Init(HWND parent, HMODULE module, SheetController* controller);
    void* GetData() override { return &data; }
    // A key list's entry for column c without a header text: string 1041 and the letters.
    static uint32_t ColumnLetters(uint32_t column, WCHAR* out);
    SortRequest data{};

private:
    bool OnInit() override;
    void OnCommand(UINT id, UINT code) override;
    UINT TemplateId() const override { return 297; }
    DWORD InitFlags() const override { return SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_WANTSCROLLBAR; }
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void FillKeyLists();
    void ShowRange();
};

class CWM5InsertFunctionDialog final : public CWM5TemplateDialog {
public:
    [[nodiscard]] QelError Init(HWND parent, HMODULE module);
    ~CWM5InsertFunctionDialog() override;
    void* GetData() override { return &data; }
    // The string ids of a category (0: all), in list order; the count written.
    static uint32_t CategoryIds(uint32_t category, UINT* out, uint32_t capacity);
    SheetInsertFunctionData data{};
    bool accepted = false;
    WCHAR chosen[256] = {};
    WCHAR* texts[111] = {};

private:
    bool OnInit() override;
    void OnCommand(UINT id, UINT code) override;
    UINT TemplateId() const override { return 302; }
    bool FillFunctions();
};

// A cell's contents full screen: a second formula bar over one edit, which the controller uses
// while the dialog runs. Done commits and stays (a failed commit, a protected cell or a read-only
// workbook ends it), Cancel drops the entry and ends it.
class CWM5CellContentsDialog final : public CWM5TemplateDialog, public IFormulaBar {
public:
    [[nodiscard]] QelError Init(HWND parent, CWM5ErrorDisplay* errors, HMODULE module);
    ~CWM5CellContentsDialog() override;
    // Runs the template with the controller's formula bar made this one; the main one comes back
    // after, with any entry left open cancelled.
    [[nodiscard]] QelError Run(SheetController* controller, IFormulaBar* mainBar);
    void* GetData() override { return nullptr; }

    void SetText(const WCHAR* text) override;
    const WCHAR* GetText() override;
    void SetStoredText(const WCHAR* text) override;
    const WCHAR* GetStoredText() override { return storedText; }
    void SetSelection(uint32_t start, uint32_t end) override;
    void GetSelection(uint32_t* start, uint32_t* end) override;
    void SetInCellEditing(bool on) override;
    bool IsInCellEditing() override { return editing; }
    void ClipboardCommand(uint32_t command) override;
    void SetEditable(bool editable) override;
    bool CaretAtEnd() override { return false; }

    HWND edit = nullptr;
    CWM5ErrorDisplay* errors = nullptr;
    IFormulaBar* mainBar = nullptr;
    WCHAR* textBuffer = nullptr;
    WCHAR* storedText = nullptr;
    bool editing = false;
    uint32_t commits = 0; // entries Done stored while the dialog stayed open

private:
    bool OnInit() override;
    void OnCommand(UINT id, UINT code) override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    UINT TemplateId() const override { return 346; }
    UINT MenuBarId() const override { return 345; }
    DWORD InitFlags() const override { return SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN; }
    bool Protected();
    bool ReadOnly();
    void InitMenu(HMENU menu);
};
