// What the programs' kill sweeps share: a program started through scripts/start.sh with its own input
// script on the real clock, killed at a random moment; the script's marker dumps say when each edit had
// been made (their file times), and the folders a run uses are searched for temporary files left.
#pragma once

#include "wince/testing/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

// How many kills a sweep makes per document: TESSARY_KILL_SWEEP_KILLS, or fallback (the test command's
// few; scripts/kill-sweep.sh asks for more).
inline int KillSweepKills(int fallback) {
    const char* value = getenv("TESSARY_KILL_SWEEP_KILLS");
    const int n = value ? atoi(value) : 0;
    return n > 0 ? n : fallback;
}

// The sweep's seed: TESSARY_KILL_SWEEP_SEED, or a fixed one so that the test command repeats itself.
inline uint32_t KillSweepSeed() {
    const char* value = getenv("TESSARY_KILL_SWEEP_SEED");
    return value && *value ? uint32_t(strtoul(value, nullptr, 10)) : 20261216u;
}

// The wall clock in seconds, comparable with file times.
inline double KillSweepNow() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// When a file was last written, in seconds of the wall clock; -1 when it does not exist.
inline double KillSweepFileTime(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

// Starts program (Scribon, Tallion) on a host document through scripts/start.sh, headless on the
// device folder with the input script on the real clock; its standard error goes to errPath. The
// process id (start.sh becomes the program, so a kill reaches it), or -1.
inline int KillSweepStart(const std::string& program, const std::string& document, const std::string& device,
                          const std::string& script, const std::string& errPath,
                          const std::string& screen = "240x320") {
    return StartInChild([&] {
        setenv("TESSARY_DEVICE", device.c_str(), 1);
        setenv("TESSARY_DISPLAY", "headless", 1);
        setenv("TESSARY_SCREEN", screen.c_str(), 1);
        setenv("TESSARY_INPUT", script.c_str(), 1);
        setenv("TESSARY_INPUT_CLOCK", "real", 1);
        unsetenv("TESSARY_SCREENSHOT");
        FILE* err = freopen(errPath.c_str(), "w", stderr);
        (void)err;
        ExecInChild({"/bin/bash", SourceDir() + "/scripts/start.sh", BinaryDir(), program, document});
    });
}

// Writes a sweep's input script to path with "@/" standing for the test's folder dir, where its marker
// dumps go, after removing the dumps an earlier run left there.
inline void KillSweepWriteScript(const std::string& dir, std::string script, const std::string& path) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        if (entry.path().extension() == ".dump")
            std::filesystem::remove(entry.path(), error);
    for (size_t at; (at = script.find("@/")) != std::string::npos;)
        script.replace(at, 2, dir + "/");
    WriteHostFile(path, script);
}

// What the marker dumps prefix1 .. prefixCount in dir say of a kill at killedAt: required, the edits made
// a second or more before it; started, the edits begun; allowed, those plus the next, which the kill may
// have caught half made.
struct KillSweepMarks {
    int required = 0;
    int started = 0;
    int allowed = 0;
};

inline KillSweepMarks KillSweepCountMarks(const std::string& dir, const std::string& prefix, int count,
                                          double killedAt) {
    KillSweepMarks marks;
    for (int i = 1; i <= count; ++i) {
        const double made = KillSweepFileTime(dir + "/" + prefix + std::to_string(i) + ".dump");
        if (made >= 0 && made <= killedAt - 1.0)
            marks.required = i;
        if (made >= 0)
            marks.started = i;
    }
    marks.allowed = marks.started < count ? marks.started + 1 : count;
    return marks;
}

// The temporary files ("*.tmp", "*.TMP") in the given host folders, not looking inside sub-folders.
inline std::vector<std::string> KillSweepTemporaries(const std::vector<std::string>& folders) {
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::string name = entry.path().filename().string();
            if (name.size() > 4) {
                std::string extension = name.substr(name.size() - 4);
                for (char& c : extension)
                    c = char(tolower(static_cast<unsigned char>(c)));
                if (extension == ".tmp")
                    found.push_back(entry.path().string());
            }
        }
    }
    return found;
}

// The text without its blanks, tabs and line ends (line wrapping and paragraph marks are not compared).
inline std::string KillSweepSquash(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out += c;
    return out;
}
