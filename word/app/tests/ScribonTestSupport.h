// Scribon as a process of its own: started under the headless display with its own device folder, an
// input script and a command line; its screenshots, window dumps and registry values read back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#include "appshell/AppShellSettings.h"
#include "wince/Registry.h"
#include "wince/WinError.h"
#include "wince/testing/TestSupport.h"

namespace scribon {

using ScribonShot = TestScreenshot;

inline bool ScribonDark(const unsigned char* p) {
    return p[0] < 90 && p[1] < 90 && p[2] < 90;
}
inline bool ScribonToolbarGrey(const unsigned char* p) {
    return p[0] > 150 && p[0] < 215 && std::abs(int(p[0]) - int(p[1])) < 12 &&
           std::abs(int(p[1]) - int(p[2])) < 12;
}

inline void SetScribonDword(const char16_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

inline int64_t ScribonDword(const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, 0, &key) != ERROR_SUCCESS)
        return -1;
    DWORD value = 0, size = sizeof value, type = 0;
    const LONG e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return e == ERROR_SUCCESS && type == REG_DWORD ? int64_t(value) : -1;
}

inline std::u16string ScribonString(const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, 0, &key) != ERROR_SUCCESS)
        return u"";
    char16_t buffer[600] = {};
    DWORD size = sizeof buffer, type = 0;
    const LONG e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return e == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer) : std::u16string();
}

// The keys that open the Menu soft key's pop-up and walk to an item by its positions in each sub-menu
// (separators not counted), choosing it.
inline std::string ScribonMenuKeys(std::initializer_list<int> path) {
    std::string keys = "key softkey2\nwait 200\n";
    size_t level = 0;
    for (int position : path) {
        for (int i = 0; i < position; ++i)
            keys += "key down\n";
        keys += ++level < path.size() ? "key right\nwait 100\n" : "key enter\nwait 300\n";
    }
    return keys;
}

// Opens the menu, dumps it, closes it.
inline std::string ScribonMenuDump(const std::string& name) {
    return "key softkey2\nwait 300\ndump @/" + name + "\nkey escape\nwait 100\nkey escape\nwait 100\n";
}

class ScribonProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = device_.Root() + "/run";
        mkdir(dir_.c_str(), 0755);
        mkdir((device_.Root() + "/My Documents").c_str(), 0755);
        // The file-type question of a fresh device is not what these runs look at.
        SetScribonDword(u"AppIsDefFileHandler", 0);
        SetScribonDword(u"AppIsDefFileHandler2", 0);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Copies a corpus file into "\My Documents"; the device path, or "" without the corpus.
    std::string CopyCorpus(const std::string& relative, const std::string& as = "") {
        std::string bytes;
        if (CorpusPath(relative).empty() || !ReadHostFile(CorpusPath(relative), bytes))
            return "";
        const std::string name = as.empty() ? relative.substr(relative.rfind('/') + 1) : as;
        WriteHostFile(device_.Root() + "/My Documents/" + name, bytes);
        return "\\My Documents\\" + name;
    }
    // Copies a file of word/app/tests/data into "\My Documents"; the device path, or "" when it cannot be
    // read.
    std::string CopyFixture(const std::string& name) {
        std::string bytes;
        if (!ReadHostFile(SourceDir() + "/word/app/tests/data/" + name, bytes))
            return "";
        WriteHostFile(device_.Root() + "/My Documents/" + name, bytes);
        return "\\My Documents\\" + name;
    }
    std::string HostOf(const std::string& devicePath) const {
        std::string p = devicePath;
        for (char& c : p)
            if (c == '\\')
                c = '/';
        return device_.Root() + p;
    }
    // realClock: the script's waits take their time (a run that waits for another program or is killed).
    int Start(const std::string& name, const std::string& script, const std::vector<std::string>& args,
              const std::string& screen = "240x320", bool realClock = false,
              const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::string s = script;
        for (size_t at; (at = s.find("@/")) != std::string::npos;)
            s.replace(at, 2, dir_ + "/");
        const std::string scriptPath = Path(name + ".script");
        WriteHostFile(scriptPath, s);
        const std::string errPath = Path(name + ".err");
        return StartInChild([&] {
            setenv("TESSARY_DEVICE", device_.Root().c_str(), 1);
            setenv("TESSARY_DISPLAY", "headless", 1);
            setenv("TESSARY_SCREEN", screen.c_str(), 1);
            setenv("TESSARY_INPUT", scriptPath.c_str(), 1);
            unsetenv("TESSARY_SCREENSHOT");
            if (realClock)
                unsetenv("TESSARY_INPUT_CLOCK");
            else
                setenv("TESSARY_INPUT_CLOCK", "skip", 1);
            for (const auto& [variable, value] : env)
                setenv(variable.c_str(), value.c_str(), 1);
            FILE* err = freopen(errPath.c_str(), "w", stderr);
            (void)err;
            std::vector<std::string> argv{BinaryDir() + "/bin/Scribon"};
            argv.insert(argv.end(), args.begin(), args.end());
            ExecInChild(argv);
        });
    }
    // The exit code, 128 + the signal, or -1 when the program hung past the timeout (then killed).
    static int Wait(int pid, int timeoutMs) { return WaitChild(pid, timeoutMs); }
    int Run(const std::string& name, const std::string& script, const std::vector<std::string>& args,
            const std::string& screen = "240x320") {
        return Wait(Start(name, script, args, screen), 120000);
    }
    std::string Errors(const std::string& name) const {
        std::string text;
        ReadHostFile(Path(name + ".err"), text);
        return text;
    }
    // Waits until a file exists and has stopped growing (a dump being written).
    bool WaitForFile(const std::string& path, int timeoutMs) const {
        struct stat st;
        off_t last = -1;
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
                if (st.st_size == last)
                    return true;
                last = st.st_size;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string Dump(const std::string& dump) const {
        std::string text;
        ReadHostFile(Path(dump), text);
        return text;
    }

    TestDevice device_;
    std::string dir_;
};

}  // namespace scribon
