// The find engine as the document controller and the models' replace-all loop call it (the view manager's
// face): searches forward from the caret through the slides, the notes and the outline.
#pragma once

#include "foundation/ErrorCodes.h"

class VString;

namespace vistrel {

// Modes of Find.
constexpr uint32_t kFindInteractive = 0; // the Find command: asks before going on in the next view
constexpr uint32_t kFindSilent = 1;      // the models' replace-all loop

class IFindEngine {
public:
    // text is UTF-16; doneOut becomes true when the search has come to its end.
    [[nodiscard]] virtual QelError Find(const VString* text, bool* doneOut, uint32_t mode) = 0;

protected:
    ~IFindEngine() = default;
};

}  // namespace vistrel
