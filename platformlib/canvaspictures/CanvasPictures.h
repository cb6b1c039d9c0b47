// The canvas's picture dispatch: which code draws which picture kind, and the
// font resolution switch around the metafile players.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class DCanvasWin32;
class ICanvas;
struct GraphicDrawRequest;

// A metafile player's drawing entry (request, canvas), as the players declare it.
using MetafilePlayer = QelError (*)(GraphicDrawRequest* request, ICanvas* canvas);

// Metafile coordinates assume 72 dots per inch: runs the player with the font
// manager at 72 and puts the previous resolution back. The canvas's state and
// font are saved before and restored after, so text drawn later uses a font
// made at the restored resolution. A null player answers generalErrNotImplemented.
[[nodiscard]] QelError CanvasDrawMetafile(DCanvasWin32* canvas, GraphicDrawRequest* request, MetafilePlayer player);
