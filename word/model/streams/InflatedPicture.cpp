/*
 * Tries an inflating picture stream on its first 4096 bytes. Data whose leading bytes mark a PNG,
 * JPEG or GIF is rewound at once; other data is read to its end, measured and then rewound.
 */
#include "word/model/streams/InflatedPicture.h"

#include "foundation/io/IQelStream.h"

#include <cstring>

namespace scribon {

namespace {

bool SizesItself(const unsigned char* head, uint32_t length) {
    return (length >= 4 && std::memcmp(head, "\x89PNG", 4) == 0) ||
           (length >= 3 && std::memcmp(head, "\xFF\xD8\xFF", 3) == 0) ||
           (length >= 4 && std::memcmp(head, "GIF8", 4) == 0);
}

} // namespace

QelError InflatePictureThrough(IQelStream* inflating) {
    if (!inflating) return generalErrInvalidParameter;
    unsigned char scratch[4096];
    uint32_t got = 0;
    if (QelError e = inflating->Read(sizeof scratch, scratch, &got)) return e;
    if (got == 0) return zlibErrInflateError;
    if (!SizesItself(scratch, got)) {
        // The total is 64 bits wide and grows by at most 4096 a round, so it cannot wrap before
        // the limit ends the loop.
        for (uint64_t total = got; got != 0;) {
            if (QelError e = inflating->Read(sizeof scratch, scratch, &got)) return e;
            total += got;
            if (total > kInflatedPictureLimit) return zlibErrInflateError;
        }
        uint32_t size = 0;
        if (QelError e = inflating->GetSize(&size)) return e;
    }
    return inflating->Seek(0, kStreamSeekStart);
}

}  // namespace scribon
