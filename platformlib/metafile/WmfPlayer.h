// The Windows metafile player: reads the 16-bit metafile records and draws
// them on a canvas through the shared metafile state.
#pragma once

#include "platformlib/metafile/MetafileState.h"

struct GraphicDrawRequest;

[[nodiscard]] QelError WmfReadHeader(WmfHeader* header, IQelStream* stream);
// One record: its function and its parameter bytes into buffer (grown to fit). The end record answers
// generalErrItemNotFound; a record shorter than its own 6-byte header or reaching past the stream's
// end is refused. The header's largest record only sizes the first buffer: writers get it wrong.
[[nodiscard]] QelError WmfReadRecord(WmfHeader* header, uint16_t* functionOut, std::vector<uint8_t>* buffer,
                                     uint32_t* lengthOut);
[[nodiscard]] QelError WmfOpen(MetafilePlayerState* state, IQelStream* stream, const CanvasRect* target,
                               ICanvas* canvas);
[[nodiscard]] QelError WmfPlayRecords(MetafilePlayerState* state, uint32_t* progress, uint8_t playAll);
// Plays one record's parameters (exposed for the tests of the record handlers).
[[nodiscard]] QelError WmfPlayRecord(MetafilePlayerState* state, uint16_t function, const uint8_t* params,
                                     uint32_t length);
[[nodiscard]] QelError WmfGetPictureInfo(IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut,
                                         uint32_t* depthOut);
[[nodiscard]] QelError WmfDrawPicture(GraphicDrawRequest* request, ICanvas* canvas);
