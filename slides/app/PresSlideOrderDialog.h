// Vistrel's slide order dialog: one row per slide ("n. title"); the selected slide moves up or down from the
// menu, or the pen drags a slide to another place (a line marks where it drops; the list scrolls while the
// pen is held above or below it). On confirmation the new order goes to the controller as one change.
// One instance at a time: the dialog and list procedures reach it through the static instance.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/Dialog.h"
#include "wince/WinTypes.h"

#include <cstdint>

namespace vistrel {

class DPresDocController;

constexpr UINT kPresSlideOrderTemplate = 352;
constexpr UINT kPresSlideOrderMenuBar = 140;
constexpr int kPresSlideOrderList = 1684;
constexpr UINT kPresSlideOrderUp = 142, kPresSlideOrderDown = 143, kPresSlideOrderConfirm = 40005,
               kPresSlideOrderCancel = 40007;
constexpr UINT_PTR kPresSlideOrderScrollDown = 100, kPresSlideOrderScrollUp = 101;

class PresSlideOrderDialog {
public:
    PresSlideOrderDialog();
    ~PresSlideOrderDialog();
    PresSlideOrderDialog(const PresSlideOrderDialog&) = delete;
    PresSlideOrderDialog& operator=(const PresSlideOrderDialog&) = delete;

    // result is the main view's: the first failure lands there, and on confirmation SetSlideOrder's answer.
    void Init(DPresDocController* controller, HMODULE module, QelError* result);
    // Runs template 352 under owner: *answer 1 after confirmation, 2 after cancel, 0 when the list could not
    // be set up.
    [[nodiscard]] QelError Run(HWND owner, INT_PTR* answer);

    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleListMessage(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);

    static PresSlideOrderDialog* instance;

    // Rows first..last built again from the order (kNone for either: the whole list); keepSelection leaves
    // the list's selection and top row as they are.
    [[nodiscard]] QelError BuildRows(uint32_t first, uint32_t last, bool keepSelection);
    // Moves the selected row (the current row during a drag) one up (0) or down (1).
    [[nodiscard]] QelError MoveRow(uint32_t direction, bool fromDrag);
    const uint32_t* Order() const { return order; }
    uint16_t SlideCount() const { return slideCount; }

private:
    [[nodiscard]] QelError FillList(HWND dialog);
    void Store(QelError e);
    void OnCommand(HWND dialog, UINT id);
    void OnInitMenuPopup(HMENU menu, LPARAM lParam);
    void MoveMarker(int32_t row);
    void DrawMarkerLine(int32_t row, bool black);
    void AdjustAutoScroll(int32_t penY);
    void StopAutoScroll();
    void ScrollStep(bool down);
    void Drop();

    // Fields, in the record's order.
    DPresDocController* controller = nullptr;
    QelError* result = nullptr;
    HMODULE module = nullptr;
    uint16_t slideCount = 0;
    uint32_t* order = nullptr;
    HWND menuBar = nullptr;
    HWND dialog = nullptr;
    uint8_t closing = 0;
    int32_t dragStart = -1;
    int32_t dragTarget = -1;
    uint8_t captured = 0;
    uint32_t scrollInterval = 0;
    HWND list = nullptr;
    WNDPROC listProc = nullptr;
    int32_t currentRow = -1;
};

}  // namespace vistrel
