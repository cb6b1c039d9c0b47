// Bundrel's rules that hold without a window: command lines, size texts, the
// name ellipsis, archive names, error texts, empty sources, and extraction
// through a sibling file that never leaves half a file or harms the old one.
#include "appshell/AppShellErrorWords.h"
#include "appshell/testing/ErrorWordsCheck.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellSettings.h"
#include "archiver/BundrelApp.h"
#include "wince/DiskFull.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/Registry.h"
#include "wince/WinError.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::u16string BundrelTestWide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::string BundrelTestNarrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 128 ? char(c) : '?');
    return out;
}

// The names in a device folder, in byte order.
std::vector<std::string> BundrelTestEntries(const TestDevice& device, const std::string& folder) {
    std::string listing;
    RunHostCommand("ls -A '" + device.HostPath(folder) + "'", &listing);
    std::vector<std::string> names = TextLines(listing);
    std::sort(names.begin(), names.end());
    return names;
}

bool BundrelTestPython(const TestDevice& device, const std::string& script) {
    if (!WriteHostFile(device.HostPath("/make.py"), script))
        return false;
    return system(("cd '" + device.Root() + "' && /usr/bin/python3 make.py").c_str()) == 0;
}

} // namespace

TEST(BundrelCommandLine, SwitchesGiveZeroSeparatedPathLists) {
    TestDevice device;
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Doc.zip"), "PK"));
    struct Case {
        std::u16string line;
        BOOL switchFlag, record;
        std::u16string list; // the list up to its final empty path, separators as '|'
        std::u16string path;
    } cases[] = {
        {u"-zip \\My Documents\\a.txt:\\My Documents\\Pics\\", TRUE, FALSE,
         u"\\My Documents\\a.txt|\\My Documents\\Pics\\|", u""},
        {u"-zipS \\a.txt", TRUE, TRUE, u"\\a.txt|", u""},
        {u"-zipS ", TRUE, TRUE, u"", u""},
        // Host paths come quoted from the entry point; a quoted path is taken whole, blanks and all.
        {u"-zip \"\\Host\\tmp\\notes\\one.txt\"", TRUE, FALSE, u"\\Host\\tmp\\notes\\one.txt|", u""},
        {u"-zipS \"\\My Documents\\a b.txt\":\"\\x\\\" \"\\y.txt\"", TRUE, TRUE,
         u"\\My Documents\\a b.txt|\\x\\|\\y.txt|", u""},
        // The switches are compared with their letter case and their blank.
        {u"-ZIP \\a.txt", FALSE, FALSE, u"", u""},
        {u"-zip\\a.txt", FALSE, FALSE, u"", u""},
        {u"\"\\Doc.zip\"", FALSE, FALSE, u"", u"\\Doc.zip"},
        {u"\"\\Missing.zip\"", FALSE, FALSE, u"", u""},
        {u"", FALSE, FALSE, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BundrelTestNarrow(c.line));
        WCHAR path[260] = {0};
        BOOL switchFlag = 7, record = 7;
        WCHAR* list = nullptr;
        BundrelParseCommandLine(c.line.c_str(), path, &switchFlag, &list, &record);
        EXPECT_EQ(switchFlag, c.switchFlag);
        EXPECT_EQ(record, c.record);
        EXPECT_EQ(std::u16string(path), c.path);
        if (c.switchFlag) {
            ASSERT_NE(list, nullptr);
            std::u16string flat;
            for (const WCHAR* p = list; *p; p += std::u16string(p).size() + 1)
                flat += std::u16string(p) + u"|";
            EXPECT_EQ(flat, c.list);
            EXPECT_EQ(DZipEngine::CountListPaths(list),
                      uint32_t(std::count(c.list.begin(), c.list.end(), u'|')));
        } else {
            EXPECT_EQ(list, nullptr);
        }
        delete[] list;
    }
}

TEST(BundrelTexts, SizesEllipsisAndErrorTexts) {
    const struct {
        uint32_t size;
        const char* text;
    } sizes[] = {{0, "1 KB"},          {1023, "1 KB"},       {1024, "1 KB"},
                 {1536, "2 KB"},       {1048575, "1024 KB"}, {3145728, "3 MB"},
                 {0x40000000, "1 GB"}, {0xFFFFFFFE, "4 GB"}, {kBundrelFolderSize, "-"}};
    for (const auto& c : sizes)
        EXPECT_EQ(BundrelTestNarrow(BundrelSizeText(c.size)), c.text) << c.size;

    // Ten pixels a character: cut to fit with the ellipsis last; one character never cut.
    auto measure = [](const std::u16string& t) { return int(t.size()) * 10; };
    EXPECT_EQ(BundrelEllipsis(u"abcdefgh", 35, measure), u"ab\u2026");
    EXPECT_EQ(BundrelEllipsis(u"abc", 30, measure), u"abc");
    EXPECT_EQ(BundrelEllipsis(u"abcd", 30, measure), u"ab\u2026");
    EXPECT_EQ(BundrelEllipsis(u"w", 0, measure), u"w");
    EXPECT_EQ(BundrelEllipsis(u"ww", 0, measure), u"\u2026");

    const struct {
        QelError code;
        UINT text;
    } errors[] = {{0x07370001, 45461},
                  {generalErrItemNotFound, 45468},
                  {QelError(-3), 45468},
                  {5, 45463},
                  {1223, 0},
                  {32, kBundrelStrSharing},
                  {112, kBundrelStrStorageFull},
                  {vfileErrCantCreateFile, kBundrelStrStorageFull},
                  {QelError(-103), kBundrelStrDamaged},
                  {zlibErrInflateError, kBundrelStrDamaged}};
    for (const auto& c : errors)
        EXPECT_EQ(BundrelErrorText(c.code), c.text) << std::hex << c.code;

    std::u16string name = u"a/b\\c:d*e?f\"g<h>i|j";
    SanitizeFileNameString(&name);
    EXPECT_EQ(name, u"a_b_c_d_e_f_g_h_i_j");
}

// Every code of the suite and of the platform has words in Bundrel's table; the codes that show nothing
// are the cancels the shared words keep silent too.
TEST(BundrelMessages, EveryCodeHasWords) {
    const ErrorWordsCheck check(u"BUNDREL");
    for (const SuiteErrorCode& c : EverySuiteErrorCode()) {
        if (const UINT text = BundrelErrorText(c.code))
            check.ExpectWords(text, c.name);
        else
            EXPECT_EQ(AppShellErrorWordsText(c.code), 0u) << c.name << " shows nothing";
    }
}

TEST(BundrelNames, ArchiveNamesAndNumberedCopiesStayInsideTheirBuffer) {
    TestDevice device;
    const std::u16string deep = u"\\" + std::u16string(252, u'd') + u"\\";
    const struct {
        std::u16string path;
        QelError error;
        std::u16string archive;
    } archives[] = {
        {u"\\My Documents\\Notes.txt", 0, u"\\My Documents\\Notes.zip"},
        {u"\\My Documents\\Pics\\", 0, u"\\My Documents\\Pics.zip"},
        {u"\\Old.Stuff\\Notes", 0, u"\\Old.Stuff\\Notes.zip"},
        {u"\\Notes.zip", 0, u"\\Notes.zip"},
        {deep + u"abc.txt", generalErrItemNotFound, u""},
        {u"\\" + std::u16string(254, u'n'), 0, u"\\" + std::u16string(254, u'n') + u".zip"},
        {u"\\" + std::u16string(255, u'n'), generalErrItemNotFound, u""},
    };
    for (const auto& c : archives) {
        SCOPED_TRACE(BundrelTestNarrow(c.path));
        std::u16string out = u"untouched";
        EXPECT_EQ(MakeArchiveName(c.path.c_str(), &out), c.error);
        EXPECT_EQ(out, c.error ? u"untouched" : c.archive);
    }

    const struct {
        std::u16string path;
        unsigned number;
        QelError error;
        std::u16string result;
    } numbered[] = {
        {u"\\Data\\a.txt", 1, 0, u"\\Data\\a_1.txt"},
        {u"\\Data\\a.b.txt", 12, 0, u"\\Data\\a.b_12.txt"},
        // The counter never goes into a folder's name.
        {u"\\Data.old\\readme", 2, 0, u"\\Data.old\\readme_2"},
        {u"\\" + std::u16string(255, u'x') + u".t", 1, generalErrItemNotFound, u""},
    };
    for (const auto& c : numbered) {
        SCOPED_TRACE(BundrelTestNarrow(c.path));
        std::u16string out;
        EXPECT_EQ(BundrelNumberedName(c.path, c.number, &out), c.error);
        if (!c.error) {
            EXPECT_EQ(out, c.result);
        }
    }

    // "-zip " of Notes.zip itself: Notes1.zip, then Notes2.zip when that exists.
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Notes.zip"), "PK"));
    std::u16string unique;
    ASSERT_EQ(MakeUniqueArchiveName(u"\\Notes.zip", &unique), 0u);
    EXPECT_EQ(unique, u"\\Notes1.zip");
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Notes1.zip"), "PK"));
    ASSERT_EQ(MakeUniqueArchiveName(u"\\Notes.zip", &unique), 0u);
    EXPECT_EQ(unique, u"\\Notes2.zip");
}

TEST(BundrelNames, EmptySources) {
    TestDevice device;
    ASSERT_TRUE(WriteHostFile(device.HostPath("/empty.txt"), ""));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/full.txt"), "x"));
    ASSERT_TRUE(CreateDirectoryW(u"\\Hollow", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\Hollow\\Inner", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\Filled", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\Filled\\Inner", nullptr));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Filled/Inner/x.txt"), ""));
    const struct {
        const char16_t* path;
        bool empty;
    } cases[] = {{u"\\empty.txt", true}, {u"\\missing.txt", true}, {u"\\full.txt", false},
                 {u"\\Hollow\\", true},  {u"\\Hollow", true},      {u"\\Filled\\", false},
                 {u"\\Missing\\", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsEmptySource(c.path), c.empty) << BundrelTestNarrow(c.path);
}

// Each entry goes to a temporary sibling that replaces the target only once
// the whole entry checked out: damaged, unsupported and cancelled entries leave
// no file, and an existing target stays byte for byte.
TEST(BundrelExtract, FailedEntriesLeaveNothingAndKeepTheOldFile) {
    TestDevice device;
    ASSERT_TRUE(BundrelTestPython(device, R"PY(
import zipfile, struct, shutil, subprocess
with zipfile.ZipFile('good.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', bytes(range(256)) * 12)
    z.writestr('zero.txt', b'')
with zipfile.ZipFile('bomb.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('bomb', b'\0' * 200000)
d = bytearray(open('bomb.zip', 'rb').read())
e = d.rfind(b'PK\x05\x06')
cd, = struct.unpack('<I', d[e + 16:e + 20])
d[cd + 24:cd + 28] = struct.pack('<I', 1024)
d[22:26] = struct.pack('<I', 1024)
open('bomb.zip', 'wb').write(d)
with zipfile.ZipFile('bzip.zip', 'w', zipfile.ZIP_BZIP2) as z:
    z.writestr('packed.txt', b'compressed by bzip2 ' * 100)
if shutil.which('zip'):
    open('secret.txt', 'wb').write(b'secret ' * 100)
    subprocess.run(['zip', '-q', '-P', 'pw', 'enc.zip', 'secret.txt'], check=True)
)PY"));
    DBundrelApp app;
    ASSERT_EQ(app.Initialize(nullptr, nullptr), 0u);
    const std::string old = "the old file's bytes";
    const struct {
        const char16_t* archive;
        bool ok;
        std::string bytes; // of the target afterwards
    } cases[] = {
        {u"\\good.zip", true, std::string()},
        {u"\\bomb.zip", false, old},
        {u"\\bzip.zip", false, old},
        // Without a language file no password dialog can show: the request counts as cancelled.
        {u"\\enc.zip", true, old},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BundrelTestNarrow(c.archive));
        if (GetFileAttributesW(c.archive) == INVALID_FILE_ATTRIBUTES)
            continue; // Info-ZIP missing
        ASSERT_EQ(app.Engine()->OpenArchive(c.archive), 0u);
        for (bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "over an existing file" : "new file");
            ASSERT_TRUE(CreateDirectoryW(u"\\Out", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
            DeleteFileW(u"\\Out\\target");
            if (existing)
                ASSERT_TRUE(WriteHostFile(device.HostPath("/Out/target"), old));
            bool written = true;
            const QelError e = app.ExtractFileTo(0, u"\\Out\\target", &written);
            std::string bytes;
            const bool present = ReadHostFile(device.HostPath("/Out/target"), bytes);
            if (c.ok && c.bytes.empty()) {
                EXPECT_EQ(e, 0u);
                EXPECT_TRUE(written);
                std::string expected;
                for (int i = 0; i < 12; ++i)
                    for (int b = 0; b < 256; ++b)
                        expected.push_back(char(b));
                EXPECT_EQ(bytes, expected);
            } else {
                EXPECT_EQ(e == 0, c.ok) << std::hex << e;
                EXPECT_FALSE(written);
                EXPECT_EQ(present, existing);
                if (existing)
                    EXPECT_EQ(bytes, old);
            }
            // Nothing but the target is left in the folder.
            WIN32_FIND_DATAW found{};
            HANDLE walk = FindFirstFileW(u"\\Out\\*", &found);
            int others = 0;
            if (walk != INVALID_HANDLE_VALUE) {
                do {
                    const std::u16string n = found.cFileName;
                    if (n != u"." && n != u".." && n != u"target")
                        ++others;
                } while (FindNextFileW(walk, &found));
                FindClose(walk);
            }
            EXPECT_EQ(others, 0);
        }
    }
    // A 0-byte entry is a 0-byte file; a target path that does not fit is refused.
    ASSERT_EQ(app.Engine()->OpenArchive(u"\\good.zip"), 0u);
    bool written = false;
    EXPECT_EQ(app.ExtractFileTo(1, u"\\Out\\zero", &written), 0u);
    std::string bytes = "x";
    EXPECT_TRUE(written && ReadHostFile(device.HostPath("/Out/zero"), bytes) && bytes.empty());
    EXPECT_EQ(app.ExtractFileTo(0, u"\\Out\\" + std::u16string(260, u'l'), &written), generalErrItemNotFound);
    EXPECT_FALSE(written);
}

// "UniqueFilePath" names an archive only once it is made: a failed creation
// (a missing source, a full disk) leaves it empty, and the source archive
// itself is never overwritten ("-zip " of Notes.zip gives Notes1.zip).
TEST(BundrelSwitch, TheArchiveIsNamedOnlyOnceItIsMade) {
    TestDevice device;
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellBundrelKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(CreateDirectoryW(u"\\Docs", nullptr));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Docs/a.txt"), std::string(3000, 'a')));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Docs/b.txt"), std::string(3000, 'b')));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Docs/Notes.zip"), std::string(100, 'n')));
    DBundrelApp app;
    ASSERT_EQ(app.Initialize(nullptr, nullptr), 0u);
    const struct {
        const char* name;
        std::u16string list; // '|' ends each path
        bool record;
        int failWrite; // injected full disk at this write, 0 for none
        bool ok;
        std::u16string named, archive; // the archive is there exactly when made
    } cases[] = {
        {"made and named", u"\\Docs\\a.txt|", true, 0, true, u"\\Docs\\a.zip", u"\\Docs\\a.zip"},
        {"made, not asked to name", u"\\Docs\\b.txt|", false, 0, true, u"", u"\\Docs\\b.zip"},
        {"a missing source", u"\\Docs\\gone.txt|", true, 0, false, u"", u"\\Docs\\gone.zip"},
        {"the disk fills", u"\\Docs\\b.txt|\\Docs\\a.txt|", true, 1, false, u"", u"\\Docs\\b.zip"},
        {"its own source", u"\\Docs\\Notes.zip|", true, 0, true, u"\\Docs\\Notes1.zip",
         u"\\Docs\\Notes1.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(u"\\Docs\\b.zip");
        ASSERT_EQ(AppShellSetUniqueFilePath(u""), DWORD(ERROR_SUCCESS));
        std::u16string list = c.list;
        std::replace(list.begin(), list.end(), u'|', u'\0');
        list.push_back(u'\0');
        if (c.failWrite)
            WinceInjectWriteFailure(unsigned(c.failWrite), 28 /* ENOSPC */, true);
        const QelError e = app.CreateArchiveFromList(list.c_str(), c.record);
        WinceInjectWriteFailure(0, 0);
        EXPECT_EQ(e == 0, c.ok) << std::hex << e;
        WCHAR named[260] = {u'?', 0};
        AppShellGetUniqueFilePath(named, 260);
        EXPECT_EQ(std::u16string(named), c.named);
        EXPECT_EQ(GetFileAttributesW(c.archive.c_str()) != INVALID_FILE_ATTRIBUTES, c.ok);
    }
    // The source archive is untouched.
    std::string notes;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/Docs/Notes.zip"), notes));
    EXPECT_EQ(notes, std::string(100, 'n'));
}

// Viewing: a copy in the program's data folder, read-only; a second view of
// the same name while the first copy is there gets "_1" before its extension;
// the copies go at the next start.
TEST(BundrelView, CopiesAreReadOnlyNumberedAndGoneAtTheNextStart) {
    TestDevice device;
    ASSERT_TRUE(BundrelTestPython(device, R"PY(
import zipfile
with zipfile.ZipFile('view.zip', 'w') as z:
    z.writestr('docs/a.txt', b'first')
)PY"));
    DBundrelApp app;
    ASSERT_EQ(app.Initialize(nullptr, nullptr), 0u);
    ASSERT_EQ(app.Engine()->OpenArchive(u"\\view.zip"), 0u);
    ASSERT_EQ(app.Engine()->EnterFolder(0), 0u);
    app.shownFolderCount = 0;
    app.shownFileCount = 1;
    // Nothing handles .txt on a fresh device: the copy is made, the list just repaints.
    ASSERT_EQ(app.ViewEntry(0), 0u);
    ASSERT_EQ(app.ViewEntry(0), 0u);
    WCHAR* folder = nullptr;
    AppShellCreateAppDataFolder(u"Bundrel\\", &folder);
    ASSERT_NE(folder, nullptr);
    std::u16string data = folder;
    delete[] folder;
    if (data.back() != u'\\')
        data += u'\\';
    for (const char16_t* name : {u"a.txt", u"a_1.txt"}) {
        const DWORD attributes = GetFileAttributesW((data + name).c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << BundrelTestNarrow(name);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << BundrelTestNarrow(name);
    }
    // Only file indexes are viewed.
    EXPECT_EQ(app.ViewEntry(1), 0u);
    EXPECT_EQ(GetFileAttributesW((data + u"a_2.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    DBundrelApp next;
    next.DeleteTemporaryFiles();
    EXPECT_EQ(GetFileAttributesW((data + u"a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((data + u"a_1.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The declared size is checked against the free space before a byte is
// written; a disk that fills during the write loses the sibling too. Either way
// the folder holds nothing new and the message is the storage one.
TEST(BundrelExtract, AFullDiskLeavesNoPartialFileAndSaysSo) {
    TestDevice device;
    ASSERT_TRUE(BundrelTestPython(device, R"PY(
import zipfile
with zipfile.ZipFile('big.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('big.bin', bytes(4 << 20))
    z.writestr('small.txt', b'small')
)PY"));
    DBundrelApp app;
    ASSERT_EQ(app.Initialize(nullptr, nullptr), 0u);
    ASSERT_EQ(app.Engine()->OpenArchive(u"\\big.zip"), 0u);
    ASSERT_TRUE(CreateDirectoryW(u"\\Out", nullptr));
    auto folderEntries = [&] { return BundrelTestEntries(device, "/Out"); };
    const struct {
        const char* name;
        uint64_t freeBytes;
        bool failWrite;
    } cases[] = {{"too little room declared", 1 << 20, false},
                 {"the disk fills while writing", 64 << 20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WinceInjectDiskFull(c.freeBytes);
        if (c.failWrite)
            WinceInjectWriteFailure(3, 28 /* ENOSPC */, true);
        bool written = true;
        const QelError e = app.ExtractFileTo(0, u"\\Out\\big.bin", &written);
        WinceInjectWriteFailure(0, 0);
        WinceInjectDiskFull(kWinceDiskUnlimited);
        EXPECT_FALSE(written);
        EXPECT_EQ(BundrelErrorText(e), kBundrelStrStorageFull) << std::hex << e;
        EXPECT_EQ(folderEntries(), std::vector<std::string>{});
    }
    // What fits still goes.
    WinceInjectDiskFull(1 << 20);
    bool written = false;
    EXPECT_EQ(app.ExtractFileTo(1, u"\\Out\\small.txt", &written), 0u);
    WinceInjectDiskFull(kWinceDiskUnlimited);
    EXPECT_TRUE(written);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"small.txt"});
}

// An extraction asks the card for its free space once and counts down what its files take: the entry
// that no longer fits is refused before a byte of it is written. A sibling's name that another program
// takes while the extraction runs is passed over, its file left as it was.
TEST(BundrelExtract, RoomIsCountedDownAndSiblingNamesTakenMeanwhileArePassedOver) {
    TestDevice device;
    ASSERT_TRUE(BundrelTestPython(device, R"PY(
import zipfile
with zipfile.ZipFile('three.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ('a.bin', 'b.bin', 'c.bin'):
        z.writestr(name, bytes(400 << 10))
)PY"));
    DBundrelApp app;
    ASSERT_EQ(app.Initialize(nullptr, nullptr), 0u);
    ASSERT_EQ(app.Engine()->OpenArchive(u"\\three.zip"), 0u);
    ASSERT_TRUE(CreateDirectoryW(u"\\Out", nullptr));
    auto folderEntries = [&] { return BundrelTestEntries(device, "/Out"); };
    WinceInjectDiskFull(1 << 20);
    EXPECT_EQ(BundrelErrorText(app.ExtractCurrentFolder(u"\\Out\\")), kBundrelStrStorageFull);
    WinceInjectDiskFull(kWinceDiskUnlimited);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"a.bin", "b.bin"}));

    ASSERT_TRUE(DeleteFileW(u"\\Out\\a.bin") && DeleteFileW(u"\\Out\\b.bin"));
    // Both ways to the target's name (a file without a name, or a named sibling where the file system
    // cannot make one), onto a new name and over a file another program put there meanwhile.
    const struct {
        const char* what;
        bool refuseUnnamed, replacing;
    } cases[] = {{"unnamed, new", false, false},
                 {"unnamed, replacing", false, true},
                 {"sibling, new", true, false},
                 {"sibling, replacing", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string removed;
        RunHostCommand("rm -f '" + device.HostPath("/Out") + "'/*", &removed);
        WinceInjectNoUnnamedFiles(c.refuseUnnamed);
        WinceFolderNamesHold hold;
        EXPECT_EQ(GetFileAttributesW(u"\\Out\\~bundrel0.tmp"), INVALID_FILE_ATTRIBUTES);
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Out/~bundrel0.tmp"), "another program's"));
        if (c.replacing)
            ASSERT_TRUE(WriteHostFile(device.HostPath("/Out/c.bin"), "old"));
        bool written = false;
        EXPECT_EQ(app.ExtractFileTo(2, u"\\Out\\c.bin", &written), 0u);
        WinceInjectNoUnnamedFiles(false);
        EXPECT_TRUE(written);
        std::string bytes;
        EXPECT_TRUE(ReadHostFile(device.HostPath("/Out/c.bin"), bytes));
        EXPECT_EQ(bytes, std::string(400 << 10, '\0'));
        EXPECT_TRUE(ReadHostFile(device.HostPath("/Out/~bundrel0.tmp"), bytes));
        EXPECT_EQ(bytes, "another program's");
        EXPECT_EQ(folderEntries(), (std::vector<std::string>{"c.bin", "~bundrel0.tmp"}));
    }
}

// A start after a killed extraction removes the temporary siblings it left in
// the folder it noted and below, and nothing else: not other names, not other folders.
TEST(BundrelStart, TheSiblingsOfAKilledExtractionGoAtTheNextStart) {
    TestDevice device;
    for (const char* folder : {"/Out", "/Out/sub", "/Else"})
        ASSERT_TRUE(CreateDirectoryW(BundrelTestWide(folder).c_str(), nullptr));
    const std::vector<std::string> gone = {"/Out/~bundrel0.tmp", "/Out/~BUNDREL12.TMP",
                                           "/Out/sub/~bundrel3.tmp"};
    const std::vector<std::string> kept = {"/Out/~bundrelx.tmp", "/Out/~bundrel1.tmp.keep", "/Out/other.tmp",
                                           "/Out/sub/a.txt", "/Else/~bundrel0.tmp"};
    for (const auto* list : {&gone, &kept})
        for (const std::string& f : *list)
            ASSERT_TRUE(WriteHostFile(device.HostPath(f), "x"));
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellBundrelKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const std::u16string noted = u"\\Out\\";
    ASSERT_EQ(RegSetValueExW(key, u"ExtractingTo", 0, REG_SZ, reinterpret_cast<const BYTE*>(noted.c_str()),
                             DWORD((noted.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    DBundrelApp app;
    app.RemoveLeftTemporaries();
    std::string bytes;
    for (const std::string& f : gone)
        EXPECT_FALSE(ReadHostFile(device.HostPath(f), bytes)) << f;
    for (const std::string& f : kept)
        EXPECT_TRUE(ReadHostFile(device.HostPath(f), bytes)) << f;
    // The note is used once.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellBundrelKey, 0, 0, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_NE(RegQueryValueExW(key, u"ExtractingTo", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);
}
