// Resources: the test's own, built in from data/program.rc, and a language
// resource file compiled from data/language.rc and loaded as a data file; also
// damaged files and the resource compiler's complaints.
#include "wince/Resource.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/ResourceFormat.h"
#include "wince/ResourceProgram.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// The build has to put the compiled language file here before the tests run. One test loads it as
// it is; the damaged-file test reads its bytes and spoils copies, so the original stays untouched.
std::string LanguageFile() { return BinaryDir() + "/tests/Tessary.exe.0409.mui"; }

// The loader takes device paths, so the host path is translated first. The result may be null when
// the file is refused, and the caller has to check that. A module that did load is released by the
// caller with FreeLibrary.
HMODULE LoadData(const std::string& hostPath) {
    std::u16string device = WinceDevicePath(hostPath);
    return LoadLibraryExW(device.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

// Copies the string through a 64-unit buffer, so at most 63 characters come back. The result is
// built from the returned count, not up to a terminator. An absent string and an empty one both
// give an empty result here; Found below tells them apart.
std::u16string String(HMODULE module, UINT id) {
    WCHAR buffer[64];
    std::memset(buffer, 0xAA, sizeof buffer);
    int n = LoadStringW(module, id, buffer, 64);
    return std::u16string(buffer, n);
}

TEST(Resource, StringsOfTheProgram) {
    // A null module and the handle of the running program must lead to the same strings.
    for (HMODULE self : {static_cast<HMODULE>(nullptr), GetModuleHandleW(nullptr)}) {
        EXPECT_EQ(String(self, 1), u"One");
        EXPECT_EQ(String(self, 17), u"Seventeen \"quoted\"");
    }
    // Truncated to the buffer, always terminated.
    WCHAR small[4];
    // The fill leaves no zero in the buffer, so the terminator found afterwards must have been
    // written by the call. Four units hold three characters and the zero: "Sev".
    std::memset(small, 0xAA, sizeof small);
    EXPECT_EQ(LoadStringW(nullptr, 17, small, 4), 3);
    EXPECT_EQ(std::u16string(small), u"Sev");
    // The read-only form: a pointer into the module and the length; nothing is copied.
    const WCHAR* inside = nullptr;
    // A buffer size of 0 changes the meaning of the third argument: it is then the address of a
    // pointer to fill in, hence the cast. The count of 18 is 9 for the word, 1 for the space and 8
    // for the quoted word with its quotes.
    EXPECT_EQ(LoadStringW(nullptr, 17, reinterpret_cast<LPWSTR>(&inside), 0), 18);
    ASSERT_NE(inside, nullptr);
    // The length has to bound the copy, because strings in a resource block follow one another
    // without a terminator.
    EXPECT_EQ(std::u16string(inside, 18), u"Seventeen \"quoted\"");
    // Absent and empty strings give 0 and an empty buffer.
    for (UINT id : {18u, 2u, 999u, 70000u}) {
        // 18 is defined as empty. 2 falls in the same group of sixteen as the existing string 1,
        // while 999 is far from the strings used here. 70000 does not fit in 16 bits; cut down it
        // would become 4464.
        WCHAR b[8];
        std::memset(b, 0xAA, sizeof b);
        EXPECT_EQ(LoadStringW(nullptr, id, b, 8), 0) << id;
        EXPECT_EQ(b[0], 0) << id;
    }
    // The pointer form tells them apart: a string defined as empty is found
    // (length 0), an absent one is not.
    for (UINT id : {18u, 2u, 999u}) {
        // For an absent id the call has to overwrite this sentinel with null; leaving the pointer
        // alone would fail the check below.
        const WCHAR* p = reinterpret_cast<const WCHAR*>(&inside); // a sentinel that is not null
        EXPECT_EQ(LoadStringW(nullptr, id, reinterpret_cast<LPWSTR>(&p), 0), 0) << id;
        EXPECT_EQ(p != nullptr, id == 18u) << id;
    }
}

TEST(Resource, RawDataBitmapsAndIconsOfTheProgram) {
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(5), RT_RCDATA);
    ASSERT_NE(r, nullptr);
    // The size must be settled before the comparison below reads ten bytes through the pointer.
    ASSERT_EQ(SizeofResource(nullptr, r), 10u);
    auto bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, r)));
    const unsigned char expected[] = {1, 0, 2, 0, 0x56, 0x34, 0xde, 0xbc, 0x9a, 0x78};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);

    // The marker value is set before each failing lookup so that a code left by an earlier call
    // cannot pass. The two lookups fail differently: raw data exists but has no number 6, whereas
    // there is no dialog at all, so there the type itself is reported missing.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(6), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(5), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

    HBITMAP bitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(200));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 2);
    HDC dc = CreateCompatibleDC(nullptr);
    // The previous bitmap is kept because a bitmap still selected into a device context cannot be
    // deleted. It goes back in before the context and then the bitmap are released.
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The file's top row, in order; 5-6-5 keeps these colours exact.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(201)), nullptr);

    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(133));
    EXPECT_NE(icon, nullptr);
    EXPECT_TRUE(DestroyIcon(icon));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(134)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // The system's cursors are there whichever module asks.
    EXPECT_NE(LoadCursorW(nullptr, IDC_WAIT), nullptr);
    EXPECT_NE(LoadCursorW(GetModuleHandleW(nullptr), IDC_WAIT), nullptr);
}

TEST(Resource, LanguageFileLoadedAsData) {
    TestDevice device;
    HMODULE mui = LoadData(LanguageFile());
    ASSERT_NE(mui, nullptr);
    EXPECT_EQ(String(mui, 1), u"Language one");
    // Characters outside ASCII must survive the way from the script through the compiled file into
    // UTF-16, including one above U+00FF.
    EXPECT_EQ(String(mui, 1000), u"Caf\u00e9 \u2014 done");
    EXPECT_EQ(String(nullptr, 1), u"One"); // the program's own are still its own

    // The menu is a MENUTEMPLATE: header, then items with MF_POPUP / MF_END.
    HRSRC menu = FindResourceW(mui, MAKEINTRESOURCEW(1788), RT_MENU);
    ASSERT_NE(menu, nullptr);
    auto m = static_cast<const uint16_t*>(LockResource(LoadResource(mui, menu)));
    // Two zero words form the header. 0x10 opens the popup, which has text but no id word; items
    // carry flags, id and text. The three zeros after "&Copy" are a separator: no flags, no id,
    // empty text. 0x81 is the end mark 0x80 with grayed 0x01 and closes the popup; 0x88 is the end
    // mark with checked 0x08 and closes the top level.
    std::vector<uint16_t> expected = {0, 0, 0x10, u'&', u'E', u'd', u'i', u't', 0, 0, 0x8005, u'&', u'C', u'o',
                                      u'p', u'y', 0, 0, 0, 0, 0x81, 0x8006, u'&', u'P', u'a', u's', u't', u'e',
                                      0, 0x88, 0x8009, u'E', u'&', u'x', u'i', u't', 0};
    // The size is in bytes and the vector in 16-bit words, hence the doubling. It is an assertion
    // because the next line reads that many words from the resource.
    ASSERT_EQ(SizeofResource(mui, menu), expected.size() * 2);
    EXPECT_EQ(std::vector<uint16_t>(m, m + expected.size()), expected);

    // The dialog is a DLGTEMPLATE with its font and two items.
    HRSRC dialog = FindResourceW(mui, MAKEINTRESOURCEW(1042), RT_DIALOG);
    ASSERT_NE(dialog, nullptr);
    // The fields are copied out by byte offset: style at 0, item count at 8 and width at 14, after
    // the extended style, x and y. The pointer leads into the module, so it may be used only until
    // FreeLibrary.
    auto d = static_cast<const unsigned char*>(LockResource(LoadResource(mui, dialog)));
    uint32_t style;
    std::memcpy(&style, d, 4);
    // WS_POPUP 0x80000000, WS_CAPTION 0x00C00000, WS_SYSMENU 0x00080000 and DS_SETFONT 0x40 add up
    // to this. The last one announces the font data in the template.
    EXPECT_EQ(style, 0x80C80040u);
    uint16_t count, cx;
    std::memcpy(&count, d + 8, 2);
    std::memcpy(&cx, d + 14, 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(cx, 140);
    EXPECT_TRUE(FreeLibrary(mui));
}

TEST(Resource, DamagedLanguageFilesFindNothing) {
    TestDevice device;
    std::string good;
    ASSERT_TRUE(ReadHostFile(LanguageFile(), good));
    // Overwrites four bytes in place, so the position plus four must lie within the string. The
    // sound file is long enough for the positions used here.
    auto put32 = [](std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
    // Each case pairs a label for the failure message with the full bytes of a spoiled file. The
    // patches rely on the layout: the entry count is at byte 8 of the header, and an entry holds
    // its type at 0 and its data offset at 12.
    std::vector<std::pair<std::string, std::string>> cases;
    for (size_t cut : {0, 3, 16, 40, 100}) cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    cases.push_back({"cut before the end", good.substr(0, good.size() - 6)});
    std::string huge = good;
    // The count is chosen to upset size arithmetic as well: 0x40000000 times an entry size
    // divisible by four wraps to 0 in 32 bits, so a check done in 32 bits would take the table for
    // an empty one.
    put32(huge, 8, 0x40000000);
    cases.push_back({"huge count", huge});
    std::string magic = good;
    magic[0] = 'X';
    cases.push_back({"bad magic", magic});
    std::string offset = good;
    // Only the first entry is changed, yet both lookups below must fail: one bad entry
    // disqualifies the whole file. The value is close to the 32-bit limit, so adding a size of 16
    // or more would wrap round to a small number.
    put32(offset, kWinceResourceHeaderSize + 12, 0xFFFFFFF0);
    cases.push_back({"offset past the end", offset});
    std::string odd = good;
    // 18 is even but not a multiple of four, so this case needs a check stricter than 16-bit
    // alignment.
    put32(odd, kWinceResourceHeaderSize + 12, 18);
    cases.push_back({"unaligned offset", odd});
    std::string programs = good;
    put32(programs, 12, 0x40000000);
    cases.push_back({"program names past the end", programs});
    std::string unnamed = good;
    unnamed[kWinceResourceHeaderSize + 10] = 1;
    cases.push_back({"an entry of a program the file does not name", unnamed});
    // The same path is written again for each case, so a module that did load is freed before the
    // next round.
    for (auto& [name, bytes] : cases) {
        std::string path = device.HostPath("/Temp/bad.mui");
        ASSERT_TRUE(WriteHostFile(path, bytes));
        HMODULE mui = LoadData(path);
        if (!mui) continue; // refusing the file at once is as good
        SetLastError(0xdeadbeef);
        EXPECT_EQ(FindResourceW(mui, MAKEINTRESOURCEW(1788), RT_MENU), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND)) << name;
        // The first unit starts out non-zero, so a zero there afterwards shows that the failing
        // call emptied the buffer.
        WCHAR b[8] = {0x4141};
        EXPECT_EQ(LoadStringW(mui, 1, b, 8), 0) << name;
        EXPECT_EQ(b[0], 0) << name;
        FreeLibrary(mui);
    }
    // A string block whose lengths run past its end.
    std::string lying = good;
    uint32_t count;
    std::memcpy(&count, &lying[8], 4);
    // Walks the entry table and spoils a length in each string block; type 6 is RT_STRING. Header,
    // entries and offsets stay as they were, so this file must still load, unlike the cases above
    // where refusal is accepted. The damage may show only when string 1 is looked up, and must
    // then give 0 instead of a read past the block.
    for (uint32_t i = 0; i < count; ++i) {
        size_t e = kWinceResourceHeaderSize + i * kWinceResourceEntrySize;
        uint32_t type, offsetOf;
        std::memcpy(&type, &lying[e], 4);
        std::memcpy(&offsetOf, &lying[e + 12], 4);
        if (type == 6) lying[offsetOf + 2] = '\x7f'; // string 0 of the block: a length of 0x7f00 + ...
    }
    std::string path = device.HostPath("/Temp/lying.mui");
    ASSERT_TRUE(WriteHostFile(path, lying));
    HMODULE mui = LoadData(path);
    ASSERT_NE(mui, nullptr);
    WCHAR b[8];
    EXPECT_EQ(LoadStringW(mui, 1, b, 8), 0);
    FreeLibrary(mui);
}

// Runs the compiler through the shell and returns its exit code, or -1 if it did not exit
// normally. Its error output goes to a file beside the output and is read back into err, which
// must not be null. Single quotes protect spaces in the paths, so the paths themselves must not
// contain one. A tool that cannot be started gives the shell's 127, which matches neither the 0
// nor the 1 the tests expect.
int RunCompiler(const std::string& script, const std::string& out, std::string* err) {
    std::string tool = BinaryDir() + "/bin/wince_rescomp";
    std::string errPath = out + ".err";
    std::string command = "'" + tool + "' '" + script + "' --mui '" + out + "' 2>'" + errPath + "'";
    int status = system(command.c_str());
    ReadHostFile(errPath, *err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ResourceCompiler, FaultsNameTheirLine) {
    TestDevice device;
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"STRING 1 \"a\"\nSTRING 1 \"b\"\n", ":2: string 1 is defined twice"},
        {"STRING x \"a\"\n", ":1: 'x' is not a number"},
        {"STRING 1 \"open\n", ":1: unterminated text"},
        {"BITMAP 2 \"missing.bmp\"\n", ":1: cannot read"},
        {"MENU 3\n  ITEM \"a\" 1\n", ":1: MENU has no END"},
        {"MENU 3\n  ITEM \"a\" 1 BOLD\nEND\n", ":2: unknown item option 'BOLD'"},
        {"RCDATA 4 { 70000 }\n", ":1: '70000' is too large"},
        {"\nFROB 1\n", ":2: unknown statement 'FROB'"},
        {"DIALOG 1 0 0 9 9 \"d\"\n CONTROL \"a\" 5 \"BUTTON\" 0 0 0 1 1\n CONTROL \"b\" 5 \"EDIT\" 0 0 0 1 1\nEND\n",
         ":3: control id 5 is already used on line 2"},
        {"DIALOG 1 0 0 9 9 \"d\"\n CONTROL \"a\" 5 \"FROBBER\" 0 0 0 1 1\nEND\n", ":2: unknown control class 'FROBBER'"},
        {"DIALOG 1 0 0 9 9 \"d\"\n CONTROL \"a\" 5 \"EDIT\" WS_TABSTOP|ES_PASWORD 0 0 1 1\nEND\n",
         ":2: unknown style name 'ES_PASWORD'"},
        {"DIALOG 1 0 0 9 9 \"d\" STYLE WS_POPUP|WS_CAPTON\nEND\n", ":1: unknown style name 'WS_CAPTON'"},
        {"DIALOG 1 0 0 9 9 \"d\"\n CONTROL \"\" 7 \"msctls_updown32\" 0 0 0 1 1 BUDDY 9\nEND\n",
         ":2: buddy 9 is not a control of the dialog"},
        {"DIALOG 1 0 0 9 9 \"d\"\n CONTROL \"\" 7 \"LISTBOX\" 0 0 0 1 1 BUDDY 7\nEND\n",
         ":2: only an up-down control has a BUDDY"},
        {"MENUBAR 5\n BUTTON 1 \"a\"\n BUTTON 2 \"b\"\n BUTTON 3 \"c\"\nEND\n", ":4: a menu bar has two soft keys at most"},
        {"MENUBAR 5\nEND\n", ":1: a menu bar without soft keys"},
        {"MENUBAR 5\n BUTTON 1\nEND\n", ":2: BUTTON takes an id and a quoted text or STRING id"},
        {"MENUBAR 5\n POPUP 1 \"m\"\n  ITEM \"x\" 2\n", ":2: MENU has no END"},
        {"MENUBAR 5\n BUTTON 1 \"a\" BOLD\nEND\n", ":2: unknown soft key option 'BOLD'"},
        // Texts the programs format must take the arguments their callers pass.
        {"STRING 5 \"%d of %s\" FORMAT \"%s%d\"\n", ":1: string 5 does not take the arguments"},
        {"STRING 5 \"%s and %s\" FORMAT \"%s\"\n", ":1: string 5 does not take the arguments"},
        {"STRING 5 \"%hs\" FORMAT \"%s\"\n", ":1: string 5 does not take the arguments"},
        {"STRING 5 \"%d%n\" FORMAT \"%d\"\n", ":1: the format conversion %n is not allowed"},
        {"STRING 5 \"%1$s\" FORMAT \"%s\"\n", ":1: numbered format arguments are not allowed"},
        {"STRING 5 \"%k\" FORMAT \"%d\"\n", ":1: unknown format conversion '%k'"},
        {"STRING 5 \"100%\" FORMAT \"\"\n", ":1: format ends in '%'"},
        {"STRING 5 \"a\" FORMT \"%d\"\n", ":1: STRING takes an id, a quoted text and optionally FORMAT"},
    };
    for (const Case& c : cases) {
        std::string script = device.HostPath("/Temp/bad.rc");
        ASSERT_TRUE(WriteHostFile(script, c.script));
        std::string err;
        // The exit code must be exactly 1, the compiler's own refusal. A crash or a tool that did
        // not start gives another value and fails here.
        EXPECT_EQ(RunCompiler(script, device.HostPath("/Temp/out.mui"), &err), 1) << c.script;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.script << " -> " << err;
    }
}

TEST(ResourceCompiler, FormatsWithTheirArgumentsCompile) {
    TestDevice device;
    // Flags, widths and %% may differ from the declaration; the kinds and their order may not.
    std::string script = device.HostPath("/Temp/formats.rc");
    // String 1 takes text, hexadecimal and text, with %ls counting the same as %s and %% taking no
    // argument. In string 2 the star uses up an integer of its own, so %*d answers to %d%d, and
    // %I64u answers to %llu. String 3 has no FORMAT, so its lone percent sign is plain text; with
    // FORMAT "" the same ending is refused in the test above.
    ASSERT_TRUE(WriteHostFile(script, "STRING 1 \"%-8s: %08x (%ls) 100%%\" FORMAT \"%s%x%s\"\n"
                                      "STRING 2 \"%*d %I64u %.2f %c\" FORMAT \"%d%d%llu%f%c\"\n"
                                      "STRING 3 \"no arguments, 100%\"\n"));
    std::string err;
    EXPECT_EQ(RunCompiler(script, script + ".mui", &err), 0) << err;
}

TEST(ResourceCompiler, IncludedScriptsJoinTheFileAndNameTheirOwnLines) {
    TestDevice device;
    // The include stands between two strings and is indented, so the test covers both what comes
    // from the part and the return to the main script after it.
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/main.rc"), "STRING 1 \"main\"\n  INCLUDE \"part.rc\"\nSTRING 3 \"end\"\n"));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/part.rc"), "# a part\nSTRING 2 \"part\"\n"));
    std::string err;
    ASSERT_EQ(RunCompiler(device.HostPath("/Temp/main.rc"), device.HostPath("/Temp/main.mui"), &err), 0) << err;
    HMODULE mui = LoadData(device.HostPath("/Temp/main.mui"));
    ASSERT_NE(mui, nullptr);
    EXPECT_EQ(String(mui, 1), u"main");
    EXPECT_EQ(String(mui, 2), u"part");
    EXPECT_EQ(String(mui, 3), u"end");
    FreeLibrary(mui);

    // The main script stays as written above and only the part changes. Here the messages begin
    // with a file name: a second definition is blamed on the part, although the first one stands
    // in the main script. A part that includes itself is stopped by the nesting limit, and an
    // unreadable file is named without a line.
    struct Case {
        const char* part;
        const char* message;
    } cases[] = {
        {"\nSTRING 1 \"twice\"\n", "part.rc:2: string 1 is defined twice"},
        {"INCLUDE \"part.rc\"\n", "part.rc:1: includes are nested too deep"},
        {"INCLUDE part.rc\n", "part.rc:1: INCLUDE takes a quoted file name"},
        {"INCLUDE \"nowhere.rc\"\n", "nowhere.rc: cannot read"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/part.rc"), c.part));
        EXPECT_EQ(RunCompiler(device.HostPath("/Temp/main.rc"), device.HostPath("/Temp/main.mui"), &err), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.part << " -> " << err;
    }
}

// The text LoadStringW's pointer form finds for id, or "<absent>".
std::u16string Found(HMODULE module, UINT id) {
    // A pointer that is null after the call means absent. An empty string that exists gives a
    // pointer with length 0, and so an empty result instead of the marker.
    const WCHAR* text = nullptr;
    int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return text ? std::u16string(text, static_cast<size_t>(n)) : u"<absent>";
}

TEST(ResourceCompiler, EachProgramFindsItsOwnResourcesThenTheSharedOnes) {
    TestDevice device;
    // Two programs number strings and a menu alike; 29 and 31 share a block of 16, so the
    // shared 31 must still be found beside a program's 29.
    ASSERT_TRUE(
        WriteHostFile(device.HostPath("/Temp/suite.rc"),
                      "STRING 31 \"Wrong Password\"\nSTRING 364 \"Error\"\n"
                      "MENU 5\n ITEM \"Shared\" 1\nEND\n"
                      "INCLUDE \"scribon.rc\" PROGRAM SCRIBON\n"
                      "PROGRAM TALLION\nSTRING 29 \"Send the workbook\"\nSTRING 952 \"Save the workbook?\"\n"
                      "MENU 7\n ITEM \"Tallion\" 2\nEND\nEND PROGRAM\n"));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/scribon.rc"),
                              "STRING 29 \"Send the document\"\nSTRING 30 \"\"\n"
                              "MENU 7\n ITEM \"Scribon\" 3\n ITEM \"Two\" 4\nEND\n"));
    std::string err;
    ASSERT_EQ(RunCompiler(device.HostPath("/Temp/suite.rc"), device.HostPath("/Temp/suite.mui"), &err), 0)
        << err;
    HMODULE mui = LoadData(device.HostPath("/Temp/suite.mui"));
    ASSERT_NE(mui, nullptr);
    // A null program means that none is running, and then only shared strings may be found.
    struct Case {
        const char16_t* program;
        UINT id;
        const char16_t* text;
    } cases[] = {
        {u"SCRIBON", 29, u"Send the document"},
        {u"TALLION", 29, u"Send the workbook"},
        {u"scribon", 29, u"Send the document"}, // the window class in any case
        {u"SCRIBON", 31, u"Wrong Password"},    // shared, beside its own in one block
        {u"TALLION", 364, u"Error"},
        {u"SCRIBON", 30, u""},          // its own empty text, present
        {u"SCRIBON", 952, u"<absent>"}, // another program's text is never shown
        {u"FOLIAN", 29, u"<absent>"},   // a program without a table sees the shared ones
        {u"FOLIAN", 31, u"Wrong Password"},
        {nullptr, 29, u"<absent>"},
        {nullptr, 364, u"Error"},
    };
    for (const Case& c : cases) {
        // The choice of program is state outside the module: it stays until the next call and
        // affects lookups in a file that is already loaded, so the file is not opened again
        // between cases.
        ASSERT_TRUE(WinceSetResourceProgram(c.program));
        EXPECT_EQ(Found(mui, c.id), c.text) << (c.program ? "program" : "none") << " string " << c.id;
    }
    // Menus: each program its own 7 (two items or one), the shared 5 for all, 7 for none without a program.
    struct MenuCase {
        const char16_t* program;
        UINT id;
        // The size tells which menu was found: 4 bytes of header, then for each item two words and
        // the text with its terminator. "Scribon" needs 2 * (2 + 8) = 20 and "Two" 2 * (2 + 4) =
        // 12, 36 in all; the single "Tallion" gives 24 and the shared menu 22.
        DWORD size; // 0: not found
    } menus[] = {{u"SCRIBON", 7, 4 + 2 * (2 + 8) + 2 * (2 + 4)},
                 {u"TALLION", 7, 4 + 2 * (2 + 8)},
                 {u"SCRIBON", 5, 4 + 2 * (2 + 7)},
                 {nullptr, 7, 0}};
    for (const MenuCase& c : menus) {
        ASSERT_TRUE(WinceSetResourceProgram(c.program));
        HRSRC menu = FindResourceW(mui, MAKEINTRESOURCEW(c.id), RT_MENU);
        EXPECT_EQ(menu ? SizeofResource(mui, menu) : 0, c.size)
            << (c.program ? "program" : "none") << " menu " << c.id;
    }
    // The program's own built-in resources have no tables: they are found whoever runs.
    ASSERT_TRUE(WinceSetResourceProgram(u"TALLION"));
    EXPECT_EQ(String(nullptr, 1), u"One");
    // A name no file can hold is refused and the running program stays what it was.
    for (const char16_t* bad : {u"ABCDEFGHIJKLMNOP", u"SCRI BON", u"SCRIB\u00d3N"}) {
        // The three names fail for different reasons: sixteen letters are too many, one holds a
        // space and one a letter outside ASCII.
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(WinceSetResourceProgram(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // TALLION was the last name accepted, so its own text for 29 shows that the refused names
    // changed nothing.
    EXPECT_EQ(Found(mui, 29), u"Send the workbook");
    // Clears the running program so that lookups after this test do not still search as TALLION.
    ASSERT_TRUE(WinceSetResourceProgram(nullptr));
    FreeLibrary(mui);
}

TEST(ResourceCompiler, ProgramScopesRefuseWhatWouldHideAnotherDefinition) {
    TestDevice device;
    std::string err;
    // Nothing may hide another definition, in a scope or between it and the shared one; scopes through
    // INCLUDE name their faults where they were written.
    struct Fault {
        // END PROGRAM does not close an open MENU or DIALOG, and neither does the end of an
        // included file; the fault is reported where the block began. Names in scripts must be in
        // capitals, although a program may be selected in any case when running.
        const char* main;
        const char* part;
        const char* message;
    } faults[] = {
        {"PROGRAM A\nSTRING 1 \"a\"\nSTRING 1 \"b\"\nEND PROGRAM\n", "",
         "suite.rc:3: string 1 is defined twice (first at suite.rc:2)"},
        {"STRING 1 \"a\"\nPROGRAM A\nSTRING 1 \"b\"\nEND PROGRAM\n", "",
         "suite.rc:3: string 1 of program A repeats the shared one at suite.rc:1"},
        {"PROGRAM A\nSTRING 1 \"a\"\nEND PROGRAM\nSTRING 1 \"b\"\n", "",
         "suite.rc:4: shared string 1 repeats the one of program A at suite.rc:2"},
        {"PROGRAM A\nMENU 3\n ITEM \"a\" 1\nEND\nEND PROGRAM\nPROGRAM A\nMENU 3\n ITEM \"b\" 1\nEND\nEND "
         "PROGRAM\n",
         "", "suite.rc:7: resource 3 is defined twice (first at suite.rc:2)"},
        {"DIALOG 4 0 0 9 9 \"d\"\nEND\nPROGRAM B\nDIALOG 4 0 0 9 9 \"e\"\nEND\nEND PROGRAM\n", "",
         "suite.rc:4: resource 4 of program B repeats the shared one at suite.rc:1"},
        {"PROGRAM A\nPROGRAM B\n", "", "suite.rc:2: program scopes do not nest"},
        {"PROGRAM A\nSTRING 1 \"a\"\n", "", "suite.rc:1: PROGRAM has no END PROGRAM"},
        {"END PROGRAM\n", "", "suite.rc:1: END PROGRAM without PROGRAM"},
        {"PROGRAM scribon\n", "", "suite.rc:1: PROGRAM takes a name"},
        {"PROGRAM ABCDEFGHIJKLMNOP\n", "", "suite.rc:1: PROGRAM takes a name"},
        {"PROGRAM A\nMENU 3\n ITEM \"a\" 1\nEND PROGRAM\n", "", "suite.rc:2: MENU has no END"},
        {"PROGRAM A\nDIALOG 1 0 0 9 9 \"d\"\nEND PROGRAM\n", "", "suite.rc:2: DIALOG has no END"},
        {"INCLUDE \"scribon.rc\" PROGRAM SCRIBON\n", "PROGRAM TALLION\nEND PROGRAM\n",
         "scribon.rc:1: program scopes do not nest"},
        {"INCLUDE \"scribon.rc\" PROGRAM SCRIBON\n", "MENU 3\n ITEM \"a\" 1\n",
         "scribon.rc:1: MENU has no END"},
        {"\nINCLUDE \"scribon.rc\" PROGRAM\n", "", "suite.rc:2: INCLUDE takes a quoted file name"},
        {"INCLUDE \"scribon.rc\" PROGRAM Scribon\n", "", "suite.rc:1: PROGRAM takes a name"},
        {"STRING 34 \"Password\"\nINCLUDE \"scribon.rc\" PROGRAM SCRIBON\n", "\nSTRING 34 \"Type it\"\n",
         "scribon.rc:2: string 34 of program SCRIBON repeats the shared one at suite.rc:1"},
    };
    for (const Fault& f : faults) {
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/suite.rc"), f.main));
        // The part is written for each case, empty if the case has none, so nothing from the case
        // before can be included by mistake.
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/scribon.rc"), f.part));
        EXPECT_EQ(RunCompiler(device.HostPath("/Temp/suite.rc"), device.HostPath("/Temp/suite.mui"), &err),
                  1);
        EXPECT_NE(err.find(f.message), std::string::npos) << f.main << " -> " << err;
    }
}

TEST(ResourceCompiler, StyleNamesMeanTheirValuesAndNumbersKeepWorking) {
    TestDevice device;
    // Names and numbers give the same template; a control starts visible, '~' hides it;
    // IDC_STATIC (-1) may repeat; the up-down's buddy rides in its creation data.
    std::string named =
        "DIALOG 3 0 0 90 60 \"d\" STYLE WS_POPUP|WS_CAPTION|DS_CENTER FONT 8 \"Tahoma\"\n"
        " CONTROL \"\" 10 \"Edit\" WS_TABSTOP|ES_PASSWORD|WS_BORDER 1 2 30 12\n"
        " CONTROL \"x\" -1 \"STATIC\" SS_CENTER|~WS_VISIBLE 1 20 30 10\n"
        " CONTROL \"y\" -1 \"STATIC\" 0 1 30 30 10\n"
        " CONTROL \"\" 11 \"UPDOWN\" UDS_WRAP 40 2 10 12 WS_EX_CLIENTEDGE BUDDY 10\n"
        "END\n";
    // The dialog style is 0x80000000 + 0x00C00000 + 0x800. For the first control, 0x10000 + 0x20 +
    // 0x800000 gives 0x810020, and the child and visible bits that controls get by default make it
    // 0x50810020. Id -1 is 0xFFFF or 65535 in 16 bits. Class names match in any case, and UPDOWN
    // is a short name for msctls_updown32.
    std::string numbered =
        "DIALOG 3 0 0 90 60 \"d\" STYLE 0x80C00800 FONT 8 \"Tahoma\"\n"
        " CONTROL \"\" 10 \"edit\" 0x50810020 1 2 30 12\n"
        " CONTROL \"x\" 0xFFFF \"static\" 0x40000001|~0x10000000 1 20 30 10\n"
        " CONTROL \"y\" 65535 \"static\" 0x50000000 1 30 30 10\n"
        " CONTROL \"\" 11 \"msctls_updown32\" 0x50000001 40 2 10 12 0x200 BUDDY 10\n"
        "END\n";
    std::string compiled[2];
    int i = 0;
    for (const std::string* script : {&named, &numbered}) {
        std::string path = device.HostPath("/Temp/s" + std::to_string(i) + ".rc");
        ASSERT_TRUE(WriteHostFile(path, *script));
        std::string err;
        ASSERT_EQ(RunCompiler(path, path + ".mui", &err), 0) << err;
        ASSERT_TRUE(ReadHostFile(path + ".mui", compiled[i]));
        ++i;
    }
    // The whole files are compared, so the output may not depend on the script's name or on how a
    // value was written.
    EXPECT_EQ(compiled[0], compiled[1]);
    const std::string& block = compiled[0];
    // The length is given explicitly because the bytes contain zeros; without it the text would
    // end after the first byte and the search would match almost anywhere.
    std::string buddy("\x04\x00\x0a\x00", 4); // creation data: 4 bytes with its size word, then id 10
    EXPECT_NE(block.find(buddy), std::string::npos);
}

} // namespace
