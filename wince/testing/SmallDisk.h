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

// An error code shown in place of words: a run of six or more hexadecimal digits that stands as a word of
// its own, bare or after 0x (7370107, 07372C0B, 0x07372c0b), or six decimal digits in a row anywhere. A
// word of the letters a to f alone ("facade", "deface") is a word, not a code, unless 0x leads it.
inline bool SmallDiskHasCode(const std::string& text) {
    const auto isWordChar = [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; };
    int decimalRun = 0;
    for (char c : text)
        if ((decimalRun = isdigit(static_cast<unsigned char>(c)) ? decimalRun + 1 : 0) >= 6)
            return true;
    for (size_t start = 0; start < text.size();) {
        if (!isWordChar(text[start])) {
            ++start;
            continue;
        }
        size_t end = start;
        while (end < text.size() && isWordChar(text[end]))
            ++end;
        const bool prefixed = end - start > 2 && text[start] == '0' && (text[start + 1] | 0x20) == 'x';
        const size_t digits = prefixed ? start + 2 : start;
        bool hex = true, decimal = false;
        for (size_t i = digits; i < end; ++i) {
            hex = hex && isxdigit(static_cast<unsigned char>(text[i]));
            decimal = decimal || isdigit(static_cast<unsigned char>(text[i]));
        }
        if (hex && end - digits >= 6 && (prefixed || decimal))
            return true;
        start = end;
    }
    return false;
}
