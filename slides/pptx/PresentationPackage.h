// Recognising a presentation package before a model is made: a zip whose package relationships name a
// main part with one of the three presentation content types (presentation, macro-enabled presentation,
// slide show), or an encrypted Open XML package held in a compound file.
#pragma once

#include "foundation/ErrorCodes.h"
#include "third_party/minizip/unzip.h"

#include <cstdint>
#include <string>

class VFile;

namespace vistrel {

constexpr int32_t kPackageKindPresentation = 1;
constexpr int32_t kPackageKindEncrypted = 2;

// The relationships part and the content types are read at most this far: a check never inflates a bomb.
constexpr uint32_t kPackageCheckReadCap = 16u << 20;

// On an opened zip (its name index built or not): the main part's name, resolved against the package
// root as every relationship target is, ASCII case as the relationships part writes it. Missing parts or
// no presentation content type: ssdmErrFileNotRecognized; damaged XML: ssdmErrInvalidXml.
[[nodiscard]] QelError CheckPresentationPackage(unzFile reader, std::string* mainPartName);

// 0 with *kind 1 for a presentation package, 0 with *kind 2 for an encrypted Open XML package,
// ssdmErrFileNotRecognized for anything else; 0x07370301 for a null file. The file is left closed.
[[nodiscard]] QelError ProbePresentationPackage(VFile* file, int32_t* kind);

}  // namespace vistrel
