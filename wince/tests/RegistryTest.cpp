// The registry: values and keys as the programs use them, and the file behind
// them surviving other programs, kills, full disks and hand editing.
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Registry.h"
#include "wince/WideString.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace {

// Drives the registry calls through key handles and checks the text file on the device that stores
// the result. Each test makes its own TestDevice, and small helpers wrap the byte counts and casts
// of the calls. Rewrite swaps in a new file so that the next call has to parse it, and RunChild
// plays the part of a second program working on the same file. Write failures are injected as
// state of the process, so a test that switches them on has to switch them off with zeros before
// its normal writes.
const char16_t kKey[] = u"Software\\Tessary\\Scribon";

std::string RegistryFile(const TestDevice& d) { return d.HostPath("/Windows/Registry.txt"); }

// The size is in bytes and includes the terminator, so "a.pdf" is stored as 12 bytes.
LONG SetString(HKEY key, const char16_t* name, const std::u16string& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * 2));
}

LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

std::u16string GetString(HKEY key, const char16_t* name) {
    WCHAR buf[512];
    DWORD size = sizeof buf, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
        return u"<none>";
    return std::u16string(buf);
}

// Returns 0xdeadbeef when the value is missing, of another type or longer than 4 bytes, so tests
// must not store that number as a real value.
DWORD GetDword(HKEY key, const char16_t* name) {
    DWORD v = 0xdeadbeef, size = 4, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS || type != REG_DWORD)
        return 0xdeadbeef;
    return v;
}

// Opens the key if it is already there and creates it otherwise, without telling which. The caller
// owns the handle and closes it. After a failure the test goes on with whatever handle the call
// left, null at the start.
HKEY Create(const char16_t* path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    return key;
}

// Makes the registry file look changed by another program (a new file with the
// same text), so that the next call reads it back.
void Rewrite(const std::string& path, const std::string& text) {
    // Writing beside the target and renaming puts the whole text in place at once and gives the
    // path a new inode, which writing in place would not do.
    ASSERT_TRUE(WriteHostFile(path + ".new", text));
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

// Runs the body in a forked copy of this process, which starts with the same memory, open keys
// included; what it changes in memory does not come back. Leaving through _exit keeps the child
// from running the test program's exit handlers. A child ended by a signal gives -1, which no body
// returns.
int RunChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Registry, ValuesAndKeys) {
    TestDevice device;
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, 0, nullptr, &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    EXPECT_EQ(SetString(key, u"FileToOpen", u"\\My Documents\\a \"b\".doc"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, u"Zoom", 150), ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, nullptr, u"default"), ERROR_SUCCESS);
    EXPECT_EQ(GetString(key, u"filetoopen"), u"\\My Documents\\a \"b\".doc"); // names ignore case
    EXPECT_EQ(GetDword(key, u"Zoom"), 150u);
    EXPECT_EQ(GetString(key, u""), u"default");
    EXPECT_EQ(SetDword(key, u"ZOOM", 75), ERROR_SUCCESS); // replaces, keeps one value
    HKEY again = nullptr;
    // The path differs from kKey only in case and must reach the same key, as the disposition and
    // the value read through it show.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"software\\TESSARY\\scribon", 0, nullptr, 0, 0, nullptr, &again,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(GetDword(again, u"zoom"), 75u);
    RegCloseKey(again);

    // Enumeration.
    WCHAR name[64];
    DWORD nameLength = 64, type = 0;
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        // The call replaces the room given with the length of the name, so it has to be reset for
        // every index.
        nameLength = 64;
        LONG r = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        names.push_back(WideToUtf8(name));
    }
    // The values come in the order they were first set. Setting ZOOM kept both the place and the
    // spelling of Zoom, and the default value is listed under an empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"FileToOpen", "Zoom", ""}));
    HKEY tessary = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tessary", 0, KEY_READ, &tessary), ERROR_SUCCESS);
    // Creates the missing Folian on the way to Recent. Folian is expected at index 0 although
    // Scribon was made earlier, so keys do not come in order of creation.
    HKEY other = Create(u"Software\\Tessary\\Folian\\Recent");
    RegCloseKey(other);
    nameLength = 64;
    ASSERT_EQ(RegEnumKeyExW(tessary, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(WideToUtf8(name), "Folian");
    // The length given back leaves out the terminator.
    EXPECT_EQ(nameLength, 6u);
    nameLength = 64;
    ASSERT_EQ(RegEnumKeyExW(tessary, 1, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(WideToUtf8(name), "Scribon");
    // Three units cannot hold "Scribon", which needs 7 and a terminator. The next call, one index
    // further, shows that a short buffer and the end of the list are told apart.
    nameLength = 3;
    EXPECT_EQ(RegEnumKeyExW(tessary, 1, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    nameLength = 64;
    EXPECT_EQ(RegEnumKeyExW(tessary, 2, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    DWORD subKeys = 0, values = 0;
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 3u);

    // Deleting: values, then a key with everything under it.
    EXPECT_EQ(RegDeleteValueW(key, u"Zoom"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"Zoom"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tessary"), ERROR_SUCCESS);
    // A handle to a deleted key remains a handle: it reports the deletion, must still be closed,
    // and gives ERROR_INVALID_HANDLE only after that.
    EXPECT_EQ(RegQueryValueExW(key, u"FileToOpen", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tessary\\Folian", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &gone), ERROR_SUCCESS);
    RegCloseKey(gone);
    RegCloseKey(tessary);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    // The other roots are separate.
    HKEY machine = nullptr;
    // Software does exist under HKEY_CURRENT_USER at this point, so finding it here would mean
    // that the roots share their keys.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &machine), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetDword(HKEY_CLASSES_ROOT, u"Root", 1), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(HKEY_CLASSES_ROOT, u"Root"), 1u);
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, u"Root"), 0xdeadbeefu);
}

TEST(Registry, StringsAreTerminatedInTheCallersBuffer) {
    TestDevice device;
    HKEY key = Create(kKey);
    // Stored without its terminator.
    const std::u16string text = u"abcdef";
    // The 12 bytes are the 6 letters alone.
    ASSERT_EQ(RegSetValueExW(key, u"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), 12), ERROR_SUCCESS);
    DWORD size = 0;
    // Without a buffer the call only tells the size needed: 12 stored bytes plus 2 for the
    // terminator it will add.
    EXPECT_EQ(RegQueryValueExW(key, u"Bare", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 14u);
    // Room is in bytes, and one unit of it goes to the terminator. 12 bytes hold 6 units, so 5
    // letters fit; 7 bytes hold only 3 whole units, so 2 letters fit; 2 bytes hold the terminator
    // alone.
    struct Case {
        DWORD room;
        LONG result;
        std::u16string text;
    } cases[] = {{14, ERROR_SUCCESS, u"abcdef"}, {12, ERROR_MORE_DATA, u"abcde"}, {7, ERROR_MORE_DATA, u"ab"},
                 {2, ERROR_MORE_DATA, u""}};
    for (const Case& c : cases) {
        WCHAR buf[8];
        std::fill(std::begin(buf), std::end(buf), WCHAR(0xAAAA));
        DWORD room = c.room;
        EXPECT_EQ(RegQueryValueExW(key, u"Bare", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &room), c.result);
        // The full size is reported even when the text was cut, so a caller can retry with enough
        // room.
        EXPECT_EQ(room, 14u);
        EXPECT_EQ(std::u16string(buf), c.text) << c.room;
        // Half the room is the index of the first unit that does not fit whole: 7 for 14 bytes and
        // 3 for 7 bytes. It must still hold the fill pattern, so an odd last byte is not used
        // either.
        EXPECT_EQ(buf[c.room / 2], WCHAR(0xAAAA)) << "wrote past the buffer: " << c.room;
    }
    DWORD small = 2, v;
    EXPECT_EQ(SetDword(key, u"N", 7), ERROR_SUCCESS);
    // A number is not cut short as a string is: 2 bytes of room for a 4 byte value is an error,
    // and storing a REG_DWORD of 2 bytes is refused too.
    EXPECT_EQ(RegQueryValueExW(key, u"N", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &small), ERROR_MORE_DATA);
    EXPECT_EQ(RegSetValueExW(key, u"N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 2), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST(Registry, TextFormKeepsEveryValueExactly) {
    TestDevice device;
    HKEY key = Create(u"Software\\Odd \"Names\"");
    // Backslash, quote and line break would collide with the file's own syntax, the control
    // character needs care in a text file, and the character beyond 16 bits takes two units. The
    // lone surrogate added next has no valid UTF-8 form, so it cannot be stored as plain text.
    std::u16string odd = u"back\\slash \"quoted\"\nline\ttab \u00e9\u65e5 \U0001F600 \x01";
    odd.push_back(WCHAR(0xD800)); // a lone surrogate
    ASSERT_EQ(SetString(key, u"odd \"name\"", odd), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"max", 0xFFFFFFFFu), ERROR_SUCCESS);
    const BYTE raw[] = {0, 1, 2, 0xFE, 0xFF};
    ASSERT_EQ(RegSetValueExW(key, u"raw", 0, REG_BINARY, raw, sizeof raw), ERROR_SUCCESS);
    // Little-endian units spelled out as bytes: "a", zero, "b", zero, and the further zero that
    // ends the list.
    const BYTE multi[] = {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0};
    ASSERT_EQ(RegSetValueExW(key, u"multi", 0, REG_MULTI_SZ, multi, sizeof multi), ERROR_SUCCESS);
    std::string text;
    ASSERT_TRUE(ReadHostFile(RegistryFile(device), text));
    // Without a new file the reads below could be answered from memory, and the parser would go
    // untested.
    Rewrite(RegistryFile(device), text); // read back from the file
    EXPECT_EQ(GetString(key, u"ODD \"NAME\""), odd);
    EXPECT_EQ(GetDword(key, u"max"), 0xFFFFFFFFu);
    BYTE buf[16];
    DWORD size = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"raw", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(std::string((char*)buf, size), std::string((const char*)raw, sizeof raw));
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(key, u"multi", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
    EXPECT_EQ(std::string((char*)buf, size), std::string((const char*)multi, sizeof multi));
    // Every line the registry itself wrote must count as readable.
    EXPECT_EQ(WinceRegistryBadLines(), 0u);
    RegCloseKey(key);
}

TEST(Registry, ChangesOfOtherProgramsAreSeenAndNeverLost) {
    TestDevice device;
    HKEY key = Create(kKey);
    ASSERT_EQ(SetDword(key, u"Mine", 1), ERROR_SUCCESS);
    // A second start hands its file over through the registry.
    EXPECT_EQ(RunChild([] {
                  HKEY k = nullptr;
                  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 1;
                  return SetString(k, u"FileToOpen", u"\\My Documents\\b.doc") == ERROR_SUCCESS ? 0 : 2;
              }),
              0);
    EXPECT_EQ(GetString(key, u"FileToOpen"), u"\\My Documents\\b.doc");
    // Two programs writing at once: every value of both arrives.
    pid_t a = fork();
    if (a == 0) {
        for (int i = 0; i < 25; ++i) SetDword(HKEY_CURRENT_USER, WideFormat(u"a%d", i).c_str(), DWORD(i));
        _exit(0);
    }
    // Both programs change one shared file by replacing it. One that wrote from its old copy,
    // without taking in the other's latest change, would drop values, and the checks below would
    // find them missing.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(SetDword(key, WideFormat(u"b%d", i).c_str(), DWORD(i)), ERROR_SUCCESS);
    int status;
    // The child has to be done before the values are read, or some of its 25 could still be on
    // their way.
    waitpid(a, &status, 0);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, WideFormat(u"a%d", i).c_str()), DWORD(i));
        EXPECT_EQ(GetDword(key, WideFormat(u"b%d", i).c_str()), DWORD(i));
    }
    EXPECT_EQ(GetDword(key, u"Mine"), 1u);
    RegCloseKey(key);
}

TEST(Registry, KillBeforeRenameLeavesTheOldFile) {
    TestDevice device;
    HKEY key = Create(kKey);
    ASSERT_EQ(SetDword(key, u"Kept", 42), ERROR_SUCCESS);
    std::string before;
    ASSERT_TRUE(ReadHostFile(RegistryFile(device), before));
    // The switch makes the process end inside the write, just before the new file takes its name.
    // The expected 0 comes from that exit; a body that got past SetDword would return 3. The
    // switch is set only in the child, so the parent's later writes are not affected.
    EXPECT_EQ(RunChild([&] {
                  WinceRegistryExitBeforeRename(true);
                  SetDword(key, u"Lost", 1);
                  return 3; // not reached
              }),
              0);
    std::string after;
    ASSERT_TRUE(ReadHostFile(RegistryFile(device), after));
    // The old file must be the same byte for byte, not merely readable.
    EXPECT_EQ(after, before);
    EXPECT_EQ(GetDword(key, u"Kept"), 42u);
    EXPECT_EQ(GetDword(key, u"Lost"), 0xdeadbeefu);
    // The leftover temporary file does not stop the next change.
    EXPECT_EQ(SetDword(key, u"Next", 2), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(key, u"Next"), 2u);
    RegCloseKey(key);
}

TEST(Registry, FullDiskRefusesTheChangeAndKeepsTheRest) {
    TestDevice device;
    HKEY key = Create(kKey);
    ASSERT_EQ(SetDword(key, u"Kept", 42), ERROR_SUCCESS);
    std::string before;
    ASSERT_TRUE(ReadHostFile(RegistryFile(device), before));
    for (unsigned nth : {1u, 2u}) { // the write, then the flush
        // The first argument picks which write step fails, and the ENOSPC given here has to come
        // back to the caller as ERROR_DISK_FULL.
        WinceInjectWriteFailure(nth, ENOSPC);
        EXPECT_EQ(SetString(key, u"New", u"value"), ERROR_DISK_FULL) << nth;
        // The injection is lifted before the checks, so they see the registry under normal
        // conditions.
        WinceInjectWriteFailure(0, 0);
        // The refused value must be gone from memory as well, or this program would work with a
        // setting the disk does not have.
        EXPECT_EQ(GetString(key, u"New"), u"<none>");
        EXPECT_EQ(GetDword(key, u"Kept"), 42u);
        std::string after;
        ASSERT_TRUE(ReadHostFile(RegistryFile(device), after));
        EXPECT_EQ(after, before);
    }
    // The same change goes through once writes work again, so the failures left nothing behind
    // that blocks it.
    EXPECT_EQ(SetString(key, u"New", u"value"), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(Registry, SettingAValueToWhatItHoldsLeavesTheFileAlone) {
    // Programs set their settings at every start; an unchanged value is no change to write (the
    // write would wait for the disk twice). A value of another type or bytes is written as before.
    TestDevice device;
    HKEY key = Create(kKey);
    ASSERT_EQ(SetDword(key, u"Zoom", 100), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, u"Name", u"a.pdf"), ERROR_SUCCESS);
    struct stat first {};
    ASSERT_EQ(stat(RegistryFile(device).c_str(), &first), 0);
    // Any write now fails: an unchanged value must not try one.
    WinceInjectWriteFailure(1, ENOSPC);
    // The name is given in another case and still counts as the same value with nothing to write.
    EXPECT_EQ(SetDword(key, u"zoom", 100), ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, u"Name", u"a.pdf"), ERROR_SUCCESS);
    // A real change does meet the injected failure, which proves that it was armed while the two
    // calls above succeeded.
    EXPECT_EQ(SetString(key, u"Name", u"b.pdf"), ERROR_DISK_FULL);
    WinceInjectWriteFailure(0, 0);
    struct stat second {};
    ASSERT_EQ(stat(RegistryFile(device).c_str(), &second), 0);
    // A change replaces the file by renaming, which would give another inode; the same one means
    // that the file was never replaced.
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(SetString(key, u"Name", u"b.pdf"), ERROR_SUCCESS);
    EXPECT_EQ(GetString(key, u"Name"), u"b.pdf");
    EXPECT_EQ(GetDword(key, u"Zoom"), 100u);
    RegCloseKey(key);
}

TEST(Registry, UnchangedSettingsAreSeenWithoutWaitingForTheLock) {
    // Opening a key the file holds and setting a value to what it holds change nothing, so they do not
    // wait for a program that holds the registry's lock; what another program wrote since is still
    // seen, and setting a value back to what this program last read is a change that is written.
    TestDevice device;
    HKEY key = Create(kKey);
    ASSERT_EQ(SetString(key, u"Name", u"a.pdf"), ERROR_SUCCESS);
    EXPECT_EQ(RunChild([] {
                  HKEY k = nullptr;
                  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 1;
                  return SetString(k, u"Name", u"b.pdf") == ERROR_SUCCESS ? 0 : 2;
              }),
              0);
    // The file now says b.pdf while this process last saw a.pdf. A comparison with the old copy
    // would skip the write, and the next child would read b.pdf and return 2.
    EXPECT_EQ(SetString(key, u"Name", u"a.pdf"), ERROR_SUCCESS);
    EXPECT_EQ(RunChild([] {
                  HKEY k = nullptr;
                  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 1;
                  return GetString(k, u"Name") == u"a.pdf" ? 0 : 2;
              }),
              0);
    // Another program holds the lock (a child that waited for it would be stopped by its alarm).
    const int held = open(device.HostPath("/Windows/Registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    // A flock belongs to the opened file, not to the process. A child that opened the lock file
    // itself would therefore block, even though it inherits this descriptor.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_EQ(RunChild([] {
                  // If the child does block, the alarm's signal ends it and RunChild gives -1, so
                  // the test fails instead of hanging.
                  alarm(5);
                  HKEY k = nullptr;
                  DWORD disposition = 0;
                  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, 0, nullptr, &k, &disposition) !=
                          ERROR_SUCCESS ||
                      disposition != REG_OPENED_EXISTING_KEY)
                      return 1;
                  return SetString(k, u"Name", u"a.pdf") == ERROR_SUCCESS ? 0 : 2;
              }),
              0);
    // Closing the descriptor releases the lock; the child that inherited it has already ended.
    close(held);
    RegCloseKey(key);
}

TEST(Registry, DamagedFilesAreReadAsFarAsTheyGo) {
    TestDevice device;
    // The cut file has one unreadable line, its half value. The edited one has at least four: the
    // stray word, the bad number, the string without an end and the unknown root. A missing header
    // counts as one line but costs no values, and an empty file is not damage at all.
    struct Case {
        const char* what;
        // A std::string can hold zero bytes. The garbage case starts with one, so its first part
        // is built with an explicit length of 12.
        std::string text;
        unsigned minBad;
        DWORD kept; // value of "Kept" under the key, 0xdeadbeef when none survives
    } cases[] = {
        {"cut short", "Tessary registry 1\n[HKEY_CURRENT_USER\\Software\\Tessary\\Scribon]\n\"Kept\"=dword:00000007\n\"Zoom\"=dwo", 1, 7},
        {"hand edited", "Tessary registry 1\n[HKEY_CURRENT_USER\\Software\\Tessary\\Scribon]\nnonsense\n\"Kept\"=dword:00000008\n\"Bad\"=dword:xyz\n\"Str\"=\"unterminated\n[HKEY_NOWHERE\\X]\n\"In\"=dword:1\n; end\n", 4, 8},
        {"no header", "[HKEY_CURRENT_USER\\Software\\Tessary\\Scribon]\n\"Kept\"=dword:00000009\n; end\n", 1, 9},
        {"binary garbage", std::string("\x00\xff\xfe[\x01]\"=\n\n\x80\x80", 12) + std::string(300, '\xee'), 1, 0xdeadbeef},
        {"empty", "", 0, 0xdeadbeef},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rewrite(RegistryFile(device), c.text);
        HKEY key = nullptr;
        LONG r = RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key);
        // When the key cannot be opened, the query goes to the root, where Kept is never set, and
        // so gives the 0xdeadbeef the case expects.
        EXPECT_EQ(GetDword(key ? key : HKEY_CURRENT_USER, u"Kept"), c.kept);
        if (c.kept != 0xdeadbeef) {
            EXPECT_EQ(r, ERROR_SUCCESS);
        }
        EXPECT_GE(WinceRegistryBadLines(), c.minBad);
        std::string copy;
        if (c.minBad) {
            // The damaged file is kept for whoever wants to mend it by hand.
            EXPECT_TRUE(ReadHostFile(RegistryFile(device) + ".bad", copy));
            EXPECT_EQ(copy, c.text);
        }
        // The next change writes a clean file with what was readable.
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"After", 1), ERROR_SUCCESS);
        // The count describes the file as it is now, so it falls to zero once the file has been
        // written anew.
        EXPECT_EQ(WinceRegistryBadLines(), 0u);
        if (key) {
            // The handle opened on the damaged file must still work after the rewrite, and the
            // readable value must have been carried over.
            EXPECT_EQ(GetDword(key, u"Kept"), c.kept);
            RegCloseKey(key);
        }
    }
}

// A key the calls could list but never open (a path with a zero or another control unit, or of 1024
// units and more) and a value name holding a zero (a "\u0000" escape) are unreadable lines.
TEST(Registry, NamesTheCallsCannotTakeAreUnreadableLines) {
    TestDevice device;
    // Four lines are bad: the value name with the escaped zero, and the keys with zeros, with a
    // tab and with the long name. That last path has 25 units before its 1000 letters, 1025 in
    // all. The value In, below an unreadable key, is not counted again and must not end up in the
    // key before it.
    std::string text = "Tessary registry 1\n"
                       "[HKEY_CURRENT_USER\\Software\\Tessary\\Scribon]\n"
                       "\"Kept\"=dword:00000005\n"
                       "\"a\\u0000b\"=dword:00000001\n"
                       "[HKEY_CURRENT_USER\\Software\\Tessary\\Scribon\\Recent@@x]\n"
                       "\"In\"=dword:00000002\n"
                       "[HKEY_CURRENT_USER\\Software\\Tessary\\Scribon\\Tab\tkey]\n"
                       "[HKEY_CURRENT_USER\\Software\\Tessary\\Scribon\\" + std::string(1000, 'k') + "]\n"
                       "; end\n";
    // The zeros are put in afterwards because a std::string built from a plain literal would stop
    // at the first one.
    std::replace(text.begin(), text.end(), '@', '\0');
    Rewrite(RegistryFile(device), text);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(WinceRegistryBadLines(), 4u);
    // What the key lists is what it opens and reads.
    std::vector<std::u16string> values;
    WCHAR name[64];
    // The size is both room and result, so the loop sets it back to 64 for each index.
    for (DWORD i = 0, size = 64; RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, size = 64)
        values.push_back(std::u16string(name, size));
    EXPECT_EQ(values, std::vector<std::u16string>{u"Kept"});
    // Starts at a number that cannot be right, so that the zero below must come from the call.
    DWORD subKeys = 99;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(GetDword(key, u"Kept"), 5u);
    RegCloseKey(key);
}

// A binary value with no bytes reads back empty into a caller's buffer, by name and by index.
TEST(Registry, AnEmptyBinaryValueReadsBackEmpty) {
    TestDevice device;
    Rewrite(RegistryFile(device), "Tessary registry 1\n"
                                  "[HKEY_CURRENT_USER\\Software\\Tessary\\Scribon]\n"
                                  "\"Raw\"=hex(3):\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    // The first byte is given a mark so that a write for an empty value would show.
    BYTE buf[8] = {9, 9};
    DWORD size = sizeof buf, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Raw", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    WCHAR name[16];
    DWORD nameSize = 16;
    // The query just set the size to 0; without this reset the enumeration would be tested with no
    // room instead of no data.
    size = sizeof buf;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &nameSize, nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, nameSize), u"Raw");
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buf[0], 9) << "nothing is written for no bytes";
    RegCloseKey(key);
}

// Damages a good file in 200 ways and reads each one back. The check is that opening, listing and
// querying come to an end without a crash; what they return does not matter.
TEST(Registry, MangledFilesNeverCrash) {
    TestDevice device;
    HKEY key = Create(kKey);
    // A string with escapes, a number and binary data give the damage one line of each form to
    // hit.
    ASSERT_EQ(SetString(key, u"Text", u"a \"quoted\" \\ value \u00e9"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"Number", 12345), ERROR_SUCCESS);
    const BYTE raw[] = {1, 2, 3};
    ASSERT_EQ(RegSetValueExW(key, u"Raw", 0, REG_BINARY, raw, 3), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string good;
    ASSERT_TRUE(ReadHostFile(RegistryFile(device), good));
    // A fixed seed repeats the same damage in every run, so a failing round can be reproduced.
    unsigned seed = 12345;
    // Advances the seed first and then returns 15 of its upper bits, because the low bits of such
    // a generator repeat after short cycles. The arithmetic is unsigned, so it may wrap.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    const char interesting[] = {'"', '\\', '[', ']', '=', '\n', ':', ',', '@', 'u', '\0', '\xff', '\xc3'};
    for (int round = 0; round < 200; ++round) {
        std::string text = good;
        int edits = 1 + int(next() % 4);
        // Cutting can leave nothing, and the loop must stop then, as the next position would be
        // taken modulo zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = next() % text.size();
            // An edit puts in a character the syntax cares about, removes up to 8 bytes, or cuts
            // off the rest. The removal may reach past the end, where erase simply stops.
            switch (next() % 3) {
            case 0: text[at] = interesting[next() % sizeof interesting]; break;
            case 1: text.erase(at, 1 + next() % 8); break;
            default: text.resize(at); break;
            }
        }
        Rewrite(RegistryFile(device), text);
        HKEY k = nullptr;
        // Failing to open is a fair result here, since the damage may have hit the line that names
        // the key.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &k) == ERROR_SUCCESS) {
            WCHAR buf[64];
            DWORD size = 64, type;
            // Only the end of the list stops the loop. A name too long for the buffer is an error
            // for that index alone, and the listing goes on with the size reset.
            for (DWORD i = 0; RegEnumValueW(k, i, buf, &size, nullptr, &type, nullptr, nullptr) != ERROR_NO_MORE_ITEMS; ++i)
                size = 64;
            GetString(k, u"Text");
            RegCloseKey(k);
        }
    }
}
