// The source of list formats for the bullets-and-numbering gallery: galleries 0 (bullets), 1
// (numbering) and 2 (outline numbering) of five presets each, and gallery 3, the distinct lists the
// open document uses. Made by the model on request and released by whoever asked for it.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

namespace scribon {

class IListFormat;

enum : uint32_t {
    kListGalleryBullets = 0,
    kListGalleryNumbering = 1,
    kListGalleryOutline = 2,
    kListGalleryDocument = 3,
};

constexpr uint32_t kListGalleryPresets = 5;

class IListManager {
public:
    virtual ~IListManager() = default;
    // An unknown gallery leaves count as it was.
    [[nodiscard]] virtual QelError GetGalleryCount(uint32_t gallery, uint32_t* count) = 0;
    // format gets a new reference, or null (and success) for an index past the gallery's entries.
    [[nodiscard]] virtual QelError GetGalleryEntry(uint32_t gallery, uint32_t index, IListFormat** format) = 0;
    // A new format (the caller's reference) filled with numbering or bullet preset 0.
    [[nodiscard]] virtual QelError CreateDefaultFormat(bool numbered, IListFormat** format) = 0;
};

}  // namespace scribon
