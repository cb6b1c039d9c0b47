// The .doc list manager: list formats read from the .doc list tables, the .doc format's presets, and
// the level descriptors made through the model's list info provider.
#pragma once

#include "word/model/lists/DListManagerBase.h"

namespace scribon {

class DLfo;
class DLst;
class DLvl;
class IListInfoProvider;

class DListManagerWord : public DListManagerBase {
public:
    // Stores the tables, the paragraph plex and the provider; the model keeps ownership of all five.
    [[nodiscard]] QelError Init(DLfo* overrides, DLst* lists, DLvl* levels, DRangePlex* paragraphs,
                                IListInfoProvider* provider);

    IListFormat* CreateListFormat() override;
    [[nodiscard]] QelError ApplyNumberedPreset(IListFormat* format, uint32_t index) override;
    [[nodiscard]] QelError ApplyBulletPreset(IListFormat* format, uint32_t index) override;
    [[nodiscard]] QelError ApplyOutlinePreset(IListFormat* format, uint32_t index) override;
    // The list's nine levels, each with its style from the list definition, then the descriptors.
    [[nodiscard]] QelError LoadList(IListFormat* format, uint32_t listId) override;

    DLfo* overrides = nullptr;           // borrowed
    DLst* lists = nullptr;               // borrowed
    DLvl* levels = nullptr;              // borrowed
    IListInfoProvider* provider = nullptr; // borrowed
};

}  // namespace scribon
