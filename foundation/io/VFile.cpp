// VFile: buffered device files over the host layer's file calls.
// The buffer is one window [bufferStart, bufferStart + bufferValid) of the file;
// the position always lies inside it or at its end, and a dirty window is the
// only place where bytes not yet on disk live.
#include "foundation/io/VFile.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/text/VString.h"
#include "wince/Files.h"
#include "wince/Handles.h"
#include "wince/Time.h"
#include "wince/Kernel.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

// Extents the device refused, by offset; they never overlap or touch.
struct VFileHeldBytes {
    std::map<uint32_t, std::vector<uint8_t>> extents;
    QelError error = vfileErrOutOfStorageSpace; // the device's answer, given at the next flush

    // Newer bytes replace older ones where they overlap; touching extents merge.
    void Hold(uint32_t offset, const uint8_t* data, uint32_t count) {
        uint64_t start = offset, end = uint64_t(offset) + count;
        auto it = extents.upper_bound(offset);
        if (it != extents.begin()) {
            auto before = std::prev(it);
            if (before->first + uint64_t(before->second.size()) >= start)
                it = before;
        }
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> merged;
        while (it != extents.end() && it->first <= end) {
            merged.emplace_back(it->first, std::move(it->second));
            it = extents.erase(it);
        }
        for (const auto& m : merged) {
            if (m.first < start)
                start = m.first;
            if (m.first + uint64_t(m.second.size()) > end)
                end = m.first + uint64_t(m.second.size());
        }
        std::vector<uint8_t> bytes(size_t(end - start));
        for (const auto& m : merged)
            if (!m.second.empty())
                memcpy(bytes.data() + (m.first - start), m.second.data(), m.second.size());
        if (count)
            memcpy(bytes.data() + (offset - start), data, count);
        extents.emplace(uint32_t(start), std::move(bytes));
    }

    // Copies the held bytes that fall into [offset, offset + count) over data.
    void Patch(uint32_t offset, uint8_t* data, uint32_t count) const {
        const uint64_t end = uint64_t(offset) + count;
        auto it = extents.upper_bound(offset);
        if (it != extents.begin())
            --it;
        for (; it != extents.end() && it->first < end; ++it) {
            const uint64_t a = it->first > offset ? it->first : offset;
            const uint64_t b =
                it->first + uint64_t(it->second.size()) < end ? it->first + it->second.size() : end;
            if (a < b)
                memcpy(data + (a - offset), it->second.data() + (a - it->first), size_t(b - a));
        }
    }

    void CutAt(uint32_t newSize) {
        for (auto it = extents.begin(); it != extents.end();) {
            if (it->first >= newSize) {
                it = extents.erase(it);
            } else {
                if (it->first + uint64_t(it->second.size()) > newSize)
                    it->second.resize(newSize - it->first);
                ++it;
            }
        }
    }
};

namespace {

size_t PathLength(const WCHAR* p) {
    size_t n = 0;
    while (p[n]) ++n;
    return n;
}

WCHAR* DuplicatePath(const WCHAR* p) {
    size_t n = PathLength(p);
    WCHAR* copy = static_cast<WCHAR*>(malloc((n + 1) * sizeof(WCHAR)));
    if (copy) memcpy(copy, p, (n + 1) * sizeof(WCHAR));
    return copy;
}

bool SamePath(const WCHAR* a, const WCHAR* b) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        WCHAR x = *a == u'/' ? u'\\' : *a;
        WCHAR y = *b == u'/' ? u'\\' : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

// Index just past the last separator (0 when there is none).
size_t NameStart(const WCHAR* p) {
    size_t start = 0;
    for (size_t i = 0; p[i]; ++i)
        if (p[i] == u'\\' || p[i] == u'/') start = i + 1;
    return start;
}

// A work block for bulk moves; freed on every path.
struct WorkBlock {
    explicit WorkBlock(uint32_t n) : data(new (std::nothrow) uint8_t[n ? n : 1]), size(n) {}
    std::unique_ptr<uint8_t[]> data;
    uint32_t size;
};

} // namespace

QelError VFileErrorFromPlatform(uint32_t lastError) {
    switch (lastError) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return vfileErrFileAccesDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return vfileErrFileNotFound;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return vfileErrOutOfStorageSpace;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return vfileErrMemoryError;
    default:
        return vfileErrUnknown;
    }
}

static QelError LastPlatformError() { return VFileErrorFromPlatform(GetLastError()); }

VFile::VFile() { ResetFields(); }

void VFile::ResetFields() {
    handle = INVALID_HANDLE_VALUE;
    handleAt = kHandleAtUnknown;
    path = nullptr;
    isOpen = 0;
    bigEndian = 0;
    deleteOnClose = 0;
    openMode = kVFileClosed;
    size = 0;
    position = 0;
    buffer = nullptr;
    bufferStart = 0;
    bufferValid = 0;
    bufferSize = 0;
    bufferDirty = 0;
    keepOnFailure = 0;
    held = nullptr;
    unnamed = false;
}

VFile::~VFile() {
    ReleasePath();
    delete[] buffer;
    delete held;
}

void VFile::DropHeldBytes() {
    delete held;
    held = nullptr;
    unnamed = false;
}

void VFile::ReleasePath() {
    if (isOpen && Close() != kQelOk) {
        // The owner is going away: what could not be stored is dropped, and the
        // handle closed, so that nothing is written later into another file.
        bufferDirty = 0;
        DropHeldBytes();
        (void)Close();
    }
    if (deleteOnClose && path) (void)DeleteFromDisk();
    deleteOnClose = 0;
    free(path);
    path = nullptr;
}

QelError VFile::SetPath(const WCHAR* newPath) {
    if (!newPath) return generalErrInvalidParameter;
    WCHAR* copy = DuplicatePath(newPath);
    if (!copy) return vfileErrMemoryError;
    free(path);
    path = copy;
    unnamed = false;
    return kQelOk;
}

QelError VFile::SetUnnamedIn(const WCHAR* folder) {
    QelError e = SetPath(folder);
    if (e == kQelOk) unnamed = true;
    return e;
}

QelError VFile::LinkAs(const WCHAR* name) {
    if (!name) return generalErrInvalidParameter;
    if (!isOpen || !unnamed) return vfileErrFileNotFound;
    QelError e = FlushBuffer();
    if (e != kQelOk) return e;
    if (WinceLinkUnnamedFileW(handle, name)) return kQelOk;
    return GetLastError() == ERROR_ALREADY_EXISTS ? vfileErrFileAccesDenied : vfileErrCantCreateFile;
}

QelError VFile::CopyPathFrom(const VFile& other) {
    if (!other.path) return generalErrInvalidParameter;
    return SetPath(other.path);
}

QelError VFile::SetTemporaryPath() {
    WCHAR folder[MAX_PATH + 1] = {};
    WCHAR name[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n > MAX_PATH) return vfileErrCantCreateFile;
    if (GetTempFileNameW(folder, u"$QL", 0, name) == 0) return vfileErrCantCreateFile;
    QelError e = SetPath(name);
    if (e != kQelOk) {
        DeleteFileW(name);
        return e;
    }
    deleteOnClose = 1;
    return kQelOk;
}

QelError VFile::CreateTemporary() {
    QelError e = SetTemporaryPath();
    if (e == kQelOk) e = CreateEmptyFile();
    if (e != kQelOk) return e;
    size = 0;
    position = 0;
    return Open(kVFileReadWrite);
}

QelError VFile::GetPathAndName(WCHAR* fullOut, WCHAR* nameOut) const {
    if (!path) {
        if (fullOut) fullOut[0] = 0;
        if (nameOut) nameOut[0] = 0;
        return kQelOk;
    }
    size_t n = PathLength(path);
    if (fullOut) memcpy(fullOut, path, (n + 1) * sizeof(WCHAR));
    if (nameOut) {
        size_t s = NameStart(path);
        memcpy(nameOut, path + s, (n - s + 1) * sizeof(WCHAR));
    }
    return kQelOk;
}

QelError VFile::GetFileName(VString* stringOut) const {
    if (!stringOut) return generalErrInvalidParameter;
    const uint32_t former = stringOut->encoding;
    const WCHAR* name = path ? path + NameStart(path) : u"";
    QelError e = stringOut->SetWideString(name, kVStringUtf16LE);
    if (e == kQelOk && former != 0 && former != kVStringUtf16LE) e = stringOut->ConvertTo(former);
    return e == vstringErrMemoryError ? generalErrMemoryError : e;
}

QelError VFile::Exists(bool* out) const {
    if (!out) return generalErrInvalidParameter;
    *out = path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    return kQelOk;
}

QelError VFile::GetModificationTime(VFileCalendar* out) const {
    if (!out) return generalErrInvalidParameter;
    return ReadModificationTime(out);
}

QelError VFile::ReadModificationTime(VFileCalendar* out) const {
    if (!path) return vfileErrFileNotFound;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(path, &found);
    if (h == INVALID_HANDLE_VALUE) return LastPlatformError();
    FindClose(h);
    FILETIME local;
    SYSTEMTIME t;
    if (!FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &t))
        return LastPlatformError();
    out->seconds = t.wSecond;
    out->minutes = t.wMinute;
    out->hours = t.wHour;
    out->dayOfMonth = t.wDay;
    out->month = t.wMonth - 1;
    out->yearSince1900 = t.wYear - 1900;
    out->dayOfWeek = -1;
    out->dayOfYear = -1;
    out->daylight = -1;
    return kQelOk;
}

// ---- Platform layer -------------------------------------------------------

QelError VFile::OpenHandle(uint32_t mode) {
    if (!path) return vfileErrFileNotFound;
    DWORD access = mode == kVFileReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    DWORD share = mode == kVFileReadOnly ? FILE_SHARE_READ : 0;
    HANDLE h = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) return vfileErrFileAccesDenied;
        return vfileErrFileNotFound;
    }
    handle = h;
    handleAt = kHandleAtUnknown;
    return kQelOk;
}

QelError VFile::CloseHandleNow() {
    handleAt = kHandleAtUnknown;
    if (handle == INVALID_HANDLE_VALUE) return kQelOk;
    BOOL ok = CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    return ok ? kQelOk : LastPlatformError();
}

bool VFile::SeekHandle(uint32_t offset) {
    if (handleAt == offset) return true;
    handleAt = kHandleAtUnknown;
    LONG high = 0;
    SetLastError(ERROR_SUCCESS);
    DWORD r = SetFilePointer(handle, LONG(offset), &high, FILE_BEGIN);
    if (r == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return false;
    handleAt = offset;
    return true;
}

QelError VFile::ReadHandle(uint32_t offset, void* data, uint32_t count, uint32_t* got) {
    *got = 0;
    if (!SeekHandle(offset)) return LastPlatformError();
    auto* p = static_cast<uint8_t*>(data);
    while (*got < count) {
        DWORD n = 0;
        if (!ReadFile(handle, p + *got, count - *got, &n, nullptr)) {
            handleAt = kHandleAtUnknown;
            return LastPlatformError();
        }
        handleAt += n;
        if (n == 0) return vfileErrEOF;
        *got += n;
    }
    return kQelOk;
}

QelError VFile::WriteHandle(uint32_t offset, const void* data, uint32_t count) {
    if (!SeekHandle(offset)) return LastPlatformError();
    auto* p = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!WriteFile(handle, p + done, count - done, &n, nullptr)) {
            handleAt = kHandleAtUnknown;
            return LastPlatformError();
        }
        handleAt += n;
        if (n == 0) return vfileErrOutOfStorageSpace;
        done += n;
    }
    return kQelOk;
}

QelError VFile::GetHandleSize(uint32_t* out) {
    LONG high = 0;
    handleAt = kHandleAtUnknown;
    SetLastError(ERROR_SUCCESS);
    DWORD low = SetFilePointer(handle, 0, &high, FILE_END);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return LastPlatformError();
    if (high != 0) return vfileErrUnknown; // beyond what 32-bit sizes can describe
    handleAt = low;
    *out = low;
    return kQelOk;
}

QelError VFile::SetHandleEnd(uint32_t newSize) {
    if (!SeekHandle(newSize)) return LastPlatformError();
    if (!SetEndOfFile(handle)) return LastPlatformError();
    return kQelOk;
}

// A partial write may have left bytes on disk past the end this object knows;
// they are cut off so that the file never disagrees with the object.
void VFile::TrimAfterFailure() {
    uint32_t onDisk = 0;
    if (GetHandleSize(&onDisk) == kQelOk && onDisk > size) (void)SetHandleEnd(size);
}

// ---- Opening and closing --------------------------------------------------

QelError VFile::Open(uint32_t mode) {
    if (isOpen) return vfileErrFileAlreadyOpen;
    if (mode != kVFileReadOnly && mode != kVFileReadWrite) return vfileErrInvalidOpenMode;
    QelError e = OpenHandle(mode);
    if (e != kQelOk) {
        if (mode == kVFileReadWrite && OpenHandle(kVFileReadOnly) == kQelOk) {
            (void)CloseHandleNow();
            return vfileErrInvalidOpenMode; // exists, but only for reading
        }
        return e;
    }
    uint32_t n = 0;
    e = GetHandleSize(&n);
    if (e != kQelOk) {
        (void)CloseHandleNow();
        return e;
    }
    isOpen = 1;
    openMode = mode;
    size = n;
    position = 0;
    EmptyWindowAt(0);
    return kQelOk;
}

QelError VFile::IsOpen(bool* out) const {
    if (!out) return generalErrInvalidParameter;
    *out = isOpen != 0;
    return kQelOk;
}

QelError VFile::Close() {
    if (!isOpen) return kQelOk;
    // A buffer that cannot be stored keeps the file open, so its bytes are
    // neither lost nor written later into whatever file this object opens next.
    QelError e = FlushBuffer();
    if (e != kQelOk) return e;
    EmptyWindowAt(0);
    e = CloseHandleNow();
    isOpen = 0;
    openMode = kVFileClosed;
    position = 0;
    return e;
}

QelError VFile::Create() {
    QelError e = CreateEmptyFile();
    if (e != kQelOk) return e;
    size = 0;
    position = 0;
    return kQelOk;
}

QelError VFile::CreateEmptyFile() {
    if (!path) return vfileErrCantCreateFile;
    if (isOpen) {
        QelError e = Close();
        if (e != kQelOk) return e;
    }
    QelError e = CloseAndDelete();
    if (e != kQelOk) return e;
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return vfileErrCantCreateFile;
    CloseHandle(h);
    return kQelOk;
}

QelError VFile::CreateAndOpen() {
    if (!path) return vfileErrCantCreateFile;
    QelError e = CloseAndDelete();
    if (e != kQelOk) return e;
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    HANDLE h = unnamed ? WinceCreateUnnamedFileW(path)
                       : CreateFileW(path, access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return vfileErrCantCreateFile;
    handle = h;
    handleAt = 0;
    isOpen = 1;
    openMode = kVFileReadWrite;
    size = 0;
    position = 0;
    EmptyWindowAt(0);
    return kQelOk;
}

QelError VFile::CloseAndDelete() {
    if (isOpen) {
        QelError e = Close();
        if (e != kQelOk) {
            bufferDirty = 0; // the file is being deleted: its pending bytes go with it
            DropHeldBytes();
            (void)Close();
        }
    }
    QelError e = DeleteFromDisk();
    if (e != kQelOk) return e;
    size = 0;
    position = 0;
    return kQelOk;
}

QelError VFile::DeleteFromDisk() {
    // An unnamed file went with its handle; the path is its folder, never deleted.
    if (!path || unnamed) return kQelOk;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return kQelOk;
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!DeleteFileW(path) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return LastPlatformError();
    return kQelOk;
}

// ---- Buffer ---------------------------------------------------------------

void VFile::EmptyWindowAt(uint32_t where) {
    bufferStart = where;
    bufferValid = 0;
    bufferDirty = 0;
}

QelError VFile::FlushBuffer() {
    if (!isOpen) return kQelOk;
    // On failure the window stays dirty (or held): nothing already accepted is
    // lost, and the next flush tries again.
    QelError e = StoreWindow();
    if (e == kQelOk && held)
        e = WriteHeldBytes();
    return e;
}

QelError VFile::WriteHeldBytes() {
    while (held && !held->extents.empty()) {
        auto first = held->extents.begin();
        const QelError e = WriteHandle(first->first, first->second.data(), uint32_t(first->second.size()));
        if (e != kQelOk) {
            held->error = e;
            return e;
        }
        held->extents.erase(first);
    }
    DropHeldBytes();
    return kQelOk;
}

QelError VFile::StoreBytes(uint32_t offset, const void* data, uint32_t count) {
    // Older held bytes go first, so that the newer ones land over them.
    QelError e = held ? WriteHeldBytes() : kQelOk;
    if (e == kQelOk)
        e = WriteHandle(offset, data, count);
    if (e == kQelOk || !keepOnFailure)
        return e;
    if (!held)
        held = new (std::nothrow) VFileHeldBytes();
    if (!held)
        return e;
    held->Hold(offset, static_cast<const uint8_t*>(data), count);
    held->error = e;
    return kQelOk;
}

QelError VFile::StoreWindow() {
    if (!bufferDirty || !buffer || !isOpen)
        return kQelOk;
    const uint32_t from = dirtyFrom < bufferValid ? dirtyFrom : bufferValid;
    QelError e = from < bufferValid ? StoreBytes(bufferStart + from, buffer + from, bufferValid - from) : kQelOk;
    if (e != kQelOk) return e;
    bufferDirty = 0;
    return kQelOk;
}

QelError VFile::ReadStored(uint32_t offset, void* data, uint32_t count, uint32_t* got) {
    if (!held) {
        // A window filled at the end of the file asks for more than there is: the device is asked
        // only for what the file holds, not twice more to find its end (once per typed word's flush).
        const uint32_t limit = offset < size ? size - offset : 0;
        if (count <= limit)
            return ReadHandle(offset, data, count, got);
        *got = 0;
        const QelError e = limit ? ReadHandle(offset, data, limit, got) : kQelOk;
        return e == kQelOk ? vfileErrEOF : e;
    }
    // The device may hold fewer bytes than the object knows: the rest is held or zero.
    *got = 0;
    const uint32_t limit = offset < size ? size - offset : 0;
    const uint32_t want = count < limit ? count : limit;
    uint32_t fromDevice = 0;
    QelError e = ReadHandle(offset, data, want, &fromDevice);
    if (e != kQelOk && e != vfileErrEOF)
        return e;
    if (fromDevice < want)
        memset(static_cast<uint8_t*>(data) + fromDevice, 0, want - fromDevice);
    held->Patch(offset, static_cast<uint8_t*>(data), want);
    *got = want;
    return want < count ? vfileErrEOF : kQelOk;
}

QelError VFile::SetBufferSize(uint32_t capacity) {
    if (capacity == bufferSize) return kQelOk;
    QelError e = FlushBuffer();
    if (e != kQelOk) return e;
    delete[] buffer;
    buffer = nullptr;
    bufferSize = 0;
    EmptyWindowAt(position);
    if (capacity == 0) return kQelOk;
    buffer = new (std::nothrow) uint8_t[capacity];
    if (!buffer) return vfileErrMemoryError;
    bufferSize = capacity;
    return kQelOk;
}

// ---- Reading and writing --------------------------------------------------

QelError VFile::Read(uint32_t count, void* destination, uint32_t* countOut) {
    if (countOut) *countOut = 0;
    if (!isOpen) return vfileErrFileNotFound;
    if (count == 0) return kQelOk;
    if (!destination) return generalErrInvalidParameter;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t available = position < size ? size - position : 0;
    uint32_t want = count < available ? count : available;
    uint32_t done = 0;
    QelError e = kQelOk;

    if (bufferSize) {
        uint32_t windowEnd = bufferStart + bufferValid;
        if (position >= bufferStart && position < windowEnd) {
            uint32_t n = windowEnd - position;
            if (n > want) n = want;
            memcpy(out, buffer + (position - bufferStart), n);
            done = n;
        }
        if (done < want) {
            uint32_t at = position + done;
            uint32_t rest = want - done;
            e = StoreWindow();
            if (e == kQelOk) {
                if (rest < bufferSize) {
                    uint32_t got = 0;
                    QelError r = ReadStored(at, buffer, bufferSize, &got);
                    bufferStart = at;
                    bufferValid = got;
                    if (r != kQelOk && r != vfileErrEOF) e = r;
                    uint32_t n = got < rest ? got : rest;
                    memcpy(out + done, buffer, n);
                    done += n;
                } else {
                    uint32_t got = 0;
                    QelError r = ReadStored(at, out + done, rest, &got);
                    done += got;
                    EmptyWindowAt(at + got);
                    if (r != kQelOk && r != vfileErrEOF) e = r;
                }
            }
        }
    } else {
        uint32_t got = 0;
        QelError r = ReadStored(position, out, want, &got);
        done = got;
        if (r != kQelOk && r != vfileErrEOF) e = r;
    }

    position += done;
    if (bufferSize && (position < bufferStart || position > bufferStart + bufferValid)) {
        // Keep the window invariant even after a failure part way.
        if (StoreWindow() == kQelOk)
            EmptyWindowAt(position);
    }
    if (countOut) *countOut = done;
    if (e != kQelOk) return e;
    return done < count ? vfileErrEOF : kQelOk;
}

QelError VFile::Write(uint32_t count, const void* source, uint32_t* countOut) {
    if (countOut) *countOut = 0;
    if (!isOpen) return vfileErrFileNotFound;
    if (openMode != kVFileReadWrite) return vfileErrReadOnly;
    if (count == 0) return kQelOk;
    if (!source) return generalErrInvalidParameter;
    if (uint64_t(position) + count > 0xFFFFFFFFull) return vfileErrOutOfStorageSpace;
    auto* in = static_cast<const uint8_t*>(source);

    if (bufferSize) {
        if (uint64_t(bufferStart) + bufferSize >= uint64_t(position) + count) {
            memcpy(buffer + (position - bufferStart), in, count);
            uint32_t end = position + count - bufferStart;
            if (end > bufferValid) bufferValid = end;
            if (!bufferDirty || position - bufferStart < dirtyFrom) dirtyFrom = position - bufferStart;
            bufferDirty = 1;
        } else {
            QelError e = StoreWindow();
            if (e != kQelOk) return e;
            if (count < bufferSize) {
                bufferStart = position;
                memcpy(buffer, in, count);
                bufferValid = count;
                dirtyFrom = 0;
                bufferDirty = 1;
            } else {
                e = StoreBytes(position, in, count);
                if (e != kQelOk) {
                    EmptyWindowAt(position);
                    TrimAfterFailure();
                    return e;
                }
                EmptyWindowAt(position + count);
            }
        }
    } else {
        QelError e = StoreBytes(position, in, count);
        if (e != kQelOk) {
            TrimAfterFailure();
            return e;
        }
    }
    position += count;
    if (position > size) size = position;
    if (countOut) *countOut = count;
    return kQelOk;
}

QelError VFile::WriteZeros(uint32_t from, uint32_t count) {
    if (count == 0) return kQelOk;
    uint32_t saved = position;
    position = from;
    QelError e = kQelOk;
    if (bufferSize && (from < bufferStart || from > bufferStart + bufferValid)) {
        e = StoreWindow();
        if (e == kQelOk) EmptyWindowAt(from);
    }
    if (e == kQelOk) e = WriteFill(count, 0);
    position = saved;
    if (bufferSize && (position < bufferStart || position > bufferStart + bufferValid)) {
        QelError f = StoreWindow();
        if (f == kQelOk) EmptyWindowAt(position);
        else if (e == kQelOk) e = f;
    }
    return e;
}

QelError VFile::WriteFill(uint32_t count, uint8_t byteValue) {
    if (count == 0) return kQelOk;
    uint32_t chunk = 0;
    GetChunkSize(count, &chunk);
    WorkBlock block(chunk);
    if (!block.data) return vfileErrMemoryError;
    memset(block.data.get(), byteValue, chunk);
    while (count) {
        uint32_t n = count < chunk ? count : chunk;
        QelError e = Write(n, block.data.get(), nullptr);
        if (e != kQelOk) return e;
        count -= n;
    }
    return kQelOk;
}

QelError VFile::ReadByte(uint8_t* out) {
    uint8_t b = 0;
    QelError e = Read(1, &b, nullptr);
    *out = b;
    return e;
}

QelError VFile::ReadU16(uint16_t* out) {
    uint8_t b[2] = {};
    QelError e = Read(2, b, nullptr); // bytes not read stay zero
    *out = uint16_t(bigEndian ? ReadU16BE(b) : ReadU16LE(b));
    return e;
}

QelError VFile::ReadU32(uint32_t* out) {
    uint8_t b[4] = {};
    QelError e = Read(4, b, nullptr);
    *out = bigEndian ? ReadU32BE(b) : ReadU32LE(b);
    return e;
}

QelError VFile::WriteByte(uint8_t value) { return Write(1, &value, nullptr); }

QelError VFile::WriteS16(int16_t value) { return WriteU16(uint16_t(value)); }

QelError VFile::WriteU16(uint16_t value) {
    uint8_t b[2];
    if (bigEndian)
        WriteU16BE(b, value);
    else
        WriteU16LE(b, value);
    return Write(2, b, nullptr);
}

QelError VFile::WriteU32(uint32_t value) {
    uint8_t b[4];
    if (bigEndian)
        WriteU32BE(b, value);
    else
        WriteU32LE(b, value);
    return Write(4, b, nullptr);
}

QelError VFile::Tell(uint32_t* out) const {
    if (!out) return generalErrInvalidParameter;
    *out = position;
    return kQelOk;
}

QelError VFile::GetSize(uint32_t* out) const {
    if (!out) return generalErrInvalidParameter;
    *out = size;
    return kQelOk;
}

QelError VFile::Seek(uint32_t origin, int32_t offset) {
    if (!isOpen) return vfileErrFileNotFound;
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = position; break;
    case 2: base = size; break;
    default: return vfileErrInvalidSeekMode;
    }
    int64_t target = base + offset;
    if (target < 0 || target > 0xFFFFFFFFll) return vfileErrEOF;
    return SeekTo(uint32_t(target));
}

QelError VFile::SeekTo(uint32_t target) {
    if (!isOpen) return vfileErrFileNotFound;
    if (target > size) {
        if (openMode != kVFileReadWrite) return vfileErrEOF;
        QelError e = SetSize(target);
        if (e != kQelOk) return e;
    }
    if (bufferSize && (target < bufferStart || target > bufferStart + bufferValid)) {
        QelError e = StoreWindow();
        if (e != kQelOk) return e;
        EmptyWindowAt(target);
    }
    position = target;
    return kQelOk;
}

QelError VFile::SetSize(uint32_t newSize) {
    if (!isOpen) return vfileErrFileNotFound;
    if (openMode != kVFileReadWrite) return vfileErrReadOnly;
    // A window entirely past the new end holds nothing worth storing; one that
    // straddles it is cut there. Whatever remains is stored before the resize.
    if (bufferSize) {
        if (bufferStart >= newSize) {
            EmptyWindowAt(bufferStart);
        } else if (bufferStart + bufferValid > newSize) {
            bufferValid = newSize - bufferStart;
        }
        QelError e = StoreWindow();
        if (e != kQelOk) return e;
    }
    uint32_t oldSize = size;
    QelError e = SetEndOfFileAt(newSize);
    if (e != kQelOk) return e;
    size = newSize;
    if (position > newSize) position = newSize;
    // The window starts afresh at the position, so no stale byte can ever be
    // written back over the resized file.
    EmptyWindowAt(position);
    if (newSize > oldSize) {
        e = WriteZeros(oldSize, newSize - oldSize);
        if (e != kQelOk) return e;
        e = StoreWindow();
        if (e != kQelOk) return e;
        EmptyWindowAt(position);
    }
    return kQelOk;
}

QelError VFile::SetEndOfFileAt(uint32_t newSize) {
    if (!isOpen || openMode != kVFileReadWrite) return vfileErrReadOnly;
    // The end is placed through this object's own handle, so the exclusive
    // read-write open is never given up in between.
    QelError e = StoreWindow();
    if (e != kQelOk) return e;
    if (held)
        held->CutAt(newSize);
    return SetHandleEnd(newSize);
}

uint32_t VFile::GetChunkSize(uint32_t request, uint32_t* out) {
    uint32_t n = request < kVFileMaxChunk ? request : kVFileMaxChunk;
    if (out) *out = n;
    return n;
}

// ---- Moving content -------------------------------------------------------

QelError VFile::ShiftContent(int32_t distance, uint32_t length) {
    if (!isOpen) return vfileErrFileNotFound;
    if (length == kVFileToEnd) length = size >= position ? size - position : 0;
    if (distance == 0 || length == 0) return kQelOk;
    if (int64_t(position) + distance < 0 || uint64_t(position) + length > size) return vfileErrEOF;
    if (openMode != kVFileReadWrite) return vfileErrReadOnly;
    if (int64_t(position) + length + distance > 0xFFFFFFFFll) return vfileErrOutOfStorageSpace;

    uint32_t blockSize = 0;
    GetChunkSize(length, &blockSize);
    WorkBlock block(blockSize);
    if (!block.data) return vfileErrMemoryError;
    // Moves [from, from + count) by a distance in blocks, in the order that copies every byte before it
    // is overwritten, straight through the stored file (the window holds nothing then). *moved counts
    // the bytes whose blocks were written whole; on a failed write *failedFrom and *failedSize say the
    // block in hand (its size is 0 when a read failed).
    auto moveStored = [&](uint32_t from, uint32_t count, int32_t by, uint32_t* moved, uint32_t* failedFrom,
                          uint32_t* failedSize) -> QelError {
        *moved = 0;
        while (*moved < count) {
            const uint32_t left = count - *moved;
            const uint32_t h = left < blockSize ? left : blockSize;
            const uint32_t at = by < 0 ? from + *moved : from + left - h;
            uint32_t got = 0;
            *failedSize = 0;
            QelError e = ReadStored(at, block.data.get(), h, &got);
            if (e == kQelOk && got != h) e = vfileErrEOF;
            if (e != kQelOk) return e;
            *failedFrom = at;
            *failedSize = h;
            if ((e = StoreBytes(uint32_t(int64_t(at) + by), block.data.get(), h)) != kQelOk) return e;
            *moved += h;
        }
        return kQelOk;
    };

    const uint32_t start = position;
    const uint32_t oldSize = size;
    // The bytes the shift lands on that are not its own (before it toward the start, after it toward the
    // end, inside the file) are kept aside, so that a write failing part way can put everything back.
    const uint32_t magnitude = distance < 0 ? uint32_t(-int64_t(distance)) : uint32_t(distance);
    uint32_t coveredAt = distance < 0 ? start - magnitude : start + length;
    uint32_t covered = coveredAt < oldSize ? oldSize - coveredAt : 0;
    if (covered > magnitude) covered = magnitude;
    // A copy larger than this is not kept (a deletion of megabytes would need as much memory): such a
    // shift failing part way puts back everything but the bytes it was to cover.
    if (covered > 4 * kVFileMaxChunk) covered = 0;
    WorkBlock coveredBytes(covered);
    if (covered && !coveredBytes.data) return vfileErrMemoryError;
    QelError e = StoreWindow();
    if (e != kQelOk) return e;
    EmptyWindowAt(start);
    if (covered) {
        uint32_t got = 0;
        e = ReadStored(coveredAt, coveredBytes.data.get(), covered, &got);
        if (e == kQelOk && got != covered) e = vfileErrEOF;
        if (e != kQelOk) return e;
    }
    if (distance > 0 && start + length + uint32_t(distance) > oldSize) {
        // The file takes its final length (written bytes, not a hole) before any byte moves: a full
        // disk then refuses here, with nothing touched, and never half way through the shift.
        e = SetSize(start + length + uint32_t(distance));
        if (e != kQelOk) {
            (void)SetSize(oldSize);
            (void)SeekTo(start);
            return e;
        }
    }
    uint32_t moved = 0, failedFrom = 0, failedSize = 0;
    e = moveStored(start, length, distance, &moved, &failedFrom, &failedSize);
    if (e != kQelOk && (failedSize || moved)) {
        // A write that failed part way (an I/O error, not room: the room was taken above) is taken back
        // whole: the block in hand goes back where it came from, the blocks already moved move back,
        // and the bytes kept aside go back over what the shift covered.
        QelError r = failedSize ? StoreBytes(failedFrom, block.data.get(), failedSize) : kQelOk;
        uint32_t back = 0, ignoredFrom = 0, ignoredSize = 0;
        const uint32_t movedFrom = distance < 0 ? start : start + length - moved;
        if (r == kQelOk && moved)
            r = moveStored(uint32_t(int64_t(movedFrom) + distance), moved, -distance, &back, &ignoredFrom,
                           &ignoredSize);
        if (r == kQelOk && covered) r = StoreBytes(coveredAt, coveredBytes.data.get(), covered);
        if (r == kQelOk && size != oldSize) r = SetSize(oldSize);
        (void)r;
    }
    EmptyWindowAt(start);
    QelError seek = SeekTo(start);
    return e != kQelOk ? e : seek;
}

QelError VFile::InsertBytes(const void* source, uint32_t count) {
    if (count == 0) return kQelOk;
    if (!source) return generalErrInvalidParameter;
    if (!isOpen) return vfileErrFileNotFound;
    if (openMode != kVFileReadWrite) return vfileErrReadOnly;
    if (uint64_t(size) + count > 0xFFFFFFFFull) return vfileErrOutOfStorageSpace;
    const uint32_t at = position, oldSize = size;
    QelError e = ShiftContent(int32_t(count), kVFileToEnd);
    if (e != kQelOk) return e;
    e = Write(count, source, nullptr);
    if (e == kQelOk) return kQelOk;
    // The room was opened but the bytes could not go in: the rest of the file moves back.
    if (SeekTo(at + count) == kQelOk && ShiftContent(-int32_t(count), kVFileToEnd) == kQelOk) (void)SetSize(oldSize);
    (void)SeekTo(at);
    return e;
}

QelError VFile::DeleteBytes(uint32_t count) {
    if (count == 0) return kQelOk;
    if (!isOpen) return vfileErrFileNotFound;
    if (uint64_t(position) + count > size) return vfileErrEOF;
    if (openMode != kVFileReadWrite) return vfileErrReadOnly;
    const uint32_t at = position;
    QelError e = SeekTo(at + count);
    if (e == kQelOk) e = ShiftContent(-int32_t(count), kVFileToEnd);
    if (e == kQelOk) e = SeekTo(at);
    if (e == kQelOk) e = SetSize(size - count);
    return e;
}

QelError VFile::ReplaceBytes(uint32_t oldCount, const void* data, uint32_t newCount) {
    if (!isOpen) return vfileErrFileNotFound;
    if (newCount != 0 && !data) return generalErrInvalidParameter;
    // In 64 bits: a huge old count must not wrap round to a position inside the file.
    if (uint64_t(position) + oldCount > size) return vfileErrEOF;
    if (openMode != kVFileReadWrite) return vfileErrReadOnly;
    const uint32_t at = position;
    if (newCount < oldCount) {
        if (QelError e = DeleteBytes(oldCount - newCount)) return e;
        return Write(newCount, data, nullptr);
    }
    if (newCount > oldCount) {
        const uint32_t growth = newCount - oldCount;
        if (uint64_t(size) + growth > 0xFFFFFFFFull || growth > 0x7FFFFFFFu) return vfileErrOutOfStorageSpace;
        // The gap opens after the bytes being replaced, so that they are overwritten in place.
        if (QelError e = SeekTo(at + oldCount)) return e;
        if (QelError e = ShiftContent(int32_t(growth), kVFileToEnd)) return e;
        if (QelError e = SeekTo(at)) return e;
    }
    return Write(newCount, data, nullptr);
}

QelError VFile::CopyContentInto(VFile* target) {
    uint32_t chunk = 0;
    GetChunkSize(size, &chunk);
    WorkBlock block(chunk);
    if (size && !block.data) return vfileErrMemoryError;
    QelError e = SeekTo(0);
    uint32_t copied = 0;
    while (e == kQelOk && copied < size) {
        uint32_t n = size - copied < chunk ? size - copied : chunk;
        uint32_t got = 0;
        e = Read(n, block.data.get(), &got);
        if (e == kQelOk) e = target->Write(got, block.data.get(), nullptr);
        copied += got;
    }
    if (e == kQelOk) e = target->FlushBuffer();
    return e;
}

QelError VFile::CopyTo(VFile* target) {
    if (!target || !target->path) return generalErrInvalidParameter;
    if (target == this || SamePath(path, target->path)) return generalErrInvalidParameter;
    if (!path) return vfileErrFileNotFound;

    const bool wasOpen = isOpen != 0;
    uint32_t savedPosition = position;
    if (!wasOpen) {
        QelError e = Open(kVFileReadOnly);
        if (e != kQelOk) return e;
    }

    // The copy goes to a fresh file beside the target, which replaces the
    // target only once it is complete: a failure leaves the old target as it was.
    const size_t folderLength = NameStart(target->path);
    WCHAR folder[MAX_PATH + 1] = {};
    WCHAR temporary[MAX_PATH + 1] = {};
    QelError e = kQelOk;
    if (folderLength == 0 || folderLength > MAX_PATH - 14) {
        e = vfileErrCantCreateFile;
    } else {
        memcpy(folder, target->path, folderLength * sizeof(WCHAR));
        if (GetTempFileNameW(folder, u"$QL", 0, temporary) == 0) e = vfileErrCantCreateFile;
    }

    VFile copy;
    if (e == kQelOk) e = copy.SetPath(temporary);
    if (e == kQelOk) e = copy.Open(kVFileReadWrite);
    if (e == kQelOk) e = CopyContentInto(&copy);
    if (e == kQelOk) e = copy.Close();

    const uint32_t targetMode = target->openMode;
    if (e == kQelOk) e = target->Close();
    if (e == kQelOk && !MoveFileExW(temporary, target->path,
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        e = LastPlatformError();
    if (e != kQelOk) {
        copy.bufferDirty = 0;
        (void)copy.Close();
        if (temporary[0]) DeleteFileW(temporary);
    } else {
        target->size = size;
        target->position = 0;
        if (targetMode != kVFileClosed) e = target->Open(targetMode);
    }
    // A target closed above for the rename comes back in its former mode even
    // after a failed copy.
    if (targetMode != kVFileClosed && !target->isOpen) (void)target->Open(targetMode);

    if (!wasOpen) {
        QelError c = Close();
        if (e == kQelOk) e = c;
    } else {
        QelError s = SeekTo(savedPosition);
        if (e == kQelOk) e = s;
    }
    return e;
}
