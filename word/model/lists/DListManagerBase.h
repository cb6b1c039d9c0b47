// The list manager's part that does not depend on the file format: the preset galleries, and the
// document's lists collected from the paragraph range plex, each distinct format shown once. The .doc
// and .docx managers supply the formats, the presets and the loading of one list.
#pragma once

#include "foundation/containers/LinkedList.h"
#include "word/model/lists/IListManager.h"

#include <cstdint>

namespace scribon {

class DRangePlex;

class DListManagerBase : public IListManager {
public:
    DListManagerBase();
    // Releases every held document format.
    ~DListManagerBase() override;
    DListManagerBase(const DListManagerBase&) = delete;
    DListManagerBase& operator=(const DListManagerBase&) = delete;

    [[nodiscard]] QelError GetGalleryCount(uint32_t gallery, uint32_t* count) override;
    [[nodiscard]] QelError GetGalleryEntry(uint32_t gallery, uint32_t index, IListFormat** format) override;
    [[nodiscard]] QelError CreateDefaultFormat(bool numbered, IListFormat** format) override;

    // A new format (one reference, null when out of memory).
    virtual IListFormat* CreateListFormat() = 0;
    [[nodiscard]] virtual QelError ApplyNumberedPreset(IListFormat* format, uint32_t index) = 0;
    [[nodiscard]] virtual QelError ApplyBulletPreset(IListFormat* format, uint32_t index) = 0;
    [[nodiscard]] virtual QelError ApplyOutlinePreset(IListFormat* format, uint32_t index) = 0;
    // Fills the format with the list of list-override index listId.
    [[nodiscard]] virtual QelError LoadList(IListFormat* format, uint32_t listId) = 0;

    // Collects the distinct list ids of the plex's ranges in ascending order (once per manager).
    [[nodiscard]] QelError CollectListIds();
    // Loads document formats until index is held or the ids run out.
    [[nodiscard]] QelError LoadDocumentFormats(uint32_t index);

    DRangePlex* plex = nullptr; // borrowed: the paragraph range plex (list-range elements)
    uint8_t documentListsCollected = 0;
    LinkedList documentListIds;
    uint32_t idsConsumed = 0;
    LinkedList documentFormats; // IListFormat*, one reference each
};

// A new format (the caller's reference) loaded with the list of listId.
[[nodiscard]] QelError ListManagerNewListFormat(DListManagerBase* manager, uint32_t listId, IListFormat** format);

}  // namespace scribon
