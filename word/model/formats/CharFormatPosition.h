// The vertical position of a character format, as the .docx run writer asks for it.
#pragma once

#include "word/model/formats/DCharFormat.h"

namespace scribon {

inline bool CharFormatIsSuperscript(const DCharFormat* format) {
    return format && format->verticalPosition == 1;
}
inline bool CharFormatIsSubscript(const DCharFormat* format) {
    return format && format->verticalPosition == 2;
}

}  // namespace scribon
