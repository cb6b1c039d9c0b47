// The GDI font cache of a font object and the font object cache of the manager.
#include "platformlib/fonts/FontCaches.h"

#include "wince/Gdi.h"

void DWin32FontCache::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DWin32FontCache();
}

DWin32FontCache::~DWin32FontCache() { Clear(); }

QelError DWin32FontCache::Find(int16_t pointSize, uint8_t bold, uint8_t italic, uint32_t resolution,
                               Win32FontEntry* entryOut) {
    for (uint32_t i = entries.count; i-- > 0;) {
        Win32FontEntry* e = nullptr;
        if (entries.GetAt(i, &e) != kQelOk) break;
        if (e->pointSize == pointSize && e->bold == bold && e->italic == italic && e->resolution == resolution) {
            Win32FontEntry hit = *e;
            if (i + 1 != entries.count) {
                (void)entries.RemoveAt(i);
                QelError err = entries.Append(hit);
                if (err != kQelOk) {
                    DeleteObject(hit.font);
                    return err;
                }
            }
            *entryOut = hit;
            return kQelOk;
        }
    }
    return generalErrItemNotFound;
}

QelError DWin32FontCache::Add(const Win32FontEntry& entry) {
    if (entries.count >= kCapacity) {
        Win32FontEntry* oldest = nullptr;
        if (entries.GetAt(0, &oldest) == kQelOk) {
            DeleteObject(oldest->font);
            (void)entries.RemoveAt(0);
        }
    }
    return entries.Append(entry);
}

void DWin32FontCache::Clear() {
    for (auto* n = entries.head; n; n = n->next) DeleteObject(n->value.font);
    entries.Clear();
}

void DQelFontCache::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DQelFontCache();
}

DQelFontCache::~DQelFontCache() { Clear(); }

QelError DQelFontCache::Find(uint32_t fontNumber, IQelFont** fontOut) {
    for (uint32_t i = entries.count; i-- > 0;) {
        QelFontEntry* e = nullptr;
        if (entries.GetAt(i, &e) != kQelOk) break;
        if (e->fontNumber == fontNumber) {
            QelFontEntry hit = *e;
            if (i + 1 != entries.count) {
                (void)entries.RemoveAt(i);
                QelError err = entries.Append(hit);
                if (err != kQelOk) {
                    hit.font->Release();
                    return err;
                }
            }
            *fontOut = hit.font;
            return kQelOk;
        }
    }
    return generalErrItemNotFound;
}

QelError DQelFontCache::Add(uint32_t fontNumber, IQelFont* font) {
    if (entries.count >= capacity && entries.count > 0) {
        QelFontEntry* oldest = nullptr;
        if (entries.GetAt(0, &oldest) == kQelOk) {
            IQelFont* f = oldest->font;
            (void)entries.RemoveAt(0);
            f->Release();
        }
    }
    QelError e = entries.Append(QelFontEntry{fontNumber, font});
    if (e == kQelOk) font->AddRef();
    return e;
}

void DQelFontCache::Clear() {
    // Detach first: releasing may run code that looks at the cache.
    auto* n = entries.head;
    entries.head = entries.tail = entries.cursorNode = nullptr;
    entries.count = entries.cursorIndex = 0;
    while (n) {
        auto* next = n->next;
        n->value.font->Release();
        delete n;
        n = next;
    }
}
