// The word program's resource manager and platform object: strings by kind, message boxes and their
// answers, bitmap identifiers by resolution and zoom, the bitmaps themselves, temporary files and the
// classification of error codes.
#include "word/layout/DWinMobResourceManager.h"

#include "LayoutTestWorld.h"
#include "foundation/io/IQelStream.h"
#include "foundation/io/VFile.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/Resource.h"
#include "wince/ResourceProgram.h"
#include "wince/WinError.h"
#include "wince/testing/TestSupport.h"
#include "word/layout/DPlatformExtenderWin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#undef MessageBox

namespace scribon {

namespace {

struct ResourceBoxSeen {
    std::u16string text, caption;
    UINT type;
};
std::vector<ResourceBoxSeen> gResourceBoxes;
int gResourceBoxAnswer = IDOK;

int ResourceRecordingBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    gResourceBoxes.push_back({text ? text : u"", caption ? caption : u"", type});
    return gResourceBoxAnswer;
}

class ResourceBusyCursor : public IBusyCursor {
public:
    void HideBusyCursor() override { log += "hide "; }
    void ShowBusyCursor() override { log += "show "; }
    std::string log;
};

std::u16string ResourceText(const VString& s) {
    VString copy;
    EXPECT_EQ(kQelOk, copy.Assign(&s));
    EXPECT_EQ(kQelOk, copy.ConvertTo(kVStringUtf16LE));
    return copy.GetWideText() ? std::u16string(copy.GetWideText(), copy.byteLength / 2) : std::u16string();
}

// The suite's own language file, as the program loads it.
class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager is Scribon's: it reads Scribon's table of the suite's language file.
        ASSERT_TRUE(WinceSetResourceProgram(u"SCRIBON"));
        language = LoadLibraryExW(WinceDevicePath(BinaryDir() + "/bin/Tessary.exe.0409.mui").c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, language);
        resources.Attach(nullptr, language, &busy);
        resources.messageBox = ResourceRecordingBox;
        gResourceBoxes.clear();
        gResourceBoxAnswer = IDOK;
    }
    void TearDown() override {
        if (language) FreeLibrary(language);
        (void)WinceSetResourceProgram(nullptr);
    }
    TestDevice device;
    HMODULE language = nullptr;
    ResourceBusyCursor busy;
    DWinMobResourceManager resources;
};

} // namespace

TEST_F(ResourceManagerTest, StringsByKind) {
    const uint32_t ids[30] = {0,   25,  0,   26,  27,  28,  120, 121, 122, 123, 119, 124, 118, 125, 126,
                              127, 128, 149, 150, 129, 130, 151, 152, 131, 132, 133, 134, 135, 136, 137};
    for (uint32_t kind = 0; kind < 32; ++kind) {
        VString text;
        ASSERT_EQ(kQelOk, resources.GetString(kind, &text)) << kind;
        const std::u16string got = ResourceText(text);
        if (kind < 30 && ids[kind] != 0) {
            WCHAR expected[512] = {};
            ASSERT_GT(LoadStringW(language, ids[kind], expected, 512), 0) << "string " << ids[kind];
            EXPECT_EQ(std::u16string(expected), got) << kind;
        } else {
            EXPECT_EQ(u"Missing String Resource!", got) << kind;
        }
        // Tallion numbers some texts alike (129 and 130 among them); Scribon never shows its.
        EXPECT_EQ(got.find(u"orkbook"), std::u16string::npos) << kind;
    }
    EXPECT_EQ(wordResourceErrInvalidArgument, resources.GetString(1, nullptr));
    DWinMobResourceManager bare; // no language module: a known kind cannot be loaded
    VString text;
    EXPECT_EQ(wordResourceErrStringNotLoaded, bare.GetString(1, &text));
}

TEST_F(ResourceManagerTest, MessageBoxesAndTheirAnswers) {
    struct Case {
        uint32_t style;
        uint32_t buttons;
        int pressed;
        uint32_t answer;
        UINT icon;
        uint32_t captionKind;
    } cases[] = {
        {0, 0, IDOK, 1, MB_ICONINFORMATION, 6},     {1, 1, IDOK, 1, MB_ICONQUESTION, 7},
        {1, 1, IDCANCEL, 2, MB_ICONQUESTION, 7},    {2, 0, IDCANCEL, 1, MB_ICONEXCLAMATION, 8},
        {3, 1, 0, 2, MB_ICONHAND, 9},               {9, 0, IDOK, 1, MB_ICONINFORMATION, 6},
    };
    for (const Case& c : cases) {
        gResourceBoxes.clear();
        busy.log.clear();
        gResourceBoxAnswer = c.pressed;
        VString text, defaultCaption;
        ASSERT_EQ(kQelOk, text.SetBytes("Body", 4, kVStringCp1252));
        ASSERT_EQ(kQelOk, resources.GetString(c.captionKind, &defaultCaption));
        uint32_t answer = 0;
        ASSERT_EQ(kQelOk, resources.MessageBox(c.style, nullptr, &text, c.buttons, &answer));
        EXPECT_EQ(c.answer, answer) << c.style;
        ASSERT_EQ(1u, gResourceBoxes.size());
        EXPECT_EQ(u"Body", gResourceBoxes[0].text);
        EXPECT_EQ(ResourceText(defaultCaption), gResourceBoxes[0].caption) << c.style;
        EXPECT_EQ(c.icon, gResourceBoxes[0].type & MB_ICONMASK) << c.style;
        EXPECT_EQ(c.buttons == 1 ? UINT(MB_OKCANCEL) : UINT(MB_OK), gResourceBoxes[0].type & MB_TYPEMASK);
        EXPECT_EQ("hide show ", busy.log) << "the busy cursor is down while the box is up";
    }
    EXPECT_EQ(wordResourceErrInvalidArgument, resources.MessageBox(0, nullptr, nullptr, 0, nullptr));
    // The model's numbered messages, and one without a record.
    gResourceBoxes.clear();
    uint32_t answer = 0;
    ASSERT_EQ(kQelOk, resources.ShowMessage(6, &answer));
    ASSERT_EQ(1u, gResourceBoxes.size());
    EXPECT_EQ(u"Work Files Lost", gResourceBoxes[0].caption);
    EXPECT_EQ(UINT(MB_ICONHAND), gResourceBoxes[0].type & MB_ICONMASK);
    gResourceBoxes.clear();
    gResourceBoxAnswer = IDCANCEL;
    answer = 0;
    ASSERT_EQ(kQelOk, resources.ShowMessage(42, &answer));
    EXPECT_EQ(1u, answer);
    ASSERT_EQ(1u, gResourceBoxes.size());
    EXPECT_EQ(u"Missing Resource!", gResourceBoxes[0].caption);
    EXPECT_EQ(u"This message needs to be added to the Windows project!", gResourceBoxes[0].text);
    // The model's own box: cp1252 texts, a null caption takes the style's.
    gResourceBoxes.clear();
    ASSERT_EQ(kQelOk, resources.ShowMessageBox(2, nullptr, "Caf\xe9", 0, &answer));
    EXPECT_EQ(u"Caf\u00e9", gResourceBoxes[0].text);
    EXPECT_EQ(u"Scribon Warning", gResourceBoxes[0].caption);
}

TEST(ResourceBitmaps, IdentifiersByResolutionAndZoom) {
    struct Case {
        bool high;
        uint32_t zoomPercent;
        uint32_t kind;
        uint32_t id;
    } cases[] = {
        {true, 70, 3, 134},  {true, 100, 3, 136}, {true, 150, 3, 243}, {false, 70, 3, 135}, {false, 100, 3, 134},
        {false, 150, 3, 136}, {true, 75, 4, 138},  {true, 124, 4, 139}, {true, 125, 4, 244}, {false, 50, 4, 137},
        {false, 100, 4, 138}, {false, 200, 4, 139}, {true, 100, 1, 177}, {false, 70, 2, 178},
    };
    for (const Case& c : cases) {
        DWinMobResourceManager resources;
        resources.highResolution = c.high ? 1 : 0;
        resources.SetZoomPercent(c.zoomPercent);
        uint32_t id = 0;
        ASSERT_EQ(kQelOk, resources.GetBitmapId(c.kind, &id));
        EXPECT_EQ(c.id, id) << c.high << " " << c.zoomPercent << " " << c.kind;
    }
    DWinMobResourceManager resources;
    uint32_t id = 0;
    EXPECT_EQ(wordResourceErrInvalidArgument, resources.GetBitmapId(5, &id));
    EXPECT_EQ(wordResourceErrInvalidArgument, resources.GetBitmapId(0, &id));
}

TEST(ResourceBitmaps, TheProgramsBitmapsAreSquareAndDrawnAtTheirSize) {
    struct Case {
        bool high;
        uint32_t zoomPercent;
        uint32_t kind;
        int32_t size;
    } cases[] = {{true, 70, 3, 16}, {true, 150, 3, 64}, {false, 70, 3, 8}, {false, 100, 4, 16}, {true, 100, 1, 15}};
    for (const Case& c : cases) {
        FixedCanvasFactory factory; // outlives the canvas manager that releases its canvases
        DWinMobResourceManager resources;
        resources.highResolution = c.high ? 1 : 0;
        resources.SetZoomPercent(c.zoomPercent);
        DWinCanvasManager canvas;
        const CanvasRect screen{0, 0, 240, 320};
        ASSERT_EQ(kQelOk, canvas.Initialize(&factory, &resources, &screen, nullptr, 240));
        int32_t w = 0, h = 0;
        ASSERT_EQ(kQelOk, canvas.GetBitmapResourceSize(c.kind, &w, &h)) << c.kind;
        EXPECT_EQ(c.size, w);
        EXPECT_EQ(c.size, h);
        // Kinds outside 1-4 report nothing and succeed.
        w = h = -1;
        EXPECT_EQ(kQelOk, canvas.GetBitmapResourceSize(9, &w, &h));
        EXPECT_EQ(-1, w);
    }
    DWinCanvasManager unbound;
    int32_t w = 0, h = 0;
    EXPECT_EQ(wordViewErrIndexOutOfRange, unbound.GetBitmapResourceSize(3, &w, &h));
    const CanvasPoint at{0, 0};
    EXPECT_EQ(wordViewErrIndexOutOfRange, unbound.DrawBitmapResource(true, 3, &at));
}

TEST(PlatformExtender, WithoutItsLibraryInitialisationFailsCleanly) {
    TestDevice device;
    DWinMobResourceManager resources;
    DPlatformExtenderWin platform;
    EXPECT_EQ(generalErrLibraryNotLoaded, platform.Initialize(nullptr, nullptr, &resources));
    EXPECT_EQ(nullptr, platform.GetCanvasManager());
}

TEST(PlatformExtender, TemporaryFilesAreReplacedAtomically) {
    TestDevice device;
    DPlatformExtenderWin platform;
    WCHAR* folder = nullptr;
    ASSERT_EQ(kQelOk, platform.GetTempFolder(&folder));
    ASSERT_NE(nullptr, folder);
    const std::u16string temp(folder);
    delete[] folder;
    EXPECT_NE(std::u16string::npos, temp.find(u"\\Scribon\\Temp\\"));
    auto write = [&](const char* name, const std::string& bytes) {
        VFile file;
        ASSERT_EQ(kQelOk, platform.SetTempFilePath(&file, name));
        std::string host;
        ASSERT_TRUE(WinceHostPath(file.Path(), host));
        std::ofstream(host, std::ios::binary) << bytes;
    };
    auto read = [&](const char* name) {
        VFile file;
        EXPECT_EQ(kQelOk, platform.SetTempFilePath(&file, name));
        std::string host;
        EXPECT_TRUE(WinceHostPath(file.Path(), host));
        std::ifstream in(host, std::ios::binary);
        if (!in) return std::string("<missing>");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    write("1a.qel", "new");
    write("1b.qel", "old");
    EXPECT_EQ(kQelOk, platform.RenameTempFile("1a.qel", "1a.qel"));
    EXPECT_EQ("new", read("1a.qel"));
    ASSERT_EQ(kQelOk, platform.RenameTempFile("1a.qel", "1b.qel"));
    EXPECT_EQ("new", read("1b.qel"));
    EXPECT_EQ("<missing>", read("1a.qel"));
    // A move that fails leaves the destination as it was.
    EXPECT_EQ(QelError(ERROR_FILE_NOT_FOUND), platform.RenameTempFile("1a.qel", "1b.qel"));
    EXPECT_EQ("new", read("1b.qel"));
    VFile exists;
    ASSERT_EQ(kQelOk, platform.SetTempFilePath(&exists, "1b.qel"));
    uint8_t there = 0;
    EXPECT_EQ(kQelOk, platform.FileExists(&exists, &there));
    EXPECT_EQ(1, there);
    EXPECT_EQ(wordPlatformErrMissingArgument, platform.SetTempFilePath(nullptr, "x"));
    EXPECT_EQ(wordPlatformErrMissingArgument, platform.RenameTempFile(nullptr, "x"));
}

TEST(PlatformExtender, ErrorClassesAndAnswers) {
    DPlatformExtenderWin platform;
    const QelError memory[] = {14, 0x8007000E, 0x07370001, 0x07370102, 0x07370208, 0x073703FD, 0x07370601,
                               0x07370901, 0x07370A01, 0x07371301, 0x07371401, 0x07371501, 0x07371901, 0x07371A01};
    for (QelError code : memory) EXPECT_EQ(1, platform.IsMemoryError(code)) << std::hex << code;
    for (QelError code : {0u, 13u, 0x0007000Eu, 0x07370002u, 0x07371A02u, 112u})
        EXPECT_EQ(0, platform.IsMemoryError(code)) << std::hex << code;
    for (QelError code : {112u, 0x07370107u, 0x07370109u, 0x07370324u, 0x07370A06u})
        EXPECT_EQ(1, platform.IsStorageFullError(code)) << std::hex << code;
    for (QelError code : {0u, 14u, 0x07370108u, 0x07370A05u}) EXPECT_EQ(0, platform.IsStorageFullError(code));
    EXPECT_EQ(8u, platform.GetDefaultTextEncoding());
    EXPECT_EQ(3u, platform.GetDefaultLineEnd());
    EXPECT_EQ(uint32_t(kVStringCp1252), platform.GetSystemEncoding());
    EXPECT_EQ(0, platform.KeepsTempFiles());
    uint32_t bytes = 0;
    EXPECT_EQ(kQelOk, platform.GetFreeStorage(nullptr, &bytes));
    EXPECT_EQ(0xFFFFFFFFu, bytes);
    EXPECT_EQ(wordPlatformErrMissingArgument, platform.GetFreeStorage(nullptr, nullptr));
    IQelFileStream* stream = nullptr;
    ASSERT_EQ(kQelOk, platform.CreateFileStream(&stream));
    ASSERT_NE(nullptr, stream);
    stream->Release();
    EXPECT_EQ(wordPlatformErrMissingArgument, platform.CreateFileStream(nullptr));
    EXPECT_EQ(wordPlatformErrMissingArgument, platform.CreateZlibStream(nullptr));
}

}  // namespace scribon
