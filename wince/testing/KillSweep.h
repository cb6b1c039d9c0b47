// What the programs' kill sweeps share: a program started through scripts/start.sh with its own input
// script on the real clock, killed at a random moment; the script's marker dumps say when each edit had
// been made (their file times), and the folders a run uses are searched for temporary files left. And
// the models' own kill loop: a piece of work ended at one write after another in a child process.
#pragma once

#include "wince/Files.h"
#include "wince/testing/TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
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
    double killedAt = 0; // the moment of the kill, on the wall clock
};

inline KillSweepMarks KillSweepCountMarks(const std::string& dir, const std::string& prefix, int count,
                                          double killedAt) {
    KillSweepMarks marks;
    marks.killedAt = killedAt;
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

// Waits from 200 ms to latestMs (drawn from random), kills the program pid and reads what marker dumps
// prefix1 .. prefixCount in dir say of that moment; *ended is how the program ended (128 + SIGKILL).
inline KillSweepMarks KillSweepAtRandom(int pid, std::mt19937& random, int latestMs, const std::string& dir,
                                        const std::string& prefix, int count, int* ended) {
    std::uniform_int_distribution<int> delay(200, latestMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    const double killedAt = KillSweepNow();
    *ended = KillChild(pid);
    return KillSweepCountMarks(dir, prefix, count, killedAt);
}

// One run of a sweep: program started on document (a host path) with script, whose "@/" stands for dir
// (where its dumps, "sweep.script" and "sweep.err" go), on the device folder; once the script's marker
// dump "open.dump" stands (the document shown) the program is killed at a random moment as
// KillSweepAtRandom does. The marks of that moment; *failure says what went wrong, "" when the run was
// killed as meant.
inline KillSweepMarks KillSweepRun(const std::string& program, const std::string& document,
                                   const std::string& device, const std::string& dir,
                                   const std::string& script, std::mt19937& random, int latestMs,
                                   const std::string& prefix, int count, std::string* failure) {
    failure->clear();
    KillSweepWriteScript(dir, script, dir + "/sweep.script");
    const int pid = KillSweepStart(program, document, device, dir + "/sweep.script", dir + "/sweep.err");
    if (pid <= 0) {
        *failure = program + " did not start";
        return {};
    }
    // The dump is there once it stops growing.
    const std::string opened = dir + "/open.dump";
    struct stat st {};
    off_t last = -1;
    bool shown = false;
    for (int waited = 0; waited < 120000 && !shown; waited += 20) {
        if (stat(opened.c_str(), &st) == 0 && st.st_size > 0) {
            shown = st.st_size == last;
            last = st.st_size;
        }
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!shown) {
        (void)KillChild(pid);
        *failure = program + " showed no document";
        return {};
    }
    int ended = 0;
    const KillSweepMarks marks = KillSweepAtRandom(pid, random, latestMs, dir, prefix, count, &ended);
    if (ended != 128 + SIGKILL)
        *failure = program + " ended with " + std::to_string(ended) + " before the kill";
    return marks;
}

// Runs work in a child process ended (status 42) at its write n, for n = 1, 2, 3, 4, 6, 9, 13 … (each a
// third further), with the host folder put back as it stood before the first; after each child,
// check(n, status) looks at what it left (status: 42 when it was ended, else work's answer). Stops after
// a child that was not ended or when check answers false; answers that last status.
inline int KillAtEveryFewWrites(const std::string& folder, const std::function<int()>& work,
                                const std::function<bool(unsigned, int)>& check) {
    const std::string kept = folder + ".before-the-kills";
    std::error_code error;
    std::filesystem::remove_all(kept, error);
    std::filesystem::copy(folder, kept, std::filesystem::copy_options::recursive, error);
    int status = -1;
    for (unsigned n = 1; n < 100000; n += 1 + n / 3) {
        std::filesystem::remove_all(folder, error);
        std::filesystem::copy(kept, folder, std::filesystem::copy_options::recursive, error);
        status = RunInChild([&] {
            WinceInjectExitAtWrite(n, 42);
            const int answer = work();
            WinceInjectExitAtWrite(0, 0);
            EndChild(answer);
        });
        if (!check(n, status) || status != 42)
            break;
    }
    std::filesystem::remove_all(kept, error);
    return status;
}

// The names of the files in a host folder (none when it is missing), not looking inside sub-folders: a
// program's work folder holds none once a run has ended without leaving a restore pending.
inline std::vector<std::string> KillSweepFolderFiles(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (!entry.is_directory(error))
            found.push_back(entry.path().filename().string());
    return found;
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
