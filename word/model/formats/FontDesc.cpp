// The font description's name is freed with it.
#include "word/model/formats/FontDesc.h"

namespace scribon {

FontDesc::~FontDesc() {
    name.Clear();
}

}  // namespace scribon
