// The main view's find, replace and slide order commands: the find and replace dialog (40081) and what the
// find bar offers afterwards (find next 40082 and 45205, replace 45208, replace all 45210, end 45213), and
// the slide order dialog (45134). Each runs with a presentation open and answers the first failure.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

namespace vistrel {

class DVistrelMainView;

[[nodiscard]] QelError VistrelFindReplaceCommand(DVistrelMainView* view);
// 40082 (the menu's find next) and 45205 (the find bar's, which goes back to the normal bar once the
// search has ended).
[[nodiscard]] QelError VistrelFindNextCommand(DVistrelMainView* view, bool fromFindBar);
[[nodiscard]] QelError VistrelReplaceCommand(DVistrelMainView* view);
// Replaces every match and shows the count; from the dialog and from the find bar.
[[nodiscard]] QelError VistrelReplaceAll(DVistrelMainView* view);
[[nodiscard]] QelError VistrelReplaceAllCommand(DVistrelMainView* view);
[[nodiscard]] QelError VistrelEndFindCommand(DVistrelMainView* view);
[[nodiscard]] QelError VistrelSlideOrderCommand(DVistrelMainView* view);

}  // namespace vistrel
