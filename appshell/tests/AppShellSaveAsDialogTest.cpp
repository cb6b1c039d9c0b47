// The save-as dialog driven as a user would: a table of names, types,
// locations and existing files, each ending in the path and type chosen or in
// the messages shown with the dialog still open; the folder helpers it uses;
// and the question dialog's answers.
#include "appshell/AppShellQuestionDialog.h"
#include "appshell/AppShellSaveAsDialog.h"
#include "appshell/tests/ShellDialogDriver.h"

#include "wince/Controls.h"
#include "wince/Files.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

// The word processor's five types.
const SaveAsFileType kSaveAsTestTypes[] = {
    {u"Word 97-2003 Document", u".doc", 11}, {u"Word Document", u".docx", 12}, {u"Rich Text", u".rtf", 13},
    {u"Plain Text", u".txt", 14},           {u"Word Macro Document", u".docm", 15},
};
// Has to equal the number of rows in the table above, because the dialog takes the table as a
// pointer and a count.
constexpr int kSaveAsTestTypeCount = 5;

// Gives each test a fresh device, the language module, an owner window and an empty host directory
// that serves as the storage card. The dialog reaches that directory through paths that start with
// \Host.
class AppShellSaveAsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs. That is why TearDown checks the owner window before destroying it.
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
        ASSERT_NE(owner_, nullptr);
        card_ = ScratchDir() + "/save-as-card";
        // Files left by a run that ended early would change the results here, for example a
        // documents folder that already exists on the card. Both the card directory and its
        // .card-out sibling are therefore cleared first.
        std::filesystem::remove_all(card_);
        std::filesystem::remove_all(card_ + ".card-out");
        std::filesystem::create_directories(card_);
        setenv("TESSARY_HOST_CARD", card_.c_str(), 1);
    }
    void TearDown() override {
        std::string error;
        // A test can stop while the card is taken out, so it is put back here, before the variable
        // that names its directory is unset. The result is not checked.
        WinceSetHostCardPresent(true, &error);
        unsetenv("TESSARY_HOST_CARD");
        if (IsWindow(owner_)) DestroyWindow(owner_);
        // Handles messages still queued from the destroyed windows while the language module is
        // still loaded.
        ShellPumpMessages();
        FreeLibrary(mui_);
    }

    // What one dialog run left behind. The boxes, dumps and stalled flag are copied out of the
    // global gShellDialogRun, so a test can look at them without depending on what the driver does
    // next.
    struct Outcome {
        bool cancelled = false;
        std::u16string path;
        int32_t type = -1;
        std::vector<ShellBoxSeen> boxes;
        std::vector<std::string> dumps;
        bool stalled = false;
    };

    // Runs the dialog once from start to end. The path buffer and the type go in with the starting
    // values and come back with the chosen ones; after a cancel the path still holds the initial
    // name. Without types the dialog gets a null table and a count of 0.
    Outcome Run(const std::u16string& initial, bool withTypes, int32_t preselect, DWORD flags, bool refuse,
                std::vector<ShellDialogStep> steps) {
        Outcome out;
        WCHAR path[kAppShellSavePathChars] = {0};
        WcsCopy(path, kAppShellSavePathChars, initial.c_str());
        out.type = preselect;
        // The driver has to be started before the dialog call, which does not return until the
        // dialog has closed. The steps are played from the timer in the meantime.
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        out.cancelled = AppShellRunSaveAsDialog(mui_, owner_, path, &out.type, withTypes ? kSaveAsTestTypes : nullptr,
                                                withTypes ? kSaveAsTestTypeCount : 0, flags, refuse);
        // The timer belongs to no window, so its id alone identifies it. It must be stopped before
        // the next run starts its own.
        KillTimer(nullptr, timer);
        out.path = path;
        out.boxes = gShellDialogRun.boxes;
        out.dumps = gShellDialogRun.dumps;
        out.stalled = gShellDialogRun.stalled;
        return out;
    }

    // Steps that pick a list's item as a tap would.
    static ShellDialogStep Pick(int list, int item) {
        // List and item are captured by value because the step runs long after Pick has returned.
        // Items count from 0: in list 1146 item 0 is main memory and item 1 the card, and in list
        // 1148 item 1 is the .docx row.
        return ShellDo([list, item](HWND dialog) { SendDlgItemMessageW(dialog, list, CB_SETCURSEL, item, 0); });
    }
    std::string Box(UINT caption, UINT text) { return ShellString(mui_, caption) + " / " + ShellString(mui_, text); }
    // Joins caption and text exactly as Box does, so the boxes shown can be compared with the
    // expected ones as whole lists, order and number included.
    static std::vector<std::string> Seen(const std::vector<ShellBoxSeen>& boxes) {
        std::vector<std::string> out;
        for (const ShellBoxSeen& b : boxes) out.push_back(b.caption + " / " + b.text);
        return out;
    }
    // Registers a location in two hops, the way the dialog looks it up. For .tst and Letters, the
    // .tst key names the class test.tstfile, and the Save Location key below that class holds
    // Letters. A second call for the same extension replaces the location.
    void SetSaveLocation(const char16_t* extension, const std::u16string& location) {
        std::u16string progId = std::u16string(u"test") + extension + u"file";
        ShellSetString(HKEY_CLASSES_ROOT, extension, u"", progId);
        ShellSetString(HKEY_CLASSES_ROOT, (progId + u"\\Shell\\Save\\Save Location").c_str(), u"", location);
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the device exists for
    // as long as the windows do.
    TestDevice device_;
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
    std::string card_;
};

// Accepting runs only, without the replace flag. The extension is compared exactly and only at the
// end of the name: a.doc.doc already ends in .doc and stays, while Report.DOC and a.doc.txt each
// get .doc added. The type 99 matches no row, so the first row is taken and 11 comes back.
TEST_F(AppShellSaveAsTest, NamesTypesAndLocationsGiveThePath) {
    // Gives the case that accepts the current name an existing file to meet. With flags 0 that
    // must not raise a question.
    WriteHostFile(device_.HostPath("/My Documents/Old.doc"), "old");
    struct Case {
        const char* what;
        std::u16string initial;
        bool withTypes;
        int32_t preselect;
        std::vector<ShellDialogStep> steps;
        std::u16string path;
        int32_t type;
    } cases[] = {
        {"the type's extension is added", u"Doc1.doc", true, 11, {ShellType(u"Report"), ShellKey(VK_F1)},
         u"\\My Documents\\Report.doc", 11},
        {"a name ending in it keeps it", u"Doc1.doc", true, 11, {ShellType(u"Report.doc"), ShellKey(VK_F1)},
         u"\\My Documents\\Report.doc", 11},
        {"letter case counts", u"Doc1.doc", true, 11, {ShellType(u"Report.DOC"), ShellKey(VK_F1)},
         u"\\My Documents\\Report.DOC.doc", 11},
        {"the extension inside the name", u"Doc1.doc", true, 11, {ShellType(u"a.doc.txt"), ShellKey(VK_F1)},
         u"\\My Documents\\a.doc.txt.doc", 11},
        {"the extension twice at the end", u"Doc1.doc", true, 11, {ShellType(u"a.doc.doc"), ShellKey(VK_F1)},
         u"\\My Documents\\a.doc.doc", 11},
        {"blanks around the name go", u"Doc1.doc", true, 11, {ShellType(u"  Memo  "), ShellKey(VK_F1)},
         u"\\My Documents\\Memo.doc", 11},
        {"another type", u"Doc1.doc", true, 11, {ShellType(u"Report"), Pick(1148, 1), ShellKey(VK_F1)},
         u"\\My Documents\\Report.docx", 12},
        {"no preselected type takes the first", u"Doc1", true, 99, {ShellType(u"Report"), ShellKey(VK_F1)},
         u"\\My Documents\\Report.doc", 11},
        {"the current name as it stands", u"\\My Documents\\Old.doc", true, 11, {ShellKey(VK_F1)},
         u"\\My Documents\\Old.doc", 11},
        {"no type table keeps the current extension", u"notes.txt", false, 7, {ShellType(u"List"), ShellKey(VK_F1)},
         u"\\My Documents\\List.txt", 7},
        {"no type table, no extension", u"notes", false, 7, {ShellType(u"List"), ShellKey(VK_F1)},
         u"\\My Documents\\List", 7},
        {"the storage card", u"Doc1.doc", true, 11, {ShellType(u"Report"), Pick(1146, 1), ShellKey(VK_F1)},
         u"\\Host\\My Documents\\Report.doc", 11},
        {"enter accepts too", u"Doc1.doc", true, 11, {ShellType(u"Report"), ShellKey(VK_RETURN)},
         u"\\My Documents\\Report.doc", 11},
    };
    // The reference is not const because each case's steps are moved into its run; a case can be
    // played only once.
    for (Case& c : cases) {
        Outcome o = Run(c.initial, c.withTypes, c.preselect, 0, false, std::move(c.steps));
        EXPECT_FALSE(o.cancelled) << c.what;
        EXPECT_FALSE(o.stalled) << c.what;
        EXPECT_EQ(ShellNarrow(o.path), ShellNarrow(c.path)) << c.what;
        EXPECT_EQ(o.type, c.type) << c.what;
        EXPECT_TRUE(o.boxes.empty()) << c.what;
    }
    // The card's documents folder was made on the way.
    EXPECT_TRUE(std::filesystem::is_directory(card_ + "/My Documents"));
}

// Opens the dialog, reads what it shows and cancels. One extension at most is cut, and only from
// the end: with .doc, a.doc.doc shows a.doc. Report.txt under the .doc type leaves the field
// empty, while without a type table the name's own extension is the one cut.
TEST_F(AppShellSaveAsTest, TheFieldShowsTheNameWithoutTheExtensionItIsSavedWith) {
    struct Case {
        std::u16string initial;
        bool withTypes;
        int32_t preselect;
        std::string field;
    } cases[] = {
        {u"\\My Documents\\Letter.doc", true, 11, "Letter"},
        {u"\\Host\\x\\notes.docx", true, 12, "notes"},
        {u"a.doc.doc", true, 11, "a.doc"},
        {u"a.doc.txt", true, 11, "a.doc.txt"}, // not at the end: nothing is cut
        {u"Report.txt", true, 11, ""},         // the type's extension does not occur
        {u"notes.txt", false, 0, "notes"},
        {u"README", false, 0, "README"},
    };
    for (const Case& c : cases) {
        std::string field;
        Outcome o = Run(c.initial, c.withTypes, c.preselect, 0, false,
                        {ShellDo([&field](HWND dialog) {
                             WCHAR text[200] = {0};
                             GetDlgItemTextW(dialog, 1144, text, 200);
                             field = ShellNarrow(text);
                         }),
                         ShellDump(), ShellKey(VK_F2)});
        EXPECT_TRUE(o.cancelled);
        EXPECT_EQ(ShellNarrow(o.path), ShellNarrow(c.initial)) << "cancel leaves the buffer";
        EXPECT_EQ(field, c.field) << ShellNarrow(c.initial);
        // Stops the test before the first dump is indexed if none was taken.
        ASSERT_EQ(o.dumps.size(), 1u);
        const std::string& dump = o.dumps[0];
        EXPECT_NE(ShellDumpLine(dump, "softkey 1 id=40005 \"" + ShellString(mui_, 882) + "\""), "") << dump;
        // The whole name is selected, ready to be typed over, and has the focus.
        std::string edit = ShellDumpLine(dump, "Edit id=1144");
        EXPECT_NE(edit.find(" focus"), std::string::npos) << edit;
        // The selection must end at the length of the shown name: Letter gives sel=0,6 and an
        // empty field gives sel=0,0.
        EXPECT_NE(edit.find("sel=0," + std::to_string(c.field.size())), std::string::npos) << edit;
        EXPECT_NE(edit.find("limit=150"), std::string::npos) << edit;
        // Main memory and the card; the types only with a table.
        EXPECT_NE(dump.find("item 1 \"" + ShellString(mui_, 973) + "\""), std::string::npos);
        // The type list and its label must appear and disappear together. Both are looked up even
        // without a type table, where they are expected to be there but not visible.
        std::string types = ShellDumpLine(dump, "ComboBox id=1148");
        std::string label = ShellDumpLine(dump, "Static id=1622");
        EXPECT_EQ(types.find(" visible") != std::string::npos, c.withTypes) << types;
        EXPECT_EQ(label.find(" visible") != std::string::npos, c.withTypes) << label;
        if (c.withTypes) {
            EXPECT_NE(types.find("count=5"), std::string::npos) << types;
        }
    }
}

// Each case lists every box it expects, in order. An extra box fails the comparison, and so does
// one that never came.
TEST_F(AppShellSaveAsTest, RefusedChoicesShowTheirMessageAndKeepTheDialog) {
    std::string docs = device_.HostPath("/My Documents");
    WriteHostFile(docs + "/Plain.doc", "x");
    WriteHostFile(docs + "/Locked.doc", "x");
    WriteHostFile(docs + "/System.doc", "x");
    ASSERT_TRUE(SetFileAttributesW(u"\\My Documents\\Locked.doc", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(u"\\My Documents\\System.doc", FILE_ATTRIBUTE_SYSTEM));
    // Reads the attribute back, because if it had not been kept the file would behave like a plain
    // one and the system file case below would fail for the wrong reason.
    ASSERT_TRUE(GetFileAttributesW(u"\\My Documents\\System.doc") & FILE_ATTRIBUTE_SYSTEM);
    // The text comes back in allocated memory that the caller frees. It is a format that takes the
    // file name alone, without its folder, and one load serves all three expected messages.
    WCHAR* format = nullptr;
    ASSERT_EQ(AppShellLoadString(mui_, 887, &format), kQelOk);
    std::string replace = ShellString(mui_, 888) + " / " + ShellNarrow(WideFormat(format, u"Plain.doc"));
    std::string replaceLocked = ShellString(mui_, 888) + " / " + ShellNarrow(WideFormat(format, u"Locked.doc"));
    std::string replaceSystem = ShellString(mui_, 888) + " / " + ShellNarrow(WideFormat(format, u"System.doc"));
    free(format);
    // Takes the card away while the dialog is open, after it was picked from the list. The
    // location is thus valid when chosen and gone when the name is accepted.
    auto cardGone = ShellDo([](HWND) {
        std::string error;
        EXPECT_TRUE(WinceSetHostCardPresent(false, &error)) << error;
    });
    auto cardBack = ShellDo([](HWND) {
        std::string error;
        EXPECT_TRUE(WinceSetHostCardPresent(true, &error)) << error;
    });
    // Flag 1 turns on the replace question, and refuse overrides it: with both set, an existing
    // name gets the refusal box and no question. For read-only and system files the question comes
    // first and the refusal only after it is accepted, so those cases answer two boxes before they
    // cancel.
    struct Case {
        const char* what;
        DWORD flags;
        bool refuse;
        std::vector<ShellDialogStep> steps;
        std::vector<std::string> boxes;
        std::u16string path; // empty: the dialog stayed and was cancelled at the end
    } cases[] = {
        {"blanks only", 0, false, {ShellType(u"   "), ShellKey(VK_F1), ShellAnswerBox(VK_RETURN), ShellKey(VK_F2)},
         {Box(886, 885)}, u""},
        {"a forbidden character", 0, false,
         {ShellType(u"a?b"), ShellKey(VK_F1), ShellAnswerBox(VK_RETURN), ShellKey(VK_F2)}, {Box(886, 885)}, u""},
        {"the card was taken out", 0, false,
         {ShellType(u"Report"), Pick(1146, 1), cardGone, ShellKey(VK_F1), ShellAnswerBox(VK_RETURN), cardBack,
          ShellKey(VK_F1)},
         {Box(884, 883)}, u"\\Host\\My Documents\\Report.doc"},
        {"replace accepted", 1, false, {ShellType(u"Plain"), ShellKey(VK_F1), ShellAnswerBox(VK_RETURN)}, {replace},
         u"\\My Documents\\Plain.doc"},
        {"replace declined", 1, false,
         {ShellType(u"Plain"), ShellKey(VK_F1), ShellAnswerBox(VK_ESCAPE), ShellKey(VK_F2)}, {replace}, u""},
        {"no question without the flag", 0, false, {ShellType(u"Plain"), ShellKey(VK_F1)}, {},
         u"\\My Documents\\Plain.doc"},
        {"existing names refused", 1, true,
         {ShellType(u"Plain"), ShellKey(VK_F1), ShellAnswerBox(VK_RETURN), ShellKey(VK_F2)}, {Box(45296, 45295)}, u""},
        {"a read-only file", 1, false,
         {ShellType(u"Locked"), ShellKey(VK_F1), ShellAnswerBox(VK_RETURN), ShellAnswerBox(VK_RETURN), ShellKey(VK_F2)},
         {replaceLocked, Box(364, 975)}, u""},
        {"a system file", 1, false,
         {ShellType(u"System"), ShellKey(VK_F1), ShellAnswerBox(VK_RETURN), ShellAnswerBox(VK_RETURN), ShellKey(VK_F2)},
         {replaceSystem, Box(364, 976)}, u""},
        {"a new name after a refusal", 1, false,
         {ShellType(u"a:b"), ShellKey(VK_F1), ShellAnswerBox(VK_RETURN),
          ShellDo([](HWND d) { SetDlgItemTextW(d, 1144, u"Fresh"); }), ShellKey(VK_F1)},
         {Box(886, 885)}, u"\\My Documents\\Fresh.doc"},
    };
    // The cases share one device and build on each other. Plain.doc has to survive the accepted
    // replace, since later cases expect it to exist: accepting only returns the path and leaves
    // the file alone. The card must be back in place as well.
    for (Case& c : cases) {
        Outcome o = Run(u"Doc1.doc", true, 11, c.flags, c.refuse, std::move(c.steps));
        EXPECT_FALSE(o.stalled) << c.what;
        EXPECT_EQ(Seen(o.boxes), c.boxes) << c.what;
        EXPECT_EQ(o.cancelled, c.path.empty()) << c.what;
        // A cancelled run must leave the initial Doc1.doc in the buffer, even after a refused
        // attempt.
        EXPECT_EQ(ShellNarrow(o.path), ShellNarrow(c.path.empty() ? u"Doc1.doc" : c.path)) << c.what;
    }
}

// Runs without a type table, so the extension .tst comes from the initial name and selects the
// registered location. The parts build on each other through the folders that earlier runs made.
TEST_F(AppShellSaveAsTest, SaveLocationsAndFoldersThatCannotBeMade) {
    // The type's save location, made in main memory; on the card its two
    // missing levels are made by the dialog.
    SetSaveLocation(u".tst", u"Letters");
    // The name is accepted unchanged. Although the card is picked, Letters must afterwards exist
    // in main memory too, since looking up the type's location makes it there.
    Outcome o = Run(u"x.tst", false, 0, 0, false, {Pick(1146, 1), ShellKey(VK_F1)});
    EXPECT_EQ(ShellNarrow(o.path), "\\Host\\My Documents\\Letters\\x.tst");
    EXPECT_TRUE(std::filesystem::is_directory(card_ + "/My Documents/Letters"));
    EXPECT_TRUE(std::filesystem::is_directory(device_.HostPath("/My Documents/Letters")));

    // A location that leaves the documents folder is another program's data: ignored.
    for (const char16_t* location : {u"..\\Windows", u"Letters\\..\\..", u"\\Windows", u"C:\\Temp", u"/Windows"}) {
        SetSaveLocation(u".tst", location);
        o = Run(u"x.tst", false, 0, 0, false, {ShellKey(VK_F1)});
        EXPECT_EQ(ShellNarrow(o.path), "\\My Documents\\x.tst") << ShellNarrow(location);
    }

    // A file where the card's documents folder should be: the folder cannot be
    // made, so the dialog says so and stays.
    SetSaveLocation(u".tst", u"Letters");
    // The first run made this folder on the card, so it has to go before a file can take its name.
    std::filesystem::remove_all(card_ + "/My Documents");
    WriteHostFile(card_ + "/My Documents", "in the way");
    // After the message the location is switched back to main memory and accepted again. That this
    // works, with no second box, shows that the dialog stayed usable.
    o = Run(u"x.tst", false, 0, 0, false,
            {Pick(1146, 1), ShellKey(VK_F1), ShellAnswerBox(VK_RETURN), Pick(1146, 0), ShellKey(VK_F1)});
    EXPECT_EQ(Seen(o.boxes), std::vector<std::string>{Box(884, 883)});
    EXPECT_EQ(ShellNarrow(o.path), "\\My Documents\\Letters\\x.tst");

    // A path over 259 characters never reaches the caller's buffer.
    std::u16string longFolder(100, u'L');
    SetSaveLocation(u".tst", longFolder);
    std::u16string longName(145, u'n');
    o = Run(u"x.tst", false, 0, 0, false,
            {ShellType(longName), ShellKey(VK_F1), ShellAnswerBox(VK_RETURN), ShellKey(VK_F2)});
    EXPECT_EQ(Seen(o.boxes), std::vector<std::string>{Box(886, 885)});
    EXPECT_TRUE(o.cancelled);
    // The same folder with a short name comes to 124 characters and is accepted, so it was the
    // total length that was refused and not the folder.
    o = Run(u"x.tst", false, 0, 0, false, {ShellType(u"short"), ShellKey(VK_F1)});
    EXPECT_EQ(ShellNarrow(o.path), "\\My Documents\\" + std::string(100, 'L') + "\\short.tst");
}

// Calls the helpers directly, with no dialog. The order matters: the lookups need the documents
// folder, which is then removed to test the failure, and the folder paths come last.
TEST(AppShellSaveFolder, SaveFolderOfATypeAndFolderPaths) {
    TestDevice device;
    auto folderOf = [](const char16_t* name) {
        // Starts as a pointer that is neither null nor valid, so a call that reports success
        // without setting it cannot pass for one that returned null. The folder returned belongs
        // to the caller and is freed below.
        WCHAR* folder = reinterpret_cast<WCHAR*>(1);
        EXPECT_EQ(AppShellGetSaveFolder(name, &folder), kQelOk);
        std::string out = folder ? ShellNarrow(folder) : "<null>";
        free(folder);
        return out;
    };
    // The entries cover a normal location, an extension with an empty class, a location that names
    // the documents folder itself, and one that is two levels deep. All but the first must end in
    // the plain documents folder.
    ShellSetString(HKEY_CLASSES_ROOT, u".abc", u"", u"abcfile");
    ShellSetString(HKEY_CLASSES_ROOT, u".empty", u"", u"");
    ShellSetString(HKEY_CLASSES_ROOT, u"abcfile\\Shell\\Save\\Save Location", u"", u"Abc");
    ShellSetString(HKEY_CLASSES_ROOT, u".same", u"", u"samefile");
    ShellSetString(HKEY_CLASSES_ROOT, u"samefile\\Shell\\Save\\Save Location", u"", u"\\My Documents");
    ShellSetString(HKEY_CLASSES_ROOT, u".deep", u"", u"deepfile");
    ShellSetString(HKEY_CLASSES_ROOT, u"deepfile\\Shell\\Save\\Save Location", u"", u"One\\Two");
    struct Case {
        const char16_t* name;
        const char* folder;
    } cases[] = {
        {u"x.abc", "\\My Documents\\Abc"}, {u"x", "\\My Documents"},       {u"x.unknown", "\\My Documents"},
        {u"x.empty", "\\My Documents"},    {u"x.same", "\\My Documents"}, {u"x.deep", "\\My Documents"},
        {nullptr, "\\My Documents"},
    };
    for (const Case& c : cases) EXPECT_EQ(folderOf(c.name), c.folder) << (c.name ? ShellNarrow(c.name) : "null");
    EXPECT_TRUE(std::filesystem::is_directory(device.HostPath("/My Documents/Abc")));
    EXPECT_FALSE(std::filesystem::exists(device.HostPath("/My Documents/One"))) << "only one level is made";
    // With nowhere to put the result the call reports a bad parameter, whereas a null name, as in
    // the table, is accepted and gives the documents folder.
    EXPECT_EQ(AppShellGetSaveFolder(u"x.abc", nullptr), generalErrInvalidParameter);

    // Without a documents folder there is no save folder.
    std::filesystem::remove_all(device.HostPath("/My Documents"));
    WCHAR* folder = reinterpret_cast<WCHAR*>(1);
    // The registered location Abc does not help here, because the documents folder itself is not
    // made again. On failure the output is set to null, so the caller has nothing to free.
    EXPECT_EQ(AppShellGetSaveFolder(u"x.abc", &folder), generalErrUnknownError);
    EXPECT_EQ(folder, nullptr);

    // A plain file in the root, to stand where a folder is asked for, both as the last level and
    // as a level on the way.
    WriteHostFile(device.HostPath("/file"), "x");
    // An empty path and the root count as made, as do folders that already exist, such as \A\B
    // after \A\B\C. One trailing backslash is accepted, but an empty level in the middle, as in
    // \G\\H, is refused.
    struct PathCase {
        const char16_t* path;
        bool made;
        const char* check; // host folder that must exist afterwards
    } paths[] = {
        {u"", true, ""},
        {u"\\", true, ""},
        {u"\\A\\B\\C", true, "/A/B/C"},
        {u"\\D\\E\\", true, "/D/E"},
        {u"\\A\\B", true, "/A/B"},
        {u"\\file", false, nullptr},
        {u"\\file\\sub", false, nullptr},
        {u"\\G\\\\H", false, nullptr},
    };
    for (const PathCase& p : paths) {
        EXPECT_EQ(AppShellCreateFolderPath(p.path), p.made) << ShellNarrow(p.path);
        // Null marks the paths that must fail and an empty string those that name no new folder;
        // neither has anything to look for on the host.
        if (p.check && *p.check) {
            EXPECT_TRUE(std::filesystem::is_directory(device.HostPath(p.check))) << p.check;
        }
    }
    EXPECT_FALSE(AppShellCreateFolderPath(nullptr));
    // Blanks and dots are allowed inside a name. Both path separators are refused, so a typed name
    // cannot lead into another folder.
    EXPECT_TRUE(SaveAsIsValidName(u"Report 2.doc"));
    for (const char16_t* bad : {u"a\\b", u"a/b", u"a:b", u"a*b", u"a?b", u"a\"b", u"a<b", u"a>b"})
        EXPECT_FALSE(SaveAsIsValidName(bad)) << ShellNarrow(bad);
    EXPECT_FALSE(SaveAsIsValidName(nullptr));
}

// A smaller fixture than the one above: the question dialog needs the language module and an owner
// window, but no storage card.
class AppShellQuestionTest : public ::testing::Test {
protected:
    void SetUp() override {
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
    }
    void TearDown() override {
        if (IsWindow(owner_)) DestroyWindow(owner_);
        ShellPumpMessages();
        FreeLibrary(mui_);
    }
    TestDevice device_;
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
};

// Plays each way of answering in a dialog of its own. F1 answers yes directly, while F2 opens a
// menu whose first entry is no and whose second is cancel, hence the additional key down in the
// cancel case.
TEST_F(AppShellQuestionTest, EachCommandGivesItsAnswer) {
    // The question picture sits at the bottom right corner, its magenta left out.
    ShellRgb corner{}, disc{};
    auto pixels = ShellDo([&](HWND d) {
        corner = ShellCornerPicturePixel(d, 31, 31);
        disc = ShellCornerPicturePixel(d, 16, 28);
    });
    struct Case {
        const char* what;
        std::vector<ShellDialogStep> steps;
        UINT answer;
    } cases[] = {
        {"yes on the left key", {ShellDump(), pixels, ShellKey(VK_F1)}, kAppShellAnswerYes},
        {"no from the menu", {ShellKey(VK_F2), ShellKey(VK_RETURN)}, kAppShellAnswerNo},
        {"cancel from the menu", {ShellKey(VK_F2), ShellKey(VK_DOWN), ShellKey(VK_RETURN)}, kAppShellAnswerCancel},
        {"the Back key cancels", {ShellKey(VK_ESCAPE)}, kAppShellAnswerCancel},
        {"closing cancels", {ShellDo([](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); })}, kAppShellAnswerCancel},
        {"other commands are ignored",
         {ShellDo([](HWND d) { PostMessageW(d, WM_COMMAND, IDOK, 0); }), ShellDo([](HWND d) {
              PostMessageW(d, WM_COMMAND, kAppShellAnswerNo, 0);
          })},
         kAppShellAnswerNo},
    };
    for (Case& c : cases) {
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(c.steps));
        UINT answer = AppShellRunQuestionDialog(mui_, owner_, u"Save the changes to Letter?");
        KillTimer(nullptr, timer);
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_FALSE(gShellDialogRun.stalled) << c.what;
        // Only the first case takes a dump, so the text and the soft key are checked just for that
        // run.
        if (!gShellDialogRun.dumps.empty()) {
            const std::string& dump = gShellDialogRun.dumps[0];
            EXPECT_NE(ShellDumpLine(dump, "Static id=1137 text=\"Save the changes to Letter?\""), "") << dump;
            EXPECT_NE(ShellDumpLine(dump, "softkey 1 id=40102"), "") << dump;
        }
    }
    // The corner must not show the picture's magenta key colour, while a point on the disc must
    // show its blue. Together they tell a picture drawn with its key colour left out from one not
    // drawn at all.
    EXPECT_FALSE(ShellNear(corner, {255, 0, 255})) << ShellRgbText(corner);
    EXPECT_TRUE(ShellNear(disc, {0, 64, 192})) << ShellRgbText(disc);
    // Without a text the dialog still asks.
    UINT_PTR timer = ShellDriveDialog(owner_, {ShellKey(VK_F1)});
    EXPECT_EQ(AppShellRunQuestionDialog(mui_, owner_, nullptr), kAppShellAnswerYes);
    KillTimer(nullptr, timer);
    // A module without the dialog: nothing shows, the answer is cancel.
    EXPECT_EQ(AppShellRunQuestionDialog(nullptr, owner_, u"x"), kAppShellAnswerCancel);
}

} // namespace
