// The slideshow's caret and line tables are the shared ones (appshell/caret) with the view module's codes
// and the slideshow's habits: a caret refuses to be set up without its services, moves only vertically when
// its block scrolls, and keeps blinking while a bar it could not remove is still on the window.
#pragma once

#include "foundation/ErrorCodes.h"
#include "appshell/caret/DCursor.h"
#include "appshell/caret/DLineManager.h"

namespace vistrel {

constexpr CaretOptions kPresCaretOptions{ssViewErrInvalidParam, 1, 1, 1};
constexpr LineTableErrors kPresLineTableErrors{ssViewErrMemoryError, ssViewErrInvalidParam,
                                               ssViewErrIndexOutOfRange};

}  // namespace vistrel
