// A tmpfs in a mount namespace of the test process's own, or the host layer's injected disk.
#include "wince/testing/SmallDisk.h"

#include "wince/testing/TestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr char kFiller[] = "/.filler";

// Mounts a tmpfs of bytes over folder; false with the reason in *why. The process first takes a mount
// namespace of its own whose mounts stay private, so the host and the other processes never see it.
bool MountTmpfs(const std::string& folder, uint64_t bytes, std::string* why) {
    if (geteuid() != 0) {
        *why = "the test process may not mount (not root)";
        return false;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        *why = std::string("no mount namespace: ") + strerror(errno);
        return false;
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = std::string("mounts cannot be made private: ") + strerror(errno);
        return false;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tessary-small-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        *why = std::string("no tmpfs: ") + strerror(errno);
        return false;
    }
    return true;
}

} // namespace

TestSmallDisk::TestSmallDisk(const std::string& folder, uint64_t bytes) : folder_(folder) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    mounted_ = MountTmpfs(folder_, bytes, &why_);
    control_ = ScratchDir() + "/small-disk-" + std::to_string(TestProcessId());
    WriteHostFile(control_, mounted_ ? "unlimited" : std::to_string(bytes));
}

TestSmallDisk::~TestSmallDisk() {
    if (mounted_)
        umount2(folder_.c_str(), MNT_DETACH);
    unlink(control_.c_str());
}

std::vector<std::pair<std::string, std::string>> TestSmallDisk::Environment() const {
    return {{"TESSARY_DISK_FREE_FILE", control_}};
}

bool TestSmallDisk::Leave(uint64_t bytes) {
    // On the tmpfs too the host layer counts from now on: the last page of each work file has room
    // the filler cannot take, and a run that typed until that was gone would take minutes.
    if (!WriteHostFile(control_, std::to_string(bytes)))
        return false;
    if (!mounted_)
        return true;
    struct statvfs disk {};
    if (statvfs(folder_.c_str(), &disk) != 0)
        return false;
    const uint64_t available = uint64_t(disk.f_bavail) * disk.f_frsize;
    if (available <= bytes)
        return true;
    // The filler grows by what is to go: its own blocks come out of what is free.
    const int fd = open((folder_ + kFiller).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool grown = fstat(fd, &st) == 0 &&
                       posix_fallocate(fd, 0, off_t(uint64_t(st.st_size) + available - bytes)) == 0;
    close(fd);
    return grown;
}

bool TestSmallDisk::MakeRoom() {
    if (!WriteHostFile(control_, "unlimited"))
        return false;
    return !mounted_ || unlink((folder_ + kFiller).c_str()) == 0 || errno == ENOENT;
}
