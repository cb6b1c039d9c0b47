// Modules: loading libraries by the device's names, the program's own path,
// data files, and the command line the entry point builds.
#include "wince/Modules.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/WideString.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks library loading, module paths and command lines against real files, with ExeFolder giving
// the folder where the tests expect WinceTestModule.dll and the WinceWinMainProbe program. Tests
// that read an error code mostly set the last error to 0xdeadbeef first, so a code left by an
// earlier call cannot pass for the expected one. The card test changes the process's environment
// and card state, which it puts back at its end.
std::string ExeFolder() {
    char buf[4096];
    // readlink writes no terminator, so the string is built from the returned count; a failure
    // gives an empty folder.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path(buf, size_t(n > 0 ? n : 0));
    return path.substr(0, path.find_last_of('/'));
}

} // namespace

TEST(Modules, LoadsLibrariesByTheirDeviceNames) {
    std::u16string folder = WinceDevicePath(ExeFolder());
    std::u16string full = folder + u"\\WinceTestModule.dll";
    // The bare name and the full device path must lead to the same module, so both passes expect
    // the full path back.
    for (const std::u16string& name : {std::u16string(u"WinceTestModule.dll"), full}) {
        SCOPED_TRACE(WideToUtf8(name));
        HMODULE m = LoadLibraryW(name.c_str());
        ASSERT_NE(m, nullptr) << GetLastError();
        typedef int (*AnswerFn)();
        AnswerFn answer = reinterpret_cast<AnswerFn>(GetProcAddressW(m, u"Answer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        EXPECT_EQ(GetModuleHandleW(u"wincetestmodule.dll"), m);
        WCHAR path[MAX_PATH];
        EXPECT_EQ(GetModuleFileNameW(m, path, MAX_PATH), full.size());
        EXPECT_EQ(std::u16string(path), full);
        SetLastError(0xdeadbeef);
        EXPECT_EQ(GetProcAddressW(m, u"Missing"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
        EXPECT_TRUE(FreeLibrary(m));
        // One load is used up by one free: the second call fails, which also shows that
        // GetModuleHandleW above added no reference.
        EXPECT_FALSE(FreeLibrary(m));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
}

TEST(Modules, MissingAndBrokenLibraries) {
    TestDevice device;
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Windows/Broken.dll"), "not a library"));
    struct Case {
        const char16_t* name;
        DWORD error;
    } cases[] = {
        {u"btdrt.dll", ERROR_MOD_NOT_FOUND},
        {u"\\Windows\\Missing.dll", ERROR_MOD_NOT_FOUND},
        {u"\\Windows\\Broken.dll", ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(LoadLibraryW(c.name), nullptr) << WideToUtf8(c.name);
        EXPECT_EQ(GetLastError(), c.error) << WideToUtf8(c.name);
    }
    // The same file loads as data.
    HMODULE data = LoadLibraryExW(u"\\Windows\\Broken.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    const BYTE* bytes = nullptr;
    size_t size = 0;
    ASSERT_TRUE(WinceModuleData(data, &bytes, &size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "not a library");
    // A module loaded as data gives out its bytes but has no functions to look up.
    EXPECT_EQ(GetProcAddressW(data, u"Answer"), nullptr);
    EXPECT_TRUE(FreeLibrary(data));
}

TEST(Modules, TheProgramsOwnPath) {
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string s = WideToUtf8(path);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(n, WcsLen(path));
    EXPECT_EQ(s.rfind("\\Host\\", 0), 0u) << s;
    // 15 is the length of the backslash plus "WinceTests.exe".
    EXPECT_EQ(s.substr(s.size() - 15), "\\WinceTests.exe") << s;
    // The device also answers for a process id.
    WCHAR byPid[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(ULONG_PTR(getpid())), byPid, MAX_PATH), n);
    EXPECT_EQ(std::u16string(byPid), std::u16string(path));
    WCHAR small[8];
    // The filler makes sure that a zero found at small[7] was written by the call.
    std::fill(std::begin(small), std::end(small), WCHAR(0xAAAA));
    SetLastError(0xdeadbeef);
    // A path that does not fit returns the buffer size, not the path's length: 8 here, for 7
    // characters and the terminator.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small[7], 0);
    EXPECT_EQ(std::u16string(small), std::u16string(path, 7));
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

// A storage card that is a folder of its own takes only that folder: the program's folder and the
// libraries beside it stay reachable, also while the card is out.
TEST(Modules, TheProgramsFolderIsNoPartOfACardFolder) {
    TestDevice device;
    // The card lies beside the device folder and shares only the beginning of its name, so neither
    // contains the other.
    const std::string card = device.Root() + "-card";
    ASSERT_EQ(mkdir(card.c_str(), 0755), 0);
    setenv("TESSARY_HOST_CARD", card.c_str(), 1);
    std::string error;
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "card in" : "card out");
        ASSERT_TRUE(WinceSetHostCardPresent(present, &error)) << error;
        WCHAR own[MAX_PATH] = {};
        ASSERT_GT(GetModuleFileNameW(reinterpret_cast<HMODULE>(ULONG_PTR(getpid())), own, MAX_PATH), 0u);
        // With a card folder set, host paths outside it appear under \Host Root instead of \Host.
        EXPECT_EQ(WideToUtf8(own).rfind("\\Host Root\\", 0), 0u) << WideToUtf8(own);
        const std::u16string folder = std::u16string(own).substr(0, std::u16string(own).rfind(u'\\'));
        EXPECT_EQ(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
                  DWORD(FILE_ATTRIBUTE_DIRECTORY))
            << WideToUtf8(folder);
        HMODULE m = LoadLibraryW(u"WinceTestModule.dll");
        EXPECT_NE(m, nullptr) << GetLastError();
        if (m)
            FreeLibrary(m);
    }
    // The loop ends with the card out, so it goes back in before the variable is cleared;
    // otherwise later tests would run without a card.
    ASSERT_TRUE(WinceSetHostCardPresent(true, &error)) << error;
    unsetenv("TESSARY_HOST_CARD");
    rmdir(card.c_str());
}

TEST(Modules, CommandLineFromHostArguments) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::u16string here = WinceDevicePath(cwd);
    // The program name is dropped, and arguments with a slash become quoted device paths:
    // "rel/y.doc" is resolved against the current folder. "plain" passes unchanged, while "two
    // words" only gains quotes for its space.
    std::vector<std::string> args = {"prog", "-zipS", "/home/a/x.doc", "rel/y.doc", "plain", "two words", "/tmp/a b.doc"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change before the call below.
    for (std::string& a : args) argv.push_back(a.data());
    std::u16string line = WinceSetCommandLine(int(argv.size()), argv.data());
    std::u16string want = u"-zipS \"\\Host\\home\\a\\x.doc\" \"" + here + u"\\rel\\y.doc\" plain \"two words\" "
                          u"\"\\Host\\tmp\\a b.doc\"";
    EXPECT_EQ(WideToUtf8(line), WideToUtf8(want));
    // The built line is also kept for the process, where GetCommandLineW finds it.
    EXPECT_EQ(std::u16string(GetCommandLineW()), line);
}

TEST(Modules, EntryPointCallsWinMain) {
    std::string probe = ExeFolder() + "/WinceWinMainProbe";
    FILE* p = popen((probe + " -zipS /home/a/x.doc").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    std::string out;
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // pclose returns a wait status, not the exit code, hence the macros below; the output is read
    // to its end first.
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7); // SW_SHOW + 2
    EXPECT_EQ(out.substr(0, out.find('\n')), "-zipS \"\\Host\\home\\a\\x.doc\"");
    EXPECT_NE(out.find("\\WinceWinMainProbe.exe\n1 1\n"), std::string::npos) << out;
}
