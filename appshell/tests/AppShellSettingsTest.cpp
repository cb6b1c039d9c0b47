// The suite's registry accessors: view settings, handler flags, suite values
// and the string values that must always come back terminated.
#include "appshell/AppShellSettings.h"

#include "ShellTestSupport.h"
#include "wince/WinError.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Exercises the suite's registry accessors by storing values, either through a setter or directly,
// and reading back the status and the outs. Each test starts from a fresh TestDevice, because the
// first calls often expect a missing key. Order within a test matters: a later call often succeeds
// only because an earlier one created the key. Outs are preset to marks such as 0xdeadbeef, 0xAA
// or -1, so an out that was left alone can be told from one that was cleared.
constexpr char16_t kKey[] = u"Software\\Tessary\\Scribon";

TEST(AppShellSettings, ViewSettingsSkipLeaveAloneFieldsAndCreateTheKey) {
    TestDevice device;
    // With all six fields left alone the call still succeeds and creates the key, so the listing
    // shows the key line and no values.
    const AppShellViewSettings none = {kAppShellLeaveAlone, kAppShellLeaveAlone, kAppShellLeaveAlone,
                                       kAppShellLeaveAlone, kAppShellLeaveAlone, kAppShellLeaveAlone};
    EXPECT_EQ(AppShellSetViewSettings(kKey, none), 0u);
    EXPECT_EQ(ShellRegistryListing(HKEY_CURRENT_USER, kKey), "Software\\Tessary\\Scribon\\\n");

    // The second write changes only the second and fifth fields, 4 to 9 and 7 to 0, so the stored
    // set becomes 3, 9, 1, 2, 0, 0.
    EXPECT_EQ(AppShellSetViewSettings(kKey, {3, 4, 1, 2, 7, 0}), 0u);
    EXPECT_EQ(AppShellSetViewSettings(kKey, {kAppShellLeaveAlone, 9, kAppShellLeaveAlone, kAppShellLeaveAlone,
                                             0, kAppShellLeaveAlone}),
              0u);
    int32_t z1 = -1, z2 = -1, scroll = -1, view = -1;
    BYTE predictive = 0xAA, compress = 0xAA;
    EXPECT_EQ(AppShellGetViewSettings(kKey, &z1, &z2, &scroll, &view, &predictive, &compress), 0u);
    EXPECT_EQ(z1, 3);
    EXPECT_EQ(z2, 9);
    EXPECT_EQ(scroll, 1);
    EXPECT_EQ(view, 2);
    EXPECT_EQ(predictive, 0);
    EXPECT_EQ(compress, 0);
    // Flags are bytes: any stored value but 0 is set.
    ShellSetDword(HKEY_CURRENT_USER, kKey, u"CompressTables", 5);
    // Null outs are skipped, so one setting can be read alone. The stored 5 comes back as exactly
    // 1.
    EXPECT_EQ(AppShellGetViewSettings(kKey, nullptr, nullptr, nullptr, nullptr, nullptr, &compress), 0u);
    EXPECT_EQ(compress, 1);
}

TEST(AppShellSettings, ViewSettingsOfAPartialKeyStopAtTheFirstMissingValue) {
    TestDevice device;
    int32_t z1 = -1, z2 = -1, scroll = -1, view = -1;
    BYTE predictive = 0xAA, compress = 0xAA;
    // No key: every out is cleared and the status is the registry's.
    EXPECT_EQ(AppShellGetViewSettings(kKey, &z1, &z2, &scroll, &view, &predictive, &compress), kAppShellRegMissing);
    // The OR is 0 only if all six outs are 0; a single leftover -1 or 0xAA would show.
    EXPECT_EQ(z1 | z2 | scroll | view | predictive | compress, 0);

    ShellSetDword(HKEY_CURRENT_USER, kKey, u"Zoom1v2", 150);
    ShellSetDword(HKEY_CURRENT_USER, kKey, u"ViewMode", 3);
    // The call above cleared this out, so it is marked again: the 0 expected below then proves
    // that the failing call clears its outs even when it stops early.
    view = -1;
    EXPECT_EQ(AppShellGetViewSettings(kKey, &z1, &z2, &scroll, &view, &predictive, &compress), kAppShellRegMissing);
    EXPECT_EQ(z1, 150);
    EXPECT_EQ(view, 0); // read after Zoom2v2 failed: never reached
    // Asking only for what is there succeeds.
    EXPECT_EQ(AppShellGetViewSettings(kKey, &z1, nullptr, nullptr, &view, nullptr, nullptr), 0u);
    // A value whose out is null is not read, so the missing Zoom2v2 no longer stops the call
    // before ViewMode.
    EXPECT_EQ(view, 3);
}

TEST(AppShellSettings, HandlerFlagsReadAsSetUnlessStoredAsZero) {
    TestDevice device;
    struct Case {
        bool stored;
        DWORD value;
        BYTE expected;
    } cases[] = {{true, 5, 1}, {true, 1, 1}, {true, 0, 0}, {false, 0, 1}};
    for (const Case& c : cases) {
        // Without this the 0 stored by the third case would still be there for the fourth, which
        // expects a value that was never stored to read as 1.
        RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tessary");
        if (c.stored) ShellSetDword(HKEY_CURRENT_USER, kKey, u"AppIsDefFileHandler", c.value);
        BYTE flag = 0xAA;
        EXPECT_EQ(AppShellReadFlagValue(kKey, u"AppIsDefFileHandler", &flag), 0u) << c.value;
        EXPECT_EQ(flag, c.expected) << c.stored << " " << c.value;
    }
    // Reading created the key, so accessors that only open it work afterwards.
    HKEY key;
    // The last case stored nothing itself, so the key can only come from the read.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(AppShellWriteFlagValue(kKey, u"AppIsDefFileHandler2", 0), 0u);
    BYTE flag = 1;
    EXPECT_EQ(AppShellReadFlagValue(kKey, u"AppIsDefFileHandler2", &flag), 0u);
    EXPECT_EQ(flag, 0);
    // A value that is no 32-bit number is a failure other than "missing": the flag stays set.
    ShellSetString(HKEY_CURRENT_USER, kKey, u"AppIsDefFileHandler", u"a long text value");
    flag = 0xAA;
    // The text takes 36 bytes with its terminator, more than the four of a DWORD. The out is
    // written even though the status is a failure.
    EXPECT_EQ(AppShellReadFlagValue(kKey, u"AppIsDefFileHandler", &flag), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(flag, 1);
}

TEST(AppShellSettings, SuiteValuesNeedTheirKeyAndSetOutsOnlyOnSuccess) {
    TestDevice device;
    DWORD value = 0xdeadbeef;
    // Unlike the view settings, these getters leave the out as it was when they fail, so a caller
    // can preset a default.
    for (auto get : {AppShellGetBluetoothSetting, AppShellGetMmsSetting, AppShellGetNewFileFormat}) {
        EXPECT_EQ(get(&value), kAppShellRegMissing);
        EXPECT_EQ(value, 0xdeadbeefu);
    }
    // Only the setters that create the key work on a fresh device.
    EXPECT_EQ(AppShellSetNewFileFormat(2), kAppShellRegMissing);
    // This creates Software\Tessary, which is what lets the same AppShellSetNewFileFormat(2)
    // succeed further down.
    EXPECT_EQ(AppShellSetBluetoothSetting(0), 0u);
    EXPECT_EQ(AppShellGetMmsSetting(&value), kAppShellRegMissing); // the key exists, the value not
    EXPECT_EQ(value, 0xdeadbeefu);
    EXPECT_EQ(AppShellGetBluetoothSetting(&value), 0u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(AppShellSetMmsSetting(1), 0u);
    EXPECT_EQ(AppShellSetNewFileFormat(2), 0u);
    EXPECT_EQ(AppShellWriteSuiteVersion(), 0u);
    // The listing is compared as a whole, so a stray value or subkey would fail too. The values
    // stand in the order of the calls above.
    EXPECT_EQ(ShellRegistryListing(HKEY_CURRENT_USER, u"Software\\Tessary"),
              "Software\\Tessary\\\n"
              "Software\\Tessary\\BTA = dword:0x00000000\n"
              "Software\\Tessary\\MMSA = dword:0x00000001\n"
              "Software\\Tessary\\NewFileFormat = dword:0x00000002\n"
              "Software\\Tessary\\MajorVersion = dword:0x00000003\n"
              "Software\\Tessary\\MinorVersion = dword:0x00000000\n");
}

TEST(AppShellSettings, StringValuesAlwaysEndInsideTheBuffer) {
    TestDevice device;
    // The value's type is not looked at; whatever is stored must come back
    // terminated within the capacity, or not at all.
    struct Case {
        bool dword;        // stored as REG_DWORD 0x00420041 ("AB" without a terminator)
        const char16_t* text;
        // Counted in characters, terminator included. The path has 19 characters, so 20 is just
        // enough and 19 is refused. The DWORD holds two characters, so 3 leaves room for the added
        // terminator and 2 does not.
        DWORD capacity;
        DWORD status;
        const char16_t* expected;
    } cases[] = {
        {false, u"\\My Documents\\a.doc", 21, 0, u"\\My Documents\\a.doc"},
        {false, u"\\My Documents\\a.doc", 20, 0, u"\\My Documents\\a.doc"},
        {false, u"\\My Documents\\a.doc", 19, ERROR_MORE_DATA, u""},
        {false, u"\\My Documents\\a.doc", 1, ERROR_MORE_DATA, u""},
        {false, u"", 1, 0, u""},
        {true, nullptr, 3, 0, u"AB"},
        {true, nullptr, 2, ERROR_MORE_DATA, u""},
    };
    for (const Case& c : cases) {
        if (c.dword)
            ShellSetDword(HKEY_CURRENT_USER, kKey, u"FileToOpen", 0x00420041);
        else
            EXPECT_EQ(AppShellSetFileToOpen(kKey, c.text), 0u);
        WCHAR buffer[32];
        // Every untouched character reads as 0xAAAA, so no terminator can be there by chance.
        memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(AppShellGetFileToOpen(kKey, buffer, c.capacity), c.status) << c.capacity;
        // The length is bounded by the capacity, so a missing terminator fails the test instead of
        // running off the buffer. A refused read must leave an empty string.
        EXPECT_EQ(std::u16string(buffer, WcsNLen(buffer, c.capacity)), c.expected) << c.capacity;
        EXPECT_LT(WcsNLen(buffer, c.capacity), c.capacity);
        // The largest capacity is 21 and the buffer has 32 characters, so this index is valid in
        // every case.
        EXPECT_EQ(buffer[c.capacity], 0xAAAA) << "wrote past the capacity " << c.capacity;
    }
    // With no buffer there is no room even for a terminator, so the call is refused before any
    // value matters.
    EXPECT_EQ(AppShellGetFileToOpen(kKey, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(AppShellSettings, InitialDirKeepsTheFolderWithItsBackslash) {
    TestDevice device;
    struct Case {
        const char16_t* path;
        // The cut comes after the last backslash, so a file in the root keeps "\" and a bare name
        // has no folder to save.
        const char16_t* stored; // null: nothing written
    } cases[] = {
        {u"\\My Documents\\Letters\\a.doc", u"\\My Documents\\Letters\\"},
        {u"\\a.doc", u"\\"},
        {u"a.doc", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        // Otherwise "a.doc", which saves nothing, would read back the "\" of the case before it.
        RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
        AppShellSaveInitialDir(kKey, c.path);
        WCHAR buffer[260];
        DWORD status = AppShellGetInitialDir(kKey, buffer, 260);
        if (!c.stored) {
            EXPECT_EQ(status, kAppShellRegMissing) << ShellNarrow(c.path);
            continue;
        }
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(std::u16string(buffer), c.stored);
    }
}

TEST(AppShellSettings, ZoomSettingsUseThePlainOrTheAlternativeNames) {
    TestDevice device;
    WCHAR list[64];
    DWORD index = 77;
    // Both need the key.
    EXPECT_EQ(AppShellSetZoomSettings(kKey, u"200,100", 1, false), kAppShellRegMissing);
    EXPECT_EQ(AppShellGetZoomSettings(kKey, list, 64, &index, false), kAppShellRegMissing);
    EXPECT_EQ(AppShellSetErrorOccurred(kKey, 0), 0u); // creates it
    // Both sets live in the same key and the last argument picks the names. The lists and indexes
    // differ, so a mix-up between the two would show.
    EXPECT_EQ(AppShellSetZoomSettings(kKey, u"200,150,100,75,50,25", 2, false), 0u);
    EXPECT_EQ(AppShellSetZoomSettings(kKey, u"0,1,100", 0, true), 0u);
    EXPECT_EQ(AppShellGetZoomSettings(kKey, list, 64, &index, false), 0u);
    EXPECT_EQ(std::u16string(list), u"200,150,100,75,50,25");
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(AppShellGetZoomSettings(kKey, list, 64, &index, true), 0u);
    EXPECT_EQ(std::u16string(list), u"0,1,100");
    EXPECT_EQ(index, 0u);
    // A list without its index: the list is read, the status is the index's.
    ShellSetString(HKEY_CURRENT_USER, u"Software\\Tessary\\Folian", u"ZoomLevels", u"50");
    index = 77;
    EXPECT_EQ(AppShellGetZoomSettings(u"Software\\Tessary\\Folian", list, 64, &index, false), kAppShellRegMissing);
    EXPECT_EQ(std::u16string(list), u"50");
    // The failed index read leaves its out alone, although the list was already delivered.
    EXPECT_EQ(index, 77u);
    // Without an out for the index its absence does not count, and the same key now reads as a
    // success.
    EXPECT_EQ(AppShellGetZoomSettings(u"Software\\Tessary\\Folian", list, 64, nullptr, false), 0u);
}

TEST(AppShellSettings, ErrorGuardAndArchivePath) {
    TestDevice device;
    DWORD value = 0xdeadbeef;
    // Reading the guard does not create the key; only the setter does.
    EXPECT_EQ(AppShellGetErrorOccurred(kKey, &value), kAppShellRegMissing);
    EXPECT_EQ(AppShellSetErrorOccurred(kKey, 1), 0u);
    EXPECT_EQ(AppShellGetErrorOccurred(kKey, &value), 0u);
    EXPECT_EQ(value, 1u);
    // The archive program's key must exist before its path can be written.
    WCHAR path[260];
    EXPECT_EQ(AppShellSetUniqueFilePath(u"\\My Documents\\a.zip"), kAppShellRegMissing);
    EXPECT_EQ(AppShellGetUniqueFilePath(path, 260), kAppShellRegMissing);
    // Storing any value here creates the key, which the path setter opens but does not make.
    ShellSetString(HKEY_CURRENT_USER, kAppShellBundrelKey, u"InstallPath", u"\\Program Files\\Tessary\\Bundrel.exe");
    EXPECT_EQ(AppShellSetUniqueFilePath(u"\\My Documents\\a.zip"), 0u);
    EXPECT_EQ(AppShellGetUniqueFilePath(path, 260), 0u);
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\a.zip");
}

} // namespace
