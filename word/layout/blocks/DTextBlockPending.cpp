// Operations of the text block still to come.
#include "word/layout/blocks/DTextBlock.h"

// Returns the not-implemented error without reading its arguments or writing the result, so a
// caller must check the return value before using the output. The stubs below that return this
// error behave in the same way.
QelError DTextBlock::GetSelectionVisibility(uint32_t, uint32_t, const RevealRequest*, int32_t, int32_t, uint32_t*) {
    return generalErrNotImplemented;
}
QelError DTextBlock::GetHorizontalReveal(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, HorizontalReveal*) {
    return generalErrNotImplemented;
}
QelError DTextBlock::GetVerticalReveal(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, VerticalReveal*) {
    return generalErrNotImplemented;
}
// The pen handlers leave their uint8_t output untouched, so it keeps whatever the caller put
// there.
QelError DTextBlock::OnPenDown(uint8_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t*) { return generalErrNotImplemented; }
QelError DTextBlock::OnPenUp(uint8_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t*) { return generalErrNotImplemented; }
QelError DTextBlock::OnPenMove(uint8_t, uint32_t, uint32_t, const CanvasPoint*, uint8_t*) { return generalErrNotImplemented; }
QelError DTextBlock::GetCaretPosition(uint32_t*, DViewBlock*) { return generalErrNotImplemented; }
QelError DTextBlock::HitTestObject(const CanvasPoint*, uint32_t*) { return generalErrNotImplemented; }
QelError DTextBlock::MoveCaret(uint32_t, uint32_t, uint8_t*, int32_t*) { return generalErrNotImplemented; }
QelError DTextBlock::ActivateSelection(uint8_t*) { return generalErrNotImplemented; }
QelError DTextBlock::PlaceCaret(uint32_t) { return generalErrNotImplemented; }
QelError DTextBlock::OnTextChanged(const DDataChangeEntry*) { return generalErrNotImplemented; }
// Differs from its neighbours by reporting success: it changes nothing, and a caller that checks
// only for errors simply carries on.
QelError DTextBlock::CaretOnSelection(uint32_t, uint32_t, bool) { return kQelOk; }
