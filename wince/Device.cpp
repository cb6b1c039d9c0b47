// Where the device folder lies on the host.
#include "wince/Device.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The device shell's dialog pictures, made at build time (tools/make_shell_pictures.py).
extern const unsigned char kWinceQuestionPicture[];
extern const unsigned kWinceQuestionPictureSize;
extern const unsigned char kWinceWarningPicture[];
extern const unsigned kWinceWarningPictureSize;

namespace {
std::string gRoot;
// False makes the next WinceDeviceRoot call read the environment again; it turns true only after
// the folders have been made.
bool gRootKnown = false;

// Makes each parent in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the leading
// slash. A folder that exists makes mkdir fail, which is ignored.
void MakeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

// A variable set to an empty string counts as unset, and /tmp takes the place of a missing HOME.
std::string RootFromEnvironment() {
    const char* device = getenv("TESSARY_DEVICE");
    if (device && *device) return device;
    const char* data = getenv("XDG_DATA_HOME");
    if (data && *data) return std::string(data) + "/tessary/device";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/tessary/device";
}

void CreateStandardFolders(const std::string& root) {
    MakeDirs(root);
    for (const char* sub : {"/My Documents", "/Temp", "/Windows", "/Application Data", "/Program Files"})
        mkdir((root + sub).c_str(), 0755);
    // The device's file explorer: the programs look for it before they offer the
    // open dialog. The file only has to be there.
    std::string explorer = root + "/Windows/fexplore.exe";
    struct stat st;
    if (stat(explorer.c_str(), &st) != 0) {
        // O_EXCL leaves a file alone that appeared after the stat.
        int fd = open(explorer.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
        if (fd >= 0) close(fd);
    }
    // The pictures the shell's question and notice dialogs show.
    struct Picture {
        const char* name;
        const unsigned char* data;
        unsigned size;
    } pictures[] = {{"/Windows/ques.gif", kWinceQuestionPicture, kWinceQuestionPictureSize},
                    {"/Windows/yell.gif", kWinceWarningPicture, kWinceWarningPictureSize}};
    for (const Picture& p : pictures) {
        std::string file = root + p.name;
        // A picture already on the device is kept, even when it differs from the built-in one.
        if (stat(file.c_str(), &st) == 0) continue;
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        ssize_t written = write(fd, p.data, p.size);
        close(fd);
        // A partly written picture is removed; otherwise the next start would find the file and
        // keep it.
        if (written != static_cast<ssize_t>(p.size)) unlink(file.c_str());
    }
}
} // namespace

// The reference is to gRoot itself, so its text changes when WinceSetDeviceRoot is called later.
// Copy it to keep a path.
const std::string& WinceDeviceRoot() {
    if (!gRootKnown) {
        gRoot = RootFromEnvironment();
        while (gRoot.size() > 1 && gRoot.back() == '/') gRoot.pop_back();
        CreateStandardFolders(gRoot);
        gRootKnown = true;
    }
    return gRoot;
}

// An empty path only clears the flag; the environment is read at the next WinceDeviceRoot.
void WinceSetDeviceRoot(const std::string& hostPath) {
    gRootKnown = false;
    if (!hostPath.empty()) {
        gRoot = hostPath;
        while (gRoot.size() > 1 && gRoot.back() == '/') gRoot.pop_back();
        CreateStandardFolders(gRoot);
        gRootKnown = true;
    }
}
