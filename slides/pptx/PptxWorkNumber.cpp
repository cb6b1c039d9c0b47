// PptxClaimWorkNumber, PptxReleaseWorkNumber; see PptxWorkNumber.h.
#include "slides/pptx/PptxWorkNumber.h"

#include "foundation/base/RandomSeed.h"
#include "foundation/io/VFile.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/WinError.h"
#include "appshell/workfiles/IPlatformModelExtender.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vistrel {

namespace {

constexpr int kClaimAttempts = 512;

// *made when this call made the claim file; false with no error when another holder has it.
QelError MakeClaim(IPlatformModelExtender* services, const char* prefix, bool* made) {
    *made = false;
    VFile claim;
    const std::string name = std::string(prefix) + kPptxWorkClaim;
    if (QelError e = services->SetTempFilePath(&claim, name.c_str()))
        return e;
    if (!claim.Path())
        return vfileErrCantCreateFile;
    HANDLE h = CreateFileW(claim.Path(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        *made = true;
        return kQelOk;
    }
    return GetLastError() == ERROR_FILE_EXISTS ? kQelOk : vfileErrCantCreateFile;
}

} // namespace

QelError PptxClaimWorkNumber(IPlatformModelExtender* services, char* prefix, size_t prefixSize) {
    if (!services || !prefix || prefixSize < 6)
        return generalErrInvalidParameter;
    // Each program draws its own sequence (seeded from the clock, as the .ppt model's work numbers are);
    // where two draw the same number the claim decides.
    std::srand(unsigned(RandomSeedFromClock()));
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        uint32_t number = 1;
        if (attempt > 0)
            number = 2 + uint32_t(std::rand()) % (kPptxWorkNumberLimit - 2);
        std::snprintf(prefix, prefixSize, "%u", unsigned(number));
        bool made = false;
        if (QelError e = MakeClaim(services, prefix, &made)) {
            prefix[0] = 0;
            return e;
        }
        if (made)
            return kQelOk;
    }
    prefix[0] = 0;
    return vfileErrCantCreateFile;
}

QelError PptxReleaseWorkNumber(IPlatformModelExtender* services, const char* prefix) {
    if (!services || !prefix || !prefix[0])
        return kQelOk;
    VFile claim;
    const std::string name = std::string(prefix) + kPptxWorkClaim;
    if (QelError e = services->SetTempFilePath(&claim, name.c_str()))
        return e;
    uint8_t exists = 0;
    if (QelError e = services->FileExists(&claim, &exists))
        return e;
    return exists ? claim.DeleteFromDisk() : kQelOk;
}

}  // namespace vistrel
