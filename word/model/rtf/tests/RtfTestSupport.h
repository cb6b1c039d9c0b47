// Small helpers of the RTF tests: a temporary file filled with or read back as bytes.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"

#include <string>

namespace scribon {

// Flushing before the seek puts the bytes in the file, and the seek leaves it at 0, ready for a
// reader. The first failure stops the chain.
inline bool FillFile(VFile* file, const std::string& bytes) {
    return file->CreateTemporary() == kQelOk &&
           file->Write(uint32_t(bytes.size()), bytes.data(), nullptr) == kQelOk &&
           file->FlushBuffer() == kQelOk && file->SeekTo(0) == kQelOk;
}

// Returns "<error>" on failure, so a comparison with expected bytes fails visibly. The file is
// left at its end.
inline std::string FileBytes(VFile* file) {
    uint32_t size = 0;
    if (file->FlushBuffer() != kQelOk || file->GetSize(&size) != kQelOk || file->SeekTo(0) != kQelOk)
        return "<error>";
    std::string bytes(size, '\0');
    uint32_t got = 0;
    if (size && file->Read(size, bytes.data(), &got) != kQelOk)
        return "<error>";
    return bytes;
}

// Converts a copy, so the caller's text keeps its encoding.
inline std::string Utf8Of(const VString& text) {
    VString copy;
    if (copy.Assign(&text) != kQelOk ||
        (copy.encoding != kVStringUtf8 && copy.ConvertTo(kVStringUtf8) != kQelOk))
        return "<error>";
    return std::string(copy.GetNarrowText(), copy.GetByteLength());
}

}  // namespace scribon
