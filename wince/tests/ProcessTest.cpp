// Processes and the shell's way of opening things: a started program gets its
// command line exactly as given (quotes, blanks, ;$& and all) and this device
// folder but not this run's input script; exit codes and waits with a time
// limit; ShellExecuteExW opens documents only through their associations,
// programs only from the program's folder and addresses only into the
// outbox; a composed message lands in the outbox.
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/Process.h"
#include "wince/Registry.h"
#include "wince/ShellServices.h"
#include "wince/WideString.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives process creation, the shell's open call and message composing against a small helper
// program, the probe, which writes what it received into a log. The fixture passes the paths of
// that log and of a release file through the environment, so they must be set before a child
// starts. Words in the command line steer the probe: exit=3 picks its exit code, and wait-release
// keeps it running until the release file appears. Tests start it, wait on its handle, then
// compare exit code and log with what was asked. The shell and mail tests also read back the text
// files left in the outbox.
std::string ProbeHostPath() { return BinaryDir() + "/tests/WinceProcessProbe"; }
// The host file has no extension while device programs are named with one, so the suffix belongs
// to the device form alone. The same holds for the files made as /Windows/probe and
// /Windows/linked, which are opened as probe.exe and linked.exe.
std::u16string ProbeDevicePath() { return WinceDevicePath(ProbeHostPath()) + u".exe"; }

// Google Test builds a new fixture object for each test, so each test has its own device_, and the
// log and release paths derived from its root.
class ProcessTest : public ::testing::Test {
protected:
    // The environment is copied into a child when it starts, so setting these here, before the
    // test body, is what lets the probe find both files.
    void SetUp() override {
        log_ = device_.Root() + "/probe.log";
        release_ = device_.Root() + "/release";
        setenv("TESSARY_PROBE_LOG", log_.c_str(), 1);
        setenv("TESSARY_PROBE_RELEASE", release_.c_str(), 1);
    }
    // The environment belongs to the whole process and outlives the fixture. The input and
    // screenshot variables are cleared here as well because a failed ASSERT leaves a test body
    // early.
    void TearDown() override {
        unsetenv("TESSARY_PROBE_LOG");
        unsetenv("TESSARY_PROBE_RELEASE");
        unsetenv("TESSARY_INPUT");
        unsetenv("TESSARY_SCREENSHOT");
    }
    // The result of the read is dropped, so a probe that wrote nothing shows up as a failed
    // comparison in the caller.
    std::string Log() {
        std::string text;
        ReadHostFile(log_, text);
        return text;
    }
    std::string LoggedCommandLine() {
        std::string text = Log();
        size_t end = text.find('\n');
        return text.rfind("cmd=", 0) == 0 ? text.substr(4, end - 4) : "<none>";
    }
    TestDevice device_;
    std::string log_, release_;
};

// Sets a key's default value, which is what a null value name means. The size is in bytes and
// counts the terminator: "txtfile" has 7 units, so 16 bytes are stored. A failed ASSERT leaves
// only this helper, and the calling test goes on.
void SetClassDefault(const char16_t* key, const std::u16string& value) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

bool MakeFile(const char16_t* path, const std::string& text) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n;
    bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    // The close comes first in the condition so that the handle is released even after a failed
    // write.
    return CloseHandle(h) && ok;
}

} // namespace

TEST_F(ProcessTest, CommandLineArrivesVerbatimAndTheExitCodeComesBack) {
    // This run's script and screenshot are not the child's.
    setenv("TESSARY_INPUT", (device_.Root() + "/script.txt").c_str(), 1);
    setenv("TESSARY_SCREENSHOT", (device_.Root() + "/shot.png").c_str(), 1);
    // A shell would act on or strip the separators, backquotes and quotes here, so an exact match
    // in the log shows that the text was neither run nor quoted anew. The closing exit=3 is the
    // part the probe obeys.
    const std::u16string line = u"\"\\My Documents\\a b.doc\" ;$& `touch x` 'q' \"in \\\"side\" exit=3";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(ProbeDevicePath().c_str(), line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &pi))
        << GetLastError();
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), DWORD(WAIT_OBJECT_0)) << "the thread ends with its process";
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 3u);
    // The dashes for input and screenshot show that the two variables set above were withheld,
    // while the device line shows that the child works on the same root.
    EXPECT_EQ(Log(), "cmd=" + WideToUtf8(line) + "\ndevice=" + device_.Root() + "\ninput=-\nscreenshot=-\nhanded=-\n");
    struct stat st;
    EXPECT_NE(stat((device_.Root() + "/x").c_str(), &st), 0) << "no shell ran the command line";
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    // The last error is set to a value no case expects, so that a code left by an earlier call
    // cannot pass for the one under test.
    SetLastError(0xdeadbeef);
    // No handle may be opened between the two closes: a new one could take over the old number and
    // make this close succeed.
    EXPECT_FALSE(CloseHandle(pi.hProcess));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// Follows one program from running to ended, first by its own exit and then by TerminateProcess.
// The release file does not exist yet, so the first probe cannot end within the 50 ms wait.
TEST_F(ProcessTest, WaitingOnARunningProgram) {
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(ProbeDevicePath().c_str(), u"wait-release exit=7", nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 50), DWORD(WAIT_TIMEOUT));
    DWORD code = 0;
    // The call succeeds for a running process too; only the code STILL_ACTIVE tells that it has
    // not ended.
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    ASSERT_TRUE(WriteHostFile(release_, "go"));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    // Ended from outside: the code it was given.
    unlink(release_.c_str());
    // The release file had to go first, or this probe could end by itself before it is terminated.
    // Its command line names no exit code, so the 9 below can only come from TerminateProcess.
    // Both old handles are closed by now, as pi is overwritten here.
    ASSERT_TRUE(CreateProcessW(ProbeDevicePath().c_str(), u"wait-release", nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &pi));
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, ProgramsThatCannotStart) {
    ASSERT_TRUE(MakeFile(u"\\Temp\\plain.exe", "not a program"));
    // Without an execute bit the file is present but cannot be started, which separates the bad
    // format error from the not found one.
    ASSERT_EQ(chmod(device_.HostPath("/Temp/plain.exe").c_str(), 0644), 0);
    struct Case {
        const char16_t* image;
        const char16_t* line;
        DWORD error;
    } cases[] = {
        {u"\\Program Files\\Missing.exe", u"", ERROR_FILE_NOT_FOUND},
        {u"Missing.exe", u"", ERROR_FILE_NOT_FOUND},
        {u"\\Temp\\plain.exe", u"", ERROR_BAD_EXE_FORMAT},
        {nullptr, u"", ERROR_INVALID_PARAMETER},
        {u"\\Windows\\fexplore.exe", u"", ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        PROCESS_INFORMATION pi{};
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CreateProcessW(c.image, c.line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi))
            << (c.image ? WideToUtf8(c.image) : "null");
        EXPECT_EQ(GetLastError(), c.error) << (c.image ? WideToUtf8(c.image) : "null");
    }
    // A bare name is looked for beside the running program; without an image
    // the command line's first word names the program.
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(u"WinceProcessProbe.exe", u"exit=4", nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 4u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The quotes keep the path one word even when it holds blanks. Only the text behind that word
    // reaches the child, whereas a line given along with an image is passed on whole.
    std::u16string whole = u"\"" + ProbeDevicePath() + u"\" two words exit=5";
    ASSERT_TRUE(CreateProcessW(nullptr, whole.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(LoggedCommandLine(), "two words exit=5");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// Runs one table of names through ShellExecuteExW, some that open and some that are refused, then
// checks that nothing ran on the side and how a web address is stored.
TEST_F(ProcessTest, ShellExecuteOpensOnlyWhatIsSafe) {
    const std::u16string probe = ProbeDevicePath();
    // An association takes two steps: the extension's default value names a class, and the command
    // is the default value under that class's shell\open\command.
    SetClassDefault(u".txt", u"txtfile");
    SetClassDefault(u"txtfile\\shell\\open\\command", u"\"" + probe + u"\" \"%1\"");
    SetClassDefault(u".log", u"logfile");
    // Here %1 stands without quotes, yet the table expects the path to arrive quoted; the .txt
    // command brings its own quotes and must not get a second pair.
    SetClassDefault(u"logfile\\shell\\open\\command", u"\"" + probe + u"\" %1 exit=6");
    ASSERT_TRUE(MakeFile(u"\\My Documents\\a b;c.txt", "text"));
    ASSERT_TRUE(MakeFile(u"\\My Documents\\x $y.log", "log"));
    ASSERT_TRUE(MakeFile(u"\\My Documents\\a;touch x", "no type"));
    ASSERT_TRUE(MakeFile(u"\\My Documents\\data.xyz", "unknown type"));
    // Programs outside the program's folder, however runnable: a script, and a
    // link that leads to the suite's own program.
    ASSERT_TRUE(WriteHostFile(device_.HostPath("/Windows/probe"), "#!/bin/sh\ntouch ran\n"));
    ASSERT_EQ(chmod(device_.HostPath("/Windows/probe").c_str(), 0755), 0);
    ASSERT_EQ(symlink(ProbeHostPath().c_str(), device_.HostPath("/Windows/linked").c_str()), 0);

    // The received and exitCode fields are read only for cases whose error is 0. One entry borrows
    // its pointer from the local string probe, which therefore has to outlive the table.
    struct Case {
        const char16_t* file;
        const char16_t* parameters;
        DWORD error;          // 0: it opens
        const char* received; // the started program's command line
        DWORD exitCode;
    } cases[] = {
        {u"\\My Documents\\a b;c.txt", nullptr, 0, "\"\\My Documents\\a b;c.txt\"", 0},
        {u"\\My Documents\\x $y.log", nullptr, 0, "\"\\My Documents\\x $y.log\" exit=6", 6},
        {probe.c_str(), u"-zipS \\My Documents\\a b.doc exit=2", 0, "-zipS \\My Documents\\a b.doc exit=2", 2},
        {u"\\Windows\\probe.exe", u"exit=1", ERROR_ACCESS_DENIED, nullptr, 0},
        {u"\\Windows\\linked.exe", u"exit=1", ERROR_ACCESS_DENIED, nullptr, 0},
        {u"\\Temp\\..\\Windows\\probe.exe", nullptr, ERROR_ACCESS_DENIED, nullptr, 0},
        {u"\\My Documents\\a;touch x", nullptr, ERROR_NO_ASSOCIATION, nullptr, 0},
        {u"\\My Documents\\data.xyz", nullptr, ERROR_NO_ASSOCIATION, nullptr, 0},
        {u"\\My Documents\\missing.txt", nullptr, ERROR_FILE_NOT_FOUND, nullptr, 0},
        {u"\\My Documents", nullptr, ERROR_NO_ASSOCIATION, nullptr, 0},
        {u"mailto:someone@example.com", nullptr, ERROR_NO_ASSOCIATION, nullptr, 0},
        {u"javascript:alert(1)", nullptr, ERROR_NO_ASSOCIATION, nullptr, 0},
        {u"file:///etc/passwd", nullptr, ERROR_NO_ASSOCIATION, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Removing the log keeps the command line of an earlier case from satisfying the check of
        // this one.
        unlink(log_.c_str());
        SHELLEXECUTEINFO info{};
        info.cbSize = sizeof info;
        // With this flag the call hands back the process handle, which the loop then has to close.
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = u"Open";
        info.lpFile = c.file;
        info.lpParameters = c.parameters;
        info.nShow = 1;
        SetLastError(0xdeadbeef);
        BOOL ok = ShellExecuteExW(&info);
        std::string name = WideToUtf8(c.file);
        if (c.error) {
            EXPECT_FALSE(ok) << name;
            EXPECT_EQ(GetLastError(), c.error) << name;
            // By the rules of the shell call a value above 32 means success, so a refusal must
            // leave 32 or less here.
            EXPECT_LE(reinterpret_cast<intptr_t>(info.hInstApp), 32) << name;
            EXPECT_EQ(info.hProcess, nullptr) << name;
            continue;
        }
        ASSERT_TRUE(ok) << name << " " << GetLastError();
        EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32) << name;
        ASSERT_NE(info.hProcess, nullptr) << name;
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
        // No case expects 99, so a failed query for the exit code cannot look like a match.
        DWORD code = 99;
        GetExitCodeProcess(info.hProcess, &code);
        EXPECT_EQ(code, c.exitCode) << name;
        EXPECT_EQ(LoggedCommandLine(), c.received) << name;
        CloseHandle(info.hProcess);
    }
    struct stat st;
    EXPECT_NE(stat((device_.Root() + "/x").c_str(), &st), 0);
    // A relative name is looked up in the suite's own working directory, where a stray command
    // could have left its file just as well as under the device root.
    EXPECT_NE(lstat("x", &st), 0);
    EXPECT_NE(lstat("ran", &st), 0) << "the outside program never ran";

    // Web addresses go to the browser's queue as text, one line each.
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    // The line break inside the address has to come out as a blank. Otherwise the text behind it
    // would become a second Kind line in the stored file.
    info.lpFile = u"https://example.com/a?b=1&c=2\nKind: message";
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_EQ(info.hProcess, nullptr);
    std::string link;
    ASSERT_TRUE(ReadHostFile(device_.HostPath("/Windows/Outbox/link-0001.txt"), link));
    EXPECT_EQ(link, "Kind: link\nURL: https://example.com/a?b=1&c=2 Kind: message\n");
    // The rest of the structure is still what just succeeded, so the wrong size is the only reason
    // for the refusal.
    info.cbSize = 8;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessTest, ComposedMessagesLandInTheOutbox) {
    // The names follow each other, each with its own zero; the zero the compiler adds to the
    // literal then closes the list.
    const char16_t attachments[] = u"\\My Documents\\a.doc\0\\Temp\\b.zip\0";
    MAILCOMPOSEFIELDS mail{};
    mail.cbSize = sizeof mail;
    mail.dwFlags = 1;
    mail.pszTo = u"someone@example.com";
    mail.pszSubject = u"Report";
    mail.pszAttachments = attachments;
    mail.cAttachments = 2;
    mail.pszAccount = u"SMS";
    mail.pszMsgClass = u"IPM.MMS";
    EXPECT_EQ(MailComposeMessage(&mail), S_OK);
    MAILCOMPOSEFIELDS plain{};
    plain.cbSize = sizeof plain;
    // The fields left null must still give their labels with nothing behind them, so that the
    // message keeps its fixed set of lines.
    plain.pszTo = u"a@b.c";
    EXPECT_EQ(MailComposeMessage(&plain), S_OK);
    std::string first, second;
    ASSERT_TRUE(ReadHostFile(device_.HostPath("/Windows/Outbox/message-0001.txt"), first));
    ASSERT_TRUE(ReadHostFile(device_.HostPath("/Windows/Outbox/message-0002.txt"), second));
    EXPECT_EQ(first, "Kind: message\nTo: someone@example.com\nCc: \nBcc: \nSubject: Report\nAccount: SMS\n"
                     "Class: IPM.MMS\nFlags: 1\nAttachments: 2\nAttachment: \\My Documents\\a.doc\n"
                     "Attachment: \\Temp\\b.zip\n\n");
    EXPECT_EQ(second, "Kind: message\nTo: a@b.c\nCc: \nBcc: \nSubject: \nAccount: \nClass: \nFlags: 0\n"
                      "Attachments: 0\n\n");
    plain.cbSize = 12;
    EXPECT_EQ(MailComposeMessage(&plain), E_INVALIDARG);
    // The right size is restored so that the next refusal can only come from the count.
    plain.cbSize = sizeof plain;
    plain.cAttachments = 1;
    EXPECT_EQ(MailComposeMessage(&plain), E_INVALIDARG) << "a count without names";
    EXPECT_EQ(MailComposeMessage(nullptr), E_INVALIDARG);
    // A value from a document cannot start a field of its own.
    MAILCOMPOSEFIELDS forged{};
    forged.cbSize = sizeof forged;
    forged.pszTo = u"a@b.c\r\nBcc: spy@x.y";
    forged.pszSubject = u"Hi\nAccount: other";
    EXPECT_EQ(MailComposeMessage(&forged), S_OK);
    std::string third;
    // The number is 0003 although three calls were refused in between: a refused message uses up
    // no number.
    ASSERT_TRUE(ReadHostFile(device_.HostPath("/Windows/Outbox/message-0003.txt"), third));
    // The carriage return and the line feed each turn into one blank, hence the two blanks before
    // the forged Bcc.
    EXPECT_EQ(third, "Kind: message\nTo: a@b.c  Bcc: spy@x.y\nCc: \nBcc: \nSubject: Hi Account: other\nAccount: \n"
                     "Class: \nFlags: 0\nAttachments: 0\n\n");
}
