// The slideshow program's compound-file stream calls that the window stream uses.
// The handle is the compound-file engine's own stream, so these serve it through
// the foundation's Ole* routines.
#pragma once

#include "foundation/ole/Ole.h"

// Origin 0 sets, 1 adds, 2 counts from the stream's end; a negative result is refused.
[[nodiscard]] QelError SlideOleStreamSeek(OleStreamState* stream, uint32_t origin, int32_t offset);
uint32_t SlideOleStreamTell(const OleStreamState* stream);
// A short read zero-fills the rest of the buffer and still answers 0.
[[nodiscard]] QelError SlideOleStreamRead(OleStreamState* stream, uint32_t count, void* buffer, uint32_t* countOut);
