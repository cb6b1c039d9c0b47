// The enhanced metafile player: reads the 32-bit metafile records and draws
// them on a canvas through the shared metafile state.
#pragma once

#include "platformlib/metafile/MetafileState.h"

struct GraphicDrawRequest;

// Reads the header record (88 bytes, the rest of it skipped by a seek). A file without the " EMF"
// signature or without records answers generalErrNotImplemented; a header size below 88 or past the
// stream's end is refused.
[[nodiscard]] QelError EmfReadHeader(EmfHeader* header, IQelStream* stream);
// One record: its type and its parameter bytes into buffer (grown to fit the record). A record of type
// 0 answers generalErrItemNotFound; a size below the record's own 8 bytes or reaching past the stream's
// end is refused.
[[nodiscard]] QelError EmfReadRecord(EmfHeader* header, uint32_t* typeOut, std::vector<uint8_t>* buffer,
                                     uint32_t* lengthOut);
[[nodiscard]] QelError EmfGetDeviceScale(const EmfHeader* header, double* xOut, double* yOut);
[[nodiscard]] QelError EmfGetFrame(const EmfHeader* header, CanvasRect* frameOut);
[[nodiscard]] QelError EmfOpen(MetafilePlayerState* state, IQelStream* stream, const CanvasRect* target,
                               ICanvas* canvas);
[[nodiscard]] QelError EmfPlayRecords(MetafilePlayerState* state, uint32_t* progress, uint8_t playAll);
// Plays one record's parameters (exposed for the tests of the record handlers).
[[nodiscard]] QelError EmfPlayRecord(MetafilePlayerState* state, uint32_t type, const uint8_t* params,
                                     uint32_t length);
// The frame's width and height in hundredths of a millimetre, depth 8.
[[nodiscard]] QelError EmfGetPictureInfo(IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut,
                                         uint32_t* depthOut);
[[nodiscard]] QelError EmfDrawPicture(GraphicDrawRequest* request, ICanvas* canvas);
