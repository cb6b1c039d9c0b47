// The hyperlink message owns its address.
#include "word/layout/blocks/BlockMessages.h"

#include "wince/Memory.h"

namespace scribon {

DHyperlinkMessage::~DHyperlinkMessage() {
    if (address) LocalFree(address);
}

}  // namespace scribon
