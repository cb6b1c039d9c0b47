// Byte helpers of the word models' edit tests: a work stream's whole content and where two byte
// strings first differ.
#pragma once

#include "word/model/streams/DStream.h"

#include <cstdint>
#include <string>

namespace scribon {

// The bytes of a work stream from its start: "<none>" without a stream, "<unreadable>" when its size,
// seek or read fails.
inline std::string WholeStreamBytes(DStream* stream) {
    if (!stream)
        return "<none>";
    uint32_t size = 0, got = 0;
    if (stream->GetSize(&size) || stream->Seek(0, 0))
        return "<unreadable>";
    std::string bytes(size, '\0');
    if (size && stream->Read(size, bytes.data(), &got))
        return "<unreadable>";
    bytes.resize(got);
    return bytes;
}

// Where two byte strings first differ, for a failure message.
inline std::string FirstByteDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ", first difference at " + std::to_string(at);
}

}  // namespace scribon
