// The three text tests of file-type detection: a file that starts with a UTF-16 or UTF-8 byte-order
// mark, or one that reads as 8-bit text up to its first line end. Each also finds the line-end
// convention of the file, so that a save can write the text back the way it came.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VFile;

namespace scribon {

// Text kinds, in the numbering of the document controller's file types.
enum : uint32_t {
    kTextKindNone = 0,
    kTextKindPlain = 7,   // 8-bit text in the device's code page
    kTextKindUtf8 = 8,    // with the mark EF BB BF
    kTextKindUtf16LE = 9, // with the mark FF FE
    kTextKindUtf16BE = 10 // with the mark FE FF
};

// Line-end kinds.
enum : uint32_t {
    kLineEndNone = 0,
    kLineEndLF = 1,
    kLineEndCR = 2,
    kLineEndCRLF = 3,
};

// Files are scanned in blocks of this size.
constexpr uint32_t kTextSniffBlockSize = 10240;

// Each test leaves the file's position as it found it. lineEndOut is set only when a line end is
// found (callers start it at 0). The UTF tests answer 0 even when the file cannot be read: such a
// file is simply not of their kind (kindOut 0).
[[nodiscard]] QelError SniffUtf16Text(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut);
[[nodiscard]] QelError SniffUtf8Text(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut);
// kindOut 7, or 0 when a control character other than TAB comes before the first line end and
// acceptControl (a ".txt" name) is clear. docCtrlErrMemoryError without a block buffer; a read
// failure other than the end of the file is returned.
[[nodiscard]] QelError SniffPlainText(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut,
                                      bool acceptControl);

}  // namespace scribon
