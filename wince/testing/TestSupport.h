// Helpers for the suite's tests: a device folder per test and the shared corpus.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Gives the current test a fresh, empty device folder of its own for its
// lifetime, and removes it afterwards.
class TestDevice {
public:
    TestDevice();
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    // Host path of the device folder.
    const std::string& Root() const { return root_; }
    // Host path of a device path such as "/Temp/a.qel" (slashes, relative to the root).
    std::string HostPath(const std::string& devicePath) const { return root_ + devicePath; }

private:
    std::string root_;
};

// Host path of a file of the shared corpus ("ole2/doc/x.doc"), or an empty
// string when the corpus is not beside the project (then skip the test).
std::string CorpusPath(const std::string& relative);

// Host path of the project root, of the build folder (test programs in its
// "tests", programs in its "bin") and of a scratch folder for this test binary.
std::string SourceDir();
std::string BinaryDir();
std::string ScratchDir();

// A program's PNG screenshot read as 8-bit RGB rows, with the pixel tests the
// program tests probe it by.
struct TestScreenshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // False when the file is missing or no PNG.
    bool Read(const std::string& path);
    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    // Pixels of the rectangle [x0, x1) x [y0, y1), cut to the picture, that pass the test.
    template <typename Test> int Count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = y0; y < y1 && y < height; ++y)
            for (int x = x0; x < x1 && x < width; ++x)
                if (test(At(x, y)))
                    ++n;
        return n;
    }
    // The pixels (x, y) of this headless picture whose two-by-two block in window (a picture of a black
    // screen holding the same window at twice the size, its corner the first lit pixel) differs by more
    // than 8 in a channel. False, with nothing compared, when the window is not wholly on that screen.
    bool DoubledDifferences(const TestScreenshot& window, std::set<std::pair<int, int>>* differing) const;
};

// True when the differing pixels are one column of at most 20, less than 20 rows high: an edit's
// blinking caret, shown in one picture and not in the other.
bool TestCaretColumnOnly(const std::set<std::pair<int, int>>& differing);
// The pixels as " (x,y)" each, for a failure message.
std::string TestPixelList(const std::set<std::pair<int, int>>& pixels);

// A private X server (Xvfb, a 640 x 800 screen) for a program's window, stopped with the object.
// Started() is false when Xvfb is not installed or did not come up.
class TestXvfb {
public:
    TestXvfb();
    ~TestXvfb();
    TestXvfb(const TestXvfb&) = delete;
    TestXvfb& operator=(const TestXvfb&) = delete;
    bool Started() const { return started_; }
    // The display's name, ":N".
    const std::string& Display() const { return name_; }

private:
    int pid_ = -1;
    bool started_ = false;
    std::string name_;
};

// Reads or writes a whole host file; false on failure.
bool ReadHostFile(const std::string& path, std::string& out);
bool WriteHostFile(const std::string& path, const std::string& data);

// The tab-separated fields of one line of a committed table (an empty field where two tabs meet).
std::vector<std::string> SplitTabs(const std::string& line);
// The lines of a text without their line feeds; a last line needs none, and a final feed adds no
// empty line.
std::vector<std::string> TextLines(const std::string& text);
// The lines of a host file, as TextLines gives them; none when the file cannot be read.
std::vector<std::string> HostFileLines(const std::string& path);
// The rows of a committed table's text: the tab-separated fields of each line that is neither empty
// nor a comment ('#' first).
std::vector<std::vector<std::string>> TableRows(const std::string& text);

// Runs work in a child process, so that its peak resident memory is its own: the
// child's wall time in seconds and peak resident size in KB; false when the child
// could not start or work did not answer 0.
bool RunInChildMeasured(const std::function<int()>& work, double* seconds, long* peakKb);
// Runs child in a forked process (it ends itself with EndChild, or runs to its end, which exits with 7)
// and answers its exit code, or 128 + the signal that ended it; -1 when the process could not start.
int RunInChild(const std::function<void()>& child);
// Ends a child of RunInChild or StartInChild at once with code: no destructor and no exit handler of
// the parent's state runs in it.
[[noreturn]] void EndChild(int code);
// Starts child in a forked process as RunInChild does, without waiting for it: its process id, or -1
// when it could not start. WaitChild or KillChild ends it and reaps it.
int StartInChild(const std::function<void()>& child);
// Waits for a child of StartInChild to end, at most timeoutMs (without limit when negative): its exit
// code, or 128 + the signal that ended it; -1 when it was still running then (it is killed).
int WaitChild(int child, int timeoutMs = -1);
// True, with how it ended in *end as WaitChild answers, once a child of StartInChild has ended (it
// is reaped then); false while it runs.
bool ChildEnded(int child, int* end);
// Kills a child of StartInChild at once and answers how it ended, as WaitChild does (its own exit code
// when it had ended before the kill).
int KillChild(int child);
// In a child of StartInChild: hands the parent one byte, which ChildMessage reads; false when it could
// not be sent.
bool TellParent(char byte);
// The byte a child of StartInChild handed with TellParent, waiting for it; -1 when the child ended
// without one.
int ChildMessage(int child);
// In a child: holds still until the parent kills it.
[[noreturn]] void WaitToBeKilled();
// The program starts below (ExecInChild, RunHostCommand, RunProgramMeasured) are each logged when
// TESSARY_TEST_START_LOG names a file: a line of the test program, the running test and the program
// or command, tab-separated, so that a run's starts can be counted per test program and per test.
// In a child: becomes the program args[0] (a host path) with the other arguments; a program that
// cannot start ends the child with 127.
[[noreturn]] void ExecInChild(const std::vector<std::string>& args);
// Runs a shell command with its standard output kept in *output (appended): its exit code, or -1 when
// it could not start or ended otherwise than by exiting.
int RunHostCommand(const std::string& command, std::string* output);
// True when the host path names a program this process may run.
bool HostCanRun(const std::string& path);
// Host folder of the running test program.
std::string TestProgramFolder();
// This process's id, for host names that test processes running at once must not share.
int TestProcessId();
// RunInChildMeasured of another program: args[0] looked up on the search path, run in folder (when
// not empty) with the environment additions and its output discarded.
bool RunProgramMeasured(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env, const std::string& folder,
                        double* seconds, long* peakKb);
