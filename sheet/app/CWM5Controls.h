// The controls of Tallion's main window that the sheet controller drives: the table view as a
// window's pen and scroll target, the two scroll bars, the cell-name box, the formula bar with its
// two edits, the strip of command buttons, and the error and password displays.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "sheet/app/TlyTable.h"
#include "sheet/edit/SheetInterfaces.h"
#include "wince/Controls.h"
#include "wince/WinTypes.h"

struct SheetController;
class CWM5FormulaBar;

// Screen measurements: the high-resolution test, and the usable client rectangle (above the menu
// bar and the open input panel), optionally kept while the input panel settles.
bool IsHighResolutionScreen();
bool GetWorkArea(HWND window, RECT* area);
void CacheWorkArea(HWND window);
void ForgetWorkArea();

// The sheet view as the main window's pen and scroll target.
class CWM5Table final : public TlyTable {
public:
    explicit CWM5Table(const EngineLocale* locale) : TlyTable(locale) {}
    // The controller's two slots: a cell being edited outside the formula bar.
    void SetOutsideCell(bool outside) override;
    bool IsOutsideCell() override;

    // Window messages; lParam carries the client point, wParam the buttons.
    void OnPenDown(LPARAM lParam, WPARAM wParam, bool fullScreen);
    void OnPenMove(LPARAM lParam, WPARAM wParam, bool fullScreen);
    void OnPenUp(LPARAM lParam, WPARAM wParam, bool fullScreen);
    void OnHoldTimer();
    void OnScrollMessage(bool horizontal, WPARAM wParam);
    // The pen record of a message: signed coordinates (a captured pen may lie left of or above
    // the window), the band height added unless in full-screen mode.
    SheetPenEvent MakePenEvent(LPARAM lParam, WPARAM wParam, bool release, bool fullScreen) const;

    using TlyTable::OnPenDown;
    using TlyTable::OnPenUp;

    CWM5FormulaBar* formulaBar = nullptr;
    SheetController* controller = nullptr;
    HWND window = nullptr;
    int32_t bandHeight = 18;
    uint8_t holdPending = 0;
    int32_t lastX = 0;
    int32_t lastY = 0;
};

class CWM5ScrollBar final : public ITlyScrollBarEvent {
public:
    ~CWM5ScrollBar() override;
    // inset a and b: the toolbar band's two values.
    [[nodiscard]] QelError Create(HWND parent, HINSTANCE instance, bool vertical, int32_t a, int32_t b,
                                  int32_t bandHeight, int32_t thickness);
    int32_t GetThickness() override;
    void SetRange(int32_t maximum, int32_t page) override;
    void SetPosition(int32_t position) override;
    int32_t GetPosition() override;
    void Redraw() override;
    void Show();
    void Hide();

    HWND parent = nullptr;
    HINSTANCE instance = nullptr;
    HWND control = nullptr;
    int32_t shown = 1;
    int32_t thickness = 12;
};

// Paints the active cell's name into the command band's left 55 pixels. The box is a small child
// window of the main window, so that it repaints by itself and shows its text in window dumps.
class CWM5NameBox final : public INameBox {
public:
    ~CWM5NameBox() override;
    [[nodiscard]] QelError Init(HWND window, HINSTANCE instance, int32_t bandHeight);
    void SetText(const WCHAR* text) override;
    [[nodiscard]] QelError Paint(HDC target);
    void Show(bool visible);
    const WCHAR* Text() const { return text ? text : u""; }
    // The font height the box settles on for text: H - 2, lowered while the text is 55 pixels
    // wide or wider, never below 1. measure answers a text's width at a height.
    static int32_t FitFontHeight(int32_t bandHeight, int32_t (*measure)(void* user, int32_t height), void* user);

    HWND window = nullptr; // the box's own child window
    HBITMAP bitmap = nullptr;
    uint32_t capacity = 0;
    WCHAR* text = nullptr;
    uint8_t visible = 1;
    int32_t bandHeight = 18;
};

// Three owner-drawn buttons: cancel (40007), accept (40005) and insert function (45172).
class CommandStrip {
public:
    ~CommandStrip();
    [[nodiscard]] QelError Create(HINSTANCE instance, HWND parent, int32_t x, int32_t y, int32_t width, int32_t height);
    void Show(bool flag);
    void DrawItem(const DRAWITEMSTRUCT* item);
    static UINT BitmapId(UINT command, bool pressed, bool highResolution);

    HWND buttons[3] = {};
    HBITMAP bitmaps[6] = {};
    int32_t visible = 1;
};

class CWM5FormulaBar final : public IFormulaBar {
public:
    ~CWM5FormulaBar() override;
    [[nodiscard]] QelError Create(HWND parent, HMODULE module, int32_t bandHeight);
    void Layout();
    void AttachCellEdit(HWND edit);
    void SendToFormulaEdit(UINT message, WPARAM wParam, LPARAM lParam);
    void Show(bool flag);
    void SetSecondText(const WCHAR* text);
    const WCHAR* GetSecondText() const { return secondText; }
    void FreeSecondText();
    // Lines the formula edit holds (EM_GETLINECOUNT).
    int32_t GetLineCount();
    // The font height of the formula edit on a band of height H.
    static int32_t FontHeight(int32_t bandHeight) { return bandHeight * 11 / 18; }

    void SetText(const WCHAR* text) override;
    const WCHAR* GetText() override;
    void SetStoredText(const WCHAR* text) override;
    const WCHAR* GetStoredText() override;
    void SetSelection(uint32_t start, uint32_t end) override;
    void GetSelection(uint32_t* start, uint32_t* end) override;
    void SetInCellEditing(bool inCell) override;
    bool IsInCellEditing() override;
    void ClipboardCommand(uint32_t command) override;
    void SetEditable(bool editable) override;
    bool CaretAtEnd() override;

    HWND parent = nullptr;
    HWND formulaEdit = nullptr;
    HWND cellEdit = nullptr;
    uint32_t selectionStart = 0;
    uint32_t selectionEnd = 0;
    HFONT font = nullptr;
    HMODULE module = nullptr;
    WCHAR* textBuffer = nullptr;
    uint8_t editing = 0;
    WCHAR* storedText = nullptr;
    WCHAR* secondText = nullptr;
    RECT front{};
    RECT parking{};
    int32_t bandHeight = 18;
};

// Sets a window's text with every bare line feed widened to carriage return + line feed.
[[nodiscard]] QelError SheetAppSetEditText(HWND edit, const WCHAR* text);

// Shows the controller's and the program's errors: a message by the code's table row (caption
// and text strings, optionally by the detail), or the code itself in hexadecimal.
struct SheetErrorRow {
    QelError code;
    int32_t detail; // -1: any
    UINT caption;
    UINT text;
    UINT style;
};
class CWM5ErrorDisplay final : public IErrorDisplay {
public:
    void Init(HWND window, HMODULE module) {
        this->window = window;
        this->module = module;
    }
    QelError ShowError(QelError code, const void* detail) override;
    // The row a code and detail find; null when the table has none.
    static const SheetErrorRow* Find(QelError code, int32_t detail);
    // The text Show gives a code: its row's, else the suite's words for its kind of failure (never
    // the bare code); 0 when nothing is shown.
    static UINT TextFor(QelError code);
    // Shows the code's row, else the suite's words for its kind of failure.
    void Show(QelError code);

    HWND window = nullptr;
    HMODULE module = nullptr;
};

class CWM5PasswordDisplay final : public IPasswordDisplay {
public:
    void Init(HWND window, HMODULE module, const WCHAR* path) {
        this->window = window;
        this->module = module;
        this->path = path;
    }
    // A pool copy of the typed password (null when cancelled); the dialog's own text is wiped.
    [[nodiscard]] QelError AskPassword(WCHAR** password) override;

    HWND window = nullptr;
    HMODULE module = nullptr;
    const WCHAR* path = nullptr;
};
