// What the programs' kill sweeps share: a program started through scripts/start.sh with its own input
// script on the real clock, killed at a moment the script's marker dumps place (while typing, inside a
// save, after one); the dumps say when each edit had been made and which saves had run (their file
// times), and the folders a run uses are searched for temporary files left. And the models' own kill
// loop: a piece of work ended at one write after another in a child process.
#pragma once

#include "wince/Files.h"
#include "wince/testing/TestSupport.h"

#include <algorithm>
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

// Where a sweep's kill falls, placed by the script's own marker dumps rather than by the clock, so that a
// slow machine kills at the same steps as a fast one: while typing before a save, inside a save (just
// after the key that starts it), just after a save has run, or after a save and a second of typing past
// it. The script marks save k with "b<k>.dump" just before that key and "s<k>.dump" once the program is
// idle again, the save done (KillSweepSaveKeys).
enum class KillSweepPhase { Typing, Saving, JustSaved, TypedAfterSave };

inline const char* KillSweepPhaseName(KillSweepPhase phase) {
    switch (phase) {
    case KillSweepPhase::Typing:
        return "while typing";
    case KillSweepPhase::Saving:
        return "inside a save";
    case KillSweepPhase::JustSaved:
        return "just after a save";
    case KillSweepPhase::TypedAfterSave:
        return "typing after a save";
    }
    return "";
}

struct KillSweepMoment {
    KillSweepPhase phase = KillSweepPhase::Typing;
    int save = 0;             // the save the moment is placed by (1 for the first)
    std::string marker;       // the dump the kill waits for
    int fromMs = 0, toMs = 0; // then a delay drawn from this range
};

// The moment of kill number kill of a document's sweep, over a script of edits marked prefix1 ..
// prefix<edits> with a save after every perSave-th. Every four kills of a document meet every phase, in
// an order of the document's own, so that the test command's two kills a document meet all four on its
// two documents: the first document is killed after a save with a second of typing past it (what the
// next start must replay on top of the saved file), then while typing; the second just after a save has
// run (before anything else was typed: the saved file alone must hold the work), then inside a save.
inline KillSweepMoment KillSweepChooseMoment(int kill, int document, int edits, int perSave,
                                             const std::string& prefix, std::mt19937& random) {
    static const KillSweepPhase kTurns[2][4] = {
        {KillSweepPhase::TypedAfterSave, KillSweepPhase::Typing, KillSweepPhase::Saving,
         KillSweepPhase::JustSaved},
        {KillSweepPhase::JustSaved, KillSweepPhase::Saving, KillSweepPhase::TypedAfterSave,
         KillSweepPhase::Typing}};
    KillSweepMoment m;
    m.phase = kTurns[document % 2][kill % 4];
    const int saves = edits / perSave;
    // A save with edits after it, for the phases that type on past it.
    const int last =
        m.phase == KillSweepPhase::TypedAfterSave && saves * perSave == edits ? saves - 1 : saves;
    m.save = std::uniform_int_distribution<int>(1, std::max(1, last))(random);
    switch (m.phase) {
    case KillSweepPhase::Typing: {
        const int first = (m.save - 1) * perSave + 1;
        m.marker =
            prefix + std::to_string(std::uniform_int_distribution<int>(first, m.save * perSave - 1)(random));
        m.fromMs = 0, m.toMs = 150;
        break;
    }
    case KillSweepPhase::Saving:
        // A save of the sweeps' documents writes for some 20 to 60 ms after its key under the sanitizers.
        m.marker = "b" + std::to_string(m.save);
        m.fromMs = 0, m.toMs = 40;
        break;
    case KillSweepPhase::JustSaved:
        m.marker = "s" + std::to_string(m.save);
        m.fromMs = 0, m.toMs = 50;
        break;
    case KillSweepPhase::TypedAfterSave:
        m.marker =
            prefix + std::to_string(m.save * perSave + std::uniform_int_distribution<int>(1, 2)(random));
        m.fromMs = 1100, m.toMs = 1400;
        break;
    }
    return m;
}

// Save k of a sweep's script: the program's save keys with "b<k>.dump" just before the last key (the
// one that starts the save) and "s<k>.dump" after them, which the script writes only once the program
// has nothing left to do, the save done.
inline std::string KillSweepSaveKeys(const std::string& keys, int save) {
    const std::string start = "key enter\n";
    const size_t at = keys.rfind(start);
    const std::string number = std::to_string(save);
    std::string out = keys;
    if (at != std::string::npos)
        out.insert(at, "dump @/b" + number + ".dump\n");
    return out + "dump @/s" + number + ".dump\n";
}

// What the marker dumps prefix1 .. prefixCount in dir say of a kill at killedAt: required, the edits made
// a second or more before it, and every edit a save that had run by then took in (saves, the "s<k>.dump"
// markers written before it, with a save every perSave-th edit); started, the edits begun; allowed, those
// plus the next, which the kill may have caught half made; savingWhenKilled, a save's key sent ("b<k>")
// and the save not yet done.
struct KillSweepMarks {
    int required = 0;
    int started = 0;
    int allowed = 0;
    int saves = 0;
    bool savingWhenKilled = false;
    double killedAt = 0; // the moment of the kill, on the wall clock
};

inline KillSweepMarks KillSweepCountMarks(const std::string& dir, const std::string& prefix, int count,
                                          int perSave, double killedAt) {
    KillSweepMarks marks;
    marks.killedAt = killedAt;
    for (int i = 1; i <= count; ++i) {
        const double made = KillSweepFileTime(dir + "/" + prefix + std::to_string(i) + ".dump");
        if (made >= 0 && made <= killedAt - 1.0)
            marks.required = i;
        if (made >= 0)
            marks.started = i;
    }
    for (int k = 1; k * perSave <= count; ++k) {
        const double begun = KillSweepFileTime(dir + "/b" + std::to_string(k) + ".dump");
        const double done = KillSweepFileTime(dir + "/s" + std::to_string(k) + ".dump");
        if (done >= 0 && done <= killedAt)
            marks.saves = k;
        else if (begun >= 0 && begun <= killedAt)
            marks.savingWhenKilled = true;
    }
    marks.required = std::max(marks.required, std::min(count, marks.saves * perSave));
    marks.allowed = marks.started < count ? marks.started + 1 : count;
    return marks;
}

// Waits until the dump at path stands (there, not empty, and its size unchanged over one look every
// pollMs), at most timeoutMs; false when it never did.
inline bool KillSweepWaitForDump(const std::string& path, int timeoutMs, int pollMs) {
    struct stat st {};
    off_t last = -1;
    for (int waited = 0; waited < timeoutMs; waited += pollMs) {
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
            if (st.st_size == last)
                return true;
            last = st.st_size;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return false;
}

// One run of a sweep: program started on document (a host path) with script, whose "@/" stands for dir
// (where its dumps, "sweep.script" and "sweep.err" go), on the device folder. Once the script's marker
// dump "open.dump" stands (the document shown) and then the moment's marker, the program is killed after
// the moment's delay (drawn from random). The marks of that moment (prefix, count and perSave as
// KillSweepCountMarks takes them); *failure says what went wrong, "" when the run was killed as meant.
inline KillSweepMarks KillSweepRun(const std::string& program, const std::string& document,
                                   const std::string& device, const std::string& dir,
                                   const std::string& script, const KillSweepMoment& moment,
                                   std::mt19937& random, const std::string& prefix, int count, int perSave,
                                   std::string* failure) {
    failure->clear();
    KillSweepWriteScript(dir, script, dir + "/sweep.script");
    const int pid = KillSweepStart(program, document, device, dir + "/sweep.script", dir + "/sweep.err");
    if (pid <= 0) {
        *failure = program + " did not start";
        return {};
    }
    if (!KillSweepWaitForDump(dir + "/open.dump", 120000, 20)) {
        (void)KillChild(pid);
        *failure = program + " showed no document";
        return {};
    }
    // Looked for often: a save is over in a few tens of milliseconds.
    if (!KillSweepWaitForDump(dir + "/" + moment.marker + ".dump", 120000, 2)) {
        (void)KillChild(pid);
        *failure = program + " never reached " + moment.marker + ".dump";
        return {};
    }
    std::uniform_int_distribution<int> delay(moment.fromMs, moment.toMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    const double killedAt = KillSweepNow();
    const int ended = KillChild(pid);
    const KillSweepMarks marks = KillSweepCountMarks(dir, prefix, count, perSave, killedAt);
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
