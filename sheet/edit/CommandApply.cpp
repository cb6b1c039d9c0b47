// The command applier (see CommandApply.h).
#include "sheet/edit/CommandApply.h"

QelError EditApplyCommand(EditApplyState*, const JournalCommand*, EditParseReport*, const EngineLocale*) {
    return generalErrNotImplemented;
}
