// The hyperlink message owns its address.
#include "word/layout/blocks/BlockMessages.h"

#include "wince/Memory.h"

DHyperlinkMessage::~DHyperlinkMessage() {
    if (address) LocalFree(address);
}
