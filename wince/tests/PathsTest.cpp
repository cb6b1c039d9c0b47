// Device path mapping: where each device path lies on the host, and back.
#include "wince/Paths.h"
#include "wince/Device.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/WideString.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

std::string Backslashed(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace

TEST(Paths, DevicePathsMapIntoTheDeviceFolderOrTheHostCard) {
    TestDevice device;
    const std::string root = device.Root();
    struct Case {
        const char16_t* device;
        std::string host;
    } cases[] = {
        {u"\\My Documents\\a.doc", root + "/My Documents/a.doc"},
        {u"/Temp/x.tmp", root + "/Temp/x.tmp"},
        {u"a.txt", root + "/a.txt"},
        {u"\\", root},
        {u"\\Temp\\.\\sub\\..\\x", root + "/Temp/x"},
        {u"\\..\\..\\etc\\passwd", root + "/etc/passwd"}, // never above the root
        {u"\\Host\\etc\\passwd", "/etc/passwd"},
        {u"\\host\\tmp\\", "/tmp"},
        {u"\\Host", "/"},
        {u"\\Host\\..\\..\\x", root + "/x"},
        {u"\\Hostile\\x", root + "/Hostile/x"},
    };
    for (const Case& c : cases) {
        std::string host;
        EXPECT_TRUE(WinceHostPath(c.device, host)) << WideToUtf8(c.device);
        EXPECT_EQ(host, c.host) << WideToUtf8(c.device);
    }
}

TEST(Paths, RefusedPaths) {
    TestDevice device;
    std::u16string longest = u"\\" + std::u16string(MAX_PATH - 2, u'a');
    std::u16string tooLong = longest + u"a";
    std::string host;
    EXPECT_TRUE(WinceHostPath(longest.c_str(), host));
    struct Case {
        const char16_t* path;
        DWORD error;
    } cases[] = {
        {tooLong.c_str(), ERROR_FILENAME_EXCED_RANGE},
        {u"\\Temp\\a|b", ERROR_INVALID_NAME},
        {u"\\Temp\\a*b", ERROR_INVALID_NAME},
        {u"\\Te:mp\\a", ERROR_INVALID_NAME},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(WinceHostPath(c.path, host));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(WinceHostPath(u"\\Temp\\*.t?t", host, true));
    EXPECT_FALSE(WinceHostPath(u"\\T*\\x", host, true)); // wildcards only in the last name
}

TEST(Paths, HostPathsMapToDevicePaths) {
    TestDevice device;
    struct Case {
        std::string host;
        const char* device;
    } cases[] = {
        {device.Root() + "/My Documents/a.doc", "\\My Documents\\a.doc"},
        {device.Root(), "\\"},
        {"/home/a/x.doc", "\\Host\\home\\a\\x.doc"},
        {"/home/a/../b/./x.doc", "\\Host\\home\\b\\x.doc"},
        {"/", "\\Host"},
    };
    for (const Case& c : cases) EXPECT_EQ(WideToUtf8(WinceDevicePath(c.host)), c.device) << c.host;
    // A folder whose name only begins like the device folder is not inside it.
    std::string sibling = device.Root() + "x/y";
    EXPECT_EQ(WideToUtf8(WinceDevicePath(sibling)).rfind("\\Host\\", 0), 0u);
    // A relative host path counts from the current folder.
    std::string rel = WideToUtf8(WinceDevicePath("rel.txt"));
    EXPECT_EQ(rel.rfind("\\Host\\", 0), 0u);
    EXPECT_EQ(rel.substr(rel.size() - 8), "\\rel.txt");
}

TEST(Paths, NamesIgnoreCaseLikeTheDevice) {
    TestDevice device;
    ASSERT_TRUE(WriteHostFile(device.HostPath("/My Documents/Letter.TXT"), "x"));
    struct Case {
        const char16_t* device;
        std::string host;
    } cases[] = {
        {u"\\my documents\\letter.txt", device.Root() + "/My Documents/Letter.TXT"},
        {u"\\MY DOCUMENTS\\new.txt", device.Root() + "/My Documents/new.txt"}, // a new file goes into the folder that is there
        {u"\\temp\\a\\b", device.Root() + "/Temp/a/b"},
        {u"\\nowhere\\x", device.Root() + "/nowhere/x"},
        // The folder spelled as it is on disk: only the last name is looked up without regard to case.
        {u"\\My Documents\\LETTER.txt", device.Root() + "/My Documents/Letter.TXT"},
        {u"\\My Documents\\fresh.txt", device.Root() + "/My Documents/fresh.txt"},
        {u"\\My Documents\\none\\x.txt", device.Root() + "/My Documents/none/x.txt"},
        {u"\\my documents\\NONE\\x.txt", device.Root() + "/My Documents/NONE/x.txt"},
        {u"\\LETTER.TXT", device.Root() + "/LETTER.TXT"},
    };
    for (const Case& c : cases) {
        std::string host;
        EXPECT_TRUE(WinceHostPath(c.device, host));
        EXPECT_EQ(host, c.host) << WideToUtf8(c.device);
    }
}

// The folder's names kept for lookups without regard to case follow what this process creates, renames
// and deletes, and what another writer changes in the folder (seen by its change stamp).
TEST(Paths, NamesIgnoringCaseFollowChangesOfOursAndOfOthers) {
    TestDevice device;
    ASSERT_TRUE(CreateDirectoryW(u"\\Box", nullptr));
    auto host = [](const char16_t* path) {
        std::string out;
        EXPECT_TRUE(WinceHostPath(path, out));
        return out;
    };
    const std::string box = device.Root() + "/Box";
    // A miss reads the folder; our new file is found in any case at once.
    EXPECT_EQ(host(u"\\box\\first.TXT"), box + "/first.TXT");
    HANDLE f = CreateFileW(u"\\Box\\First.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_EQ(host(u"\\box\\FIRST.TXT"), box + "/First.txt");
    // Renamed: the new name is found, the old one no more.
    ASSERT_TRUE(MoveFileExW(u"\\Box\\First.txt", u"\\Box\\Second.txt", 0));
    EXPECT_EQ(host(u"\\box\\second.txt"), box + "/Second.txt");
    EXPECT_EQ(host(u"\\box\\first.txt"), box + "/first.txt");
    // Another writer's file, made without this process knowing (a clock tick after our last change,
    // which the folder's stamp can tell apart).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(WriteHostFile(box + "/Other.Doc", "x"));
    EXPECT_EQ(host(u"\\box\\other.doc"), box + "/Other.Doc");
    // Deleted: the name is free again, in the case asked for.
    ASSERT_TRUE(DeleteFileW(u"\\Box\\Second.txt"));
    EXPECT_EQ(host(u"\\box\\SECOND.txt"), box + "/SECOND.txt");
    // A folder made and removed the same way.
    ASSERT_TRUE(CreateDirectoryW(u"\\Box\\Inner", nullptr));
    EXPECT_EQ(host(u"\\box\\INNER\\x"), box + "/Inner/x");
    ASSERT_TRUE(RemoveDirectoryW(u"\\Box\\Inner"));
    EXPECT_EQ(host(u"\\box\\INNER\\x"), box + "/INNER/x");
}

// While an operation holds its folders' names, a name is found (in any case) or known to be missing from
// what the folder held when first read and from this process's own changes; a name another program took
// meanwhile is still refused to a new file; once the hold ends, the folder is asked again.
TEST(Paths, HeldNamesFollowOurChangesAndRefuseNamesTakenMeanwhile) {
    TestDevice device;
    ASSERT_TRUE(CreateDirectoryW(u"\\Box", nullptr));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Box/Letter.TXT"), "x"));
    const std::string box = device.Root() + "/Box";
    auto host = [](const char16_t* path) {
        std::string out;
        EXPECT_TRUE(WinceHostPath(path, out));
        return out;
    };
    auto exists = [](const char16_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; };
    {
        WinceFolderNamesHold hold;
        EXPECT_EQ(host(u"\\box\\letter.txt"), box + "/Letter.TXT");
        EXPECT_TRUE(exists(u"\\Box\\LETTER.txt"));
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(exists(u"\\Box\\new.txt"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        // Made, renamed, deleted: each followed.
        HANDLE f = CreateFileW(u"\\Box\\New.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
        EXPECT_EQ(host(u"\\box\\NEW.TXT"), box + "/New.txt");
        ASSERT_TRUE(MoveFileExW(u"\\Box\\new.txt", u"\\Box\\Moved.txt", 0));
        EXPECT_FALSE(exists(u"\\Box\\New.txt"));
        EXPECT_TRUE(exists(u"\\Box\\moved.txt"));
        ASSERT_TRUE(DeleteFileW(u"\\Box\\Moved.txt"));
        EXPECT_FALSE(exists(u"\\Box\\Moved.txt"));
        // A folder made and filled, then removed with what was kept of it.
        ASSERT_TRUE(CreateDirectoryW(u"\\Box\\Inner", nullptr));
        EXPECT_FALSE(exists(u"\\box\\inner\\x.txt"));
        f = CreateFileW(u"\\box\\INNER\\X.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
        EXPECT_TRUE(std::filesystem::exists(box + "/Inner/X.txt"));
        ASSERT_TRUE(DeleteFileW(u"\\Box\\Inner\\x.txt"));
        ASSERT_TRUE(RemoveDirectoryW(u"\\Box\\Inner"));
        EXPECT_EQ(host(u"\\box\\INNER\\y"), box + "/INNER/y");
        // Another program takes a name after the folder was read: a new file of that name is refused and
        // the other file left as it was; the name is known from then on.
        ASSERT_TRUE(WriteHostFile(box + "/taken.tmp", "theirs"));
        SetLastError(0xdeadbeef);
        EXPECT_EQ(CreateFileW(u"\\Box\\taken.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
        EXPECT_TRUE(exists(u"\\Box\\taken.tmp"));
        std::string content;
        EXPECT_TRUE(ReadHostFile(box + "/taken.tmp", content));
        EXPECT_EQ(content, "theirs");
        ASSERT_TRUE(WriteHostFile(box + "/Unseen.txt", "x"));
    }
    // Released: what others did meanwhile shows.
    EXPECT_EQ(host(u"\\box\\unseen.TXT"), box + "/Unseen.txt");
}

// With the card a folder of its own, only that folder is the card: the rest of the host (a program's
// folder, its language file) keeps a path of its own, reachable while the card is out.
TEST(Paths, WithACardFolderOnlyTheCardsOwnFolderMapsToTheCard) {
    TestDevice device;
    const std::string card = device.Root() + "-card";
    const std::string outside = device.Root() + "-program";
    std::filesystem::create_directories(card);
    std::filesystem::create_directories(outside + "/bin");
    ASSERT_TRUE(WriteHostFile(card + "/letter.doc", "on the card"));
    ASSERT_TRUE(WriteHostFile(outside + "/bin/Tessary.mui", "beside the program"));
    setenv("TESSARY_HOST_CARD", (card + "/").c_str(), 1);
    struct Case {
        std::string host;
        std::string device;
    } cases[] = {
        {card + "/letter.doc", "\\Host\\letter.doc"},
        {card, "\\Host"},
        {outside + "/bin/Tessary.mui", "\\Host Root" + Backslashed(outside + "/bin/Tessary.mui")},
        // A sibling whose name only begins like the card's.
        {card + "x/y", "\\Host Root" + Backslashed(card + "x/y")},
        {"/", "\\Host Root"},
        {device.Root() + "/My Documents/a.doc", "\\My Documents\\a.doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const std::u16string mapped = WinceDevicePath(c.host);
        EXPECT_EQ(WideToUtf8(mapped), c.device);
        std::string back;
        EXPECT_TRUE(WinceHostPath(mapped.c_str(), back));
        EXPECT_EQ(back, c.host);
    }
    const std::u16string program = WinceDevicePath(outside + "/bin/Tessary.mui");
    std::string error;
    ASSERT_TRUE(WinceSetHostCardPresent(false, &error)) << error;
    EXPECT_EQ(GetFileAttributesW(u"\\Host\\letter.doc"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES) << "the program's folder stays";
    ASSERT_TRUE(WinceSetHostCardPresent(true, &error)) << error;
    EXPECT_NE(GetFileAttributesW(u"\\Host\\letter.doc"), INVALID_FILE_ATTRIBUTES);
    // The host's root is no card: it is not listed beside the device's folders.
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u"\\*", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do
        EXPECT_NE(WideToUtf8(fd.cFileName), "Host Root");
    while (FindNextFileW(h, &fd));
    FindClose(h);
    unsetenv("TESSARY_HOST_CARD");
    // Without a card folder the host's root is the card, as before.
    EXPECT_EQ(WideToUtf8(WinceDevicePath(outside + "/bin")).rfind("\\Host\\", 0), 0u);
    std::filesystem::remove_all(card);
    std::filesystem::remove_all(outside);
}
