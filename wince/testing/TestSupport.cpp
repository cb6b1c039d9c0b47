// Test helpers: per-test device folders live under the system's temporary
// folder and are removed when the test ends.
#include "wince/testing/TestSupport.h"
#include "wince/testing/BenchSupport.h"

#include "wince/ChildProcess.h"
#include "wince/Device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <png.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace fs = std::filesystem;

TestDevice::TestDevice() {
    std::string tmpl = (fs::temp_directory_path() / "tessary-device-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    root_ = made ? std::string(made) : tmpl;
    WinceSetDeviceRoot(root_);
}

TestDevice::~TestDevice() {
    WinceSetDeviceRoot("");
    std::error_code ec;
    fs::remove_all(root_, ec);
}

// The two folders are compiled into this file only, so that the test files
// themselves do not depend on where the tree was checked out (the compiler
// cache then serves every clone).
std::string SourceDir() {
#ifdef TESSARY_SOURCE_DIR
    return TESSARY_SOURCE_DIR;
#else
    return fs::current_path().string();
#endif
}

std::string BinaryDir() {
#ifdef TESSARY_BINARY_DIR
    return TESSARY_BINARY_DIR;
#else
    return (fs::current_path() / "build").string();
#endif
}

std::string CorpusPath(const std::string& relative) {
    const fs::path corpus = fs::path(SourceDir()).parent_path() / "shared" / "corpus";
    const fs::path p = corpus / relative;
    std::error_code ec;
    if (fs::exists(p, ec)) return p.string();
    // A file missing from a corpus that is there, or from a CI run (which always has it), would turn
    // the test that asked into a skip nobody reads: it fails instead. Only a machine without the
    // corpus skips.
    const char* ci = std::getenv("CI");
    const bool inCi = ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
    if ((inCi || fs::is_directory(corpus, ec)) && testing::UnitTest::GetInstance()->current_test_info())
        ADD_FAILURE() << "the corpus file " << relative << " is missing"
                      << (inCi ? " (CI is set: the corpus must be whole)" : " from " + corpus.string());
    return std::string();
}

namespace {
std::string g_scratch;
pid_t g_scratchOwner = 0;

// Every test process makes one scratch folder; without this each run of the
// suite left its folders (hundreds of megabytes some) in the temporary folder.
// Forked children share the folder and must not take it away from the parent.
void RemoveScratch() {
    if (g_scratch.empty() || getpid() != g_scratchOwner) return;
    std::error_code ec;
    fs::remove_all(g_scratch, ec);
}
}  // namespace

std::string ScratchDir() {
    if (g_scratch.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "tessary-scratch-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        g_scratch = made ? std::string(made) : tmpl;
        if (made) {
            g_scratchOwner = getpid();
            std::atexit(RemoveScratch);
        }
    }
    return g_scratch;
}

bool TestScreenshot::Read(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = int(image.width);
    height = int(image.height);
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

bool TestScreenshot::DoubledDifferences(const TestScreenshot& window, std::set<std::pair<int, int>>* differing) const {
    int left = window.width, top = window.height;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            const unsigned char* p = window.At(x, y);
            if (p[0] || p[1] || p[2])
                left = std::min(left, x), top = std::min(top, y);
        }
    if (left + 2 * width > window.width || top + 2 * height > window.height)
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* a = At(x, y);
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const unsigned char* b = window.At(left + 2 * x + dx, top + 2 * y + dy);
                    if (std::abs(a[0] - b[0]) > 8 || std::abs(a[1] - b[1]) > 8 || std::abs(a[2] - b[2]) > 8)
                        differing->insert({x, y});
                }
        }
    return true;
}

bool TestCaretColumnOnly(const std::set<std::pair<int, int>>& differing) {
    return !differing.empty() && differing.size() <= 20 && differing.begin()->first == differing.rbegin()->first &&
           differing.rbegin()->second - differing.begin()->second < 20;
}

std::string TestPixelList(const std::set<std::pair<int, int>>& pixels) {
    std::string out;
    for (const auto& [x, y] : pixels)
        out += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return out;
}

TestXvfb::TestXvfb() {
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        return;
    // A display number no other X server holds.
    int display = 100 + getpid() % 400;
    while (access(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), F_OK) == 0)
        ++display;
    name_ = ":" + std::to_string(display);
    pid_ = fork();
    if (pid_ == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/usr/bin/Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "640x800x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0)
        return;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; i < 500 && access(socket.c_str(), F_OK) != 0; ++i)
        usleep(10000);
    // Ours, not another server's that took the number meanwhile: ours must still be running.
    started_ = access(socket.c_str(), F_OK) == 0 && waitpid(pid_, nullptr, WNOHANG) != pid_;
}

TestXvfb::~TestXvfb() {
    if (pid_ <= 0)
        return;
    kill(pid_, started_ ? SIGTERM : SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool ReadHostFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t stop = text.find('\n', at);
        lines.push_back(text.substr(at, stop - at));
        at = stop == std::string::npos ? text.size() : stop + 1;
    }
    return lines;
}

std::vector<std::vector<std::string>> TableRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : TextLines(text))
        if (!line.empty() && line[0] != '#')
            rows.push_back(SplitTabs(line));
    return rows;
}

std::vector<std::string> HostFileLines(const std::string& path) {
    std::string text;
    return ReadHostFile(path, text) ? TextLines(text) : std::vector<std::string>{};
}

bool WriteHostFile(const std::string& path, const std::string& data) {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    if (!o) return false;
    o.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(o);
}

namespace {

bool RunInChildTimed(const std::function<int()>& work, double* seconds, long* peakKb, double* processorSeconds) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(work());
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *peakKb = usage.ru_maxrss;
    if (processorSeconds)
        *processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool RunInChildMeasured(const std::function<int()>& work, double* seconds, long* peakKb) {
    return RunInChildTimed(work, seconds, peakKb, nullptr);
}

int RunInChild(const std::function<void()>& child) {
    return WinceRunInChild(child);
}
void EndChild(int code) {
    WinceEndChild(code);
}
int StartInChild(const std::function<void()>& child) {
    return WinceStartInChild(child);
}
int WaitChild(int child, int timeoutMs) {
    return WinceWaitChild(child, timeoutMs);
}
bool ChildEnded(int child, int* end) {
    return WinceChildEnded(child, end);
}
int KillChild(int child) {
    return WinceKillChild(child);
}
bool TellParent(char byte) {
    return WinceTellParent(byte);
}
int ChildMessage(int child) {
    return WinceChildMessage(child);
}
void WaitToBeKilled() {
    WinceWaitToBeKilled();
}

namespace {

// One line of the start log: the test program, the test that is running and what it starts, written
// by one append so that the lines of test programs running at once stay whole.
void LogProgramStart(const std::string& started) {
    const char* log = std::getenv("TESSARY_TEST_START_LOG");
    if (!log || !*log)
        return;
    std::error_code error;
    const std::string self = fs::read_symlink("/proc/self/exe", error).filename().string();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string line = self + '\t' +
                       (test ? std::string(test->test_suite_name()) + "." + test->name() : std::string()) +
                       '\t' + started;
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    line += '\n';
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t wrote = write(fd, line.data(), line.size());
    (void)wrote;
    close(fd);
}

} // namespace

void ExecInChild(const std::vector<std::string>& args) {
    std::string started;
    for (const std::string& a : args)
        started += (started.empty() ? "" : " ") + a;
    LogProgramStart(started);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!args.empty())
        execv(argv[0], argv.data());
    _exit(127);
}

int RunHostCommand(const std::string& command, std::string* output) {
    LogProgramStart(command);
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        output->append(buffer, n);
    const int status = pclose(p);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HostCanRun(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

std::string TestProgramFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

std::string LibreOfficeProfileArgument() {
    static const std::string argument = [] {
        std::string url;
        if (RunHostCommand("bash '" + SourceDir() + "/scripts/libreoffice-profile.sh' 2>/dev/null", &url) != 0)
            return std::string();
        while (!url.empty() && (url.back() == '\n' || url.back() == '\r'))
            url.pop_back();
        return url.rfind("file://", 0) == 0 ? "-env:UserInstallation=" + url : std::string();
    }();
    return argument;
}

int TestProcessId() {
    return WinceHostProcessId();
}

bool RunProgramMeasured(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env, const std::string& folder,
                        double* seconds, long* peakKb, double* processorSeconds) {
    if (args.empty()) return false;
    LogProgramStart(args[0]);
    return RunInChildTimed(
        [&] {
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) return 126;
            if (!folder.empty() && chdir(folder.c_str()) != 0) return 125;
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            return 127;
        },
        seconds, peakKb, processorSeconds);
}

bool RunProgramMeasured(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env, const std::string& folder,
                        double* seconds, long* peakKb) {
    return RunProgramMeasured(args, env, folder, seconds, peakKb, nullptr);
}
