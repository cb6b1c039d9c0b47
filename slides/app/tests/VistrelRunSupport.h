// Vistrel as a process of its own: started under the headless display with its own device folder, an input
// script and a command line; its window dumps and registry values read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "appshell/AppShellSettings.h"
#include "wince/Registry.h"
#include "wince/WinError.h"
#include "wince/testing/TestSupport.h"

namespace vistrel {

// What a host command (a tool of the build, a peer script) prints on its standard output; arguments are
// quoted one by one, so paths with spaces reach the tool whole.
inline std::string VistrelToolOutput(const std::vector<std::string>& argv, const std::string& tail = "") {
    std::string command;
    for (const std::string& a : argv)
        command += "'" + a + "' ";
    std::string out;
    (void)RunHostCommand(command + tail, &out);
    return out;
}

inline void SetVistrelDword(const char16_t* name, DWORD value, const char16_t* keyName = kAppShellVistrelKey) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyName, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

inline int64_t VistrelDword(const char16_t* name, const char16_t* keyName = kAppShellVistrelKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName, 0, 0, &key) != ERROR_SUCCESS)
        return -1;
    DWORD value = 0, size = sizeof value, type = 0;
    const LONG e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return e == ERROR_SUCCESS && type == REG_DWORD ? int64_t(value) : -1;
}

inline std::string VistrelString(const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellVistrelKey, 0, 0, &key) != ERROR_SUCCESS)
        return "";
    char16_t buffer[600] = {};
    DWORD size = sizeof buffer - 2, type = 0;
    const LONG e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    std::string out;
    if (e == ERROR_SUCCESS && type == REG_SZ)
        for (const char16_t* p = buffer; *p; ++p)
            out.push_back(char(*p));
    return out;
}

// The keys that open the Menu soft key's pop-up and walk to an item by its positions in each sub-menu
// (separators not counted), choosing it.
inline std::string VistrelMenuKeys(std::initializer_list<int> path) {
    std::string keys = "key softkey2\nwait 200\n";
    size_t level = 0;
    for (int position : path) {
        for (int i = 0; i < position; ++i)
            keys += "key down\n";
        keys += ++level < path.size() ? "key right\nwait 100\n" : "key enter\nwait 500\n";
    }
    return keys;
}

// Opens the menu, dumps it, closes it. One Back press only: with the menu closed the Back key reaches the
// text-entry field as a Backspace and would delete a character of the outline.
inline std::string VistrelMenuDump(const std::string& name) {
    return "key softkey2\nwait 300\ndump @/" + name + "\nkey escape\nwait 100\n";
}

// The first slide's title as pptdump reads it from the file (breaks and runs of spaces as one space).
inline std::string VistrelTitle(const std::string& hostPath) {
    const std::string command = "'" + BinaryDir() + "/bin/pptdump' --texts '" + hostPath + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<no pptdump>";
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    const std::string key = "\nslide 0\ntitle ";
    const size_t at = out.find(key);
    if (at == std::string::npos)
        return "<no title>\n" + out;
    const size_t from = at + key.size();
    return out.substr(from, out.find('\n', from) - from);
}

class VistrelProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = device_.Root() + "/run";
        mkdir(dir_.c_str(), 0755);
        mkdir((device_.Root() + "/My Documents").c_str(), 0755);
        // The file-type question of a fresh device is not what these runs look at.
        SetVistrelDword(u"AppIsDefFileHandler", 0);
        SetVistrelDword(u"AppIsDefFileHandler2", 0);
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
    // Copies a deck of slides/app/tests/data/decks into "\My Documents"; the device path, or "" when it
    // cannot be read.
    std::string CopyTestDeck(const std::string& name) {
        std::string bytes;
        if (!ReadHostFile(SourceDir() + "/slides/app/tests/data/decks/" + name, bytes))
            return "";
        const std::string as = name.substr(name.rfind('/') + 1);
        WriteHostFile(device_.Root() + "/My Documents/" + as, bytes);
        return "\\My Documents\\" + as;
    }
    std::string HostOf(const std::string& devicePath) const {
        std::string p = devicePath;
        for (char& c : p)
            if (c == '\\')
                c = '/';
        return device_.Root() + p;
    }
    // env: more of the program's environment (a small disk's, say).
    int Start(const std::string& name, const std::string& script, const std::vector<std::string>& args,
              bool realClock = false, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::string s = script;
        for (size_t at; (at = s.find("@/")) != std::string::npos;)
            s.replace(at, 2, dir_ + "/");
        const std::string scriptPath = Path(name + ".script");
        WriteHostFile(scriptPath, s);
        const std::string errPath = Path(name + ".err");
        return StartInChild([&] {
            setenv("TESSARY_DEVICE", device_.Root().c_str(), 1);
            setenv("TESSARY_DISPLAY", "headless", 1);
            setenv("TESSARY_SCREEN", "240x320", 1);
            setenv("TESSARY_INPUT", scriptPath.c_str(), 1);
            unsetenv("TESSARY_SCREENSHOT");
            if (realClock)
                unsetenv("TESSARY_INPUT_CLOCK");
            else
                setenv("TESSARY_INPUT_CLOCK", "skip", 1);
            for (const auto& variable : env)
                setenv(variable.first.c_str(), variable.second.c_str(), 1);
            FILE* err = freopen(errPath.c_str(), "w", stderr);
            (void)err;
            std::vector<std::string> argv{BinaryDir() + "/bin/Vistrel"};
            argv.insert(argv.end(), args.begin(), args.end());
            ExecInChild(argv);
        });
    }
    // The exit code, 128 + the signal, or -1 when the program hung past the timeout (then killed).
    int Run(const std::string& name, const std::string& script, const std::vector<std::string>& args = {}) {
        return WaitChild(Start(name, script, args), 120000);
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
            usleep(20000);
        }
        return false;
    }
    std::string Dump(const std::string& dump) const {
        std::string text;
        ReadHostFile(Path(dump), text);
        return text;
    }
    // The menu bar's lines of a dump: its soft keys and the menu tree under the Menu soft key.
    std::vector<std::string> MenuBar(const std::string& dump) const {
        std::vector<std::string> lines;
        std::istringstream in(Dump(dump));
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("menubar parent=VISTREL") != std::string::npos) {
                inside = true;
                continue;
            }
            if (!inside)
                continue;
            if (line.rfind("  ", 0) != 0)
                break;
            lines.push_back(line.substr(2));
        }
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    static std::string Line(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return line;
        return "";
    }
    static bool Grey(const std::vector<std::string>& lines, const std::string& item) {
        const std::string line = Line(lines, "item " + item + " ");
        return line.size() > 7 && line.compare(line.size() - 7, 7, " grayed") == 0;
    }
    // The Go To list's labels, in order.
    std::vector<std::string> SlideList(const std::string& dump) const {
        std::vector<std::string> labels;
        for (const std::string& line : MenuBar(dump)) {
            const size_t at = line.find("item 50");
            if (at == std::string::npos)
                continue;
            const int id = std::atoi(line.c_str() + at + 5);
            if (id >= 50100 && id < 57600)
                labels.push_back(line.substr(at + 11));
        }
        return labels;
    }

    TestDevice device_;
    std::string dir_;
};

}  // namespace vistrel
