// The suite's file associations: one table of document kinds drives
// registering, unregistering, verifying and the start-up checks.
#include "appshell/AppShellAssociations.h"

#include "appshell/AppShell.h"
#include "appshell/AppShellRegistry.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "wince/WideString.h"

#include <string>

namespace {

// Drives the class registry from constant tables: each AssocKind names its extensions, ProgIDs and
// programs, and shared helpers register, unregister, verify or refresh whichever kind they are
// handed. The per-program functions pick a kind and pass it on. Registering writes the types under
// HKEY_CLASSES_ROOT, saves the main extension's former ProgID under the program's key in
// HKEY_CURRENT_USER and sets the kind's flag; checks and refreshes read that flag first and leave
// a kind alone when it is clear. Verifying rebuilds the expected values from the same tables, so a
// changed row alters both what is written and what is compared.
struct AssocExtension {
    LPCWSTR extension;   // the extension's key under HKEY_CLASSES_ROOT
    LPCWSTR progId;      // what the extension names
    LPCWSTR exe;         // the program of the ProgID's open command; null when an earlier row wrote the ProgID
    LPCWSTR iconTail;    // appended to the program folder
    LPCWSTR description; // the ProgID's default value
};

// One group of extensions that is switched on and off as a whole by a single flag. The first row
// is special: only its former ProgID is saved and restored, so reordering the rows changes which
// extension the user gets back.
struct AssocKind {
    LPCWSTR programKey;
    LPCWSTR flagName;
    LPCWSTR savedName;             // the main extension's former ProgID under the program key
    const AssocExtension* rows;    // the main extension first
    size_t rowCount;
    LPCWSTR secondRestored;        // an extension given the same former ProgID back, or null
    const LPCWSTR* deletedOnUnregister; // the Open XML extensions
    // Typed in by hand in the definitions below, unlike rowCount, so adding an entry to a deleted
    // list means raising this number too.
    size_t deletedCount;
    UINT question;                 // the repair question's text
};

constexpr UINT kAssocQuestionCaption = 637;
constexpr DWORD kAssocEditFlags = 0x00010000;

const AssocExtension kAssocWordRows[] = {
    {u".doc\\", u"qel.docfile", u"Scribon.exe", u"\\QelPlatformLib.dll,103", u"Microsoft Word"},
    {u".docx\\", u"qel.docxfile", u"Scribon.exe", u"\\QelPlatformLib.dll,120", u"Microsoft Word 2007"},
    {u".docm\\", u"qel.docxfile", nullptr, nullptr, nullptr},
};
const LPCWSTR kAssocWordDeleted[] = {u".docx\\", u".docm\\"};

const AssocExtension kAssocTextRows[] = {
    {u".txt\\", u"qel.textfile", u"Scribon.exe", u"\\QelPlatformLib.dll,119", u"Text Document"},
};

const AssocExtension kAssocWorkbookRows[] = {
    {u".xls\\", u"qel.xlsfile", u"Tallion.exe", u"\\QelPlatformLib.dll,106", u"Microsoft Excel"},
    {u".xl\\", u"qel.xlsfile", nullptr, nullptr, nullptr},
    {u".xlsx\\", u"qel.xlsxfile", u"Tallion.exe", u"\\QelPlatformLib.dll,122", u"Microsoft Excel 2007"},
    {u".xlsm\\", u"qel.xlsxfile", nullptr, nullptr, nullptr},
};
const LPCWSTR kAssocWorkbookDeleted[] = {u".xlsx\\", u".xlsm\\"};

const AssocExtension kAssocPresentationRows[] = {
    {u".ppt\\", u"qel.pptfile", u"Vistrel.exe", u"\\QelPlatformLib.dll,105", u"Microsoft PowerPoint"},
    {u".pps\\", u"qel.pptfile", nullptr, nullptr, nullptr},
    {u".pptx\\", u"qel.pptxfile", u"Vistrel.exe", u"\\QelPlatformLib.dll,121", u"Microsoft PowerPoint 2007"},
    {u".pptm\\", u"qel.pptxfile", nullptr, nullptr, nullptr},
    {u".ppsx\\", u"qel.pptxfile", nullptr, nullptr, nullptr},
    {u".ppsm\\", u"qel.pptxfile", nullptr, nullptr, nullptr},
};
const LPCWSTR kAssocPresentationDeleted[] = {u".pptx\\", u".pptm\\", u".ppsx\\", u".ppsm\\"};

const AssocExtension kAssocPdfRows[] = {
    {u".pdf\\", u"qel.pdffile", u"Folian.exe", u"\\QelPlatformLib.dll,104", u"PDF Document"},
};

const AssocExtension kAssocZipRows[] = {
    {u".zip\\", u"qel.zipfile", u"Bundrel.exe", u"\\QelPlatformLib.dll,102", u"Zip File"},
};

// Takes the array by reference so that its length is deduced; a row added to a table is counted
// without further edits, and a plain pointer does not compile.
template <size_t N> constexpr size_t AssocCount(const AssocExtension (&)[N]) { return N; }

const AssocKind kAssocWord = {kAppShellScribonKey, u"AppIsDefFileHandler", u"OldFileType",
                              kAssocWordRows, AssocCount(kAssocWordRows), nullptr,
                              kAssocWordDeleted, 2, 638};
// Shares the program key with the Word kind, so its flag and its saved ProgID need value names of
// their own; with the same names the two kinds would overwrite each other's state.
const AssocKind kAssocText = {kAppShellScribonKey, u"AppIsDefFileHandler2", u"OldFileType_TXT",
                              kAssocTextRows, AssocCount(kAssocTextRows), nullptr,
                              nullptr, 0, 639};
// The former ProgID of .xl is not saved separately: on unregistering, .xl is given the one saved
// for .xls.
const AssocKind kAssocWorkbook = {kAppShellTallionKey, u"AppIsDefFileHandler", u"OldFileType",
                                  kAssocWorkbookRows, AssocCount(kAssocWorkbookRows), u".xl\\",
                                  kAssocWorkbookDeleted, 2, 645};
const AssocKind kAssocPresentation = {kAppShellVistrelKey, u"AppIsDefFileHandler", u"OldFileType",
                                      kAssocPresentationRows, AssocCount(kAssocPresentationRows), u".pps\\",
                                      kAssocPresentationDeleted, 4, 1052};
const AssocKind kAssocPdf = {kAppShellFolianKey, u"AppIsDefFileHandler", u"OldFileType",
                             kAssocPdfRows, AssocCount(kAssocPdfRows), nullptr,
                             nullptr, 0, 1053};
const AssocKind kAssocZip = {kAppShellBundrelKey, u"AppIsDefFileHandler", u"OldFileType",
                             kAssocZipRows, AssocCount(kAssocZipRows), nullptr,
                             nullptr, 0, 1054};

// What follows the opening quote and the folder in an open command.
std::u16string AssocCommandTail(LPCWSTR exe) { return std::u16string(u"\\") + exe + u"\" \"%1\""; }

// Must produce exactly what AppShellRegisterFileType writes, or a correct registration would be
// taken for a broken one. For the folder \Program Files\Tessary and Folian.exe the result is
// "\Program Files\Tessary\Folian.exe" "%1"; for the root folder, passed as empty, it is
// "\Folian.exe" "%1".
std::u16string AssocOpenCommand(LPCWSTR folder, LPCWSTR exe) {
    return u"\"" + std::u16string(folder ? folder : u"") + AssocCommandTail(exe);
}

// Whether the class key's default value is text, read with room for room characters.
bool AssocDefaultEquals(LPCWSTR keyPath, LPCWSTR text, DWORD room) {
    // Opened rather than created, so that a check leaves no empty keys behind. A key that is
    // absent counts as a mismatch.
    AppShellRegKey key(HKEY_CLASSES_ROOT, keyPath, AppShellKeyAccess::Open);
    if (key.Status() != 0 || !key.Handle()) return false;
    std::u16string value(room, u'\0');
    if (key.ReadString(nullptr, value.data(), room) != 0) return false;
    return WcsCmp(value.c_str(), text) == 0;
}

// Walks the rows in order. For the Word kind, .doc is written in full and its former ProgID saved,
// .docx is written in full without saving, and .docm only gets its default value.
DWORD AssocRegisterKind(const AssocKind& kind, LPCWSTR folder) {
    for (size_t i = 0; i < kind.rowCount; ++i) {
        const AssocExtension& row = kind.rows[i];
        if (!row.exe) {
            (void)AppShellSetClassesDefault(row.extension, row.progId);
            continue;
        }
        std::u16string progIdKey = std::u16string(row.progId) + u"\\";
        std::u16string commandKey = progIdKey + u"shell\\open\\command\\";
        std::u16string iconKey = progIdKey + u"DefaultIcon\\";
        std::u16string tail = AssocCommandTail(row.exe);
        // A kind has a single saved-value name, so only the main row passes it on. Passing it for
        // later rows would let the former ProgID of .docx replace that of .doc.
        bool main = i == 0;
        // A failed file type leaves the kind's other types to be written all the same.
        (void)AppShellRegisterFileType(folder, main ? kind.programKey : nullptr, row.extension, row.progId,
                                       main ? kind.savedName : nullptr, commandKey.c_str(), tail.c_str(),
                                       iconKey.c_str(), row.iconTail, progIdKey.c_str(), row.description);
    }
    // Set even when a type above could not be written: the flag records that the kind is wanted,
    // so a later check can still find the damage and offer the repair.
    return AppShellWriteFlagValue(kind.programKey, kind.flagName, 1);
}

// Gives back or deletes extensions only; the ProgID keys with their commands and icons stay in the
// registry.
DWORD AssocUnregisterKind(const AssocKind& kind) {
    (void)AppShellRestoreFileType(kind.programKey, kind.rows[0].extension, kind.secondRestored, kind.savedName);
    for (size_t i = 0; i < kind.deletedCount; ++i) {
        std::u16string key = kind.deletedOnUnregister[i];
        // Drops the trailing backslash of the table's spelling, leaving the bare key name, such as
        // .docx, for the deletion. An extension that is already gone is no error, as the result is
        // ignored.
        key.pop_back();
        (void)RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    }
    // With the flag at 0, later default-handler checks and start-up refreshes pass this kind by
    // and do not take the extensions back.
    return AppShellWriteFlagValue(kind.programKey, kind.flagName, 0);
}

// Every extension names its ProgID and every ProgID with a command starts the
// program from folder.
bool AssocKindInPlace(const AssocKind& kind, LPCWSTR folder) {
    // The first pass compares the extensions and the second the open commands. Icons and
    // descriptions are not looked at, so a difference there alone does not count as broken.
    for (size_t i = 0; i < kind.rowCount; ++i) {
        const AssocExtension& row = kind.rows[i];
        bool same = i == 0 ? AppShellClassesDefaultEquals(row.extension, row.progId)
                           : AppShellClassesDefaultEqualsLong(row.extension, row.progId);
        if (!same) return false;
    }
    for (size_t i = 0; i < kind.rowCount; ++i) {
        const AssocExtension& row = kind.rows[i];
        // Rows without a program share a ProgID whose command is checked at the row that wrote it.
        if (!row.exe) continue;
        std::u16string commandKey = std::u16string(row.progId) + u"\\shell\\open\\command\\";
        std::u16string command = AssocOpenCommand(folder, row.exe);
        // Room for exactly the expected command: a longer value is a mismatch.
        if (!AssocDefaultEquals(commandKey.c_str(), command.c_str(), static_cast<DWORD>(command.size() + 1)))
            return false;
    }
    return true;
}

// Verifies one kind: query mode with inPlace, repair mode with a module and a window.
DWORD AssocVerifyKind(const AssocKind& kind, HMODULE module, HWND owner, BYTE* inPlace) {
    WCHAR folder[kAppShellFolderChars];
    AppShellGetAssociationFolder(folder);
    if (AssocKindInPlace(kind, folder)) {
        // Only ever set to 1 here, never to 0, so callers clear the byte before the call.
        if (inPlace) *inPlace = 1;
        return 0;
    }
    // In query mode a broken kind also answers 0: the status tells only of failures, and the byte
    // tells whether the kind is in place.
    if (inPlace || !module || !owner) return 0;
    // Starts at a value that is not the OK button's, so a message box that fails without setting
    // it is not taken for consent.
    int button = -1;
    QelError shown = AppShellMessageBox(module, owner, kAssocQuestionCaption, kind.question, kAppShellQuestionStyle,
                                        &button);
    // Button 1 is OK. Any other answer changes nothing and leaves the flag set, so the next check
    // in repair mode asks again.
    if (button == 1) return AssocRegisterKind(kind, folder);
    return shown;
}

// Reads the flag before touching the associations. A byte of 0 can therefore mean a kind that is
// not wanted, one that is broken, or a flag that could not be read; the last shows in the status.
DWORD AssocCheckKind(const AssocKind& kind, HMODULE module, HWND owner, BYTE* inPlace) {
    if (inPlace) *inPlace = 0;
    BYTE wanted = 1;
    DWORD status = AppShellReadFlagValue(kind.programKey, kind.flagName, &wanted);
    if (status != 0) return status;
    if (!wanted) return 0;
    return AssocVerifyKind(kind, module, owner, inPlace);
}

// Registers without verifying first, which also brings the paths up to date after the program
// folder has moved.
DWORD AssocRefreshKind(const AssocKind& kind, BYTE* registered) {
    if (registered) *registered = 0;
    BYTE wanted = 1;
    DWORD status = AppShellReadFlagValue(kind.programKey, kind.flagName, &wanted);
    // Covers two outcomes: a failed read returns its error, and a clear flag returns the 0 of the
    // successful read.
    if (status != 0 || !wanted) return status;
    WCHAR folder[kAppShellFolderChars];
    AppShellGetAssociationFolder(folder);
    status = AssocRegisterKind(kind, folder);
    // Says that the registration was carried out, not that it succeeded; the status answers that.
    if (registered) *registered = 1;
    return status;
}

} // namespace

// Turns "\Program Files\Tessary\" into "\Program Files\Tessary" and "\" into an empty string,
// since the callers add their own backslash before a file name. An unknown program folder also
// comes out empty. The length test keeps the index from running below 0 in that case.
void AppShellGetAssociationFolder(WCHAR* buffer) {
    (void)AppShellGetProgramFolder(buffer);
    size_t length = WcsLen(buffer);
    if (length > 0 && buffer[length - 1] == u'\\') buffer[length - 1] = 0;
}

DWORD AppShellRegisterScribonTypes(LPCWSTR programFolder) { return AssocRegisterKind(kAssocWord, programFolder); }
DWORD AppShellRegisterTextType(LPCWSTR programFolder) { return AssocRegisterKind(kAssocText, programFolder); }
DWORD AppShellRegisterTallionTypes(LPCWSTR programFolder) { return AssocRegisterKind(kAssocWorkbook, programFolder); }
DWORD AppShellRegisterVistrelTypes(LPCWSTR programFolder) {
    return AssocRegisterKind(kAssocPresentation, programFolder);
}
DWORD AppShellRegisterFolianTypes(LPCWSTR programFolder) { return AssocRegisterKind(kAssocPdf, programFolder); }
DWORD AppShellRegisterBundrelTypes(LPCWSTR programFolder) { return AssocRegisterKind(kAssocZip, programFolder); }

DWORD AppShellUnregisterScribonTypes() { return AssocUnregisterKind(kAssocWord); }
DWORD AppShellUnregisterTextType() { return AssocUnregisterKind(kAssocText); }
DWORD AppShellUnregisterTallionTypes() { return AssocUnregisterKind(kAssocWorkbook); }
DWORD AppShellUnregisterVistrelTypes() { return AssocUnregisterKind(kAssocPresentation); }
DWORD AppShellUnregisterFolianTypes() { return AssocUnregisterKind(kAssocPdf); }
DWORD AppShellUnregisterBundrelTypes() { return AssocUnregisterKind(kAssocZip); }

// Handles the two kinds of one program in turn. Both bytes are cleared up front, so a kind that is
// not wanted, or not reached, reads as not in place.
DWORD AppShellVerifyScribonAssociations(HMODULE module, HWND owner, bool wordWanted, bool textWanted,
                                        BYTE* wordInPlace, BYTE* textInPlace) {
    if (wordInPlace) *wordInPlace = 0;
    if (textInPlace) *textInPlace = 0;
    if (wordWanted) {
        DWORD status = AssocVerifyKind(kAssocWord, module, owner, wordInPlace);
        // A failure with the Word kind ends the call before the text kind is looked at. A declined
        // question does not, as long as the message box itself answered 0.
        if (status != 0) return status;
    }
    if (textWanted) return AssocVerifyKind(kAssocText, module, owner, textInPlace);
    return 0;
}

DWORD AppShellVerifyTallionAssociations(HMODULE module, HWND owner, BYTE* inPlace) {
    if (inPlace) *inPlace = 0;
    return AssocVerifyKind(kAssocWorkbook, module, owner, inPlace);
}
DWORD AppShellVerifyVistrelAssociations(HMODULE module, HWND owner, BYTE* inPlace) {
    if (inPlace) *inPlace = 0;
    return AssocVerifyKind(kAssocPresentation, module, owner, inPlace);
}
DWORD AppShellVerifyFolianAssociations(HMODULE module, HWND owner, BYTE* inPlace) {
    if (inPlace) *inPlace = 0;
    return AssocVerifyKind(kAssocPdf, module, owner, inPlace);
}
DWORD AppShellVerifyBundrelAssociations(HMODULE module, HWND owner, BYTE* inPlace) {
    if (inPlace) *inPlace = 0;
    return AssocVerifyKind(kAssocZip, module, owner, inPlace);
}

// Both flags are read before either kind is verified, so a failed read of the second one returns
// before any question is asked or anything is repaired.
DWORD AppShellCheckScribonDefaultHandler(HMODULE module, HWND owner, BYTE* wordInPlace, BYTE* textInPlace) {
    if (wordInPlace) *wordInPlace = 0;
    if (textInPlace) *textInPlace = 0;
    BYTE word = 1, text = 1;
    DWORD status = AppShellReadFlagValue(kAssocWord.programKey, kAssocWord.flagName, &word);
    if (status != 0) return status;
    status = AppShellReadFlagValue(kAssocText.programKey, kAssocText.flagName, &text);
    if (status != 0) return status;
    if (!word && !text) return 0;
    return AppShellVerifyScribonAssociations(module, owner, word != 0, text != 0, wordInPlace, textInPlace);
}

DWORD AppShellCheckTallionDefaultHandler(HMODULE module, HWND owner, BYTE* inPlace) {
    return AssocCheckKind(kAssocWorkbook, module, owner, inPlace);
}
DWORD AppShellCheckVistrelDefaultHandler(HMODULE module, HWND owner, BYTE* inPlace) {
    return AssocCheckKind(kAssocPresentation, module, owner, inPlace);
}
DWORD AppShellCheckFolianDefaultHandler(HMODULE module, HWND owner, BYTE* inPlace) {
    return AssocCheckKind(kAssocPdf, module, owner, inPlace);
}
DWORD AppShellCheckBundrelDefaultHandler(HMODULE module, HWND owner, BYTE* inPlace) {
    return AssocCheckKind(kAssocZip, module, owner, inPlace);
}

// The module and the window go unnamed because a refresh asks no question.
DWORD AppShellRefreshDefaultHandler(HMODULE, HWND, BYTE* registered) {
    return AssocRefreshKind(kAssocWorkbook, registered);
}
DWORD AppShellRefreshSlideshowAssociation(HMODULE, HWND, BYTE* registered) {
    return AssocRefreshKind(kAssocPresentation, registered);
}
DWORD AppShellRefreshPdfAssociation(HMODULE, HWND, BYTE* registered) { return AssocRefreshKind(kAssocPdf, registered); }
DWORD AppShellRefreshZipHandler(HMODULE, HWND, BYTE* registered) { return AssocRefreshKind(kAssocZip, registered); }

// Works from the extension to the ProgID's keys and saves the former ProgID last. The key objects
// live in their own blocks, so each is gone before the next key is opened.
DWORD AppShellRegisterFileType(LPCWSTR programFolder, LPCWSTR programKey, LPCWSTR extensionKey, LPCWSTR progId,
                               LPCWSTR savedName, LPCWSTR commandKey, LPCWSTR commandTail, LPCWSTR iconKey,
                               LPCWSTR iconTail, LPCWSTR progIdKey, LPCWSTR description) {
    std::u16string folder = programFolder ? programFolder : u"";
    WCHAR former[64] = {0};
    {
        AppShellRegKey key(HKEY_CLASSES_ROOT, extensionKey, AppShellKeyAccess::Create);
        if (key.Status() != 0 || !key.Handle()) return key.Status();
        // An empty or unreadable former value counts as none.
        if (savedName && key.ReadString(nullptr, former, 64) != 0) former[0] = 0;
        // Overwrites the default value that former was just read from. Reading afterwards would
        // return progId, and the user's earlier handler would be lost.
        DWORD status = key.WriteString(nullptr, progId);
        if (status != 0) return status;
    }
    // The command value opens with a quote here and gets its closing one from the tail, after the
    // program's name. The icon path is written without quotes.
    const struct {
        LPCWSTR key;
        std::u16string value;
    } steps[] = {{commandKey, u"\"" + folder + (commandTail ? commandTail : u"")},
                 {iconKey, folder + (iconTail ? iconTail : u"")}};
    for (const auto& step : steps) {
        AppShellRegKey key(HKEY_CLASSES_ROOT, step.key, AppShellKeyAccess::Create);
        if (key.Status() != 0 || !key.Handle()) return key.Status();
        DWORD status = key.WriteString(nullptr, step.value.c_str());
        if (status != 0) return status;
    }
    {
        AppShellRegKey key(HKEY_CLASSES_ROOT, progIdKey, AppShellKeyAccess::Create);
        if (key.Status() != 0 || !key.Handle()) return key.Status();
        DWORD status = key.WriteString(nullptr, description);
        if (status == 0) status = key.WriteDword(u"EditFlags", kAssocEditFlags);
        if (status != 0) return status;
    }
    // Later rows of a kind end here, as they pass neither a program key nor a name to save under.
    if (!programKey || !savedName) return 0;
    AppShellRegKey key(HKEY_CURRENT_USER, programKey, AppShellKeyAccess::Create);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    // The suite's own ProgID is never saved as the former one: a second
    // registration would otherwise lose the user's earlier handler for good.
    if (former[0] && WcsCmp(former, progId) != 0) return key.WriteString(savedName, former);
    // Nothing to save counts as success, and a value saved earlier stays. If .doc first named
    // other.doc, that is saved; a second registration reads qel.docfile, skips the write and keeps
    // other.doc.
    return 0;
}

DWORD AppShellRestoreFileType(LPCWSTR programKey, LPCWSTR extensionKey, LPCWSTR secondExtensionKey,
                              LPCWSTR savedName) {
    AppShellRegKey program(HKEY_CURRENT_USER, programKey, AppShellKeyAccess::Open);
    if (program.Status() != 0 || !program.Handle()) return program.Status();
    WCHAR former[64];
    // The buffer starts uninitialized, so a failed read has to empty it before the test below.
    if (program.ReadString(savedName, former, 64) != 0) former[0] = 0;
    // Without a former ProgID the extension had no earlier handler to return to, so its key goes
    // altogether. The deletion's result is dropped and the answer is 0.
    if (!former[0]) {
        std::u16string path = extensionKey;
        if (!path.empty() && path.back() == u'\\') path.pop_back();
        (void)RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
        return 0;
    }
    DWORD status;
    {
        // Opened, not created: an extension whose key has been removed in the meantime is not
        // brought back.
        AppShellRegKey key(HKEY_CLASSES_ROOT, extensionKey, AppShellKeyAccess::Open);
        status = key.Status() != 0 || !key.Handle() ? key.Status() : key.WriteString(nullptr, former);
    }
    if (status != 0 || !secondExtensionKey) return status;
    AppShellRegKey second(HKEY_CLASSES_ROOT, secondExtensionKey, AppShellKeyAccess::Open);
    if (second.Status() != 0 || !second.Handle()) return second.Status();
    return second.WriteString(nullptr, former);
}

DWORD AppShellSetClassesDefault(LPCWSTR keyPath, LPCWSTR text) {
    AppShellRegKey key(HKEY_CLASSES_ROOT, keyPath, AppShellKeyAccess::Create);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    return key.WriteString(nullptr, text);
}

// Used for the main extensions. The longest ProgID in the tables has 12 characters, so 32 leaves
// ample room, terminator included.
bool AppShellClassesDefaultEquals(LPCWSTR key, LPCWSTR text) { return AssocDefaultEquals(key, text, 32); }

bool AppShellClassesDefaultEqualsLong(LPCWSTR key, LPCWSTR text) { return AssocDefaultEquals(key, text, 134); }

// Records where the programs are installed; the document types and their flags are registered
// separately, kind by kind.
DWORD AppShellRegisterFromProgramFolder() {
    WCHAR folder[kAppShellFolderChars];
    AppShellGetAssociationFolder(folder);
    return AppShellRegisterSuitePrograms(folder);
}

DWORD AppShellRegisterSuitePrograms(LPCWSTR programFolder) {
    const struct {
        LPCWSTR key;
        LPCWSTR exe;
    } programs[] = {{kAppShellScribonKey, u"Scribon.exe"},
                    {kAppShellTallionKey, u"Tallion.exe"},
                    {kAppShellVistrelKey, u"Vistrel.exe"},
                    {kAppShellFolianKey, u"Folian.exe"},
                    {kAppShellBundrelKey, u"Bundrel.exe"}};
    // The order matters on failure: the suite version is written last, so it is reached only after
    // all five install paths were stored. The file manager's answer is ignored because a device
    // may not have its key.
    for (const auto& p : programs) {
        DWORD status = AppShellWriteInstallPath(programFolder, p.key, p.exe);
        if (status != 0) return status;
    }
    (void)AppShellRegisterWithFileManager(programFolder);
    return AppShellWriteSuiteVersion();
}

DWORD AppShellWriteInstallPath(LPCWSTR programFolder, LPCWSTR programKey, LPCWSTR exeName) {
    AppShellRegKey key(HKEY_CURRENT_USER, programKey, AppShellKeyAccess::Create);
    if (key.Status() != 0 || !key.Handle()) return key.Status();
    // Placed after the key is created, so an empty or null name still leaves the program's key in
    // place and answers 0.
    if (!exeName || !exeName[0]) return 0;
    std::u16string path = std::u16string(programFolder ? programFolder : u"") + u"\\" + exeName;
    return key.WriteString(u"InstallPath", path.c_str());
}

DWORD AppShellRegisterWithFileManager(LPCWSTR programFolder) {
    DWORD status = 0;
    // Tries the two places in turn. The first key that opens receives the path and ends the
    // search, even if the write fails; when neither opens, the answer is the status of the second
    // attempt.
    for (LPCWSTR keyPath : {u"Motorola\\FileManager\\Zip", u"Software\\Motorola\\FileManager\\Zip"}) {
        AppShellRegKey key(HKEY_LOCAL_MACHINE, keyPath, AppShellKeyAccess::Open);
        status = key.Status();
        if (status != 0 || !key.Handle()) continue;
        std::u16string path = std::u16string(programFolder ? programFolder : u"") + u"\\Bundrel.exe";
        return key.WriteString(u"Executable", path.c_str());
    }
    return status;
}
