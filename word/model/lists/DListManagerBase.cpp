// Galleries of list formats: presets made on request, the document's lists loaded as far as asked for
// and compared with the formats already held so that each is shown once.
#include "word/model/lists/DListManagerBase.h"

#include "word/model/lists/IListFormat.h"
#include "word/model/plex/DLvc.h"

namespace scribon {

namespace {

// Serves list formats to galleries: preset galleries get a new format on every request, while the
// document gallery is filled step by step. A request there goes through LoadDocumentFormats, which
// has CollectListIds gather the sorted ids once and then loads them in order, keeping a format
// only if no held one is the same. The manager owns one reference to each held format and hands
// out further ones. This comparison orders the ids; it compares instead of subtracting because a
// difference of two uintptr_t values may not fit an int.
int ListManagerCompareIds(uintptr_t searched, uintptr_t element) {
    return searched < element ? -1 : searched > element ? 1 : 0;
}

} // namespace

DListManagerBase::DListManagerBase() = default;

DListManagerBase::~DListManagerBase() {
    // Gives up the manager's own references only; formats handed out by GetGalleryEntry carry one
    // of their own.
    for (uint32_t i = 0; i < documentFormats.count; ++i) {
        uintptr_t v = 0;
        if (documentFormats.GetAt(i, &v) == kQelOk && v)
            reinterpret_cast<IListFormat*>(v)->Release();
    }
    documentFormats.Clear();
    documentListIds.Clear();
}

QelError DListManagerBase::CollectListIds() {
    if (documentListsCollected)
        return kQelOk;
    // Never repeated, whether it succeeds or not.
    documentListsCollected = 1;
    // The flag is already set here, so a plex assigned after the first call is not looked at.
    if (!plex)
        return kQelOk;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < plex->count; ++i) {
        uint32_t start = 0, end = 0;
        LvcElement element{};
        QelError e = plex->GetRange(i, &start, &end, &element);
        if (e != kQelOk)
            return e;
        // Comparing with the previous range saves a search when neighbours share a list. Ids 4, 4,
        // 0, 2, 4 give the sorted list 2, 4: the second 4 is skipped at once, 0 is never
        // collected, and the last 4 is found by Find.
        if (element.listId != 0 && element.listId != previous) {
            uint32_t at = 0;
            if (!documentListIds.Find(ListManagerCompareIds, element.listId, &at) &&
                documentListIds.InsertAt(at, element.listId) != kQelOk)
                return generalErrMemoryError;
        }
        previous = element.listId;
    }
    return kQelOk;
}

QelError DListManagerBase::LoadDocumentFormats(uint32_t index) {
    QelError e = CollectListIds();
    if (e != kQelOk)
        return e;
    // With ids 2, 4, 7 where 4 looks like 2, index 0 loads only id 2. Index 1 then loads 4, finds
    // it a duplicate, loads 7 into the same object and holds it. A higher index finds no ids left
    // and still returns kQelOk, so callers check the count.
    while (index >= documentFormats.count && idsConsumed < documentListIds.count) {
        IListFormat* format = CreateListFormat();
        if (!format)
            return wordErrMemoryError;
        bool held = false;
        while (!held && idsConsumed < documentListIds.count) {
            uintptr_t id = 0;
            e = documentListIds.GetAt(idsConsumed, &id);
            if (e == kQelOk)
                e = LoadList(format, uint32_t(id));
            // The id is not yet counted as consumed, so the next request tries the same one again.
            if (e != kQelOk) {
                format->Release();
                return e;
            }
            ++idsConsumed;
            bool same = false;
            for (uint32_t k = 0; k < documentFormats.count && !same; ++k) {
                uintptr_t v = 0;
                if (documentFormats.GetAt(k, &v) == kQelOk)
                    same = reinterpret_cast<IListFormat*>(v)->IsSameFormat(format);
            }
            if (!same) {
                // On success the list takes over the creation reference; on failure it is still
                // ours to release.
                if (documentFormats.PushBack(reinterpret_cast<uintptr_t>(format)) != kQelOk) {
                    format->Release();
                    return generalErrMemoryError;
                }
                held = true;
            }
            // A duplicate: the same object takes the next id.
        }
        if (!held)
            format->Release(); // the ids ran out on a duplicate
    }
    return kQelOk;
}

QelError DListManagerBase::GetGalleryCount(uint32_t gallery, uint32_t* count) {
    if (!count)
        return generalErrInvalidParameter;
    if (gallery <= kListGalleryOutline) {
        *count = kListGalleryPresets;
        return kQelOk;
    }
    if (gallery != kListGalleryDocument)
        return kQelOk;
    // No index reaches this value, so the loop runs until the ids are used up. The count is set
    // even on an error and then covers the formats loaded so far.
    QelError e = LoadDocumentFormats(0xFFFFFFFF);
    *count = documentFormats.count;
    return e;
}

QelError DListManagerBase::GetGalleryEntry(uint32_t gallery, uint32_t index, IListFormat** format) {
    if (!format)
        return generalErrInvalidParameter;
    *format = nullptr;
    if (gallery <= kListGalleryOutline) {
        // An index past the end is no error: the result is kQelOk with a null format, as in the
        // document gallery.
        if (index >= kListGalleryPresets)
            return kQelOk;
        IListFormat* f = CreateListFormat();
        if (!f)
            return wordErrMemoryError;
        QelError e = gallery == kListGalleryBullets     ? ApplyBulletPreset(f, index)
                     : gallery == kListGalleryNumbering ? ApplyNumberedPreset(f, index)
                                                        : ApplyOutlinePreset(f, index);
        if (e != kQelOk) {
            f->Release();
            return e;
        }
        *format = f;
        return kQelOk;
    }
    if (gallery != kListGalleryDocument)
        return kQelOk;
    QelError e = LoadDocumentFormats(index);
    if (e != kQelOk)
        return e;
    uintptr_t v = 0;
    if (index < documentFormats.count && documentFormats.GetAt(index, &v) == kQelOk && v)
        *format = reinterpret_cast<IListFormat*>(v)->AddRef();
    return kQelOk;
}

QelError DListManagerBase::CreateDefaultFormat(bool numbered, IListFormat** format) {
    if (!format)
        return generalErrInvalidParameter;
    *format = nullptr;
    IListFormat* f = CreateListFormat();
    if (!f)
        return wordErrMemoryError;
    QelError e = numbered ? ApplyNumberedPreset(f, 0) : ApplyBulletPreset(f, 0);
    if (e != kQelOk) {
        f->Release();
        return e;
    }
    *format = f;
    return kQelOk;
}

QelError ListManagerNewListFormat(DListManagerBase* manager, uint32_t listId, IListFormat** format) {
    if (!manager || !format)
        return generalErrInvalidParameter;
    *format = nullptr;
    IListFormat* f = manager->CreateListFormat();
    if (!f)
        return wordErrMemoryError;
    // Loads straight from the id, without comparing it to the held formats or adding it to them.
    QelError e = manager->LoadList(f, listId);
    if (e != kQelOk) {
        f->Release();
        return e;
    }
    *format = f;
    return kQelOk;
}

}  // namespace scribon
