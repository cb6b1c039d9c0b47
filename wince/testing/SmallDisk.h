// A small disk that fills, for tests that run a program on it: a tmpfs of its own mounted over a folder
// when the test may mount one (in a mount namespace of the test process's own, so nothing outside the
// process sees it), else the host layer's own injected full disk, which the programs the test starts
// read from a file (TESSARY_DISK_FREE_FILE, wince/DiskFull.h). Leave takes the room away while the
// program runs (a filler on the tmpfs, and the host layer's count too, which also sees the room a
// file's last page still has), and MakeRoom gives it back.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class TestSmallDisk {
public:
    // A disk of `bytes` at folder (a host folder; made when missing). With a tmpfs, whatever the folder
    // held is hidden until the disk goes, so a test makes the disk before it writes there.
    TestSmallDisk(const std::string& folder, uint64_t bytes);
    // Unmounts the tmpfs (its files go with it).
    ~TestSmallDisk();
    TestSmallDisk(const TestSmallDisk&) = delete;
    TestSmallDisk& operator=(const TestSmallDisk&) = delete;

    // "tmpfs" or "injected", and, for the injected disk, why no tmpfs could be mounted.
    const char* Kind() const { return mounted_ ? "tmpfs" : "injected"; }
    const std::string& Why() const { return why_; }
    // What a program started on the disk needs in its environment.
    std::vector<std::pair<std::string, std::string>> Environment() const;
    // Leaves `bytes` free from now on: a filler file takes the rest of the tmpfs, or the injected disk
    // takes that many more bytes. False when the filler could not be made.
    bool Leave(uint64_t bytes);
    // Gives all the room back: the filler goes, or the injected disk is lifted.
    bool MakeRoom();

private:
    std::string folder_;
    std::string control_; // the injected disk's file
    bool mounted_ = false;
    std::string why_;
};

// What the full-disk tests of the programs read and type.
// Words end in a full stop, not a blank: once a message is up, the words typed after it go to the
// message, where letters, digits and stops do nothing (a blank would press its button).
inline std::string SmallDiskWord(int i) {
    char text[8];
    snprintf(text, sizeof text, "w%02d.", i);
    return text;
}

// The first message of a window dump ("" when none is up, "?" when its text cannot be found).
inline std::string SmallDiskMessageOf(const std::string& dump) {
    const size_t dialog = dump.find("Dialog text=");
    if (dialog == std::string::npos)
        return "";
    const size_t at = dump.find("Static id=65535 text=\"", dialog);
    if (at == std::string::npos)
        return "?";
    const size_t start = at + 22;
    return dump.substr(start, dump.find('"', start) - start);
}

// Six digits or more in a row: a code such as 7370107 or 07370327.
inline bool SmallDiskHasCode(const std::string& text) {
    int run = 0;
    for (char c : text)
        if ((run = isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0) >= 6)
            return true;
    return false;
}
