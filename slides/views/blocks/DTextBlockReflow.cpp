// The text block's reflow after the model changed the text of its text object.
#include "slides/views/blocks/DTextBlock.h"

QelError DTextBlock::OnTextChanged(const void*) { return generalErrNotImplemented; }
