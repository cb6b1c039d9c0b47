// What the clipboard fuzz targets share: the input put on the device's clipboard as its Unicode text, as
// another program may leave it (any length, odd or without a terminating zero).
#pragma once

#include "wince/Clipboard.h"
#include "wince/Memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Empties the clipboard and puts the bytes there as CF_UNICODETEXT (nothing for no bytes); false when
// the clipboard or a block could not be had.
inline bool PutClipboardBlock(const uint8_t* data, size_t size) {
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    bool put = true;
    if (size) {
        HLOCAL block = LocalAlloc(LMEM_MOVEABLE, size);
        void* bytes = block ? LocalLock(block) : nullptr;
        if (!bytes) {
            put = false;
        } else {
            std::memcpy(bytes, data, size);
            LocalUnlock(block);
            if (!SetClipboardData(CF_UNICODETEXT, block)) {
                LocalFree(block);
                put = false;
            }
        }
    }
    CloseClipboard();
    return put;
}
