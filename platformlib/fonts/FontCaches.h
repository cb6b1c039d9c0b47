// The two small caches of the font manager: the GDI fonts of one font object
// (DWin32FontCache, three entries) and the manager's font objects
// (DQelFontCache, five). Both keep least recently used first.
#pragma once

#include "platformlib/fonts/IQelFont.h"
#include "platformlib/fonts/IndexedList.h"

struct Win32FontEntry {
    int16_t pointSize;
    uint8_t bold;
    uint8_t italic;
    int16_t ascent;
    int16_t descent;
    int16_t height;
    HFONT font;
    uint32_t resolution;
};

class DWin32FontCache {
public:
    static constexpr uint32_t kCapacity = 3;
    DWin32FontCache() = default;
    virtual void DeletingDestructor(uint32_t flags);
    virtual ~DWin32FontCache();

    // generalErrItemNotFound on a miss; a hit becomes the newest entry.
    [[nodiscard]] QelError Find(int16_t pointSize, uint8_t bold, uint8_t italic, uint32_t resolution,
                                Win32FontEntry* entryOut);
    // Adds as the newest, deleting the oldest entry's GDI font when full.
    [[nodiscard]] QelError Add(const Win32FontEntry& entry);
    // Deletes every GDI font.
    void Clear();
    uint32_t Count() const { return entries.count; }

private:
    IndexedList<Win32FontEntry> entries;
};

struct QelFontEntry {
    uint32_t fontNumber;
    IQelFont* font; // one reference owned by the cache
};

class DQelFontCache {
public:
    explicit DQelFontCache(uint32_t capacity) : capacity(capacity) {}
    virtual void DeletingDestructor(uint32_t flags);
    virtual ~DQelFontCache();

    // The cached object (no reference added), or generalErrItemNotFound; a hit becomes the newest.
    [[nodiscard]] QelError Find(uint32_t fontNumber, IQelFont** fontOut);
    // Takes a reference of its own; evicts (and releases) the oldest when full.
    [[nodiscard]] QelError Add(uint32_t fontNumber, IQelFont* font);
    // Releases every object and empties the cache.
    void Clear();
    uint32_t Count() const { return entries.count; }

private:
    uint32_t capacity;
    IndexedList<QelFontEntry> entries;
};
