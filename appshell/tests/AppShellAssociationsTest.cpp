// The suite's file associations: the device registry after registering,
// unregistering, registering twice and the silent refresh equals the listings
// of data/associations.txt for every kind, on a fresh device and on one whose
// extensions name other programs; the start-up check asks and repairs.
#include "appshell/AppShellAssociations.h"

#include "ShellTestSupport.h"
#include "appshell/AppShell.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

struct AssocTestKind {
    const char* name;
    DWORD (*Register)(LPCWSTR);
    DWORD (*Unregister)();
    const char16_t* programKey;
    const char16_t* flag;
    std::vector<const char16_t*> extensions;
};

const AssocTestKind kAssocTestKinds[] = {
    {"word", AppShellRegisterScribonTypes, AppShellUnregisterScribonTypes, kAppShellScribonKey,
     u"AppIsDefFileHandler", {u".doc", u".docx", u".docm"}},
    {"text", AppShellRegisterTextType, AppShellUnregisterTextType, kAppShellScribonKey, u"AppIsDefFileHandler2",
     {u".txt"}},
    {"workbook", AppShellRegisterTallionTypes, AppShellUnregisterTallionTypes, kAppShellTallionKey,
     u"AppIsDefFileHandler", {u".xls", u".xl", u".xlsx", u".xlsm"}},
    {"presentation", AppShellRegisterVistrelTypes, AppShellUnregisterVistrelTypes, kAppShellVistrelKey,
     u"AppIsDefFileHandler", {u".ppt", u".pps", u".pptx", u".pptm", u".ppsx", u".ppsm"}},
    {"pdf", AppShellRegisterFolianTypes, AppShellUnregisterFolianTypes, kAppShellFolianKey, u"AppIsDefFileHandler",
     {u".pdf"}},
    {"zip", AppShellRegisterBundrelTypes, AppShellUnregisterBundrelTypes, kAppShellBundrelKey,
     u"AppIsDefFileHandler", {u".zip"}},
};

constexpr char16_t kAssocTestFolder[] = u"\\Program Files\\Tessary";

// The expected listings: "[name]" starts a section, its lines follow.
std::map<std::string, std::string> AssocExpectedListings() {
    std::map<std::string, std::string> sections;
    std::ifstream in(SourceDir() + "/appshell/tests/data/associations.txt");
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            name = line.substr(1, line.find(']') - 1);
            sections[name];
            continue;
        }
        sections[name] += line + "\n";
    }
    return sections;
}

// The class registry and the suite's keys, with the running program's folder as "<folder>".
std::string AssocListing() {
    WCHAR folder[kAppShellFolderChars];
    AppShellGetAssociationFolder(folder);
    return ShellRegistryListing(HKEY_CLASSES_ROOT, u"", folder) +
           ShellRegistryListing(HKEY_CURRENT_USER, u"Software\\Tessary", folder);
}

// Another program owns every extension of the kind.
void AssocGiveToOthers(const AssocTestKind& kind) {
    for (const char16_t* e : kind.extensions)
        ShellSetString(HKEY_CLASSES_ROOT, e, nullptr, std::u16string(u"other") + e + u"file");
}

class AppShellAssociationsTest : public ::testing::Test {
protected:
    void Expect(const std::string& section) {
        auto it = expected_.find(section);
        ASSERT_NE(it, expected_.end()) << "no section [" << section << "]";
        EXPECT_EQ(AssocListing(), it->second) << "[" << section << "]";
    }
    void Fresh() {
        for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER})
            for (DWORD i = 0;;) {
                WCHAR name[256];
                DWORD length = 256;
                if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
                if (RegDeleteKeyW(root, name) != ERROR_SUCCESS) break;
            }
    }
    TestDevice device_;
    std::map<std::string, std::string> expected_ = AssocExpectedListings();
};

TEST_F(AppShellAssociationsTest, RegisterAndUnregisterEveryKind) {
    for (const AssocTestKind& kind : kAssocTestKinds) {
        SCOPED_TRACE(kind.name);
        // A fresh device: nothing to give back, so unregistering deletes the main extension.
        Fresh();
        EXPECT_EQ(kind.Register(kAssocTestFolder), 0u);
        Expect(std::string(kind.name) + " registered");
        EXPECT_EQ(kind.Unregister(), 0u);
        Expect(std::string(kind.name) + " unregistered");

        // Extensions of other programs: the main one's ProgID is kept and given back.
        Fresh();
        AssocGiveToOthers(kind);
        EXPECT_EQ(kind.Register(kAssocTestFolder), 0u);
        Expect(std::string(kind.name) + " registered over others");
        EXPECT_EQ(kind.Unregister(), 0u);
        Expect(std::string(kind.name) + " given back");

        // Registering twice keeps the other program's ProgID, not the suite's own.
        Fresh();
        AssocGiveToOthers(kind);
        EXPECT_EQ(kind.Register(kAssocTestFolder), 0u);
        EXPECT_EQ(kind.Register(kAssocTestFolder), 0u);
        Expect(std::string(kind.name) + " registered over others");
        EXPECT_EQ(kind.Unregister(), 0u);
        Expect(std::string(kind.name) + " given back");
    }
}

TEST_F(AppShellAssociationsTest, RefreshRegistersAgainOnlyWhenTheFlagIsSet) {
    struct Refresh {
        const char* kind;
        DWORD (*Run)(HMODULE, HWND, BYTE*);
    } refreshes[] = {{"workbook", AppShellRefreshDefaultHandler},
                     {"presentation", AppShellRefreshSlideshowAssociation},
                     {"pdf", AppShellRefreshPdfAssociation},
                     {"zip", AppShellRefreshZipHandler}};
    for (const Refresh& r : refreshes) {
        SCOPED_TRACE(r.kind);
        const AssocTestKind* kind = nullptr;
        for (const AssocTestKind& k : kAssocTestKinds)
            if (std::string(k.name) == r.kind) kind = &k;
        ASSERT_NE(kind, nullptr);
        // Missing flag: set. The program's folder goes into the commands.
        Fresh();
        AssocGiveToOthers(*kind);
        BYTE registered = 0xAA;
        EXPECT_EQ(r.Run(nullptr, nullptr, &registered), 0u);
        EXPECT_EQ(registered, 1);
        Expect(std::string(r.kind) + " refreshed over others");
        // Every later start refreshes again; the other program's ProgID stays kept.
        EXPECT_EQ(r.Run(nullptr, nullptr, nullptr), 0u);
        Expect(std::string(r.kind) + " refreshed over others");
        EXPECT_EQ(kind->Unregister(), 0u);
        Expect(std::string(r.kind) + " refreshed and given back");
        // The user said no: nothing is written.
        std::string before = AssocListing();
        EXPECT_EQ(r.Run(nullptr, nullptr, &registered), 0u);
        EXPECT_EQ(registered, 0);
        EXPECT_EQ(AssocListing(), before);
    }
}

TEST_F(AppShellAssociationsTest, QueryModeSaysWhatIsInPlaceAndAsksNothing) {
    WCHAR folder[kAppShellFolderChars];
    AppShellGetAssociationFolder(folder);
    BYTE word = 0xAA, text = 0xAA, other = 0xAA;
    // Fresh device: the flags read as set, nothing is in place.
    EXPECT_EQ(AppShellCheckScribonDefaultHandler(nullptr, nullptr, &word, &text), 0u);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(text, 0);
    EXPECT_EQ(AppShellRegisterScribonTypes(folder), 0u);
    EXPECT_EQ(AppShellRegisterTextType(folder), 0u);
    EXPECT_EQ(AppShellRegisterTallionTypes(kAssocTestFolder), 0u); // another folder's program
    EXPECT_EQ(AppShellCheckScribonDefaultHandler(nullptr, nullptr, &word, &text), 0u);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(text, 1);
    EXPECT_EQ(AppShellCheckTallionDefaultHandler(nullptr, nullptr, &other), 0u);
    EXPECT_EQ(other, 0);
    // Wanted no more: not in place, whatever the registry holds.
    EXPECT_EQ(AppShellWriteFlagValue(kAppShellScribonKey, u"AppIsDefFileHandler2", 0), 0u);
    EXPECT_EQ(AppShellCheckScribonDefaultHandler(nullptr, nullptr, &word, &text), 0u);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(text, 0);
    // One extension taken over by another program breaks the kind.
    ShellSetString(HKEY_CLASSES_ROOT, u".docm", nullptr, u"other.docm");
    EXPECT_EQ(AppShellCheckScribonDefaultHandler(nullptr, nullptr, &word, &text), 0u);
    EXPECT_EQ(word, 0);
    // A ProgID longer than the 31 characters read never matches.
    EXPECT_EQ(AppShellRegisterScribonTypes(folder), 0u);
    ShellSetString(HKEY_CLASSES_ROOT, u".doc", nullptr, u"qel.docfile.with.a.very.long.tail");
    EXPECT_FALSE(AppShellClassesDefaultEquals(u".doc", u"qel.docfile.with.a.very.long.tail"));
    EXPECT_TRUE(AppShellClassesDefaultEqualsLong(u".doc", u"qel.docfile.with.a.very.long.tail"));
    EXPECT_FALSE(AppShellClassesDefaultEquals(u".nothing", u""));
    EXPECT_EQ(AppShellCheckScribonDefaultHandler(nullptr, nullptr, &word, nullptr), 0u);
    EXPECT_EQ(word, 0);
    // A command of another folder breaks it too.
    EXPECT_EQ(AppShellRegisterFolianTypes(folder), 0u);
    EXPECT_EQ(AppShellVerifyFolianAssociations(nullptr, nullptr, &other), 0u);
    EXPECT_EQ(other, 1);
    ShellSetString(HKEY_CLASSES_ROOT, u"qel.pdffile\\shell\\open\\command", nullptr, u"\"\\Elsewhere\\Folian.exe\" \"%1\"");
    EXPECT_EQ(AppShellVerifyFolianAssociations(nullptr, nullptr, &other), 0u);
    EXPECT_EQ(other, 0);
}

class AppShellRepairTest : public AppShellAssociationsTest {
protected:
    void SetUp() override {
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override {
        ShellStopAnswering();
        if (IsWindow(owner_)) DestroyWindow(owner_);
        ShellPumpMessages();
        FreeLibrary(mui_);
    }
    std::string Text(UINT id) {
        WCHAR* t = nullptr;
        if (AppShellLoadString(mui_, id, &t) != kQelOk) return "";
        std::string s = ShellNarrow(t);
        free(t);
        return s;
    }
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
};

TEST_F(AppShellRepairTest, StartUpCheckAsksAndRegistersOnOk) {
    // A fresh device: both of the word processor's kinds are wanted and missing.
    ShellAnswerBoxes(owner_, {VK_RETURN, VK_ESCAPE});
    EXPECT_EQ(AppShellCheckScribonDefaultHandler(mui_, owner_, nullptr, nullptr), 0u);
    ASSERT_EQ(gShellBoxesSeen.size(), 2u);
    EXPECT_EQ(gShellBoxesSeen[0].caption, Text(637));
    EXPECT_EQ(gShellBoxesSeen[0].text, Text(638));
    EXPECT_EQ(gShellBoxesSeen[1].text, Text(639));
    // OK registered the documents; Cancel left plain text as it was.
    Expect("word repaired");
    // Asked again while the flag stays set; everything in place asks nothing.
    ShellAnswerBoxes(owner_, {VK_RETURN});
    EXPECT_EQ(AppShellCheckScribonDefaultHandler(mui_, owner_, nullptr, nullptr), 0u);
    ASSERT_EQ(gShellBoxesSeen.size(), 1u);
    EXPECT_EQ(gShellBoxesSeen[0].text, Text(639));
    ShellAnswerBoxes(owner_, {VK_RETURN});
    EXPECT_EQ(AppShellCheckScribonDefaultHandler(mui_, owner_, nullptr, nullptr), 0u);
    ShellPumpMessages();
    EXPECT_TRUE(gShellBoxesSeen.empty());
}

TEST_F(AppShellRepairTest, CancelChangesNothing) {
    struct Case {
        DWORD (*Check)(HMODULE, HWND, BYTE*);
        UINT question;
    } cases[] = {{AppShellCheckTallionDefaultHandler, 645},
                 {AppShellCheckVistrelDefaultHandler, 1052},
                 {AppShellCheckFolianDefaultHandler, 1053},
                 {AppShellCheckBundrelDefaultHandler, 1054}};
    for (const Case& c : cases) {
        // Query mode asks nothing; its flag read creates the program's key, as every check does.
        BYTE inPlace = 0xAA;
        EXPECT_EQ(c.Check(nullptr, nullptr, &inPlace), 0u);
        EXPECT_EQ(inPlace, 0);
        std::string before = AssocListing();
        ShellAnswerBoxes(owner_, {VK_ESCAPE});
        EXPECT_EQ(c.Check(mui_, owner_, nullptr), 0u);
        ASSERT_EQ(gShellBoxesSeen.size(), 1u) << c.question;
        EXPECT_EQ(gShellBoxesSeen[0].text, Text(c.question));
        EXPECT_EQ(AssocListing(), before) << c.question;
    }
    // A kind that is not wanted is not looked at.
    EXPECT_EQ(AppShellWriteFlagValue(kAppShellFolianKey, u"AppIsDefFileHandler", 0), 0u);
    ShellAnswerBoxes(owner_, {VK_RETURN});
    EXPECT_EQ(AppShellCheckFolianDefaultHandler(mui_, owner_, nullptr), 0u);
    ShellPumpMessages();
    EXPECT_TRUE(gShellBoxesSeen.empty());
}

TEST_F(AppShellAssociationsTest, SuiteProgramsAreRegisteredFromTheirFolder) {
    // The device file manager's key is written only where the device has it.
    ShellSetString(HKEY_LOCAL_MACHINE, u"Software\\Motorola\\FileManager\\Zip", u"Executable", u"\\Windows\\fexplore.exe");
    EXPECT_EQ(AppShellRegisterSuitePrograms(kAssocTestFolder), 0u);
    Expect("suite registered");
    EXPECT_EQ(ShellRegistryListing(HKEY_LOCAL_MACHINE, u"Motorola"), "");
    EXPECT_EQ(ShellRegistryListing(HKEY_LOCAL_MACHINE, u"Software\\Motorola\\FileManager\\Zip"),
              "Software\\Motorola\\FileManager\\Zip\\\n"
              "Software\\Motorola\\FileManager\\Zip\\Executable = \"\\Program Files\\Tessary\\Bundrel.exe\"\n");
    // From the running program's own folder; an empty name writes nothing.
    Fresh();
    EXPECT_EQ(AppShellRegisterFromProgramFolder(), 0u);
    Expect("suite registered from the program folder");
    EXPECT_EQ(AppShellWriteInstallPath(kAssocTestFolder, u"Software\\Tessary\\Other", u""), 0u);
    EXPECT_EQ(ShellRegistryListing(HKEY_CURRENT_USER, u"Software\\Tessary\\Other"), "Software\\Tessary\\Other\\\n");
}

TEST_F(AppShellAssociationsTest, OneFileTypeStopsAtItsFirstFailureAndRestoresWhatWasSaved) {
    // The root folder: the command begins with a quote followed by the tail.
    EXPECT_EQ(AppShellRegisterFileType(u"", kAppShellScribonKey, u".doc\\", u"qel.docfile", u"OldFileType",
                                       u"qel.docfile\\shell\\open\\command\\", u"\\Scribon.exe\" \"%1\"",
                                       u"qel.docfile\\DefaultIcon\\", u"\\QelPlatformLib.dll,103", u"qel.docfile\\",
                                       u"Microsoft Word"),
              0u);
    EXPECT_TRUE(AppShellClassesDefaultEqualsLong(u"qel.docfile\\shell\\open\\command", u"\"\\Scribon.exe\" \"%1\""));
    // Nothing was there before: nothing is saved, and giving back deletes the extension.
    EXPECT_EQ(ShellRegistryListing(HKEY_CURRENT_USER, u"Software\\Tessary"),
              "Software\\Tessary\\\nSoftware\\Tessary\\Scribon\\\n");
    EXPECT_EQ(AppShellRestoreFileType(kAppShellScribonKey, u".doc\\", nullptr, u"OldFileType"), 0u);
    EXPECT_EQ(ShellRegistryListing(HKEY_CLASSES_ROOT, u".doc"), "");
    // Without the program key, nothing can be given back and nothing changes.
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tessary");
    ShellSetString(HKEY_CLASSES_ROOT, u".xls", nullptr, u"qel.xlsfile");
    EXPECT_EQ(AppShellRestoreFileType(kAppShellTallionKey, u".xls\\", u".xl\\", u"OldFileType"), kAppShellRegMissing);
    EXPECT_TRUE(AppShellClassesDefaultEquals(u".xls", u"qel.xlsfile"));
    // A saved ProgID goes back to both extensions; the second must exist.
    ShellSetString(HKEY_CURRENT_USER, kAppShellTallionKey, u"OldFileType", u"other.xls");
    EXPECT_EQ(AppShellRestoreFileType(kAppShellTallionKey, u".xls\\", u".xl\\", u"OldFileType"), kAppShellRegMissing);
    EXPECT_TRUE(AppShellClassesDefaultEquals(u".xls", u"other.xls"));
    EXPECT_EQ(AppShellSetClassesDefault(u".xl\\", u"qel.xlsfile"), 0u);
    EXPECT_EQ(AppShellRestoreFileType(kAppShellTallionKey, u".xls\\", u".xl\\", u"OldFileType"), 0u);
    EXPECT_TRUE(AppShellClassesDefaultEquals(u".xl", u"other.xls"));
}

} // namespace
