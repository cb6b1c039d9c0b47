// Deflated pictures of both Word models: the metafile and BMP players take the data's size from the
// stream, which an inflating stream knows only once it has reached the data's end.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class IQelStream;

namespace scribon {

// The most picture data a deflated picture may inflate to; more is taken as no picture.
constexpr uint32_t kInflatedPictureLimit = 64u << 20;

// Readies an inflating stream of picture data and puts it back at its start: a PNG, JPEG or GIF (whose
// decoders find their own end) is only checked to inflate; anything else is read through once, so that
// its size is known. zlibErrInflateError when the data does not inflate, is empty or inflates past
// kInflatedPictureLimit; the stream's own error otherwise.
[[nodiscard]] QelError InflatePictureThrough(IQelStream* inflating);

}  // namespace scribon
