// The signature table of the picture sniffer, tried in order.
#include "platformlib/pictures/GraphicSniff.h"

#include "foundation/io/IQelStream.h"

#include <cstring>

namespace {

struct GraphicSignature {
    uint32_t kind;
    uint32_t offset;
    uint32_t length;
    unsigned char bytes[32];
};

const GraphicSignature kSignatures[] = {
    {kGraphicKindBmp, 0, 2, {0x42, 0x41}},
    {kGraphicKindBmp, 0, 2, {0x42, 0x4D}},
    {kGraphicKindBmp, 0, 2, {0x43, 0x49}},
    {kGraphicKindBmp, 0, 2, {0x43, 0x50}},
    {kGraphicKindBmp, 0, 2, {0x49, 0x43}},
    {kGraphicKindBmp, 0, 2, {0x50, 0x49}},
    // The low bytes of a 40-byte bitmap information header's size.
    {kGraphicKindPackedDib, 0, 2, {0x28, 0x00}},
    // " EMF" and version 0x00010000 in the enhanced metafile header.
    {kGraphicKindEmf, 40, 8, {0x20, 0x45, 0x4D, 0x46, 0x00, 0x00, 0x01, 0x00}},
    {kGraphicKindJpeg, 0, 3, {0xFF, 0xD8, 0xFF}},
    // Version opcode, version 2, header opcode: after the 512-byte file header and size and frame.
    {kGraphicKindPict, 522, 6, {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00}},
    {kGraphicKindPng, 0, 8, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
    // Placeable metafile key.
    {kGraphicKindWmf, 0, 4, {0xD7, 0xCD, 0xC6, 0x9A}},
    // Metafile type 1 with a header of 9 words.
    {kGraphicKindWmf, 0, 4, {0x01, 0x00, 0x09, 0x00}},
    {0, 0, 0, {0}},
};

} // namespace

uint32_t GraphicSniffType(IQelStream* stream)
{
    if (stream == nullptr || stream->Seek(0, kStreamSeekStart) != kQelOk) return kGraphicKindNone;
    for (const GraphicSignature* entry = kSignatures; entry->length != 0; ++entry) {
        if (stream->Seek(static_cast<int32_t>(entry->offset), kStreamSeekStart) != kQelOk) continue;
        unsigned char bytes[32];
        uint32_t wanted = entry->length < 32 ? entry->length : 32;
        uint32_t got = 0;
        if (stream->Read(wanted, bytes, &got) != kQelOk) return kGraphicKindNone;
        if (got == entry->length && memcmp(bytes, entry->bytes, wanted) == 0) return entry->kind;
    }
    return kGraphicKindNone;
}
