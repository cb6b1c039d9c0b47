// Tallion as a process of its own: started under the headless display with its own device folder,
// an input script and a command line; its window dumps, screenshots and registry values read back.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#include "appshell/AppShellSettings.h"
#include "wince/Registry.h"
#include "wince/WinError.h"
#include "wince/testing/TestSupport.h"

// The suite's cell dump of a saved file (bin/sheet_dump): one line per cell, "sheet, cell, kind,
// value, formula, format". The dump reads nothing but the file, so the same bytes at the same path
// are dumped once per test process: a kill that left the last save's file, or a fixture copied
// again, is answered from memory, where each start of the sanitizer-built dump program costs more
// than the test's own work.
inline std::string SheetDumpOf(const std::string& hostFile) {
    static std::map<std::string, std::string> dumped; // path, a zero byte, the file's bytes -> its dump
    std::string bytes;
    const bool read = ReadHostFile(hostFile, bytes);
    const std::string key = hostFile + '\0' + bytes;
    if (read) {
        const auto found = dumped.find(key);
        if (found != dumped.end())
            return found->second;
    }
    std::string text;
    RunHostCommand(BinaryDir() + "/bin/sheet_dump '" + hostFile + "'", &text);
    if (read)
        dumped[key] = text;
    return text;
}

using TallionShot = TestScreenshot;

// A test name for a corpus file parameter: its file name with every other character made "_".
inline std::string TallionCorpusParamName(const ::testing::TestParamInfo<const char*>& info) {
    std::string n = std::string(info.param).substr(std::string(info.param).rfind('/') + 1);
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

inline bool TallionDark(const unsigned char* p) { return p[0] < 90 && p[1] < 90 && p[2] < 90; }
inline bool TallionGrey(const unsigned char* p) {
    return p[0] > 150 && p[0] < 245 && std::abs(int(p[0]) - int(p[1])) < 20 && std::abs(int(p[1]) - int(p[2])) < 20;
}

inline std::vector<std::string> TallionLines(const std::string& path) {
    return HostFileLines(path);
}

// The value of key= on the first dump line that holds `has` ("" when none); quoted values keep
// their quotes.
inline std::string TallionField(const std::vector<std::string>& dump, const std::string& has, const std::string& key) {
    for (const std::string& line : dump) {
        if (line.find(has) == std::string::npos) continue;
        const size_t at = line.find(" " + key + "=");
        if (at == std::string::npos) continue;
        const size_t start = at + key.size() + 2;
        size_t end = line.find(' ', start);
        if (start < line.size() && line[start] == '"') end = line.find('"', start + 1) + 1;
        return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return "";
}

inline std::vector<int> TallionRect(const std::string& text) {
    std::vector<int> v;
    for (size_t at = 0; at <= text.size() && !text.empty();) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        v.push_back(atoi(text.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return v;
}

// Starts build/bin/Tallion with the arguments; stderr goes to errPath.
// program: another copy of the program to start (the build's when empty).
inline int StartTallion(const std::string& device, const std::string& screen, const std::string& script,
                        const std::vector<std::string>& args, const std::string& errPath,
                        const std::vector<std::pair<std::string, std::string>>& env = {},
                        const std::string& program = "") {
    return StartInChild([&] {
        setenv("TESSARY_DEVICE", device.c_str(), 1);
        setenv("TESSARY_DISPLAY", "headless", 1);
        setenv("TESSARY_SCREEN", screen.c_str(), 1);
        if (script.empty())
            unsetenv("TESSARY_INPUT");
        else
            setenv("TESSARY_INPUT", script.c_str(), 1);
        unsetenv("TESSARY_SCREENSHOT");
        // The scripts' waits pass at once unless a run waits for another program or is killed on a clock.
        setenv("TESSARY_INPUT_CLOCK", "skip", 1);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        FILE* err = freopen(errPath.c_str(), "w", stderr);
        (void)err;
        std::vector<std::string> argv{program.empty() ? BinaryDir() + "/bin/Tallion" : program};
        argv.insert(argv.end(), args.begin(), args.end());
        ExecInChild(argv);
    });
}

// The exit code, 128 + the signal, or -1 when the program hung past the timeout (then killed).
inline int WaitTallion(int pid, int timeoutMs) {
    return WaitChild(pid, timeoutMs);
}

// Waits until a file exists and has stopped growing (a dump being written).
inline bool WaitForTallionFile(const std::string& path, int timeoutMs) {
    struct stat st;
    off_t last = -1;
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
            if (st.st_size == last) return true;
            last = st.st_size;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

inline bool TallionFileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A DWORD or string value of the program key ("" / -1 when missing).
inline int64_t TallionDword(const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, 0, &key) != ERROR_SUCCESS) return -1;
    DWORD value = 0, size = sizeof value, type = 0;
    const LONG e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return e == ERROR_SUCCESS && type == REG_DWORD ? int64_t(value) : -1;
}

inline std::u16string TallionString(const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, 0, &key) != ERROR_SUCCESS) return u"";
    char16_t buffer[600] = {};
    DWORD size = sizeof buffer, type = 0;
    const LONG e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return e == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer) : std::u16string();
}

inline void SetTallionDword(const char16_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

inline void SetTallionString(const char16_t* name, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellTallionKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// A device folder with a run folder for scripts, dumps and screenshots, and corpus copies in
// "\My Documents".
// Keys that open the menu (its first item lit) and choose the item at these positions (separators
// not counted), each position but the last naming a submenu.
inline std::string MenuKeys(std::initializer_list<int> path) {
    std::string keys = "key softkey2\nwait 200\n";
    size_t level = 0;
    for (int position : path) {
        for (int i = 0; i < position; ++i) keys += "key down\n";
        keys += ++level < path.size() ? "key right\nwait 100\n" : "key enter\nwait 300\n";
    }
    return keys;
}

class TallionProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = device_.Root() + "/run";
        mkdir(dir_.c_str(), 0755);
        mkdir((device_.Root() + "/My Documents").c_str(), 0755);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Copies a corpus file into "\My Documents"; the device path, or "" without the corpus.
    std::string CopyCorpus(const std::string& relative, const std::string& as = "") {
        std::string bytes;
        if (CorpusPath(relative).empty() || !ReadHostFile(CorpusPath(relative), bytes)) return "";
        const std::string name = as.empty() ? relative.substr(relative.rfind('/') + 1) : as;
        WriteHostFile(device_.Root() + "/My Documents/" + name, bytes);
        return "\\My Documents\\" + name;
    }
    std::string HostOf(const std::string& devicePath) const {
        std::string p = devicePath;
        for (char& c : p)
            if (c == '\\') c = '/';
        return device_.Root() + p;
    }
    int Start(const std::string& name, const std::string& script, const std::vector<std::string>& args,
              const std::string& screen = "240x320",
              const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::string s = script;
        for (size_t at; (at = s.find("@/")) != std::string::npos;) s.replace(at, 2, dir_ + "/");
        const std::string scriptPath = Path(name + ".script");
        WriteHostFile(scriptPath, s);
        return StartTallion(device_.Root(), screen, script.empty() ? "" : scriptPath, args,
                            Path(name + ".err"), env, program_);
    }
    int Run(const std::string& name, const std::string& script, const std::vector<std::string>& args,
            const std::string& screen = "240x320", const std::vector<std::pair<std::string, std::string>>& env = {}) {
        return WaitTallion(Start(name, script, args, screen, env), 180000);
    }
    std::string Errors(const std::string& name) const {
        std::string text;
        ReadHostFile(Path(name + ".err"), text);
        return text;
    }
    std::string DataFile(const std::string& name) const {
        return device_.Root() + "/Application Data/Tallion/" + name;
    }
    // Copies a test fixture into "\My Documents"; the device path, or "" when it cannot be read.
    std::string CopyFixture(const std::string& name, const std::string& as = "") {
        std::string bytes;
        if (!ReadHostFile(SourceDir() + "/sheet/app/tests/data/tallion/" + name, bytes)) return "";
        const std::string target = as.empty() ? name : as;
        WriteHostFile(device_.Root() + "/My Documents/" + target, bytes);
        return "\\My Documents\\" + target;
    }
    std::string Dump(const std::string& dump) const {
        std::string text;
        ReadHostFile(Path(dump), text);
        return text;
    }
    std::vector<std::string> Lines(const std::string& dump) const { return TallionLines(Path(dump)); }
    // A control's attribute in the dump ("" when the control is not there).
    std::string Field(const std::string& dump, const std::string& control, const std::string& key) const {
        return TallionField(Lines(dump), control, key);
    }
    std::string NameBox(const std::string& dump) const { return Field(dump, "TALLIONNAMEBOX", "text"); }
    // The cell edit: the edit without a scroll bar of its own.
    std::string CellText(const std::string& dump) const {
        for (const std::string& line : Lines(dump))
            if (line.find("Edit id=0") != std::string::npos && line.find("style=0x50801004") != std::string::npos)
                return TallionField({line}, "Edit", "text");
        return "?";
    }
    // Runs a script until the dump it names last appears, then kills the program.
    void RunUntil(const std::string& name, const std::string& script, const std::vector<std::string>& args,
                  const std::string& lastDump, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        const int pid = Start(name, script + "stay\n", args, "240x320", env);
        EXPECT_TRUE(WaitForTallionFile(Path(lastDump), 170000)) << Errors(name);
        // The stay holds the program until the kill.
        EXPECT_EQ(KillChild(pid), 128 + SIGKILL) << Errors(name);
    }

    // Puts the program, its platform library, language file and fonts into the device's
    // "\Program Files\Tallion" and starts that copy from then on: a program outside the device
    // finds its folder through "\Host", which a test's own card folder takes over.
    bool InstallOnTheDevice() {
        const std::string from = BinaryDir() + "/bin", to = device_.Root() + "/Program Files/Tallion";
        std::error_code ec;
        std::filesystem::create_directories(to, ec);
        for (const auto& entry : std::filesystem::directory_iterator(from, ec)) {
            const std::string name = entry.path().filename().string();
            const std::string ext = entry.path().extension().string();
            if (name != "Tallion" && name != "QelPlatformLib.so" && ext != ".mui" && ext != ".ttf" &&
                ext != ".TTF")
                continue;
            // A link where the two folders share a file system, a copy otherwise.
            std::error_code linked;
            std::filesystem::create_hard_link(entry.path(), to + "/" + name, linked);
            if (linked)
                std::filesystem::copy_file(entry.path(), to + "/" + name, ec);
            if (ec)
                return false;
        }
        program_ = to + "/Tallion";
        return TallionFileExists(program_);
    }

    TestDevice device_;
    std::string dir_;
    std::string program_;
};
