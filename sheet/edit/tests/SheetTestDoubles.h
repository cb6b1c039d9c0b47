// Stand-ins for the program's view objects, so that tests can drive the sheet controller as the
// program does: a table view whose pen handlers report a scripted hit and move the document's
// selection, a formula bar with a text and a selection, and displays that record what they show.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workbook/engine/charts/ChartModel.h"
#include "sheet/edit/SheetController.h"
#include "sheet/edit/SheetInterfaces.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/document/DocumentServices.h"

class FakeTable : public ITlyTable {
public:
    Document* document = nullptr;
    bool outsideCell = true;
    SheetHitResult nextHit{kTableHitCell, 0, 0, 0};
    bool nextWasHit = true;
    bool penSelects = true; // a hit on a cell selects it, as a press or a drag does
    int resets = 0;
    int layouts = 0;
    int clearedPressed = 0;
    std::vector<std::string> calls;

    Sheet* Active() const { return document ? DocumentGetActiveSheet(document) : nullptr; }
    // Scripts the next pen hit on a cell: the press or release selects it, as the view does.
    void HitCell(int32_t row, int32_t column) { nextHit = SheetHitResult{kTableHitCell, 0, row, column}, nextWasHit = true; }
    void HitRowHeading(int32_t row1Based) { nextHit = SheetHitResult{kTableHitHeading, 0, row1Based, -1}; }

    // The view moves the cell input out of the cell when editing there ends, as the program's does.
    IFormulaBar* input = nullptr;
    void SetOutsideCell(bool outside) override {
        outsideCell = outside;
        if (input) input->SetInCellEditing(!outside);
    }
    bool IsOutsideCell() override { return outsideCell; }
    void SetDocument(Document* d) override { document = d; }
    void SetNotePopup(const CellNote*, int32_t, int32_t) override {}
    void ClearNotePopup() override {}
    void ResetView() override { ++resets; }
    QelError RefreshLayout() override {
        ++layouts;
        return kQelOk;
    }
    void ScrollCellIntoView(uint32_t, uint32_t, uint32_t) override {}
    void SetSelection(const CellRange& r, uint32_t, bool) override {
        if (Sheet* s = Active())
            (void)SheetSetSelection(s, uint32_t(r.firstColumn), uint32_t(r.firstRow), uint32_t(r.lastColumn),
                                    uint32_t(r.lastRow));
    }
    void SelectHeading(uint32_t column, uint32_t row) override {
        CellRange r{0, 0, 65535, 255};
        if (column) r.firstColumn = r.lastColumn = int32_t(column - 1);
        if (row) r.firstRow = r.lastRow = int32_t(row - 1);
        SetSelection(r, 0, false);
    }
    void Move(uint32_t direction) {
        Sheet* s = Active();
        uint32_t c = 0, r = 0;
        if (!s || SheetGetSelectedRange(s, &c, &r, nullptr, nullptr) != kQelOk) return;
        if (direction == 0 && r > 0) --r;
        if (direction == 1 && r < 65535) ++r;
        if (direction == 2 && c > 0) --c;
        if (direction == 3 && c < 255) ++c;
        (void)SheetSetSelection(s, c, r, c, r);
    }
    void MoveSelection(uint32_t direction, bool, bool) override { Move(direction); }
    void StepSelection(uint32_t direction) override { Move(direction); }
    void Pen(SheetHitResult* hit, bool* wasHit) {
        *hit = nextHit;
        *wasHit = nextWasHit;
        if (penSelects && nextWasHit && nextHit.what == kTableHitCell)
            SetSelection(CellRange{nextHit.row, nextHit.column, nextHit.row, nextHit.column}, 0, false);
    }
    void OnPenDown(int32_t, int32_t, SheetHitResult* hit, bool* wasHit) override { Pen(hit, wasHit); }
    void OnPenUp(int32_t, int32_t, SheetHitResult* hit, bool* wasHit) override { Pen(hit, wasHit); }
    void OnPenOther(int32_t, int32_t, SheetHitResult* hit, bool* wasHit) override { Pen(hit, wasHit); }
    bool HitNoteIndicator(const SheetHitResult&, int32_t, int32_t) override { return false; }
    void BeginRowResize(uint32_t) override {
        resizeStart = 100;
        resizePosition = 120;
    }
    void BeginColumnResize(uint32_t) override {
        resizeStart = 100;
        resizePosition = 164;
    }
    void MoveResizeHandle(int32_t position) override {
        if (position > resizeStart + 1) resizePosition = position;
    }
    void ClearPressedHeading() override {
        ++clearedPressed;
        resizePosition = -1;
    }
    uint32_t GetColumnWidthPixels(uint32_t) override { return 64; }
    void MeasureCellWidth(uint32_t, uint32_t, uint32_t* width, uint32_t* height, const EngineLocale*) override {
        *width = 0;
        *height = 0;
    }
    int32_t GetLastFrozenRow() override { return -1; }
    void RevealFoundCell(const CellRange&, const CellRange&) override {}
    int32_t GetSelectedChart() override { return -1; }
    void SetSelectedChart(int32_t) override {}
    bool IsChartActive() override { return false; }
    void GetChartInfo(ChartSpec*) override {}
    QelError GetChartItemInfo(ChartItemInfo*) override { return generalErrNotImplemented; }
    QelError GetChartAxisInfo(ChartAxisInfo*) override { return generalErrNotImplemented; }
    QelError GetChartLegendEntries(ChartLegendList*) override { return generalErrNotImplemented; }
};

class FakeFormulaBar : public IFormulaBar {
public:
    std::u16string text;
    std::u16string stored;
    uint32_t start = 0, end = 0;
    bool inCell = false;
    bool editable = true;
    std::vector<uint32_t> clipboard;
    std::unique_ptr<WCHAR[]> handed;
    // Positions the bar reports no matter what it holds (a misbehaving entry).
    bool reportRaw = false;
    uint32_t rawStart = 0, rawEnd = 0;

    // Types as the program's text entry would: replaces the selection and moves the caret.
    void Type(const std::u16string& s) {
        text = text.substr(0, start) + s + text.substr(end);
        start = end = uint32_t(start + s.size());
    }
    void SetText(const WCHAR* t) override { text = t ? std::u16string(t) : std::u16string(); }
    // A new copy per call, the one before it freed: the text is only valid until the next call, as
    // the program's controls hand theirs out.
    const WCHAR* GetText() override {
        handed.reset(new WCHAR[text.size() + 1]);
        std::char_traits<char16_t>::copy(handed.get(), text.c_str(), text.size() + 1);
        return handed.get();
    }
    void SetStoredText(const WCHAR* t) override { stored = t ? std::u16string(t) : std::u16string(); }
    const WCHAR* GetStoredText() override { return stored.c_str(); }
    void SetSelection(uint32_t s, uint32_t e) override {
        start = s;
        end = e;
    }
    void GetSelection(uint32_t* s, uint32_t* e) override {
        *s = reportRaw ? rawStart : start;
        *e = reportRaw ? rawEnd : end;
    }
    void SetInCellEditing(bool flag) override { inCell = flag; }
    bool IsInCellEditing() override { return inCell; }
    void ClipboardCommand(uint32_t command) override { clipboard.push_back(command); }
    void SetEditable(bool flag) override { editable = flag; }
    bool CaretAtEnd() override { return true; }
};

class FakeNameBox : public INameBox {
public:
    std::u16string text;
    void SetText(const WCHAR* t) override { text = t ? std::u16string(t) : std::u16string(); }
};

class FakeErrorDisplay : public IErrorDisplay {
public:
    std::vector<QelError> shown;
    QelError ShowError(QelError code, const void*) override {
        shown.push_back(code);
        return code;
    }
    QelError Last() const { return shown.empty() ? kQelOk : shown.back(); }
};

// A dialog that hands out a data record, lets the test fill in the user's choices, and answers
// with the given result (1 or 2: cancelled).
template <typename Data> class FakeDialog : public IDialogExecution {
public:
    Data data{};
    uint32_t result = 0;
    int runs = 0;
    void (*choose)(Data*) = nullptr;
    void* GetData() override { return &data; }
    QelError Execute(SheetController*, uint32_t* out) override {
        ++runs;
        if (choose) choose(&data);
        *out = result;
        return kQelOk;
    }
};
