// The crash tests of the word models: a child process edits a document, reports how far it got line by
// line to a progress file and ends itself at an injected file write; the parent then reads the progress
// and checks what the next run finds.
#pragma once

#include "wince/testing/TestSupport.h"
#include "word/model/model/DWordModelBase.h"
#include "word/model/interface/StoryCpMapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace scribon {

// The exit code a child ends with at its injected write.
constexpr int kCrashExitedAtWrite = 42;

// Texts travel through the progress file as hexadecimal UTF-16 units, so spaces and marks survive.
inline std::string CrashHex(const std::u16string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";
    for (char16_t c : s)
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(c >> shift) & 15];
    return out;
}

inline std::u16string CrashUnhex(const std::string& h) {
    std::u16string out;
    for (size_t i = 1; i + 3 < h.size(); i += 4)
        out += char16_t(std::stoi(h.substr(i, 4), nullptr, 16));
    return out;
}

// What the child reported, one line each: "id <id> <checksum>" (what the program would keep),
// "text <hex>" after a completed step or "step <count>", "saving <hex>" as a save began and
// "saved <checksum>" when it completed.
struct CrashProgress {
    uint32_t id = 0, checksum = 0;
    int steps = 0; // steps completed
    std::u16string lastText, savingText;
    bool saving = false, saved = false;
};

inline CrashProgress ReadCrashProgress(const std::string& path) {
    CrashProgress p;
    std::string all;
    ReadHostFile(path, all);
    std::istringstream lines(all);
    std::string word;
    while (lines >> word) {
        if (word == "id") {
            lines >> p.id >> p.checksum;
        } else if (word == "step") {
            lines >> p.steps;
        } else if (word == "text") {
            lines >> word;
            p.lastText = CrashUnhex(word);
        } else if (word == "saving") {
            // A save reports the text it began with where the run reports texts at all.
            if (lines >> std::ws && lines.peek() == 'x') {
                lines >> word;
                p.savingText = CrashUnhex(word);
            }
            p.saving = true;
        } else if (word == "saved") {
            lines >> p.checksum;
            p.saved = true;
        }
    }
    return p;
}

// The child's reporter: every line rewrites the whole file, so an end at any later write leaves each
// line reported before it. A failed write ends the child with 4.
class CrashReporter {
public:
    explicit CrashReporter(std::string path) : path_(std::move(path)) {}
    void operator()(const std::string& line) {
        progress_ += line + "\n";
        if (!WriteHostFile(path_, progress_))
            EndChild(4);
    }

private:
    std::string path_, progress_;
};

// Runs child in a forked process (it must end the process itself) and answers its exit code; a failed
// start, or a child ended otherwise than by exiting, fails the test and answers -1.
inline int RunCrashChild(const std::function<void()>& child) {
    const int code = RunInChild(child);
    if (code < 0)
        ADD_FAILURE() << "the child did not start or did not exit";
    return code;
}

// Runs child as above, and reads the progress it left at progressPath; fails when the child ended
// otherwise than at its injected write or once through (finished), or reported no document id.
inline testing::AssertionResult RunCrashChild(const std::function<void()>& child,
                                              const std::string& progressPath, CrashProgress* progress,
                                              bool* finished) {
    const int code = RunCrashChild(child);
    if (code != 0 && code != kCrashExitedAtWrite)
        return testing::AssertionFailure() << "child failed with " << code;
    *finished = code == 0;
    *progress = ReadCrashProgress(progressPath);
    if (progress->id == 0)
        return testing::AssertionFailure() << "the child reported no document id";
    return testing::AssertionSuccess();
}

// Selects ranges of the main story, as the user would.
inline QelError CrashSelect(DWordModelBase& model, std::initializer_list<CpRange> ranges) {
    QelError e = model.SetActiveStory(kStoryMain);
    const std::vector<CpRange> list(ranges);
    return e ? e : model.StoreSelection(uint32_t(list.size()), list.data(), 1);
}

// Types text over the selection.
inline QelError CrashType(DWordModelBase& model, const std::u16string& text) {
    VString v;
    QelError e =
        v.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE);
    return e ? e : model.InsertText(&v, 0);
}

}  // namespace scribon
