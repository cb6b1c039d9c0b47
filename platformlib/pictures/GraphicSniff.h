// Picture kinds and the sniffer that tells a picture's kind from the first
// bytes of its stream.
#pragma once

#include <cstdint>

class IQelStream;

// Picture kinds of a draw request (0 asks for sniffing).
constexpr uint32_t kGraphicKindNone = 0;
constexpr uint32_t kGraphicKindBmp = 1;
constexpr uint32_t kGraphicKindPackedDib = 2;
constexpr uint32_t kGraphicKindJpeg = 3;
constexpr uint32_t kGraphicKindPng = 4;
constexpr uint32_t kGraphicKindWmf = 5;
constexpr uint32_t kGraphicKindEmf = 6;
constexpr uint32_t kGraphicKindPict = 7;
constexpr uint32_t kGraphicKindPdfImage = 8; // never sniffed: the caller names it

// The kind whose signature the stream carries, or kGraphicKindNone when none
// matches, the stream cannot be rewound or a read fails. The stream is left
// after the last bytes read.
uint32_t GraphicSniffType(IQelStream* stream);
