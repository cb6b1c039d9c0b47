// The font description's name is freed with it.
#include "word/model/formats/FontDesc.h"

FontDesc::~FontDesc() {
    name.Clear();
}
