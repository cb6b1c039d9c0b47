// The slideshow's resource manager and platform object: strings by number, message boxes with scripted
// answers and the guard against showing a message from inside its own box, the note-marker bitmap by screen
// and size class, the classification of error codes, streams and work-file paths on a test device, and the
// binding of the platform library when it is missing or gives no factory.
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinResourceManager.h"

#include "foundation/io/IQelStream.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "wince/Dialog.h"
#include "wince/WinError.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/ResourceProgram.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#undef MessageBox

namespace vistrel {

namespace {

// One record for each box the manager puts up. The strings are copies, so a test can still read
// them after the call that showed the box has returned.
struct BoxSeen {
    std::u16string text, caption;
    UINT type;
};
// The hook's signature leaves no room for a context argument, so the script and its record live
// outside the fixture. SetUp empties all three, or one test's boxes and answers would leak into
// the next.
std::vector<BoxSeen> gBoxes;
std::vector<int> gAnswers;                  // answers in order; IDOK once they run out
std::function<void()> gInsideBox;           // runs inside the box, as its message loop would

// Stands in for the system's message box. The box is recorded before the inside callback runs, so
// an outer box comes before a nested one in gBoxes. The answer is taken after it, so with one
// scripted IDCANCEL a nested box would get it and the outer one would fall back to IDOK.
int ScriptedBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    gBoxes.push_back({text ? text : u"", caption ? caption : u"", type});
    if (gInsideBox) {
        // The callback may show another box and so enter this function again. Taking it out of the
        // global first makes it run once; left in place, it would start itself again from the
        // nested box. The explicit nullptr is needed because a moved-from std::function has no
        // specified content.
        auto inside = std::move(gInsideBox);
        gInsideBox = nullptr;
        inside();
    }
    if (gAnswers.empty()) return IDOK;
    const int answer = gAnswers.front();
    gAnswers.erase(gAnswers.begin());
    return answer;
}

// Works on a copy, so the string under test keeps its own encoding. The length is counted in bytes
// and halved for 16-bit units; a string without wide text gives an empty result.
std::u16string Wide(const VString& s) {
    VString copy;
    EXPECT_EQ(kQelOk, copy.Assign(&s));
    EXPECT_EQ(kQelOk, copy.ConvertTo(kVStringUtf16LE));
    return copy.GetWideText() ? std::u16string(copy.GetWideText(), copy.GetByteLength() / 2) : std::u16string();
}

// The manager and Text() read the same language module, so the tests check which resource is
// chosen and do not repeat its wording.
class PresResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WinceSetResourceProgram(u"VISTREL"));
        // Loaded as a data file: only its resources are wanted, and none of its code runs.
        language = LoadLibraryExW(WinceDevicePath(BinaryDir() + "/bin/Tessary.exe.0409.mui").c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, language);
        resources.Initialize(nullptr, language);
        // Must be in place before a test body shows anything, so that each message is answered by
        // the script and not by a box waiting for a user.
        resources.messageBox = ScriptedBox;
        gBoxes.clear();
        gAnswers.clear();
        gInsideBox = nullptr;
    }
    void TearDown() override {
        // googletest calls TearDown even when an ASSERT in SetUp failed, so the module may still
        // be null here.
        if (language) FreeLibrary(language);
        (void)WinceSetResourceProgram(nullptr);
    }
    // Fetches the expected text directly with LoadStringW, going round the manager. A missing id
    // fails the test; a string of 512 units or more would be cut to fit the buffer.
    std::u16string Text(uint32_t id) {
        WCHAR buffer[512] = {};
        EXPECT_GT(LoadStringW(language, id, buffer, 512), 0) << "string " << id;
        return buffer;
    }
    TestDevice device;
    HMODULE language = nullptr;
    DWinResourceManager resources;
};

TEST_F(PresResourcesTest, StringNumbersMapToTheirResources) {
    // Indexed by string number less one: number 5 is resource 131. The ids have gaps and a repeat,
    // since numbers 16 and 18 both give 158, so the mapping cannot be computed by an offset.
    const uint32_t ids[] = {120, 121, 122, 123, 131, 132, 133, 134, 135, 136, 137, 138,
                            139, 141, 157, 158, 161, 158, 162, 163, 45289, 45290, 45291, 45301};
    for (uint32_t number = 1; number <= 24; ++number) {
        VString text;
        ASSERT_EQ(kQelOk, resources.LoadString(number, &text)) << number;
        EXPECT_EQ(text.encoding, uint32_t(kVStringUtf16LE)) << number;
        EXPECT_EQ(Wide(text), Text(ids[number - 1])) << number;
        EXPECT_FALSE(Wide(text).empty()) << number;
    }
    // The two neighbours of the valid range 1 to 24, and the largest unsigned value. An unknown
    // number is no error: the call succeeds and supplies a fixed text. Only a null destination is
    // refused.
    for (uint32_t number : {0u, 25u, 0xFFFFFFFFu}) {
        VString text;
        ASSERT_EQ(kQelOk, resources.LoadString(number, &text)) << number;
        EXPECT_EQ(Wide(text), u"Missing String Resource!") << number;
    }
    EXPECT_EQ(ssResourcesErrInvalidParam, resources.LoadString(1, nullptr));
    // Without a language module the loader's failure comes back unchanged.
    DWinResourceManager bare;
    VString text;
    EXPECT_EQ(generalErrItemNotFound, bare.LoadString(1, &text));
}

TEST_F(PresResourcesTest, MessagesShowTheirRecordsAndAnswers) {
    struct Case {
        uint32_t message;
        int pressed;
        uint32_t captionId; // 0: the kind's default caption
        uint32_t textId;
        UINT type;
        // 1 for OK and 2 for Cancel. These equal IDOK and IDCANCEL, but the button is not simply
        // passed through: message 7 is closed with IDCANCEL, which is 2, and still answers 1.
        uint32_t result;
    } cases[] = {
        {1, IDOK, 131, 132, MB_OK | MB_ICONEXCLAMATION, 1},
        {2, IDOK, 133, 134, MB_OK | MB_ICONEXCLAMATION, 1},
        {3, IDCANCEL, 133, 135, MB_OKCANCEL | MB_ICONEXCLAMATION, 2},
        {6, IDOK, 133, 138, MB_OKCANCEL | MB_ICONEXCLAMATION, 1},
        {7, IDCANCEL, 141, 139, MB_OK | MB_ICONEXCLAMATION, 1}, // OK only: any close answers 1
        {8, IDCANCEL, 158, 157, MB_OKCANCEL | MB_ICONQUESTION, 2},
        {9, IDOK, 158, 161, MB_OKCANCEL | MB_ICONQUESTION, 1},
        {10, IDOK, 120, 162, MB_OK | MB_ICONINFORMATION, 1},
        {11, IDOK, 120, 163, MB_OK | MB_ICONINFORMATION, 1},
        {12, IDOK, 133, 45301, MB_OK | MB_ICONEXCLAMATION, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        gBoxes.clear();
        gAnswers = {c.pressed};
        // A value no message answers with, so a result that was never written would show.
        uint32_t result = 77;
        ASSERT_EQ(kQelOk, resources.ShowMessageById(c.message, &result));
        ASSERT_EQ(gBoxes.size(), 1u);
        EXPECT_EQ(gBoxes[0].caption, Text(c.captionId));
        EXPECT_EQ(gBoxes[0].text, Text(c.textId));
        EXPECT_EQ(gBoxes[0].type, c.type);
        EXPECT_EQ(result, c.result);
        // The guard must be released once the box closes; if the number stayed, the next showing
        // of the same message would be taken for a nested one and dropped.
        EXPECT_EQ(resources.messageInProgress, 0u);
    }
    // The models' face reaches the same table.
    gBoxes.clear();
    IModelResourceManager* models = &resources;
    // The result pointer may be null when the caller has no use for the answer.
    ASSERT_EQ(kQelOk, models->ShowMessage(10, nullptr));
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, Text(162));
}

TEST_F(PresResourcesTest, UnknownMessagesAndDefaultCaptions) {
    // The numbers just outside 1 to 12. They still put up a box, with a fixed text, and still
    // answer; no answer is scripted here, so the box returns IDOK and the result is 1.
    for (uint32_t message : {0u, 13u}) {
        gBoxes.clear();
        uint32_t result = 0;
        ASSERT_EQ(kQelOk, resources.ShowMessageById(message, &result));
        ASSERT_EQ(gBoxes.size(), 1u);
        EXPECT_EQ(gBoxes[0].caption, u"Missing Resource!");
        EXPECT_EQ(gBoxes[0].text, u"This message needs to be added to the Windows project!");
        EXPECT_EQ(gBoxes[0].type, UINT(MB_OK | MB_ICONINFORMATION));
        EXPECT_EQ(result, 1u);
    }
    // No caption: the kind's default one; an unknown kind is information.
    struct Case {
        uint32_t kind;
        uint32_t captionId;
        UINT icon;
    } cases[] = {{0, 120, MB_ICONINFORMATION},
                 {1, 121, MB_ICONQUESTION},
                 {2, 122, MB_ICONEXCLAMATION},
                 {3, 123, MB_ICONHAND},
                 {9, 120, MB_ICONINFORMATION}};
    VString text;
    // Four bytes in cp1252, where 0xE9 is the accented e. The box must receive it as the UTF-16
    // unit 0x00E9, so the text has to be converted and not merely widened as it stands in some
    // other encoding.
    ASSERT_EQ(kQelOk, text.SetBytes("Caf\xe9", 4, kVStringCp1252));
    for (const Case& c : cases) {
        for (int pressed : {IDOK, IDCANCEL}) {
            gBoxes.clear();
            gAnswers = {pressed};
            uint32_t result = 0;
            // The null is the missing caption, and the 1 after the text asks for a Cancel button;
            // the call to ShowMessageBox below passes 0 there and gets MB_OK.
            ASSERT_EQ(kQelOk, resources.ShowMessage(c.kind, nullptr, &text, 1, &result));
            ASSERT_EQ(gBoxes.size(), 1u);
            EXPECT_EQ(gBoxes[0].caption, Text(c.captionId)) << c.kind;
            EXPECT_EQ(gBoxes[0].text, u"Caf\u00e9");
            EXPECT_EQ(gBoxes[0].type, UINT(MB_OKCANCEL) | c.icon) << c.kind;
            EXPECT_EQ(result, pressed == IDOK ? 1u : 2u) << c.kind;
        }
    }
    EXPECT_EQ(ssResourcesErrInvalidParam, resources.ShowMessage(0, nullptr, nullptr, 0, nullptr));
    // The models' cp1252 boxes.
    gBoxes.clear();
    // The hex escape ends before the t, which is no hex digit, so the caption's second character
    // is 0xEE and reaches the box as U+00EE.
    ASSERT_EQ(kQelOk, resources.ShowMessageBox(3, "T\xeete", "Corps", 0, nullptr));
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].caption, u"T\u00eete");
    EXPECT_EQ(gBoxes[0].type, UINT(MB_OK | MB_ICONHAND));
}

TEST_F(PresResourcesTest, AMessageIsNotShownAgainFromInsideItsOwnBox) {
    // Both start with values the guarded call does not produce. Afterwards innerError shows that
    // the nested call ran and reported success, while innerResult shows that it left the answer
    // alone; a caller that reads the answer must therefore preset it.
    uint32_t innerResult = 99;
    QelError innerError = 1;
    gInsideBox = [&] { innerError = resources.ShowMessageById(9, &innerResult); };
    uint32_t result = 0;
    ASSERT_EQ(kQelOk, resources.ShowMessageById(9, &result));
    EXPECT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(innerError, kQelOk);
    EXPECT_EQ(innerResult, 99u); // nothing shown, nothing answered
    EXPECT_EQ(resources.messageInProgress, 0u);
    // Another message from inside the box is shown, and the outer one stays guarded after it.
    gBoxes.clear();
    int repeats = 0;
    // Message 10 is shown as the second box, and the repeated 8 is then dropped, which leaves two.
    // For that, closing message 10 has to put the guard back to 8; if it were reset to 0, the
    // repeat would appear as a third box.
    gInsideBox = [&] {
        uint32_t r = 0;
        EXPECT_EQ(kQelOk, resources.ShowMessageById(10, &r));
        EXPECT_EQ(kQelOk, resources.ShowMessageById(8, &r));
        repeats = int(gBoxes.size());
    };
    ASSERT_EQ(kQelOk, resources.ShowMessageById(8, &result));
    EXPECT_EQ(repeats, 2); // the outer box and message 10's
    EXPECT_EQ(resources.messageInProgress, 0u);
}

// The hook takes no arguments, so the width it reports is changed through this global. The manager
// must ask again after a change and not keep the first answer.
int gIconWidth = 32;
int IconWidth() { return gIconWidth; }

TEST_F(PresResourcesTest, NoteMarkerBitmapByScreenAndSizeClass) {
    resources.systemIconWidth = IconWidth;
    // The step lies between 55 and 56. From 56 on each size class moves up one bitmap: class 0
    // goes from 132 to 133, and class 2 goes from 134 to 225, outside the run. These are bitmap
    // ids, numbered apart from the string ids above.
    struct Case {
        int iconWidth;
        uint32_t ids[3];
    } cases[] = {{32, {132, 133, 134}}, {55, {132, 133, 134}}, {56, {133, 134, 225}}, {64, {133, 134, 225}}};
    for (const Case& c : cases) {
        gIconWidth = c.iconWidth;
        for (uint32_t size = 0; size < 3; ++size) {
            resources.sizeClass = size;
            uint32_t id = 0;
            ASSERT_EQ(kQelOk, resources.GetNoteMarkerBitmapId(kPresImageNoteMarker, &id));
            EXPECT_EQ(id, c.ids[size]) << "icon width " << c.iconWidth << " size class " << size;
        }
    }
    // Other image kinds are refused and the output keeps its old value, here 5.
    uint32_t id = 5;
    EXPECT_EQ(ssResourcesErrInvalidParam, resources.GetNoteMarkerBitmapId(2, &id));
    EXPECT_EQ(ssResourcesErrInvalidParam, resources.GetNoteMarkerBitmapId(0, &id));
    EXPECT_EQ(id, 5u);
}

// The extender is reference counted and destroyed by its last Release.
struct ExtenderRef {
    DWinPlatformExtender* p = new DWinPlatformExtender();
    // A new extender holds one reference, so this Release must bring the count to 0. A test that
    // leaves a reference behind fails here.
    ~ExtenderRef() { EXPECT_EQ(p->Release(), 0u); }
};

TEST(PresPlatformExtender, ErrorClassification) {
    ExtenderRef x;
    // Out of memory comes in several forms: the plain system code 14, the same code as the HRESULT
    // 0x8007000E, and the libraries' own codes.
    const QelError memory[] = {14,         0x8007000E, 0xFFFF000E, generalErrMemoryError, vfileErrMemoryError,
                               oleErrMemoryAllocationErr, vstringErrMemoryError, graphicsErrMemoryError,
                               toolbarErrMemoryError, timerErrMemoryError, ssPlatformExtenderErrMemoryError,
                               ssResourcesErrMemoryError, ssViewErrMemoryError, 0x07372CFE};
    // Near misses. 0x0000000E + 0x10000 has 14 in its low word and must still be rejected, so
    // testing the low word alone would be wrong; 0x07372CFF is one above a code that counts.
    const QelError notMemory[] = {0, 0x07370002, 0x0000000E + 0x10000, 0x8007000F, 112, 0x073703FD, 0x07372CFF};
    for (QelError c : memory) EXPECT_EQ(x.p->IsMemoryError(c), 1) << std::hex << c;
    for (QelError c : notMemory) EXPECT_EQ(x.p->IsMemoryError(c), 0) << std::hex << c;
    const QelError full[] = {112, vfileErrOutOfStorageSpace, vfileErrCantCreateFile, 0x07370324, 0x07370A06};
    // 0x80070070 is code 112 in HRESULT form, since 0x70 is 112. Unlike the memory check, which
    // takes 14 in both forms, this one accepts 112 only as the plain code.
    const QelError notFull[] = {0, 14, vfileErrEOF, vfileErrReadOnly, 0x80070070};
    for (QelError c : full) EXPECT_EQ(x.p->IsStorageFullError(c), 1) << std::hex << c;
    for (QelError c : notFull) EXPECT_EQ(x.p->IsStorageFullError(c), 0) << std::hex << c;
}

TEST(PresPlatformExtender, ReferencesServicesAndFixedAnswers) {
    auto* x = new DWinPlatformExtender();
    EXPECT_EQ(x->AddRef(), 2u);
    EXPECT_EQ(x->Release(), 1u);
    EXPECT_EQ(x->KeepsTempFiles(), 1);
    int32_t invalid = 0;
    EXPECT_EQ(x->GetInvalidValue(7, &invalid), kQelOk);
    EXPECT_EQ(invalid, -1);
    EXPECT_EQ(x->GetInvalidValue(7, nullptr), ssPlatformExtenderErrInvalidParam);
    uint32_t free = 0;
    EXPECT_EQ(x->GetFreeStorage(nullptr, &free), kQelOk);
    EXPECT_EQ(free, 0xFFFFFFFFu);
    // The call reports that it is not implemented but still writes 0, so a caller that looks only
    // at the flag carries on.
    uint8_t cancel = 1;
    EXPECT_EQ(x->StepProgress(0, &cancel), generalErrNotImplemented);
    EXPECT_EQ(cancel, 0);
    EXPECT_EQ(x->Release(), 0u);
}

TEST(PresPlatformExtender, StreamsAndWorkFilePathsOnTheDevice) {
    TestDevice device;
    ExtenderRef x;
    IQelFileStream* file = nullptr;
    // File streams need no class factory, so this works before any library is bound. The caller
    // owns the stream and releases it.
    ASSERT_EQ(x.p->CreateFileStream(&file), kQelOk);
    ASSERT_NE(file, nullptr);
    file->Release();
    EXPECT_EQ(x.p->CreateFileStream(nullptr), ssPlatformExtenderErrInvalidParam);
    // No library bound: no factory to make the others.
    IQelStream* stream = reinterpret_cast<IQelStream*>(0x1);
    // The output is cleared even on failure, which the bogus starting pointer makes visible.
    EXPECT_EQ(x.p->CreateZlibStream(&stream), generalErrUnknownProc);
    EXPECT_EQ(stream, nullptr);
    // The null argument is reported ahead of the missing factory, which would have given
    // generalErrUnknownProc.
    EXPECT_EQ(x.p->CreateSubRangeStream(nullptr), ssPlatformExtenderErrInvalidParam);

    const std::string folder = device.HostPath("/Application Data/Vistrel/Temp");
    ASSERT_FALSE(std::filesystem::exists(folder));
    WCHAR* path = nullptr;
    ASSERT_EQ(x.p->GetTempFolder(&path), kQelOk);
    EXPECT_EQ(std::u16string(path), u"\\Application Data\\Vistrel\\Temp\\");
    // The path is an array handed over to the caller. It ends in a backslash, so a file name can
    // be appended directly.
    delete[] path;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Removes the parent folder as well, so SetTempFilePath has to create more than one level
    // again.
    std::filesystem::remove_all(device.HostPath("/Application Data/Vistrel"));

    VFile work;
    ASSERT_EQ(x.p->SetTempFilePath(&work, "PptStream.qel"), kQelOk);
    EXPECT_EQ(std::u16string(work.Path()), u"\\Application Data\\Vistrel\\Temp\\PptStream.qel");
    EXPECT_TRUE(std::filesystem::is_directory(folder)); // made again when missing
    // Setting the path makes the folder but not the file, so the answer is 0 until Create has run.
    uint8_t exists = 9;
    ASSERT_EQ(x.p->FileExists(&work, &exists), kQelOk);
    EXPECT_EQ(exists, 0);
    ASSERT_EQ(work.Create(), kQelOk);
    ASSERT_EQ(work.Close(), kQelOk);
    ASSERT_EQ(x.p->FileExists(&work, &exists), kQelOk);
    EXPECT_EQ(exists, 1);
    EXPECT_TRUE(std::filesystem::exists(folder + "/PptStream.qel"));
    // An 8-bit name in the device's code page.
    VFile accented;
    ASSERT_EQ(x.p->SetTempFilePath(&accented, "Caf\xe9.qel"), kQelOk);
    EXPECT_EQ(std::u16string(accented.Path()), u"\\Application Data\\Vistrel\\Temp\\Caf\u00e9.qel");
    EXPECT_EQ(x.p->SetTempFilePath(nullptr, "a"), ssPlatformExtenderErrInvalidParam);
    EXPECT_EQ(x.p->SetTempFilePath(&work, nullptr), ssPlatformExtenderErrInvalidParam);
}

// Points at no object, so it may be stored and compared but never called through. Being non-null,
// it shows whether a failed binding really cleared the canvas manager's factory.
IQelClassFactory* const kSentinelFactory = reinterpret_cast<IQelClassFactory*>(0x1234);

TEST(PresPlatformExtender, BindingWithoutTheLibraryTellsTheCanvasManagerNoFactory) {
    TestDevice device;
    struct Case {
        const char* folder;
        bool built; // a broken library the build made; else an empty folder
        QelError expected;
    } cases[] = {{"empty", false, generalErrLibraryNotLoaded}, {"nullfactory", true, generalErrUnknownProc},
                 {"nofactory", true, generalErrUnknownProc}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string host = (c.built ? BinaryDir() + "/tests/" : ScratchDir() + "/") + c.folder;
        std::filesystem::create_directories(host);
        DWinCanvasManager canvas;
        canvas.SetClassFactory(kSentinelFactory);
        DWinResourceManager resources;
        PresPlatformServices services;
        services.canvasManager = &canvas;
        services.resources = &resources;
        // Declared after the managers it is given, so it is destroyed first, while they still
        // exist.
        ExtenderRef x;
        EXPECT_EQ(x.p->InitializeFromFolder((WinceDevicePath(host) + u"\\").c_str(), services), c.expected);
        EXPECT_EQ(canvas.classFactory, nullptr);
        EXPECT_EQ(x.p->classFactory, nullptr);
        // The services stay registered although the binding failed.
        EXPECT_EQ(x.p->GetCanvasManager(), &canvas);
        EXPECT_EQ(x.p->GetResourceManager(), &resources);
        EXPECT_EQ(x.p->GetResourceManager(0), static_cast<IModelResourceManager*>(&resources));
        IQelStream* stream = nullptr;
        EXPECT_EQ(x.p->CreateSubRangeStream(&stream), generalErrUnknownProc);
    }
    // The program's own folder holds no library either.
    DWinCanvasManager canvas;
    canvas.SetClassFactory(kSentinelFactory);
    ExtenderRef x;
    EXPECT_EQ(x.p->Initialize(nullptr, nullptr, &canvas, nullptr, nullptr, nullptr), generalErrLibraryNotLoaded);
    EXPECT_EQ(canvas.classFactory, nullptr);
}

} // namespace

// The .pptx model moves its change archive and edited part copies over the old ones; in the program that
// move must replace atomically and leave both files as they were when it fails.
TEST(PresPlatformExtender, WorkFilesAreReplacedAtomically) {
    TestDevice device;
    DWinPlatformExtender* platform = new DWinPlatformExtender();
    // Asks the platform for the path and translates it to the host's, so the test reads and writes
    // the very files that RenameTempFile works on.
    auto hostPath = [&](const char* name) {
        VFile file;
        EXPECT_EQ(kQelOk, platform->SetTempFilePath(&file, name));
        std::string host;
        EXPECT_TRUE(WinceHostPath(file.Path(), host));
        return host;
    };
    auto write = [&](const char* name, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the rename.
        std::ofstream(hostPath(name), std::ios::binary) << bytes;
    };
    auto read = [&](const char* name) {
        std::ifstream in(hostPath(name), std::ios::binary);
        // A marker text keeps a missing file apart from an empty one.
        if (!in)
            return std::string("<missing>");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    write("1a.qel", "new");
    write("1b.qel", "old");
    // Moving a file onto itself must succeed and keep the content; removing the target first would
    // lose it.
    EXPECT_EQ(kQelOk, platform->RenameTempFile("1a.qel", "1a.qel"));
    EXPECT_EQ("new", read("1a.qel"));
    ASSERT_EQ(kQelOk, platform->RenameTempFile("1a.qel", "1b.qel"));
    EXPECT_EQ("new", read("1b.qel"));
    EXPECT_EQ("<missing>", read("1a.qel"));
    // 1a.qel went away with the move before. The system's error code comes back as it is, and the
    // target keeps its bytes.
    EXPECT_EQ(QelError(ERROR_FILE_NOT_FOUND), platform->RenameTempFile("1a.qel", "1b.qel"));
    EXPECT_EQ("new", read("1b.qel"));
    EXPECT_EQ(ssPlatformExtenderErrInvalidParam, platform->RenameTempFile(nullptr, "x"));
    platform->Release();
}

}  // namespace vistrel
