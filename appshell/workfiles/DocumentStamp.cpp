// The document stamp, shared by the .docx model's saves and resume and the slideshow's models.
#include "appshell/workfiles/DocumentStamp.h"

#include "foundation/io/VFile.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {
// The tail covers a zip's central directory and a compound file's last sectors, where a rewrite shows.
constexpr uint32_t kStampTail = 65536;
} // namespace

QelError FileStamp(VFile* file, uint8_t stamp[kDocumentStampBytes]) {
    std::memset(stamp, 0, kDocumentStampBytes);
    bool wasOpen = false;
    (void)file->IsOpen(&wasOpen);
    QelError e = wasOpen ? kQelOk : file->Open(kVFileReadOnly);
    if (e != kQelOk)
        return e;
    uint32_t size = 0;
    VFileCalendar when{};
    e = file->GetSize(&size);
    if (e == kQelOk)
        e = file->GetModificationTime(&when);
    const uint32_t from = size > kStampTail ? size - kStampTail : 0;
    std::vector<uint8_t> tail(size - from);
    uint32_t got = 0;
    if (e == kQelOk)
        e = file->SeekTo(from);
    if (e == kQelOk && !tail.empty())
        e = file->Read(uint32_t(tail.size()), tail.data(), &got);
    if (!wasOpen)
        (void)file->Close();
    if (e != kQelOk)
        return e;
    const uint32_t crc = uint32_t(crc32(0, tail.data(), got));
    const int32_t fields[8] = {int32_t(size),   when.seconds, when.minutes,       when.hours,
                               when.dayOfMonth, when.month,   when.yearSince1900, int32_t(crc)};
    std::memcpy(stamp, fields, sizeof fields);
    return kQelOk;
}

QelError WriteStamp(IPlatformModelExtender* extender, VFile* document, const char* stampName,
                    const char* prefix) {
    uint8_t stamp[kDocumentStampBytes];
    QelError e = FileStamp(document, stamp);
    VFile out;
    if (e == kQelOk)
        e = TempFileOpen(extender, &out, stampName, prefix, true);
    if (e == kQelOk)
        e = out.Write(sizeof stamp, stamp, nullptr);
    const QelError closed = out.Close();
    return e ? e : closed;
}

QelError StampMatches(IPlatformModelExtender* extender, VFile* document, const char* stampName,
                      const char* prefix, bool* matches, bool* present) {
    *matches = true;
    *present = false;
    VFile in;
    char full[128];
    if (std::snprintf(full, sizeof full, "%s%s", prefix, stampName) >= int(sizeof full))
        return generalErrInvalidParameter;
    bool exists = false;
    QelError e = extender->SetTempFilePath(&in, full);
    if (e == kQelOk)
        e = in.Exists(&exists);
    if (e != kQelOk || !exists)
        return e;
    uint8_t stored[kDocumentStampBytes] = {}, now[kDocumentStampBytes] = {};
    uint32_t got = 0;
    e = in.Open(kVFileReadOnly);
    if (e == kQelOk)
        e = in.Read(sizeof stored, stored, &got);
    (void)in.Close();
    if (e == vfileErrEOF)
        e = kQelOk;
    if (e != kQelOk)
        return e;
    if (got != sizeof stored)
        return kQelOk;
    *present = true;
    e = FileStamp(document, now);
    if (e == kQelOk)
        *matches = std::memcmp(stored, now, sizeof now) == 0;
    return e;
}
