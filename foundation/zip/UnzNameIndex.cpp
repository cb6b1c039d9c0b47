// The entry-name index and raw entry access beside minizip's reader. The index lives in the reader
// (unzSetNameIndex), so unzLocateFile asks it first and unzClose frees it.
#include "foundation/zip/UnzNameIndex.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kUnzIndexGrowth = 20;

void UnzNameIndexRelease(void* index)
{
    auto* self = static_cast<UnzNameIndex*>(index);
    free(self->items);
    free(self);
}

// The name of the current entry, zero-terminated; false when it cannot be read or is too long to be
// looked up.
bool UnzCurrentName(unzFile reader, char (&name)[kUnzMaxNameLength + 1])
{
    unz_file_info info;
    if (unzGetCurrentFileInfo(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    if (info.size_filename >= kUnzMaxNameLength) return false;
    name[info.size_filename] = '\0';
    return true;
}

// Whether the indexed entry at item is called name; the reader is left on it.
bool UnzItemHasName(unzFile reader, const UnzNameIndexItem& item, const char* name, int caseSensitivity)
{
    unz_file_pos pos{item.directoryPosition, item.entryNumber};
    char stored[kUnzMaxNameLength + 1];
    if (unzGoToFilePos(reader, &pos) != UNZ_OK || !UnzCurrentName(reader, stored)) return false;
    return unzStringFileNameCompare(stored, name, caseSensitivity) == 0;
}

int UnzFindInIndex(const UnzNameIndex* index, unzFile reader, const char* name, int caseSensitivity,
                   uint32_t* hashOut, uint32_t* insertIndexOut, uint32_t* foundAt)
{
    const uint32_t hash = UnzNameHash(name);
    if (hashOut) *hashOut = hash;
    uint32_t insertAt = 0;
    int64_t hit = -1;
    if (index && index->count) {
        int64_t lo = 0, hi = int64_t(index->count) - 1, mid = 0;
        while (lo <= hi) {
            mid = (lo + hi) / 2;
            const uint32_t h = index->items[mid].hash;
            if (h == hash) {
                hit = mid;
                break;
            }
            if (h < hash)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        insertAt = hit >= 0 ? uint32_t(hit) : (hash > index->items[mid].hash ? uint32_t(mid + 1) : uint32_t(mid));
    }
    if (hit < 0) {
        if (insertIndexOut) *insertIndexOut = insertAt;
        return UNZ_END_OF_LIST_OF_FILE;
    }
    // Equal hashes: try the run upwards from the hit, then downwards.
    for (int64_t i = hit; i < int64_t(index->count) && index->items[i].hash == hash; ++i) {
        if (UnzItemHasName(reader, index->items[i], name, caseSensitivity)) {
            if (insertIndexOut) *insertIndexOut = uint32_t(i);
            if (foundAt) *foundAt = uint32_t(i);
            return UNZ_OK;
        }
    }
    for (int64_t i = hit - 1; i >= 0 && index->items[i].hash == hash; --i) {
        if (UnzItemHasName(reader, index->items[i], name, caseSensitivity)) {
            if (insertIndexOut) *insertIndexOut = uint32_t(i);
            if (foundAt) *foundAt = uint32_t(i);
            return UNZ_OK;
        }
    }
    // A new name of this hash goes after the run, keeping equal hashes in insertion order.
    uint32_t end = uint32_t(hit);
    while (end < index->count && index->items[end].hash == hash) ++end;
    if (insertIndexOut) *insertIndexOut = end;
    return UNZ_END_OF_LIST_OF_FILE;
}

// unzLocateFile's first step.
int UnzNameIndexLocate(unzFile reader, const char* name, int caseSensitivity, void* index)
{
    return UnzFindInIndex(static_cast<const UnzNameIndex*>(index), reader, name, caseSensitivity, nullptr,
                          nullptr, nullptr);
}

} // namespace

uint32_t UnzNameHash(const char* name)
{
    uint32_t hash = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) hash = hash * 33 + *p;
    return hash;
}

const UnzNameIndex* UnzGetNameIndex(unzFile reader)
{
    return static_cast<const UnzNameIndex*>(unzGetNameIndex(reader));
}

int UnzFreeNameIndex(unzFile reader)
{
    if (!reader) return UNZ_PARAMERROR;
    void* index = unzGetNameIndex(reader);
    (void)unzSetNameIndex(reader, nullptr, nullptr, nullptr);
    if (index) UnzNameIndexRelease(index);
    return UNZ_OK;
}

int UnzFindInNameIndex(unzFile reader, const char* name, uint32_t* hashOut, uint32_t* insertIndexOut)
{
    if (!reader || !name) return UNZ_PARAMERROR;
    if (strlen(name) >= kUnzMaxNameLength) return UNZ_PARAMERROR;
    return UnzFindInIndex(UnzGetNameIndex(reader), reader, name, kUnzIgnoreCase, hashOut, insertIndexOut,
                          nullptr);
}

int UnzBuildNameIndex(unzFile reader)
{
    if (!reader) return UNZ_PARAMERROR;
    (void)UnzFreeNameIndex(reader);
    auto* index = static_cast<UnzNameIndex*>(calloc(1, sizeof(UnzNameIndex)));
    if (!index) return UNZ_OK;
    int err = unzGoToFirstFile(reader);
    while (err == UNZ_OK) {
        char name[kUnzMaxNameLength + 1];
        unz_file_pos pos;
        if (unzGetFilePos(reader, &pos) != UNZ_OK) {
            err = UNZ_ERRNO;
            break;
        }
        // A name too long to be looked up is left to the scan, which refuses it as well.
        if (UnzCurrentName(reader, name)) {
            const UnzNameIndexItem item{UnzNameHash(name), uint32_t(pos.pos_in_zip_directory),
                                        uint32_t(pos.num_of_file)};
            uint32_t at = 0, found = 0;
            // Byte-exact here: names differing only in case are different entries of the archive.
            if (UnzFindInIndex(index, reader, name, 1, nullptr, &at, &found) == UNZ_OK) {
                index->items[found] = item; // a later duplicate wins
            } else {
                if (index->count % kUnzIndexGrowth == 0) {
                    void* grown = realloc(index->items, (size_t(index->count) + kUnzIndexGrowth) * sizeof(UnzNameIndexItem));
                    if (!grown) {
                        err = UNZ_INTERNALERROR;
                        break;
                    }
                    index->items = static_cast<UnzNameIndexItem*>(grown);
                }
                memmove(index->items + at + 1, index->items + at, size_t(index->count - at) * sizeof(UnzNameIndexItem));
                index->items[at] = item;
                ++index->count;
            }
            // Finding moved the reader; go back to the entry being indexed.
            if (unzGoToFilePos(reader, &pos) != UNZ_OK) {
                err = UNZ_ERRNO;
                break;
            }
        }
        err = unzGoToNextFile(reader);
    }
    if (err != UNZ_END_OF_LIST_OF_FILE) {
        // The archive stays usable without an index.
        UnzNameIndexRelease(index);
        (void)unzGoToFirstFile(reader);
        return UNZ_OK;
    }
    (void)unzSetNameIndex(reader, index, UnzNameIndexRelease, UnzNameIndexLocate);
    (void)unzGoToFirstFile(reader);
    return UNZ_OK;
}

int UnzGetCurrentFileRawInfo(unzFile reader, uint32_t* localHeaderOffset, uint32_t* localHeaderLength,
                             unz_file_info* info)
{
    if (!reader) return UNZ_PARAMERROR;
    ZPOS64_T offset = 0;
    uLong length = 0;
    int err = unzGetCurrentFileLocalHeader(reader, &offset, &length);
    if (err != UNZ_OK) return err;
    // Offsets past 4 GB cannot be handed on in 32 bits.
    if (offset > 0xffffffffu || offset + length > 0xffffffffu) return UNZ_BADZIPFILE;
    if (info && (err = unzGetCurrentFileInfo(reader, info, nullptr, 0, nullptr, 0, nullptr, 0)) != UNZ_OK)
        return err;
    if (localHeaderOffset) *localHeaderOffset = uint32_t(offset);
    if (localHeaderLength) *localHeaderLength = uint32_t(length);
    return UNZ_OK;
}
