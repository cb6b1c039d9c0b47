// The stream record every layer of the workbook I/O stack offers to the layer above it: read
// and write at a position, size, resize, a control entry that finds a layer by kind, and the
// layer's own handle. A host file (EngineFileIo) has the same first four entries.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/EngineHost.h"

struct BiffStream {
    // A short count means failure; the reason is in *error.
    uint32_t (*read)(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error);
    uint32_t (*write)(void* user, const void* data, uint32_t count, uint64_t position, QelError* error);
    uint64_t (*getSize)(void* user);
    QelError (*setSize)(void* user, uint64_t size);
    // Answers the record of the layer of that kind below or at this one, null when there is none.
    BiffStream* (*control)(BiffStream* self, uint32_t kind);
    void* user;
};

// Layer kinds the control entry answers.
enum : uint32_t {
    kBiffLayerExtent = 1,
    kBiffLayerPagedStore = 2,
    kBiffLayerDecrypt = 3,
};

// A host file as the bottom of a stack: it has no control entry.
inline BiffStream BiffStreamFromFileIo(const EngineFileIo& io) {
    return BiffStream{io.ReadAt, io.WriteAt, io.GetSize, io.SetSize, nullptr, io.user};
}

// Asks a stream's control entry for a layer; null when the stream has none.
inline BiffStream* BiffStreamQueryLayer(BiffStream* stream, uint32_t kind) {
    return stream && stream->control ? stream->control(stream, kind) : nullptr;
}
