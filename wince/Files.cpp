// Files over POSIX. Sharing between handles (in this process and in every other
// program on the device) is kept with open-file-description locks on four bytes
// far beyond any real data: "has read access", "has write access", "refuses
// readers", "refuses writers". An open takes a shared lock on each byte that
// describes it, after checking that no other handle holds the byte it conflicts
// with, and checks once more afterwards, so two racing opens never both win.
#include "wince/Files.h"
#include "wince/DiskFull.h"

#include "wince/Device.h"
#include "wince/Handles.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/Time.h"
#include "wince/WideString.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr off_t kShareLockBase = off_t(0x7FFFFFFFFFFF0000LL);
enum ShareByte { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

std::mutex gInjectLock;
unsigned gInjectCountdown = 0;
int gInjectError = 0;
bool gInjectPersistent = false;
unsigned gExitCountdown = 0;
int gExitStatus = 0;
unsigned gLostCountdown = 0;
uint64_t gDiskLeft = kWinceDiskUnlimited;

// The small disk a test gives a program it starts: TESSARY_DISK_FREE_FILE names a file that holds the
// free bytes in decimal ("unlimited" or nothing: no limit). Each time the file changes the disk takes
// that many more bytes from then on, so a test fills the disk or makes room while the program runs.
struct timespec gDiskFileTime {};
off_t gDiskFileSize = -1;

// With gInjectLock held.
void ReadDiskFileLocked() {
    const char* file = getenv("TESSARY_DISK_FREE_FILE");
    if (!file || !*file) return;
    struct stat st {};
    if (stat(file, &st) != 0) return;
    if (st.st_size == gDiskFileSize && st.st_mtim.tv_sec == gDiskFileTime.tv_sec &&
        st.st_mtim.tv_nsec == gDiskFileTime.tv_nsec)
        return;
    gDiskFileSize = st.st_size;
    gDiskFileTime = st.st_mtim;
    char text[32] = {};
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    char* end = nullptr;
    const unsigned long long bytes = n > 0 ? strtoull(text, &end, 10) : 0;
    gDiskLeft = n > 0 && end != text ? uint64_t(bytes) : kWinceDiskUnlimited;
}

// How much of a write of `want` bytes the injected small disk still takes (all of it without one).
size_t DiskRoomFor(size_t want) {
    std::lock_guard<std::mutex> lock(gInjectLock);
    ReadDiskFileLocked();
    return gDiskLeft == kWinceDiskUnlimited || want <= gDiskLeft ? want : size_t(gDiskLeft);
}

void DiskTaken(size_t n) {
    std::lock_guard<std::mutex> lock(gInjectLock);
    if (gDiskLeft != kWinceDiskUnlimited) gDiskLeft = n < gDiskLeft ? gDiskLeft - n : 0;
}

uint64_t DiskLeft() {
    std::lock_guard<std::mutex> lock(gInjectLock);
    ReadDiskFileLocked();
    return gDiskLeft;
}

struct FileObject : WinceObject {
    FileObject() : WinceObject(Kind::File) {}
    int fd = -1;
    int lockFd = -1; // holds the sharing locks: a second descriptor when fd cannot read
    bool canRead = false;
    bool canWrite = false;
    // The file pointer is the handle's own: reads and writes go to it with pread and pwrite, so moving it
    // costs no call into the kernel (a journal seeks before nearly every write of a typed key).
    uint64_t position = 0;
    bool Close() override {
        if (lockFd >= 0 && lockFd != fd) close(lockFd);
        lockFd = -1;
        if (fd >= 0 && close(fd) != 0 && errno != EINTR) {
            WinceSetLastErrorFromErrno(errno);
            fd = -1;
            return false;
        }
        fd = -1;
        return true;
    }
};

struct FindObject : WinceObject {
    FindObject() : WinceObject(Kind::Find) {}
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

FileObject* LookupFile(HANDLE h) {
    return static_cast<FileObject*>(WinceLookupHandle(h, WinceObject::Kind::File));
}

// The sharing bytes as a set (bit n is byte n): those an open takes, and those it cannot share with
// another description that holds them.
unsigned TakenBytes(bool read, bool write, DWORD share) {
    return (read ? 1u << kHasRead : 0) | (write ? 1u << kHasWrite : 0) |
           (!(share & FILE_SHARE_READ) ? 1u << kDeniesRead : 0) |
           (!(share & FILE_SHARE_WRITE) ? 1u << kDeniesWrite : 0);
}

unsigned ConflictingBytes(bool read, bool write, DWORD share) {
    return (read ? 1u << kDeniesRead : 0) | (write ? 1u << kDeniesWrite : 0) |
           (!(share & FILE_SHARE_READ) ? 1u << kHasRead : 0) |
           (!(share & FILE_SHARE_WRITE) ? 1u << kHasWrite : 0);
}

int LowestByte(unsigned bytes) { return __builtin_ctz(bytes); }
int HighestByte(unsigned bytes) { return 31 - __builtin_clz(bytes); }

// Whether another open file description holds a lock on any of the bytes from..to; *found gets the
// one it reports.
bool LockOnBytes(int fd, int from, int to, struct flock* found) {
    *found = {};
    found->l_type = F_WRLCK;
    found->l_whence = SEEK_SET;
    found->l_start = kShareLockBase + from;
    found->l_len = to - from + 1;
    if (fcntl(fd, F_OFD_GETLK, found) != 0) return false; // no locks here: no sharing rules
    return found->l_type != F_UNLCK;
}

// Another description holds one of the bytes of the set. One question covers the run from the set's
// lowest byte to its highest; only when the lock it reports lies on no byte of the set are the bytes
// asked one by one.
bool HeldByOther(int fd, unsigned bytes) {
    if (!bytes) return false;
    struct flock fl;
    if (!LockOnBytes(fd, LowestByte(bytes), HighestByte(bytes), &fl)) return false;
    for (int b = LowestByte(bytes); b <= HighestByte(bytes); ++b) {
        const off_t at = kShareLockBase + b;
        const bool covered = fl.l_start <= at && (fl.l_len == 0 || at < fl.l_start + fl.l_len);
        if ((bytes >> b & 1) && covered) return true;
    }
    for (int b = LowestByte(bytes); b <= HighestByte(bytes); ++b)
        if ((bytes >> b & 1) && LockOnBytes(fd, b, b, &fl)) return true;
    return false;
}

// Shared locks on the bytes of the set, a run of neighbouring bytes at a time.
bool Take(int fd, unsigned bytes) {
    for (int b = 0; b < 4;) {
        if (!(bytes >> b & 1)) {
            ++b;
            continue;
        }
        int last = b;
        while (last + 1 < 4 && (bytes >> (last + 1) & 1)) ++last;
        struct flock fl = {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kShareLockBase + b;
        fl.l_len = last - b + 1;
        // Only a held conflicting lock refuses; a file system without locks shares freely.
        if (fcntl(fd, F_OFD_SETLK, &fl) != 0 && (errno == EAGAIN || errno == EACCES)) return false;
        b = last + 1;
    }
    return true;
}

// Takes the handle's sharing bytes unless another handle's conflict; then checks once more, so that of
// two racing opens at least one sees the other. A file this open has just made can have no other handle
// before its locks are taken but a racing one, which the check after taking them sees.
bool AcquireSharing(int fd, bool read, bool write, DWORD share, bool justMade) {
    const unsigned conflicting = ConflictingBytes(read, write, share);
    if (!justMade && HeldByOther(fd, conflicting)) return false;
    if (!Take(fd, TakenBytes(read, write, share))) return false;
    return !HeldByOther(fd, conflicting);
}

// ENOENT means a missing folder (ERROR_PATH_NOT_FOUND) when the parent folder is
// not there, else a missing file.
void SetMissingError(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    std::string parent = slash == 0 ? "/" : hostPath.substr(0, slash);
    struct stat st;
    SetLastError(stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

void SetPathError(int error, const std::string& hostPath) {
    if (error == ENOENT)
        SetMissingError(hostPath);
    else
        WinceSetLastErrorFromErrno(error);
}

bool IsReadOnlyMode(mode_t mode) { return !(mode & S_IWUSR); }

DWORD AttributesOf(const struct stat& st) {
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

void FillFindData(WIN32_FIND_DATAW& fd, const struct stat& st, const std::u16string& name) {
    memset(&fd, 0, sizeof fd);
    fd.dwFileAttributes = AttributesOf(st);
    // A symbolic link is reported as the small file it is, never as what it
    // points at: a walk over a folder tree (the shell's tree delete) must not
    // follow it out of the tree or round a cycle.
    if (S_ISLNK(st.st_mode)) fd.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    fd.ftCreationTime = WinceFileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    fd.ftLastAccessTime = WinceFileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    fd.ftLastWriteTime = WinceFileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (!S_ISDIR(st.st_mode)) {
        fd.nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
        fd.nFileSizeLow = DWORD(uint64_t(st.st_size));
    }
    fd.dwOID = DWORD(st.st_ino);
    WcsCopy(fd.cFileName, MAX_PATH, name.c_str());
}

void FillHostCard(WIN32_FIND_DATAW& fd) {
    struct stat st;
    if (stat(WinceHostCardFolder().c_str(), &st) != 0) memset(&st, 0, sizeof st);
    st.st_mode = S_IFDIR | 0755;
    FillFindData(fd, st, WINCE_HOST_CARD);
    fd.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
}

// Wildcard match without regard to case: '*' any run, '?' one unit.
bool Matches(const WCHAR* pattern, const WCHAR* name) {
    const WCHAR* starP = nullptr;
    const WCHAR* starN = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            starP = pattern++;
            starN = name;
        } else if (*pattern == u'?' || (*pattern && TowLower(*pattern) == TowLower(*name))) {
            ++pattern;
            ++name;
        } else if (starP) {
            pattern = starP + 1;
            name = ++starN;
        } else {
            return false;
        }
    }
    while (*pattern == u'*') ++pattern;
    return !*pattern;
}

bool WriteAllFd(int fd, uint64_t offset, const void* data, size_t size, size_t* written) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    if (WinceWriteLostInjected()) {
        // Reported as written, never written: what a failing card leaves.
        if (written) *written = size;
        return true;
    }
    while (done < size) {
        if (WinceWriteFailureInjected()) break;
        // Bytes written over the file's existing ones take no room: only growth does. Without a small
        // disk nothing is counted, and every key's journal write saves the two calls that ask.
        size_t inside = 0;
        if (DiskLeft() != kWinceDiskUnlimited) {
            struct stat st {};
            const off_t at = off_t(offset + done);
            if (fstat(fd, &st) == 0 && st.st_size > at)
                inside = size_t(st.st_size - at);
        }
        const size_t want = size - done;
        const size_t over = inside < want ? inside : want;
        const size_t room = over + DiskRoomFor(want - over);
        if (room == 0) {
            errno = ENOSPC;
            break;
        }
        ssize_t n = pwrite(fd, p + done, room, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) {
            errno = ENOSPC;
            break;
        }
        if (size_t(n) > over)
            DiskTaken(size_t(n) - over);
        done += size_t(n);
    }
    if (written) *written = done;
    return done == size;
}

bool FsyncFd(int fd) {
    if (WinceWriteFailureInjected()) return false;
    return fsync(fd) == 0;
}

bool SyncFolderOf(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    std::string dir = slash == 0 ? "/" : hostPath.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = FsyncFd(fd) || errno == EINVAL; // some file systems cannot sync folders
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

bool CheckWritableTarget(const std::string& hostPath) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) return true;
    if (S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// Copies a file's bytes to a new file through the device's own calls, so that
// sharing rules and write failures behave as for any other writer.
bool CopyContent(LPCWSTR from, LPCWSTR to, bool failIfExists, bool sync) {
    HANDLE in = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = CreateFileW(to, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        CloseHandle(in);
        SetLastError(e);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(in, buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!WriteFile(out, buffer.data(), got, &put, nullptr)) {
            ok = false;
            break;
        }
    }
    if (ok && sync && !FlushFileBuffers(out)) ok = false;
    DWORD e = GetLastError();
    FILETIME write;
    if (ok && GetFileTime(in, nullptr, nullptr, &write)) SetFileTime(out, nullptr, nullptr, &write);
    CloseHandle(in);
    CloseHandle(out);
    if (!ok) {
        // Never leave a partial copy behind.
        DeleteFileW(to);
        SetLastError(e);
        return false;
    }
    if (GetFileAttributesW(from) & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(to, FILE_ATTRIBUTE_READONLY);
    return true;
}

std::string FolderOf(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

} // namespace

void WinceInjectWriteFailure(unsigned nth, int error, bool persistent) {
    std::lock_guard<std::mutex> lock(gInjectLock);
    gInjectCountdown = nth;
    gInjectError = error;
    gInjectPersistent = persistent;
}

void WinceInjectDiskFull(uint64_t freeBytes) {
    std::lock_guard<std::mutex> lock(gInjectLock);
    gDiskLeft = freeBytes;
}

void WinceInjectExitAtWrite(unsigned nth, int status) {
    std::lock_guard<std::mutex> lock(gInjectLock);
    gExitCountdown = nth;
    gExitStatus = status;
}

namespace {
int gNoUnnamedFiles = -1; // -1: not yet read from the environment
} // namespace

void WinceInjectNoUnnamedFiles(bool refuse) { gNoUnnamedFiles = refuse ? 1 : 0; }

void WinceInjectLostWrite(unsigned nth) {
    std::lock_guard<std::mutex> lock(gInjectLock);
    gLostCountdown = nth;
}

bool WinceLostWritePending() {
    std::lock_guard<std::mutex> lock(gInjectLock);
    return gLostCountdown != 0;
}

bool WinceWriteLostInjected() {
    std::lock_guard<std::mutex> lock(gInjectLock);
    return gLostCountdown != 0 && --gLostCountdown == 0;
}

bool WinceWriteFailureInjected() {
    std::lock_guard<std::mutex> lock(gInjectLock);
    if (gExitCountdown != 0 && --gExitCountdown == 0) _exit(gExitStatus);
    if (gInjectCountdown == 0) return false;
    if (gInjectCountdown > 1) {
        --gInjectCountdown;
        return false;
    }
    if (!gInjectPersistent) gInjectCountdown = 0;
    errno = gInjectError;
    return true;
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    std::string path;
    WincePathFacts facts;
    if (!WinceHostPath(fileName, path, false, &facts)) return INVALID_HANDLE_VALUE;
    if (WinceIsHostCardRoot(fileName) || path == WinceDeviceRoot()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    bool read = desiredAccess & (GENERIC_READ | GENERIC_ALL);
    bool write = desiredAccess & (GENERIC_WRITE | GENERIC_ALL);
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (creationDisposition == TRUNCATE_EXISTING && !write)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
    // A new file is opened for reading too whatever was asked (the handle still refuses reads), so that
    // its own descriptor can hold the sharing locks.
    const int createFlags = (read || write) ? (flags & ~O_ACCMODE) | O_RDWR : flags;
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    const bool opensExisting =
        creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING;
    if (facts.known == WincePathFacts::Known::Missing && opensExisting) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    int fd = -1;
    bool existed = false;
    bool created = false;
    // A name known to be missing is made at once, without asking for the file first.
    bool createFirst = facts.known == WincePathFacts::Known::Missing || creationDisposition == CREATE_NEW;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        if (createFirst) {
            fd = open(path.c_str(), createFlags | O_CREAT | O_EXCL, mode);
            created = fd >= 0;
            if (fd >= 0 || errno != EEXIST || creationDisposition == CREATE_NEW) break;
            // Another program made it after the folder was read.
            WinceNoteNameAdded(path, false);
            createFirst = false;
        }
        fd = open(path.c_str(), flags);
        if (fd >= 0) {
            existed = true;
            break;
        }
        if (errno == EACCES && !write && !read) fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT || opensExisting) break;
        createFirst = true;
    }
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST) WinceNoteNameAdded(path, false);
        if (e == EEXIST && creationDisposition == CREATE_NEW)
            SetLastError(ERROR_FILE_EXISTS);
        else if (e == EISDIR)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            SetPathError(e, path);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (!created &&
        (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (write && IsReadOnlyMode(st.st_mode)))) {
        // A folder, or a read-only file (the host's superuser could write it).
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A shared lock needs a descriptor that can read; a query open (no access)
    // takes no part in sharing, as on the device.
    int lockFd = -1;
    if (read || write) {
        lockFd = !created && (flags & O_ACCMODE) == O_WRONLY
                     ? open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC)
                     : fd;
    }
    if (lockFd >= 0 && !AcquireSharing(lockFd, read, write, shareMode, created)) {
        if (lockFd != fd) close(lockFd);
        close(fd);
        if (created) unlink(path.c_str());
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    // Truncation waits until the sharing rules allowed the open.
    if (existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) &&
        ftruncate(fd, 0) != 0) {
        int e = errno;
        if (lockFd >= 0 && lockFd != fd) close(lockFd);
        close(fd);
        WinceSetLastErrorFromErrno(e);
        return INVALID_HANDLE_VALUE;
    }
    if (created) WinceNoteNameAdded(path, false);
    FileObject* object = new FileObject;
    object->fd = fd;
    object->lockFd = lockFd;
    object->canRead = read;
    object->canWrite = write;
    SetLastError(existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return WinceNewHandle(object);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
    if (bytesRead) *bytesRead = 0;
    FileObject* f = LookupFile(file);
    if (!f) return FALSE;
    if (!f->canRead) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!buffer && bytesToRead) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    while (done < bytesToRead) {
        ssize_t n = pread(f->fd, static_cast<char*>(buffer) + done, bytesToRead - done, off_t(f->position + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            f->position += done;
            if (bytesRead) *bytesRead = done;
            SetLastError(errno == EIO ? ERROR_READ_FAULT : WinceErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) break; // end of file: success with fewer bytes
        done += DWORD(n);
    }
    f->position += done;
    if (bytesRead) *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED) {
    if (bytesWritten) *bytesWritten = 0;
    FileObject* f = LookupFile(file);
    if (!f) return FALSE;
    if (!f->canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!buffer && bytesToWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (bytesToWrite == 0) return TRUE;
    size_t done = 0;
    bool ok = WriteAllFd(f->fd, f->position, buffer, bytesToWrite, &done);
    f->position += done;
    if (bytesWritten) *bytesWritten = DWORD(done);
    if (!ok) {
        SetLastError(errno == EIO ? ERROR_WRITE_FAULT : WinceErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    FileObject* f = LookupFile(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    int64_t distance = distanceToMoveHigh ? int64_t((uint64_t(uint32_t(*distanceToMoveHigh)) << 32) | uint32_t(distanceToMove))
                                          : int64_t(distanceToMove);
    int64_t base;
    switch (moveMethod) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = int64_t(f->position); break;
    case FILE_END: {
        struct stat st;
        base = fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : -1;
        break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        WinceSetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target = base + distance;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!distanceToMoveHigh && target > 0xFFFFFFFELL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    f->position = uint64_t(target);
    if (distanceToMoveHigh) *distanceToMoveHigh = LONG(uint64_t(target) >> 32);
    // A position of 0xFFFFFFFF is told from a failure by the last error.
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(target));
}

BOOL SetEndOfFile(HANDLE file) {
    FileObject* f = LookupFile(file);
    if (!f) return FALSE;
    if (!f->canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const off_t pos = off_t(f->position);
    struct stat st {};
    if (fstat(f->fd, &st) != 0) {
        WinceSetLastErrorFromErrno(errno);
        return FALSE;
    }
    // The device's file system has no holes: a longer file takes its room at once.
    const size_t growth = pos > st.st_size ? size_t(pos - st.st_size) : 0;
    if (growth && DiskRoomFor(growth) < growth) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    if (ftruncate(f->fd, pos) != 0) {
        WinceSetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (growth)
        DiskTaken(growth);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    FileObject* f = LookupFile(file);
    if (!f) return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        WinceSetLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    if (fileSizeHigh) *fileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(st.st_size));
}

BOOL FlushFileBuffers(HANDLE file) {
    FileObject* f = LookupFile(file);
    if (!f) return FALSE;
    if (!FsyncFd(f->fd)) {
        WinceSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    FileObject* f = LookupFile(file);
    if (!f) return FALSE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        WinceSetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (creation) *creation = WinceFileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (lastAccess) *lastAccess = WinceFileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (lastWrite) *lastWrite = WinceFileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    FileObject* f = LookupFile(file);
    if (!f) return FALSE;
    struct timespec times[2];
    const FILETIME* given[2] = {lastAccess, lastWrite};
    for (int i = 0; i < 2; ++i) {
        if (given[i]) {
            int64_t s, ns;
            WinceUnixFromFileTime(*given[i], s, ns);
            times[i].tv_sec = time_t(s);
            times[i].tv_nsec = long(ns);
        } else {
            times[i].tv_sec = 0;
            times[i].tv_nsec = UTIME_OMIT;
        }
    }
    if (futimens(f->fd, times) != 0) {
        WinceSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

namespace {

// The file's mode as lstat gives it, from what finding its path learnt when it can; false with the last
// error set when it is not there. Only st_mode is filled.
bool LstatKnown(const std::string& path, const WincePathFacts& facts, struct stat* st) {
    if (facts.known == WincePathFacts::Known::Missing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (facts.haveMode) {
        st->st_mode = mode_t(facts.mode);
        return true;
    }
    if (lstat(path.c_str(), st) != 0) {
        SetPathError(errno, path);
        return false;
    }
    return true;
}

// The hidden and system attributes have no host mode bit: they are kept in an
// extended attribute of the file (lost quietly where the file system has none).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr char kKeptAttributesName[] = "user.wince.attributes";

DWORD KeptAttributes(const std::string& path) {
    unsigned char b[4] = {0};
    if (getxattr(path.c_str(), kKeptAttributesName, b, sizeof b) != sizeof b) return 0;
    DWORD v = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
    return v & kKeptAttributes;
}

void KeepAttributes(const std::string& path, DWORD attributes) {
    attributes &= kKeptAttributes;
    if (attributes == 0) {
        removexattr(path.c_str(), kKeptAttributesName);
        return;
    }
    unsigned char b[4] = {BYTE(attributes), BYTE(attributes >> 8), BYTE(attributes >> 16), BYTE(attributes >> 24)};
    setxattr(path.c_str(), kKeptAttributesName, b, sizeof b, 0);
}

} // namespace

DWORD GetFileAttributesW(LPCWSTR fileName) {
    std::string path;
    WincePathFacts facts;
    if (!WinceHostPath(fileName, path, false, &facts)) return INVALID_FILE_ATTRIBUTES;
    if (WinceIsHostCardRoot(fileName)) {
        if (WinceHostCardPresent()) return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (facts.known == WincePathFacts::Known::Missing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (facts.haveMode && !S_ISLNK(facts.mode)) {
        st.st_mode = mode_t(facts.mode);
    } else if (stat(path.c_str(), &st) != 0) {
        SetPathError(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = AttributesOf(st);
    if (!S_ISLNK(st.st_mode)) attributes |= KeptAttributes(path);
    return attributes;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    std::string path;
    WincePathFacts facts;
    if (!WinceHostPath(fileName, path, false, &facts)) return FALSE;
    struct stat st;
    if (!LstatKnown(path, facts, &st)) return FALSE;
    // A link has no attributes of its own; changing its target's would reach
    // outside the folder being worked on.
    if (S_ISLNK(st.st_mode)) return TRUE;
    // Read-only is the file's mode; hidden and system are kept beside it; the
    // others are accepted and forgotten.
    KeepAttributes(path, attributes);
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && chmod(path.c_str(), mode) != 0) {
        WinceSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    std::string path;
    WincePathFacts facts;
    if (!WinceHostPath(fileName, path, false, &facts)) return FALSE;
    struct stat st;
    if (!LstatKnown(path, facts, &st)) return FALSE;
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        SetPathError(errno, path);
        return FALSE;
    }
    WinceNoteNameRemoved(path);
    return TRUE;
}

HANDLE WinceCreateUnnamedFileW(LPCWSTR folder) {
    std::string path;
    if (!WinceHostPath(folder, path)) return INVALID_HANDLE_VALUE;
    if (gNoUnnamedFiles < 0) gNoUnnamedFiles = getenv("TESSARY_NO_UNNAMED_FILES") ? 1 : 0;
    if (gNoUnnamedFiles) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    const int fd = open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        // Older kernels answer EISDIR, file systems without the feature EOPNOTSUPP.
        if (e == EOPNOTSUPP || e == EISDIR || e == EINVAL)
            SetLastError(ERROR_NOT_SUPPORTED);
        else if (e == ENOENT || e == ENOTDIR)
            SetLastError(ERROR_PATH_NOT_FOUND); // the path names the folder
        else
            SetPathError(e, path);
        return INVALID_HANDLE_VALUE;
    }
    // No name, so no other open can meet it: it takes no part in sharing.
    FileObject* object = new FileObject;
    object->fd = fd;
    object->canRead = true;
    object->canWrite = true;
    SetLastError(ERROR_SUCCESS);
    return WinceNewHandle(object);
}

BOOL WinceLinkUnnamedFileW(HANDLE file, LPCWSTR name) {
    FileObject* f = LookupFile(file);
    if (!f) return FALSE;
    std::string to;
    WincePathFacts facts;
    if (!WinceHostPath(name, to, false, &facts)) return FALSE;
    if (facts.known == WincePathFacts::Known::Present) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // The descriptor itself names the file where the process may (AT_EMPTY_PATH needs a privilege, and
    // is tried once); otherwise its /proc entry does, at the cost of a walk through /proc.
    static bool emptyPathRefused = false;
    int r = -1;
    if (!emptyPathRefused) {
        r = linkat(f->fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
        if (r != 0 && (errno == EPERM || errno == ENOENT || errno == EINVAL)) emptyPathRefused = true;
    }
    if (emptyPathRefused) {
        const std::string from = "/proc/self/fd/" + std::to_string(f->fd);
        r = linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (r != 0) {
        const int e = errno;
        if (e == EEXIST) {
            WinceNoteNameAdded(to, false); // another program took it after the folder was read
            SetLastError(ERROR_ALREADY_EXISTS);
        } else {
            SetPathError(e, to);
        }
        return FALSE;
    }
    WinceNoteNameAdded(to, false);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
    std::string from, to;
    WincePathFacts fromFacts, toFacts;
    if (!WinceHostPath(existingName, from, false, &fromFacts) || !WinceHostPath(newName, to, false, &toFacts))
        return FALSE;
    bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    bool sync = flags & MOVEFILE_WRITE_THROUGH;
    // What the source is matters only for a move that syncs or copies: a source known to be there is
    // not asked about otherwise.
    struct stat st {};
    bool sourceKnown = false;
    auto knowSource = [&] {
        if (sourceKnown) return true;
        if (!LstatKnown(from, fromFacts, &st)) return false;
        sourceKnown = true;
        return true;
    };
    if ((sync || fromFacts.known != WincePathFacts::Known::Present || fromFacts.haveMode) && !knowSource())
        return FALSE;
    const bool targetMissing = toFacts.known == WincePathFacts::Known::Missing;
    if (replace) {
        if (!targetMissing && !CheckWritableTarget(to)) return FALSE;
    } else {
        struct stat target;
        if (!targetMissing && lstat(to.c_str(), &target) == 0 && from != to) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    if (sync && S_ISREG(st.st_mode)) {
        // The new content must be on disk before its name replaces the old file.
        int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            SetPathError(errno, from);
            return FALSE;
        }
        bool ok = FsyncFd(fd);
        int e = errno;
        close(fd);
        if (!ok) {
            WinceSetLastErrorFromErrno(e);
            return FALSE;
        }
    }
    int r = replace ? rename(from.c_str(), to.c_str())
                    : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r != 0 && !replace && errno == EINVAL) {
        // The file system cannot refuse to replace by itself.
        struct stat target;
        if (lstat(to.c_str(), &target) == 0) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        r = rename(from.c_str(), to.c_str());
    }
    if (r != 0) {
        int e = errno;
        if ((e == EXDEV && (flags & MOVEFILE_COPY_ALLOWED)) || e == ENOENT) {
            if (!knowSource()) return FALSE;
            errno = e;
        }
        if (e == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(st.st_mode)) {
            // Across file systems: copy beside the target, then replace as above.
            std::u16string temp = std::u16string(newName) + u".mv~";
            if (!CopyContent(existingName, temp.c_str(), false, sync)) return FALSE;
            if (!MoveFileExW(temp.c_str(), newName, flags & ~MOVEFILE_COPY_ALLOWED)) {
                DWORD err = GetLastError();
                DeleteFileW(temp.c_str());
                SetLastError(err);
                return FALSE;
            }
            if (!DeleteFileW(existingName) && (GetFileAttributesW(existingName) & FILE_ATTRIBUTE_READONLY)) {
                SetFileAttributesW(existingName, 0);
                DeleteFileW(existingName);
            }
            return TRUE;
        }
        if (e == EEXIST) {
            SetLastError(ERROR_ALREADY_EXISTS);
        } else if (e == ENOENT) {
            SetMissingError(to);
        } else if (e == EISDIR || e == ENOTEMPTY) {
            SetLastError(ERROR_ACCESS_DENIED);
        } else {
            WinceSetLastErrorFromErrno(e);
        }
        return FALSE;
    }
    WinceNoteNameMoved(from, to);
    if (sync) {
        // The rename itself is durable once the folders are flushed.
        bool ok = SyncFolderOf(to);
        if (ok && FolderOf(from) != FolderOf(to)) ok = SyncFolderOf(from);
        if (!ok) {
            WinceSetLastErrorFromErrno(errno);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName) {
    return MoveFileExW(existingName, newName, MOVEFILE_COPY_ALLOWED);
}

BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists) {
    std::string from, to;
    if (!WinceHostPath(existingName, from) || !WinceHostPath(newName, to)) return FALSE;
    if (!failIfExists && !CheckWritableTarget(to)) return FALSE;
    if (from == to) {
        SetLastError(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return CopyContent(existingName, newName, failIfExists, false) ? TRUE : FALSE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    std::string path;
    if (!WinceHostPath(pathName, path)) return FALSE;
    if (mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else if (errno == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            WinceSetLastErrorFromErrno(errno);
        return FALSE;
    }
    WinceNoteFolderMade(path);
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    std::string path;
    if (!WinceHostPath(pathName, path)) return FALSE;
    if (path == WinceDeviceRoot() || WinceIsHostCardRoot(pathName)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (rmdir(path.c_str()) != 0) {
        if (errno == ENOTDIR)
            SetLastError(ERROR_DIRECTORY);
        else if (errno == EEXIST || errno == ENOTEMPTY)
            SetLastError(ERROR_DIR_NOT_EMPTY);
        else
            SetPathError(errno, path);
        return FALSE;
    }
    WinceNoteNameRemoved(path);
    return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    std::string path;
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!WinceHostPath(fileName, path, true)) return INVALID_HANDLE_VALUE;
    std::u16string name(fileName);
    size_t sep = name.find_last_of(u"\\/");
    std::u16string pattern = sep == std::u16string::npos ? name : name.substr(sep + 1);
    std::u16string folder = sep == std::u16string::npos ? u"\\" : name.substr(0, sep + 1);
    if (pattern.empty()) {
        // "\Temp\" names the folder itself: the device answers with nothing.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (pattern == u"*.*") pattern = u"*";
    std::string folderPath;
    if (!WinceHostPath(folder.c_str(), folderPath)) return INVALID_HANDLE_VALUE;
    FindObject* find = new FindObject;
    bool wildcards = pattern.find_first_of(u"*?") != std::u16string::npos;
    bool deviceRoot = folderPath == WinceDeviceRoot() && !WinceIsHostCardRoot(folder.c_str());
    if (!wildcards) {
        WIN32_FIND_DATAW fd;
        struct stat st;
        if (deviceRoot && WcsICmp(pattern.c_str(), WINCE_HOST_CARD) == 0 && WinceHostCardPresent()) {
            FillHostCard(fd);
            find->entries.push_back(fd);
        } else if (deviceRoot && WcsICmp(pattern.c_str(), WINCE_HOST_CARD) == 0) {
            SetLastError(ERROR_FILE_NOT_FOUND); // the card is out
            delete find;
            return INVALID_HANDLE_VALUE;
        } else if (lstat(path.c_str(), &st) == 0) {
            size_t slash = path.find_last_of('/');
            FillFindData(fd, st, Utf8ToWide(path.substr(slash + 1)));
            find->entries.push_back(fd);
        } else {
            SetPathError(errno, path);
            delete find;
            return INVALID_HANDLE_VALUE;
        }
    } else {
        DIR* dir = opendir(folderPath.c_str());
        if (!dir) {
            int e = errno;
            delete find;
            SetLastError(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinceErrorFromErrno(e));
            return INVALID_HANDLE_VALUE;
        }
        if (deviceRoot && Matches(pattern.c_str(), WINCE_HOST_CARD) && WinceHostCardPresent()) {
            WIN32_FIND_DATAW fd;
            FillHostCard(fd);
            find->entries.push_back(fd);
        }
        while (struct dirent* entry = readdir(dir)) {
            if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
            std::u16string entryName = Utf8ToWide(entry->d_name);
            if (entryName.size() >= MAX_PATH || !Matches(pattern.c_str(), entryName.c_str())) continue;
            struct stat st;
            if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            WIN32_FIND_DATAW fd;
            FillFindData(fd, st, entryName);
            find->entries.push_back(fd);
        }
        closedir(dir);
    }
    if (find->entries.empty()) {
        delete find;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *findData = find->entries[0];
    find->next = 1;
    return WinceNewHandle(find);
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
    FindObject* find = static_cast<FindObject*>(WinceLookupHandle(findFile, WinceObject::Kind::Find));
    if (!find) return FALSE;
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findData = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE findFile) { return WinceReleaseHandle(findFile, WinceObject::Kind::Find) ? TRUE : FALSE; }

HANDLE FindFirstFlashCard(LPWIN32_FIND_DATAW findData) {
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!WinceHostCardPresent()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    FindObject* find = new FindObject;
    WIN32_FIND_DATAW fd;
    FillHostCard(fd);
    find->entries.push_back(fd);
    *findData = fd;
    find->next = 1;
    return WinceNewHandle(find);
}

BOOL FindNextFlashCard(HANDLE findFile, LPWIN32_FIND_DATAW findData) { return FindNextFileW(findFile, findData); }

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    static const WCHAR kTemp[] = u"\\Temp\\";
    DWORD length = DWORD(WcsLen(kTemp));
    // The folder may have been removed since the device folder was set up.
    std::string host;
    if (WinceHostPath(kTemp, host)) mkdir(host.c_str(), 0777);
    if (!buffer || bufferLength <= length) return length + 1;
    WcsCpy(buffer, kTemp);
    return length;
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string folder;
    if (!WinceHostPath(pathName, folder)) return 0;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    std::u16string base(pathName);
    if (base.empty() || (base.back() != u'\\' && base.back() != u'/')) base += u'\\';
    if (prefix) base += std::u16string(prefix, WcsNLen(prefix, 3));
    auto nameFor = [&](UINT number) { return base + WideFormat(u"%X.tmp", number & 0xFFFF); };
    if (nameFor(0xFFFF).size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (unique) {
        unique &= 0xFFFF;
        WcsCpy(tempFileName, nameFor(unique).c_str());
        return unique;
    }
    static std::atomic<UINT> counter{0};
    UINT start = (GetTickCount() + UINT(getpid()) * 7919u + counter++) & 0xFFFF;
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT number = (start + i) & 0xFFFF;
        if (number == 0) continue;
        std::u16string name = nameFor(number);
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            WcsCpy(tempFileName, name.c_str());
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        DWORD e = GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULONGLONG* freeBytesAvailable, ULONGLONG* totalBytes,
                         ULONGLONG* totalFreeBytes) {
    std::string path;
    if (!WinceHostPath(directoryName ? directoryName : u"\\", path)) return FALSE;
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0) {
        SetPathError(errno, path);
        return FALSE;
    }
    ULONGLONG available = ULONGLONG(vfs.f_bavail) * vfs.f_frsize;
    ULONGLONG free = ULONGLONG(vfs.f_bfree) * vfs.f_frsize;
    const uint64_t left = DiskLeft();
    if (left < available) available = left;
    if (left < free) free = left;
    if (freeBytesAvailable) *freeBytesAvailable = available;
    if (totalBytes) *totalBytes = ULONGLONG(vfs.f_blocks) * vfs.f_frsize;
    if (totalFreeBytes) *totalFreeBytes = free;
    return TRUE;
}
