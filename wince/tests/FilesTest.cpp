// Files and folders: the error values, sharing rules, full-disk behaviour and
// atomic replace that the programs rely on.
#include "wince/Files.h"
#include "wince/DiskFull.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/WideString.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Turns device strings into UTF-8 so that they compare with plain literals and print readably when
// an expectation fails.
std::string N(const std::u16string& s) { return WideToUtf8(s); }

// Fixes the arguments the tests don't vary. Failure is INVALID_HANDLE_VALUE, not null, with the
// reason in the last error, so a caller must read that before its next call. The caller closes the
// handle.
HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Empties or creates the file, then writes the text in one call. It shares nothing, so it returns
// false while another handle has the file open; close those first.
bool WriteText(const char16_t* path, const std::string& text) {
    HANDLE h = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(h, text.data(), DWORD(text.size()), &n, nullptr) && n == text.size();
    // CloseHandle stands first because && stops at a false left side: with the operands swapped, a
    // failed write would leave the handle open and the file held.
    return CloseHandle(h) && ok;
}

// Any refused open gives "<missing>", also when a handle that is still writing blocks it, since
// only reading is shared here. An empty file gives "" instead, so the two can be told apart. At
// most 4096 bytes are read.
std::string ReadText(const char16_t* path) {
    HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out(4096, '\0');
    DWORD n = 0;
    ReadFile(h, out.data(), DWORD(out.size()), &n, nullptr);
    CloseHandle(h);
    // Cuts the buffer down from 4096 to the bytes that were really read, so that comparisons don't
    // see the padding zeros.
    out.resize(n);
    return out;
}

} // namespace

// A table of calls that must each fail with one exact error. The rows share there.txt and the
// folder full with its file f, and none may change them, as later rows and the final reads count
// on both.
TEST(Files, ErrorValuesOfFailingCalls) {
    TestDevice device;
    ASSERT_TRUE(WriteText(u"\\Temp\\there.txt", "x"));
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\full", nullptr));
    ASSERT_TRUE(WriteText(u"\\Temp\\full\\f", "x"));
    // The prefix adds 6 characters to MAX_PATH letters, so the path is over the limit by itself
    // and the error comes from its length, not from a missing folder.
    std::u16string longPath = u"\\Temp\\" + std::u16string(MAX_PATH, u'a');
    struct Case {
        const char* what;
        std::function<bool()> call; // true when the call failed as it should
        DWORD error;
    } cases[] = {
        {"missing file", [] { return Open(u"\\Temp\\none.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING) == INVALID_HANDLE_VALUE; }, ERROR_FILE_NOT_FOUND},
        {"missing folder", [] { return Open(u"\\NoFolder\\a.txt", GENERIC_READ, 0, OPEN_EXISTING) == INVALID_HANDLE_VALUE; }, ERROR_PATH_NOT_FOUND},
        {"create in missing folder", [] { return Open(u"\\NoFolder\\a.txt", GENERIC_WRITE, 0, CREATE_ALWAYS) == INVALID_HANDLE_VALUE; }, ERROR_PATH_NOT_FOUND},
        {"path longer than MAX_PATH", [&] { return Open(longPath.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS) == INVALID_HANDLE_VALUE; }, ERROR_FILENAME_EXCED_RANGE},
        {"invalid name", [] { return Open(u"\\Temp\\a<b", GENERIC_WRITE, 0, CREATE_ALWAYS) == INVALID_HANDLE_VALUE; }, ERROR_INVALID_NAME},
        {"CREATE_NEW over a file", [] { return Open(u"\\Temp\\there.txt", GENERIC_WRITE, 0, CREATE_NEW) == INVALID_HANDLE_VALUE; }, ERROR_FILE_EXISTS},
        {"opening a folder", [] { return Open(u"\\Temp", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING) == INVALID_HANDLE_VALUE; }, ERROR_ACCESS_DENIED},
        {"existing folder", [] { return !CreateDirectoryW(u"\\Temp\\full", nullptr); }, ERROR_ALREADY_EXISTS},
        {"folder in missing folder", [] { return !CreateDirectoryW(u"\\NoFolder\\sub", nullptr); }, ERROR_PATH_NOT_FOUND},
        {"removing a full folder", [] { return !RemoveDirectoryW(u"\\Temp\\full"); }, ERROR_DIR_NOT_EMPTY},
        {"removing a file as folder", [] { return !RemoveDirectoryW(u"\\Temp\\there.txt"); }, ERROR_DIRECTORY},
        {"deleting a missing file", [] { return !DeleteFileW(u"\\Temp\\none.txt"); }, ERROR_FILE_NOT_FOUND},
        {"deleting a folder", [] { return !DeleteFileW(u"\\Temp\\full"); }, ERROR_ACCESS_DENIED},
        {"attributes of a missing file", [] { return GetFileAttributesW(u"\\Temp\\none") == INVALID_FILE_ATTRIBUTES; }, ERROR_FILE_NOT_FOUND},
        {"moving onto a file", [] { return !MoveFileW(u"\\Temp\\full\\f", u"\\Temp\\there.txt"); }, ERROR_ALREADY_EXISTS},
        {"copying onto a file", [] { return !CopyFileW(u"\\Temp\\full\\f", u"\\Temp\\there.txt", TRUE); }, ERROR_FILE_EXISTS},
        {"search in a missing folder", [] { WIN32_FIND_DATAW fd; return FindFirstFileW(u"\\NoFolder\\*", &fd) == INVALID_HANDLE_VALUE; }, ERROR_PATH_NOT_FOUND},
        {"search without match", [] { WIN32_FIND_DATAW fd; return FindFirstFileW(u"\\Temp\\*.zzz", &fd) == INVALID_HANDLE_VALUE; }, ERROR_FILE_NOT_FOUND},
        {"closed handle", [] {
             // Keeps the value of a handle after closing it. Nothing is opened between the close
             // and the read, so the old value cannot stand for a newer file by then.
             HANDLE h = Open(u"\\Temp\\there.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
             CloseHandle(h);
             char b;
             DWORD n;
             return !ReadFile(h, &b, 1, &n, nullptr); }, ERROR_INVALID_HANDLE},
        {"closing twice", [] {
             // The first close succeeds and is not checked; the row is about the second one, which
             // must report the value as invalid.
             HANDLE h = Open(u"\\Temp\\there.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
             CloseHandle(h);
             return !CloseHandle(h); }, ERROR_INVALID_HANDLE},
        {"temp name in a missing folder", [] { WCHAR name[MAX_PATH]; return GetTempFileNameW(u"\\NoFolder", u"$QL", 0, name) == 0; }, ERROR_DIRECTORY},
    };
    for (const Case& c : cases) {
        // Plants a value that no row expects, so a call that fails without setting an error is
        // noticed instead of passing on what an earlier row left behind.
        SetLastError(0xdeadbeef);
        EXPECT_TRUE(c.call()) << c.what;
        // Read directly after the call, before another file call can replace the error.
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Nothing above touched what was stored.
    EXPECT_EQ(ReadText(u"\\Temp\\there.txt"), "x");
    // This file was the source of the refused move, so it must still be under its old name.
    EXPECT_EQ(ReadText(u"\\Temp\\full\\f"), "x");
}

// The read-only attribute must stop writing, emptying, deleting and replacing alike, each with
// ERROR_ACCESS_DENIED, while plain reading goes on working.
TEST(Files, ReadOnlyFiles) {
    TestDevice device;
    ASSERT_TRUE(WriteText(u"\\Temp\\ro.txt", "keep"));
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\ro.txt", FILE_ATTRIBUTE_READONLY));
    // Only READONLY was set, yet ARCHIVE is reported with it: files carry that bit in what is read
    // back.
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\ro.txt"), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    // The source for the "replace" row. It is writable itself, so the refusal there can come only
    // from the target.
    ASSERT_TRUE(WriteText(u"\\Temp\\new.txt", "new"));
    struct Case {
        const char* what;
        std::function<bool()> failed;
    } cases[] = {
        {"read-write open", [] { return Open(u"\\Temp\\ro.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING) == INVALID_HANDLE_VALUE; }},
        {"CREATE_ALWAYS", [] { return Open(u"\\Temp\\ro.txt", GENERIC_WRITE, 0, CREATE_ALWAYS) == INVALID_HANDLE_VALUE; }},
        {"delete", [] { return !DeleteFileW(u"\\Temp\\ro.txt"); }},
        {"replace", [] { return !MoveFileExW(u"\\Temp\\new.txt", u"\\Temp\\ro.txt", MOVEFILE_REPLACE_EXISTING); }},
    };
    // The rows work on one file in turn. Each needs the earlier ones to have been refused: had the
    // delete gone through, for example, the replace after it would meet no target.
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_TRUE(c.failed()) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << c.what;
    }
    // Shows two things at once: a read-only file can still be read, and the refused CREATE_ALWAYS
    // did not empty it first.
    EXPECT_EQ(ReadText(u"\\Temp\\ro.txt"), "keep");
    // NORMAL clears the read-only bit, after which the same delete that failed in the table
    // succeeds.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"\\Temp\\ro.txt"));
}

TEST(Files, HiddenAndSystemAttributesStayWithTheFile) {
    TestDevice device;
    ASSERT_TRUE(WriteText(u"\\Temp\\sys.dat", "x"));
    struct Case {
        // What is passed in; `read` is what must come back. ARCHIVE is added in each row, so
        // setting NORMAL reads back as ARCHIVE alone.
        DWORD set;
        DWORD read;
    } cases[] = {
        {FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
    };
    // The rows follow one another on one file, which shows that setting attributes replaces them:
    // SYSTEM from the first row is absent from what the second reads.
    for (const Case& c : cases) {
        ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\sys.dat", c.set));
        EXPECT_EQ(GetFileAttributesW(u"\\Temp\\sys.dat"), c.read) << c.set;
    }
    // The attribute goes with the file when it is renamed.
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\sys.dat", FILE_ATTRIBUTE_SYSTEM));
    // No flags are needed because moved.dat doesn't exist yet.
    ASSERT_TRUE(MoveFileExW(u"\\Temp\\sys.dat", u"\\Temp\\moved.dat", 0));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\moved.dat"), DWORD(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
}

// Two handles on one file: the second open succeeds only if each handle's share mode allows the
// access the other one asked for. Every pair is tried with a file that was there and with one the
// first handle has just made.
TEST(Files, SharingRules) {
    TestDevice device;
    ASSERT_TRUE(WriteText(u"\\Temp\\s.txt", "shared"));
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
    struct Case {
        // The first handle's access and sharing, then the second's. In {W, SR, R, SR} the writer
        // allows a reader, but the reader doesn't share writing, so it is refused; with SRW on the
        // reader's side, the row before it, both fit.
        DWORD access1, share1, access2, share2;
        bool secondOpens;
    } cases[] = {
        {RW, 0, R, SR, false},   // a read-write open is exclusive
        {RW, 0, R, SRW, false},
        {R, SR, RW, 0, false},   // and cannot start while a reader is there
        {R, SR, R, SR, true},    // readers share
        {R, SR, W, SRW, false},  // the reader did not share writing
        {R, SRW, W, SRW, true},
        {W, SR, R, SRW, true},
        {W, SR, R, SR, false},   // the second reader refuses the existing writer
        {W, SR, W, SRW, false},
        {R, SRW, R, 0, false},   // the new open refuses an existing reader
        {0, 0, RW, 0, true},     // a query open takes no part
        {R, SW, R, SRW, false},
    };
    // The same rules whether the first handle opened the file or made it (a file just made takes its
    // locks without asking first, and a write-only one without a second descriptor).
    for (DWORD making : {DWORD(OPEN_EXISTING), DWORD(CREATE_NEW)}) {
        for (const Case& c : cases) {
            // CREATE_NEW fails on an existing file, and one is always there at this point: from
            // the setup for the first row, and from the row before for the others.
            if (making == CREATE_NEW) ASSERT_TRUE(DeleteFileW(u"\\Temp\\s.txt"));
            HANDLE first = Open(u"\\Temp\\s.txt", c.access1, c.share1, making);
            ASSERT_NE(first, INVALID_HANDLE_VALUE);
            SetLastError(0xdeadbeef);
            HANDLE second = Open(u"\\Temp\\s.txt", c.access2, c.share2, OPEN_EXISTING);
            // The message prints the four masks in hex, as the row has no name of its own.
            EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
                << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2
                << (making == CREATE_NEW ? " (made)" : "");
            if (second != INVALID_HANDLE_VALUE)
                CloseHandle(second);
            else
                EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
            // Both handles must be closed before the next row, or a leftover one would take part
            // in that row's sharing check.
            CloseHandle(first);
        }
    }
    // The CREATE_NEW round deleted the file and left an empty one, so the text must be written
    // again before the checks that it survives.
    ASSERT_TRUE(WriteText(u"\\Temp\\s.txt", "shared"));
    // A refused CREATE_ALWAYS must not have emptied the file.
    HANDLE held = Open(u"\\Temp\\s.txt", RW, 0, OPEN_EXISTING);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(u"\\Temp\\s.txt", W, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    // The copy has to read its source, which is held without any sharing, so it fails on the
    // source before copy.txt matters.
    EXPECT_FALSE(CopyFileW(u"\\Temp\\s.txt", u"\\Temp\\copy.txt", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    // Must come before ReadText, whose own open would otherwise be refused and give "<missing>".
    CloseHandle(held);
    EXPECT_EQ(ReadText(u"\\Temp\\s.txt"), "shared");
}

// The child holds the file without sharing while the parent tries to open it. The pipe `ready`
// tells the parent that the child has opened it; `done` tells the child that it may leave.
TEST(Files, SharingHoldsAcrossProcesses) {
    TestDevice device;
    ASSERT_TRUE(WriteText(u"\\Temp\\p.txt", "data"));
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opened after the fork, so the hold belongs to the child alone and the parent has no
        // handle of its own on the file.
        HANDLE h = Open(u"\\Temp\\p.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        char c = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        // _exit ends the child without running destructors or exit handlers, which belong to the
        // parent's test run. The handle is not closed explicitly: the hold has to end with the
        // process.
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has tried its open. Without this wait the parent could get to the
    // file first and open it without any conflict.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    SetLastError(0xdeadbeef);
    // Asks only to read and shares reading, so the refusal comes from the child's exclusive open.
    EXPECT_EQ(Open(u"\\Temp\\p.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    (void)!write(done[1], &c, 1);
    int status;
    // The byte sent above only lets the child go. Waiting for its end makes sure the hold is gone
    // before the file is opened again.
    waitpid(child, &status, 0);
    HANDLE h = Open(u"\\Temp\\p.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST(Files, ReadWriteSeekAndSize) {
    TestDevice device;
    HANDLE h = Open(u"\\Temp\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A successful creation sets the last error to ERROR_SUCCESS. That is what tells a new file
    // from one that was there, which is checked further down.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    // Ten bytes less four puts the pointer at offset 6.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, 10, &n, nullptr)); // a short read at the end succeeds
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, n), "6789");
    // At the end a read still succeeds and reports 0 bytes; callers know the end by the count, not
    // by a failure.
    ASSERT_TRUE(ReadFile(h, buf, 10, &n, nullptr));
    EXPECT_EQ(n, 0u);
    SetLastError(0xdeadbeef);
    // A position before the start is refused.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    // A write beyond the end leaves zeros in the gap.
    EXPECT_EQ(SetFilePointer(h, 14, nullptr, FILE_BEGIN), 14u);
    ASSERT_TRUE(WriteFile(h, "X", 1, &n, nullptr));
    // Starts at a value that is not the answer, so the check below proves that the upper half of
    // the size is written even when it is 0.
    DWORD high = 7;
    // The single byte at offset 14 makes the file 15 bytes long; offsets 10 to 13 are the gap.
    EXPECT_EQ(GetFileSize(h, &high), 15u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
    // Cuts the file at the handle's pointer, so the seek to 3 before it decides the new size.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 3u);
    LONG hi = 0;
    // A move by 0 from the current place just asks where the pointer is; here the upper half of
    // the distance is passed too. The pointer stayed at 3 through the cut.
    EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_CURRENT), 3u);
    CloseHandle(h);
    EXPECT_EQ(ReadText(u"\\Temp\\rw.bin"), "012");
    // OPEN_ALWAYS and CREATE_ALWAYS report a file that was there.
    h = Open(u"\\Temp\\rw.bin", GENERIC_WRITE, 0, OPEN_ALWAYS);
    // The open has succeeded; the last error only adds that the file was not new, so it has to be
    // read before another call.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(h);
    h = Open(u"\\Temp\\rw.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // CREATE_ALWAYS has thrown away the three bytes that were there.
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr)); // opened for writing only
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(h);
}

// The file pointer belongs to the handle, as on the device: two handles on one file read and write each at its
// own place, and a seek past the end moves nothing until a write comes.
TEST(Files, EachHandleKeepsItsOwnPointer) {
    TestDevice device;
    // Each handle both reads and writes, so each must share both, or the second open would be a
    // sharing violation.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE a = Open(u"\\Temp\\two.bin", GENERIC_READ | GENERIC_WRITE, share, CREATE_NEW);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = Open(u"\\Temp\\two.bin", GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(a, "abc", 3, &n, nullptr));
    char buf[8] = {};
    // Handle b starts at offset 0 although a has moved on to 3, and it sees a's bytes while a is
    // still open.
    ASSERT_TRUE(ReadFile(b, buf, 2, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "ab");
    EXPECT_EQ(SetFilePointer(b, 0, nullptr, FILE_CURRENT), 2u);
    ASSERT_TRUE(WriteFile(b, "ZZ", 2, &n, nullptr)); // at b's place: "abZZ"
    // The write through b ended at offset 4, but a stays where its own write left it.
    EXPECT_EQ(SetFilePointer(a, 0, nullptr, FILE_CURRENT), 3u);
    ASSERT_TRUE(WriteFile(a, "d", 1, &n, nullptr)); // at a's place: "abZd"
    EXPECT_EQ(SetFilePointer(a, 100, nullptr, FILE_BEGIN), 100u);
    EXPECT_EQ(GetFileSize(a, nullptr), 4u);
    // Reading at 100 in a 4-byte file gives 0 bytes without an error and leaves the pointer at
    // 100.
    ASSERT_TRUE(ReadFile(a, buf, 4, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SetFilePointer(a, 0, nullptr, FILE_CURRENT), 100u);
    CloseHandle(a);
    CloseHandle(b);
    // Still four bytes: the seek to 100 was followed by no write, so it left no gap behind.
    EXPECT_EQ(ReadText(u"\\Temp\\two.bin"), "abZd");
}

TEST(Files, FullDiskFailsTheWriteAndKeepsWhatWasWritten) {
    TestDevice device;
    HANDLE h = Open(u"\\Temp\\full.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "first", 5, &n, nullptr));
    // Arms one failure for the next write. It is used up by that write, which is why the one after
    // it succeeds without anything being reset.
    WinceInjectWriteFailure(1, ENOSPC);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WriteFile(h, "second", 6, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    // The count still held 5 from the first write, so the failing call must have set it to 0.
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(WriteFile(h, "!", 1, &n, nullptr)); // the disk has room again
    CloseHandle(h);
    // The "!" follows "first" directly: the failed write neither stored bytes nor moved the
    // pointer.
    EXPECT_EQ(ReadText(u"\\Temp\\full.bin"), "first!");
}

// On the small disk only growth takes room: bytes written over a file's own take none, a write that
// runs past the end takes what lies past it, and a file made longer without writing takes its length.
TEST(Files, ASmallDiskCountsOnlyWhatAFileGrows) {
    TestDevice device;
    ASSERT_TRUE(WriteText(u"\\Temp\\grow.bin", std::string(100, '.')));
    HANDLE h = Open(u"\\Temp\\grow.bin", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Set once the file has its 100 bytes, so the 10 bytes are room for growth beyond them.
    WinceInjectDiskFull(10);
    const struct {
        const char* what;
        LONG at;
        DWORD bytes; // 0: made longer to `at` without writing
        bool fits;
        // The count WriteFile must report; the steps that only lengthen the file don't use it.
        DWORD written;
        ULONGLONG left;
    } steps[] = {
        {"over the file's own bytes", 0, 100, true, 100, 10}, {"across the end", 96, 8, true, 8, 6},
        {"longer by more than is left", 120, 0, false, 0, 6}, {"longer by what is left", 110, 0, true, 0, 0},
        {"over the lengthened end", 100, 10, true, 10, 0},    {"one byte past the end", 110, 1, false, 0, 0},
    };
    // Each step starts from the file and the room the last one left. Writing 8 bytes at 96 ends at
    // 104, which takes 4 of the 10 and leaves 6. A length of 120 would need 16, so it is refused
    // and takes nothing; 110 needs exactly 6 and leaves 0. Ten bytes at 100 then lie inside the
    // file and fit, while one byte at 110 does not.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Moving the pointer past the end is allowed and takes no room; that is counted when the
        // file is lengthened or written.
        ASSERT_NE(SetFilePointer(h, s.at, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        if (s.bytes == 0) {
            EXPECT_EQ(SetEndOfFile(h), s.fits ? TRUE : FALSE);
        } else {
            // A value no step expects, so a failing write must set the count itself.
            DWORD n = 99;
            EXPECT_EQ(WriteFile(h, std::string(s.bytes, 'w').data(), s.bytes, &n, nullptr),
                      s.fits ? TRUE : FALSE);
            EXPECT_EQ(n, s.written);
        }
        if (!s.fits)
            EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
        ULONGLONG available = 0;
        ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\Temp", &available, nullptr, nullptr));
        EXPECT_EQ(available, s.left);
    }
    WinceInjectDiskFull(kWinceDiskUnlimited);
    CloseHandle(h);
    // The first step filled offsets 0 to 99 and the fifth 100 to 109; the two refused steps left
    // no trace.
    EXPECT_EQ(ReadText(u"\\Temp\\grow.bin"), std::string(110, 'w'));
}

// The small disk a started program reads from the file TESSARY_DISK_FREE_FILE names: each change of
// the file sets what is left (a test fills the disk, or makes room, while the program runs); a file
// without a number lifts the limit.
TEST(Files, ASmallDiskFollowsTheFileThatSetsIt) {
    TestDevice device;
    const std::string control = device.Root() + "/free-bytes";
    ASSERT_TRUE(WriteHostFile(control, "4\n"));
    setenv("TESSARY_DISK_FREE_FILE", control.c_str(), 1);
    HANDLE h = Open(u"\\Temp\\budget.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Packs result and count into one number: the count after a success, 100 more after a failure.
    // So 101 means failed with one byte written. Writes here stay below 100 bytes, which keeps the
    // two ranges apart.
    auto write = [&](const char* bytes) {
        DWORD n = 0;
        return WriteFile(h, bytes, DWORD(strlen(bytes)), &n, nullptr) ? n : DWORD(100 + n);
    };
    ULONGLONG available = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\Temp", &available, nullptr, nullptr));
    EXPECT_EQ(available, 4u);
    EXPECT_EQ(write("abc"), 3u);
    // Three of four bytes are used, so "d" is stored and "e" is not.
    EXPECT_EQ(write("de"), 101u) << "one byte was left";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    // The file changes (its size too, so even a coarse clock sees it): room for ten more.
    ASSERT_TRUE(WriteHostFile(control, "10"));
    EXPECT_EQ(write("fghij"), 5u);
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\Temp", &available, nullptr, nullptr));
    // The new number replaces what was left instead of adding to it: 10 less the 5 just written.
    EXPECT_EQ(available, 5u);
    ASSERT_TRUE(WriteHostFile(control, "unlimited"));
    EXPECT_EQ(write(std::string(64, 'k').c_str()), 64u);
    unsetenv("TESSARY_DISK_FREE_FILE");
    WinceInjectDiskFull(kWinceDiskUnlimited);
    CloseHandle(h);
    // The "d" of the failed write stays in the file and the next write goes on right after it; the
    // "e" is missing because it found no room.
    EXPECT_EQ(ReadText(u"\\Temp\\budget.bin"), "abcdfghij" + std::string(64, 'k'));
}

// A small disk that fills: writes take what fits and then fail as a full disk does, copies leave no
// partial file, the free space shown is what is left, and the disk takes everything again once lifted.
TEST(Files, ASmallDiskFillsAndShowsWhatIsLeft) {
    TestDevice device;
    // Written before the limit is set, as 3000 bytes would not fit into 10.
    ASSERT_TRUE(WriteText(u"\\Temp\\src.bin", std::string(3000, 'q')));
    HANDLE h = Open(u"\\Temp\\small.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WinceInjectDiskFull(10);
    ULONGLONG available = 0, total = 0, free = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\Temp", &available, &total, &free));
    EXPECT_EQ(available, 10u);
    EXPECT_EQ(free, 10u);
    EXPECT_GT(total, 10u);
    const struct {
        const char* bytes;
        bool fits;
        DWORD written;
        ULONGLONG left;
    } writes[] = {
        {"first", true, 5, 5},
        {"", true, 0, 5},
        {"second", false, 5, 0},
        {"!", false, 0, 0},
    };
    // Traced from 10 bytes: "first" leaves 5, and the empty write succeeds and takes nothing.
    // "second" has 6 bytes, so 5 are stored and the call still fails, with 5 as its count. After
    // that even one byte fails with a count of 0. A failing write can therefore have stored
    // something, and callers must look at the count.
    for (const auto& w : writes) {
        SCOPED_TRACE(w.bytes);
        DWORD n = 99;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(WriteFile(h, w.bytes, DWORD(strlen(w.bytes)), &n, nullptr), w.fits ? TRUE : FALSE);
        if (!w.fits)
            EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
        EXPECT_EQ(n, w.written);
        ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\Temp", &available, nullptr, nullptr));
        EXPECT_EQ(available, w.left);
    }
    // Enough room to begin the 3000-byte copy but not to finish it, so the check below is about a
    // copy that broke off part way.
    WinceInjectDiskFull(1000);
    EXPECT_FALSE(CopyFileW(u"\\Temp\\src.bin", u"\\Temp\\dst.bin", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\dst.bin"), INVALID_FILE_ATTRIBUTES);
    WinceInjectDiskFull(kWinceDiskUnlimited);
    DWORD n = 0;
    // Goes on after the stored "secon", which completes the word: "first" + "secon" + "d!".
    EXPECT_TRUE(WriteFile(h, "d!", 2, &n, nullptr));
    CloseHandle(h);
    EXPECT_EQ(ReadText(u"\\Temp\\small.bin"), "firstsecond!");
    EXPECT_TRUE(CopyFileW(u"\\Temp\\src.bin", u"\\Temp\\dst.bin", FALSE));
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\Temp", &available, nullptr, nullptr));
    // More than the last limit of 1000, so the free space shown no longer comes from that limit.
    EXPECT_GT(available, 1000u);
}

// The system's own limit on file size must look like a full disk to the program: the part that
// fits is stored, and the call fails with ERROR_DISK_FULL.
TEST(Files, FileSizeLimitCountsAsAFullDisk) {
    TestDevice device;
    // The limit applies to a whole process and a lowered hard limit can't normally be raised
    // again, so it is set in a child that ends with the test.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process at the first write over the limit. When it is
        // ignored, the write returns an error that WriteFile can translate.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        HANDLE h = Open(u"\\Temp\\limit.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
        DWORD n = 0;
        BOOL ok = WriteFile(h, "0123456789", 10, &n, nullptr);
        // An expectation failing in the child would not reach the parent's results, so the outcome
        // travels as the exit status: 0 only if the write failed as a full disk after 8 of the 10
        // bytes.
        _exit(!ok && GetLastError() == ERROR_DISK_FULL && n == 8 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Files, ExitAtAWriteLeavesWhatCameBefore) {
    TestDevice device;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HANDLE h = Open(u"\\Temp\\cut.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
        DWORD n = 0;
        // The second write from here on ends the process with status 7, in place of writing.
        WinceInjectExitAtWrite(2, 7);
        WriteFile(h, "first", 5, &n, nullptr);
        WriteFile(h, "second", 6, &n, nullptr); // never reaches the file
        // Reached only if the planned exit did not happen; its status 1 differs from 7, so the
        // parent can tell.
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    EXPECT_EQ(ReadText(u"\\Temp\\cut.bin"), "first");
}

TEST(Files, AtomicReplace) {
    TestDevice device;
    ASSERT_TRUE(WriteText(u"\\My Documents\\doc.txt", "old"));
    ASSERT_TRUE(WriteText(u"\\My Documents\\doc.new", "new"));
    // WRITE_THROUGH asks for the new file to be on the disk before the call returns, which brings
    // in the flush that the loop below makes fail.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    // A failure while flushing the new file leaves both files as they were.
    for (int error : {ENOSPC, EIO}) {
        // No WriteFile runs between this and the move, so the armed failure is met inside
        // MoveFileExW itself.
        WinceInjectWriteFailure(1, error);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(MoveFileExW(u"\\My Documents\\doc.new", u"\\My Documents\\doc.txt", flags));
        // The two causes stay apart: a lack of space is ERROR_DISK_FULL, a device failure
        // ERROR_IO_DEVICE.
        EXPECT_EQ(GetLastError(), DWORD(error == ENOSPC ? ERROR_DISK_FULL : ERROR_IO_DEVICE));
        EXPECT_EQ(ReadText(u"\\My Documents\\doc.txt"), "old");
        EXPECT_EQ(ReadText(u"\\My Documents\\doc.new"), "new");
    }
    // Clears any failure still armed, so that the same move can now go through.
    WinceInjectWriteFailure(0, 0);
    EXPECT_TRUE(MoveFileExW(u"\\My Documents\\doc.new", u"\\My Documents\\doc.txt", flags));
    EXPECT_EQ(ReadText(u"\\My Documents\\doc.txt"), "new");
    // The replace is a move, not a copy: the source name is gone afterwards.
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\doc.new"), INVALID_FILE_ATTRIBUTES);
    // Without the replace flag an existing target is kept.
    ASSERT_TRUE(WriteText(u"\\My Documents\\other", "other"));
    EXPECT_FALSE(MoveFileExW(u"\\My Documents\\other", u"\\My Documents\\doc.txt", 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadText(u"\\My Documents\\doc.txt"), "new");
}

// A file written without a name is seen by no one until it is named: closed unnamed it leaves
// nothing; named, it holds what was written; a taken name is refused and the file there kept. A name
// given while the folder's names are held is found at once.
TEST(Files, AnUnnamedFileAppearsOnlyWhenNamed) {
    TestDevice device;
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\out", nullptr));
    ASSERT_TRUE(WriteText(u"\\Temp\\out\\taken.txt", "old"));
    // Lists the folder with the host's own ls, not with a device search, so a leftover file would
    // show even if the device side hid it; -A includes names that begin with a dot.
    auto names = [&] {
        std::string listing;
        RunHostCommand("ls -A '" + device.HostPath("/Temp/out") + "'", &listing);
        return listing;
    };
    const struct {
        const char* what;
        const char16_t* name; // nullptr: closed without a name
        BOOL linked;
        DWORD error;
        const char* listing;
    } cases[] = {
        {"closed unnamed", nullptr, FALSE, 0, "taken.txt\n"},
        {"free name", u"\\Temp\\OUT\\new.txt", TRUE, ERROR_SUCCESS, "new.txt\ntaken.txt\n"},
        {"taken name", u"\\Temp\\out\\TAKEN.txt", FALSE, ERROR_ALREADY_EXISTS, "new.txt\ntaken.txt\n"},
    };
    // Lives until the end of the test, so the naming rows and the failure rows below all run under
    // it.
    WinceFolderNamesHold hold;
    // The rows build on each other: new.txt from the second is in the third one's listing. OUT and
    // TAKEN.txt differ in case from the stored names, so they also check that a name is matched
    // whatever its case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE h = WinceCreateUnnamedFileW(u"\\Temp\\out");
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(h, "new", 3, &n, nullptr));
        if (c.name) {
            SetLastError(0xdeadbeef);
            EXPECT_EQ(WinceLinkUnnamedFileW(h, c.name), c.linked);
            EXPECT_EQ(GetLastError(), c.error);
        }
        // The listing is taken after the close, which must drop an unnamed file, keep a named one,
        // and still work on a handle whose naming was refused.
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(names(), c.listing);
    }
    EXPECT_EQ(ReadText(u"\\Temp\\out\\new.txt"), "new");
    EXPECT_EQ(ReadText(u"\\Temp\\out\\taken.txt"), "old");

    const struct {
        const char* what;
        std::function<bool()> call; // true when the call failed as it should
        DWORD error;
    } failures[] = {
        {"missing folder", [] { return WinceCreateUnnamedFileW(u"\\Temp\\none") == INVALID_HANDLE_VALUE; },
         ERROR_PATH_NOT_FOUND},
        {"not a handle", [] { return !WinceLinkUnnamedFileW(INVALID_HANDLE_VALUE, u"\\Temp\\out\\x"); },
         ERROR_INVALID_HANDLE},
        {"refused", [] {
             // Switched on for this one call only. The loop reads the last error after the switch
             // is turned off again, so turning it off must not change that error.
             WinceInjectNoUnnamedFiles(true);
             const bool refused = WinceCreateUnnamedFileW(u"\\Temp\\out") == INVALID_HANDLE_VALUE;
             WinceInjectNoUnnamedFiles(false);
             return refused;
         },
         ERROR_NOT_SUPPORTED},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        SetLastError(0xdeadbeef);
        EXPECT_TRUE(f.call());
        EXPECT_EQ(GetLastError(), f.error);
    }
}

TEST(Files, CopyThatFailsLeavesNoPartialFile) {
    TestDevice device;
    std::string big(200000, 'q');
    ASSERT_TRUE(WriteText(u"\\Temp\\src.bin", big));
    // Breaks the copy at its first, second and third write, so both before and after part of the
    // target exists. The source must be large enough for three writes, or the last round would
    // succeed.
    for (unsigned nth : {1u, 2u, 3u}) {
        WinceInjectWriteFailure(nth, ENOSPC);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CopyFileW(u"\\Temp\\src.bin", u"\\Temp\\dst.bin", FALSE)) << nth;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL)) << nth;
        EXPECT_EQ(GetFileAttributesW(u"\\Temp\\dst.bin"), INVALID_FILE_ATTRIBUTES) << nth;
    }
    WinceInjectWriteFailure(0, 0);
    // TRUE refuses an existing target, so this success also proves that the failed copies left
    // none.
    EXPECT_TRUE(CopyFileW(u"\\Temp\\src.bin", u"\\Temp\\dst.bin", TRUE));
    EXPECT_EQ(ReadText(u"\\Temp\\dst.bin").size(), 4096u); // ReadText reads the first 4 KB
    EXPECT_TRUE(MoveFileW(u"\\Temp\\dst.bin", u"\\My Documents\\moved.bin"));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\dst.bin"), INVALID_FILE_ATTRIBUTES);
}

TEST(Files, Searches) {
    TestDevice device;
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\find", nullptr));
    for (const char16_t* name : {u"\\Temp\\find\\a.txt", u"\\Temp\\find\\B.TXT", u"\\Temp\\find\\c.doc"})
        ASSERT_TRUE(WriteText(name, "12345"));
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\find\\sub", nullptr));
    // Collects all matches of a pattern, a folder marked by a trailing "/". A search that cannot
    // start gives an empty set.
    auto names = [](const char16_t* pattern) {
        // A set, because the tests don't rely on the order in which a search returns names.
        std::set<std::string> found;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(pattern, &fd);
        if (h == INVALID_HANDLE_VALUE) return found;
        // FindFirstFileW has already filled in the first match, so the body must run before the
        // first FindNextFileW; a plain while loop would lose that entry.
        do {
            found.insert(N(fd.cFileName) + ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
        } while (FindNextFileW(h, &fd));
        // FindNextFileW returns false both at the end and on a failure; this error is what tells
        // the end.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return found;
    };
    EXPECT_EQ(names(u"\\Temp\\find\\*.txt"), (std::set<std::string>{"a.txt", "B.TXT"}));
    EXPECT_EQ(names(u"\\Temp\\find\\*"), (std::set<std::string>{"a.txt", "B.TXT", "c.doc", "sub/"}));
    // The pattern *.* also matches "sub", which has no dot, so it finds the same as * alone.
    EXPECT_EQ(names(u"\\Temp\\find\\*.*"), (std::set<std::string>{"a.txt", "B.TXT", "c.doc", "sub/"}));
    EXPECT_EQ(names(u"\\Temp\\find\\?.DOC"), (std::set<std::string>{"c.doc"}));
    EXPECT_EQ(names(u"\\Temp\\find\\c.doc"), (std::set<std::string>{"c.doc"}));
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u"\\Temp\\find\\c.doc", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.nFileSizeLow, 5u);
    EXPECT_EQ(fd.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
    FindClose(h);
    // The root shows the storage card, which is also what the card search finds.
    std::set<std::string> root = names(u"\\*");
    // Checks only for these three, as the root may hold other folders too.
    EXPECT_TRUE(root.count("Host/") && root.count("Temp/") && root.count("My Documents/"));
    h = FindFirstFlashCard(&fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(N(fd.cFileName), "Host");
    // DIRECTORY together with TEMPORARY is how a storage card is marked, which sets it apart from
    // an ordinary folder.
    EXPECT_EQ(fd.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY));
    EXPECT_FALSE(FindNextFlashCard(h, &fd));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    FindClose(h);
    EXPECT_EQ(GetFileAttributesW(u"\\Host"), DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY));
    // The host's files are reachable through the card.
    std::u16string viaCard = WinceDevicePath(device.HostPath("/Temp/find/c.doc"));
    // A host path inside the device's folder becomes its short device name, not a path through the
    // card.
    EXPECT_EQ(N(viaCard), "\\Temp\\find\\c.doc");
    // The full host path put behind \Host, with its slashes turned round below. It leads to the
    // same file by the card, since the card shows the host's root here.
    std::u16string hostForm = u"\\Host" + Utf8ToWide(device.HostPath("/Temp/find/c.doc"));
    for (WCHAR& c : hostForm)
        if (c == u'/') c = u'\\';
    EXPECT_EQ(ReadText(hostForm.c_str()), "12345");
}

TEST(Files, TemporaryNames) {
    TestDevice device;
    WCHAR temp[MAX_PATH];
    // The length does not count the closing zero: "\Temp\" has 6 characters. The size asked for
    // two lines down does count it, hence 7.
    EXPECT_EQ(GetTempPathW(MAX_PATH, temp), 6u);
    EXPECT_EQ(N(temp), "\\Temp\\");
    EXPECT_EQ(GetTempPathW(3, temp), 7u); // too small: the size needed
    WCHAR a[MAX_PATH], b[MAX_PATH];
    // Number 0 asks for a free name and creates the file. The folder is given with and without its
    // last backslash, and both must give the same form of path. Of the prefix only three
    // characters are used, so the X is dropped.
    UINT ua = GetTempFileNameW(u"\\Temp\\", u"$QLX", 0, a);
    UINT ub = GetTempFileNameW(u"\\Temp", u"$QL", 0, b);
    ASSERT_NE(ua, 0u);
    ASSERT_NE(ub, 0u);
    EXPECT_NE(N(a), N(b));
    for (const WCHAR* name : {a, b}) {
        std::string s = N(name);
        // With 0 as its start, rfind matches at the very beginning only, so this is a test of the
        // prefix.
        EXPECT_EQ(s.rfind("\\Temp\\$QL", 0), 0u) << s;
        EXPECT_EQ(s.substr(s.size() - 4), ".tmp") << s;
        EXPECT_EQ(s.find('X'), std::string::npos) << s;
        // ReadText gives "" for an empty file and "<missing>" for none, so this proves that the
        // file was made.
        EXPECT_EQ(ReadText(name), "") << s; // created, empty
    }
    // A number other than 0 is used as it stands, written in upper-case hex, and returned.
    EXPECT_EQ(GetTempFileNameW(u"\\Temp", u"tly", 0x1a2b, a), 0x1a2bu);
    EXPECT_EQ(N(a), "\\Temp\\tly1A2B.tmp");
    EXPECT_EQ(GetFileAttributesW(a), INVALID_FILE_ATTRIBUTES); // a given number creates nothing
}

// A folder walk such as the shell's tree delete: sub-folders by the same walk,
// files made writable and deleted.
static void DeleteTreeLikeTheShell(const std::u16string& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + u"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::u16string path = folder + u"\\" + fd.cFileName;
            // This attribute alone decides whether the walk goes down. A link reported as a plain
            // file is deleted as an entry, and what it points to is not entered.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // There is no test for "." or "..": the walk relies on searches not returning
                // them, as it would otherwise call itself without end.
                DeleteTreeLikeTheShell(path);
            } else {
                // DeleteFileW refuses a read-only file, so the attribute is cleared first. On a
                // link this must not reach the target's attributes.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    // Removes the folder only if everything in it is gone. The result is not checked here, so the
    // caller has to look whether the folder is still there.
    RemoveDirectoryW(folder.c_str());
}

TEST(Files, LinksAreFilesSoATreeWalkStaysInItsTree) {
    TestDevice device;
    // Outside the tree: a folder with a read-only file, reached through a link.
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\outside", nullptr));
    ASSERT_TRUE(WriteText(u"\\Temp\\outside\\keep.txt", "keep"));
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\outside\\keep.txt", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\tree", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\Temp\\tree\\sub", nullptr));
    ASSERT_TRUE(WriteText(u"\\Temp\\tree\\sub\\a.txt", "a"));
    ASSERT_EQ(symlink(device.HostPath("/Temp/outside").c_str(), device.HostPath("/Temp/tree/away").c_str()), 0);
    // There is no keep.txt in the tree, so this link points to nothing. The walk must still find
    // and delete it, or the folder would not become empty.
    ASSERT_EQ(symlink(device.HostPath("/Temp/tree/keep.txt").c_str(), device.HostPath("/Temp/tree/fileLink").c_str()), 0);
    // Leads from sub back to tree, so a walk that followed it would go round in circles.
    ASSERT_EQ(symlink("..", device.HostPath("/Temp/tree/sub/cycle").c_str()), 0);
    ASSERT_EQ(symlink(device.HostPath("/Temp/outside/keep.txt").c_str(), device.HostPath("/Temp/tree/keepLink").c_str()), 0);

    // Links to folders are looked up both by wildcard and by their own name, because either kind
    // of search must report the link itself.
    struct Case {
        const char16_t* pattern;
        const char* name;
    } cases[] = {{u"\\Temp\\tree\\*", "away"}, {u"\\Temp\\tree\\away", "away"}, {u"\\Temp\\tree\\sub\\*", "cycle"},
                 {u"\\Temp\\tree\\sub\\cycle", "cycle"}, {u"\\Temp\\tree\\keepLink", "keepLink"}};
    for (const Case& c : cases) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(c.pattern, &fd);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << N(c.pattern);
        bool seen = false;
        do {
            // In a do-while loop, continue goes to the condition, so the search still moves on to
            // the next entry.
            if (N(fd.cFileName) != c.name) continue;
            seen = true;
            // Plain ARCHIVE, whether the target is a folder or a read-only file: nothing of the
            // target's attributes shows through.
            EXPECT_EQ(fd.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE)) << N(c.pattern) << " reports a link as a file";
        } while (FindNextFileW(h, &fd));
        FindClose(h);
        EXPECT_TRUE(seen) << N(c.pattern);
    }
    // Making a link writable changes nothing behind it.
    EXPECT_TRUE(SetFileAttributesW(u"\\Temp\\tree\\keepLink", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\outside\\keep.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));

    DeleteTreeLikeTheShell(u"\\Temp\\tree");
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\tree"), INVALID_FILE_ATTRIBUTES) << "the tree is gone";
    EXPECT_EQ(ReadText(u"\\Temp\\outside\\keep.txt"), "keep") << "the folder outside is whole";
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\outside\\keep.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
}

TEST(Files, FreshDeviceHoldsTheFileExplorer) {
    TestDevice device;
    // The test puts nothing there itself, so the file must come with a newly made device.
    EXPECT_EQ(GetFileAttributesW(u"\\Windows\\fexplore.exe"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

TEST(Files, HostCardFolderComesAndGoes) {
    TestDevice device;
    // Lies beside the device's folder, not in it, so its files are reached through \Host alone and
    // the test has to remove them itself.
    std::string card = device.Root() + "-card";
    ASSERT_EQ(mkdir(card.c_str(), 0755), 0);
    ASSERT_TRUE(WriteHostFile(card + "/x.txt", "on the card"));
    // From here \Host shows this folder in place of the host's root.
    setenv("TESSARY_HOST_CARD", card.c_str(), 1);
    EXPECT_EQ(ReadText(u"\\Host\\x.txt"), "on the card");
    EXPECT_EQ(N(WinceDevicePath(card + "/x.txt")), "\\Host\\x.txt");
    auto cardListed = [] {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(u"\\*", &fd);
        bool found = false;
        if (h == INVALID_HANDLE_VALUE) return false;
        do found = found || N(fd.cFileName) == "Host";
        while (FindNextFileW(h, &fd));
        FindClose(h);
        return found;
    };
    EXPECT_TRUE(cardListed());
    EXPECT_TRUE(WinceHostCardPresent());

    std::string error;
    // Takes the card out without touching the host folder, whose file must be readable again once
    // the card is back.
    ASSERT_TRUE(WinceSetHostCardPresent(false, &error)) << error;
    EXPECT_FALSE(WinceHostCardPresent());
    EXPECT_FALSE(cardListed());
    WIN32_FIND_DATAW fd;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FindFirstFlashCard(&fd), INVALID_HANDLE_VALUE);
    // With no card the search reports that there are no more files, not that a file was not found.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetFileAttributesW(u"\\Host"), INVALID_FILE_ATTRIBUTES);
    // The card folder itself is missing from a root that exists, hence a missing file; for x.txt
    // below, the folder it should be in is missing, hence a missing path.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetFileAttributesW(u"\\Host\\x.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    ASSERT_TRUE(WinceSetHostCardPresent(true, &error)) << error;
    EXPECT_TRUE(cardListed());
    EXPECT_EQ(ReadText(u"\\Host\\x.txt"), "on the card");
    // Must come before the next check: without the variable \Host is the host's root again, and
    // that one refuses to be taken out.
    unsetenv("TESSARY_HOST_CARD");
    EXPECT_FALSE(WinceSetHostCardPresent(false, &error)) << "the host's own root never goes away";
    // The file goes first, because rmdir removes only an empty folder.
    unlink((card + "/x.txt").c_str());
    rmdir(card.c_str());
}
