// Folian as a process under the headless display, driven by input scripts: the page it shows is
// compared with the kit's own rendering of that page at the same size, reduced to 5-6-5 as the screen
// shows it, and at fit width with MuPDF's `mutool draw` of the sample (a committed image); keys turn
// pages; encrypted documents open through the password dialog; every bad path or damaged document
// shows its message in words and never crashes; a memory budget that lets nothing render after the
// open ends the program after its message.
#include "pdfkit/PdfKit.h"
#include "pdfviewer/FoxitCanvas.h"

#include "wince/Display.h"
#include "wince/testing/SmallDisk.h"
#include "wince/testing/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

const bool kFolianProgramHeadless = [] {
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("DISPLAY");
    unsetenv("TESSARY_INPUT");
    unsetenv("TESSARY_SCREENSHOT");
    unsetenv("TESSARY_SCREEN");
    unsetenv("TESSARY_HOST_CARD");
    unsetenv("TESSARY_PDF_MEMORY_BUDGET");
    return true;
}();

std::string FolianSample() { return BinaryDir() + "/bin/FolianSample.pdf"; }

// The PDF kit's generated documents (text.pdf and its encrypted copies), made once per build folder.
std::string FolianKitData() {
    static std::string dir;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::string out = BinaryDir() + "/pdfkit-testdata", ignored;
        if (RunHostCommand("/usr/bin/python3 -c 'import cairo' 2>/dev/null && command -v qpdf >/dev/null", &ignored) ==
                0 &&
            RunHostCommand("mkdir -p '" + out + "' && flock '" + out + ".lock' /usr/bin/python3 '" + SourceDir() +
                               "/pdfkit/tests/data/make_pdfs.py' '" + out + "'",
                           &ignored) == 0)
            dir = out;
    }
    return dir;
}

struct FolianRun {
    int exitCode = -1;
    std::string folder;  // the run's own folder: device, script, screenshots, dumps
    std::string Path(const std::string& name) const { return folder + "/" + name; }
};

// Runs Folian on document with the input script (its "@" stand for the run's folder), extra
// environment and its own device folder.
FolianRun RunFolian(const std::string& name, const std::string& document, std::string script,
                    const std::vector<std::string>& env = {}, bool programInDevice = false) {
    FolianRun run;
    run.folder = ScratchDir() + "/" + name;
    std::filesystem::remove_all(run.folder);
    std::filesystem::create_directories(run.folder + "/device");
    std::string program = BinaryDir() + "/bin/Folian";
    if (programInDevice) {
        // With a card set, "\Host" is the card: the program, its language file, the platform library
        // and its fonts go into the device folder, where the program finds them.
        std::string programs = run.folder + "/device/Programs";
        std::filesystem::create_directories(programs);
        for (const auto& entry : std::filesystem::directory_iterator(BinaryDir() + "/bin"))
            if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), programs + "/" + entry.path().filename().string());
        program = programs + "/Folian";
    }
    for (size_t at; (at = script.find('@')) != std::string::npos;) script.replace(at, 1, run.folder);
    EXPECT_TRUE(WriteHostFile(run.Path("input.txt"), script));
    const int pid = StartInChild([&] {
        setenv("TESSARY_DEVICE", (run.folder + "/device").c_str(), 1);
        setenv("TESSARY_INPUT", run.Path("input.txt").c_str(), 1);
        // The script's waits pass at once: nothing but the viewer's own timers runs meanwhile.
        setenv("TESSARY_INPUT_CLOCK", "skip", 1);
        for (const std::string& e : env)
            putenv(strdup(e.c_str()));
        FILE* err = freopen(run.Path("stderr.txt").c_str(), "w", stderr);
        (void)err;
        if (document.empty())
            ExecInChild({program});
        ExecInChild({program, document});
    });
    run.exitCode = WaitChild(pid, 120000);
    return run;
}

std::string FolianStderr(const FolianRun& run) {
    std::string text;
    ReadHostFile(run.Path("stderr.txt"), text);
    return text;
}

struct FolianShot : TestScreenshot {
    // The pixel as 0xRRGGBB.
    uint32_t At(int x, int y) const {
        const unsigned char* p = TestScreenshot::At(x, y);
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

// The page's place on the screen, found from its one-pixel black frame in the grey surround.
struct FolianPagePlace {
    int x = 0, y = 0, width = 0, height = 0;
};

bool FolianIsGrey(uint32_t c) {
    int r = c >> 16, g = (c >> 8) & 255, b = c & 255;
    // Grey through 5-6-5: the channels differ by a few steps.
    return std::abs(r - g) <= 8 && std::abs(g - b) <= 8 && r > 60 && r < 200;
}

bool FindPage(const FolianShot& shot, FolianPagePlace* place) {
    // Down the middle column from the top: the first black pixel after a grey one is the top frame.
    int cx = shot.width / 2, top = -1;
    for (int y = 1; y < shot.height; ++y)
        if (shot.At(cx, y) == 0 && FolianIsGrey(shot.At(cx, y - 1))) {
            top = y;
            break;
        }
    if (top < 0) return false;
    // Along the row just inside the frame: the left frame follows grey, the right frame is followed by grey.
    int row = top + 2, left = -1, right = -1;
    for (int x = 1; x < shot.width; ++x)
        if (shot.At(x, row) == 0 && FolianIsGrey(shot.At(x - 1, row))) {
            left = x;
            break;
        }
    for (int x = shot.width - 2; x > left; --x)
        if (shot.At(x, row) == 0 && FolianIsGrey(shot.At(x + 1, row))) {
            right = x;
            break;
        }
    if (left < 0 || right < 0) return false;
    int bottom = -1;
    for (int y = shot.height - 2; y > top; --y)
        if (shot.At(left + 2, y) == 0 && FolianIsGrey(shot.At(left + 2, y + 1))) {
            bottom = y;
            break;
        }
    if (bottom < 0) return false;
    *place = FolianPagePlace{left + 1, top + 1, right - left - 1, bottom - top - 1};
    return place->width > 10 && place->height > 10;
}

// The kit's rendering of a page of a document at width x height, as the screen shows it.
struct FolianKitFile {
    std::string bytes;
};

uint32_t FolianKitSize(PdfFileAccess* access) {
    return uint32_t(static_cast<FolianKitFile*>(access->user)->bytes.size());
}

int FolianKitRead(PdfFileAccess* access, void* buffer, uint32_t position, uint32_t count) {
    const std::string& b = static_cast<FolianKitFile*>(access->user)->bytes;
    if (uint64_t(position) + count > b.size()) return 2;
    std::memcpy(buffer, b.data() + position, count);
    return 0;
}

void* FolianKitAlloc(PdfMemCallbacks*, size_t n) { return std::malloc(n); }
void* FolianKitRealloc(PdfMemCallbacks*, void* p, size_t n) { return std::realloc(p, n); }
void FolianKitFree(PdfMemCallbacks*, void* p) { std::free(p); }
int FolianKitNeverPause(PdfPause*) { return 0; }

std::vector<uint32_t> KitPage(const std::string& path, int index, int width, int height) {
    static PdfMemCallbacks memory{nullptr, FolianKitAlloc, nullptr, FolianKitRealloc, nullptr, nullptr, FolianKitFree,
                                  nullptr};
    EXPECT_EQ(PdfKitInit(&memory), kPdfKitOk);
    FolianKitFile file;
    EXPECT_TRUE(ReadHostFile(path, file.bytes));
    PdfFileAccess access{FolianKitSize, FolianKitRead, &file};
    PdfKitDocument* document = nullptr;
    std::vector<uint32_t> shown;
    if (PdfKitLoadDocument(&access, nullptr, &document, 0) != kPdfKitOk) return shown;
    PdfKitPage* page = nullptr;
    PdfPause pause{FolianKitNeverPause, nullptr};
    PdfKitBitmap* bitmap = nullptr;
    if (PdfKitLoadPage(document, index, &page, 0) == kPdfKitOk &&
        PdfKitCreateBitmap(width, height, kPdfKitFormatBgrx, nullptr, width * 4, &bitmap) == kPdfKitOk) {
        std::memset(PdfKitGetBitmapBuffer(bitmap), 0xFF, size_t(width) * 4 * height);
        int answer = PdfKitStartParse(page, 0, &pause);
        while (answer == kPdfKitToBeContinued) answer = PdfKitContinueParse(page, &pause);
        answer = PdfKitStartRender(bitmap, page, 0, 0, width, height, 0, 0, nullptr, &pause);
        while (answer == kPdfKitToBeContinued) answer = PdfKitContinueRender(page, &pause);
        EXPECT_EQ(answer, kPdfKitOk);
        const auto* px = static_cast<const uint32_t*>(PdfKitGetBitmapBuffer(bitmap));
        for (int i = 0; i < width * height; ++i) {
            BYTE r, g, b;
            WinceExpand565(FoxitPixelTo565(px[i]), &r, &g, &b);
            shown.push_back((uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
        }
    }
    if (bitmap) PdfKitDestroyBitmap(bitmap);
    if (page) PdfKitClosePage(page);
    PdfKitCloseDocument(document);
    return shown;
}

// Mean difference per channel between the screen's page region and the kit's page; the page-number
// box (top right) may be masked.
double PageError(const FolianShot& shot, const FolianPagePlace& place, const std::vector<uint32_t>& kit,
                 bool maskNumber) {
    double sum = 0;
    long count = 0;
    for (int y = 0; y < place.height && place.y + y < shot.height; ++y)
        for (int x = 0; x < place.width && place.x + x < shot.width; ++x) {
            if (maskNumber && y < 30 && x > place.width - 60) continue;
            uint32_t a = shot.At(place.x + x, place.y + y), b = kit[size_t(y) * place.width + x];
            for (int s = 0; s < 24; s += 8) sum += std::abs(int((a >> s) & 255) - int((b >> s) & 255));
            count += 3;
        }
    return count ? sum / double(count) : 1e9;
}

int InkedPixels(const FolianShot& shot, const FolianPagePlace& place) {
    int dark = 0;
    for (int y = 0; y < place.height; ++y)
        for (int x = 0; x < place.width; ++x) {
            uint32_t c = shot.At(place.x + x, place.y + y);
            if (((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255) < 600) ++dark;
        }
    return dark;
}

void ExpectShowsPage(const FolianRun& run, const std::string& shotName, const std::string& document, int index) {
    FolianShot shot;
    ASSERT_TRUE(shot.Read(run.Path(shotName))) << FolianStderr(run);
    FolianPagePlace place;
    ASSERT_TRUE(FindPage(shot, &place)) << shotName;
    // A rendered page, not a blank one.
    EXPECT_GT(InkedPixels(shot, place), place.width * place.height / 100) << shotName;
    std::vector<uint32_t> kit = KitPage(document, index, place.width, place.height);
    ASSERT_EQ(kit.size(), size_t(place.width) * place.height);
    EXPECT_LT(PageError(shot, place, kit, true), 1.0) << shotName << " page " << index + 1;
}

}  // namespace

TEST(FolianProgram, ShowsTheSampleAsTheKitRendersIt) {
    FolianRun run = RunFolian("sample", FolianSample(), "wait 3000\nshot @/first.png\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << FolianStderr(run);
    ExpectShowsPage(run, "first.png", FolianSample(), 0);
}

TEST(FolianProgram, KeysAtThePageEdgeTurnPagesAndQuickPressesMoveOnePage) {
    // At fit page the page cannot scroll, so down is the bottom edge: the next page. Two presses
    // in a row while the first page change runs move one page only. Right and left are the page's
    // side edges: on and back.
    FolianRun run = RunFolian("keys", FolianSample(),
                              "wait 2500\nkey down\nwait 2500\nshot @/second.png\n"
                              "key down\nkey down\nwait 2500\nshot @/third.png\n"
                              "key up\nwait 2500\nshot @/back.png\n"
                              "key left\nwait 2500\nshot @/left.png\n"
                              "key right\nwait 2500\nshot @/right.png\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << FolianStderr(run);
    ExpectShowsPage(run, "second.png", FolianSample(), 1);
    ExpectShowsPage(run, "third.png", FolianSample(), 2);
    ExpectShowsPage(run, "back.png", FolianSample(), 1);
    ExpectShowsPage(run, "left.png", FolianSample(), 0);
    ExpectShowsPage(run, "right.png", FolianSample(), 1);
}

TEST(FolianProgram, EncryptedDocumentsOpenAfterAWrongThenTheRightPassword) {
    // Each kind of encryption, and a password of code page 1252 typed as such: the wrong one is
    // refused in words and asked again, the right one shows the same first page as the unencrypted
    // document, and the title bar names the document.
    std::string data = FolianKitData();
    if (data.empty()) GTEST_SKIP() << "python3-cairo or qpdf is missing";
    struct Case {
        const char* file;
        const char* password;
    } cases[] = {
        {"rc4-40.pdf", "user"},
        {"rc4-128.pdf", "user"},
        {"aes-256.pdf", "user"},
        {"non-ascii.pdf", "p\u00e4ssw\u00f6rd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FolianRun run = RunFolian(std::string("password-") + c.file, data + "/" + c.file,
                                  "wait 2500\ndump @/prompt.txt\ntext \"wrong\"\nkey enter\nwait 500\n"
                                  "dump @/wrong.txt\nkey enter\nwait 500\ntext \"" +
                                      std::string(c.password) +
                                      "\"\nkey enter\nwait 3000\nshot @/open.png\ndump @/open.txt\nquit\n");
        ASSERT_EQ(run.exitCode, 0) << FolianStderr(run);
        std::string prompt, wrong, open;
        ReadHostFile(run.Path("prompt.txt"), prompt);
        ReadHostFile(run.Path("wrong.txt"), wrong);
        ReadHostFile(run.Path("open.txt"), open);
        EXPECT_NE(prompt.find("Type its password"), std::string::npos) << prompt;
        EXPECT_NE(wrong.find("The password is not correct"), std::string::npos) << wrong;
        EXPECT_EQ(open.find("Dialog"), std::string::npos) << open;
        EXPECT_NE(open.find(std::string("taskbar text=\"") + c.file + "\""), std::string::npos) << open;
        ExpectShowsPage(run, "open.png", data + "/text.pdf", 0);
    }
}

TEST(FolianProgram, CancelAtThePasswordLeavesTheProgramRunningWithNoDocument) {
    std::string data = FolianKitData();
    if (data.empty()) GTEST_SKIP() << "python3-cairo or qpdf is missing";
    // The prompt has room for its whole text at 240 x 320 (it wraps to two lines).
    FolianRun run = RunFolian("password-cancel", data + "/aes-256.pdf",
                              "wait 2500\ndump @/prompt.txt\nkey softkey2\nwait 1000\ndump @/after.txt\n"
                              "shot @/after.png\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << FolianStderr(run);
    std::string prompt, after;
    ReadHostFile(run.Path("prompt.txt"), prompt);
    ReadHostFile(run.Path("after.txt"), after);
    size_t at = prompt.find("Static id=1143 ");
    ASSERT_NE(at, std::string::npos) << prompt;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(prompt.c_str() + prompt.find("rect=", at), "rect=%d,%d,%d,%d", &x0, &y0, &x1, &y1), 4);
    EXPECT_GE(y1 - y0, 2 * 13) << "the prompt has room for one line only";
    // Nothing shown after the cancel: no message, no page, the program's own title.
    EXPECT_EQ(after.find("Dialog"), std::string::npos) << after;
    EXPECT_NE(after.find("taskbar text=\"Tessary\""), std::string::npos) << after;
    FolianShot shot;
    ASSERT_TRUE(shot.Read(run.Path("after.png")));
    FolianPagePlace place;
    EXPECT_FALSE(FindPage(shot, &place));
}

TEST(FolianProgram, EachBadInputShowsItsMessageInWordsAndLeavesTheInputAlone) {
    // Inputs made here: each gets its own message (by the id of its text in the language file),
    // never a bare code; the program stays running; the input's bytes are unchanged.
    std::string folder = ScratchDir() + "/bad-input";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/a folder.pdf");
    std::string random(3000, 0);
    uint32_t seed = 20261216;
    for (char& ch : random) ch = char((seed = seed * 1103515245 + 12345) >> 16);
    std::string sample;
    ASSERT_TRUE(ReadHostFile(FolianSample(), sample));
    struct Case {
        const char* name;
        bool make;
        std::string bytes;
        int textId;
        const char* words;  // the text of textId
    } cases[] = {
        {"missing.pdf", false, "", 45420, "could not be found"},
        {"a folder.pdf", false, "", 45421, "This is a folder"},
        {"empty.pdf", true, "", 45422, "The document is empty"},
        {"random.pdf", true, random, 45423, "not a PDF document"},
        {"notes.pdf", true, "Shopping: bread, milk.\n", 45423, "not a PDF document"},
        {"header-only.pdf", true, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", 40, "damaged"},
        {"cut.pdf", true, sample.substr(0, 400), 40, "damaged"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder + "/" + c.name;
        if (c.make) ASSERT_TRUE(WriteHostFile(path, c.bytes));
        FolianRun run = RunFolian("bad-input-" + std::to_string(n++), path,
                                  "wait 2500\ndump @/message.txt\nkey enter\nwait 500\ndump @/after.txt\nquit\n");
        EXPECT_EQ(run.exitCode, 0) << FolianStderr(run);
        std::string message, after;
        ReadHostFile(run.Path("message.txt"), message);
        ReadHostFile(run.Path("after.txt"), after);
        // The message box's text: words, with no code in it.
        size_t at = message.find("Static id=65535 text=\"");
        ASSERT_NE(at, std::string::npos) << message;
        std::string text = message.substr(at + 22, message.find('"', at + 22) - at - 22);
        EXPECT_NE(text.find(c.words), std::string::npos) << "text " << c.textId << ": " << text;
        EXPECT_EQ(text.find("0x"), std::string::npos) << text;
        // The message went with Enter and the program is still there.
        EXPECT_EQ(after.find("Dialog"), std::string::npos) << after;
        EXPECT_NE(after.find("FOLIAN"), std::string::npos) << after;
        if (c.make) {
            std::string now;
            ASSERT_TRUE(ReadHostFile(path, now));
            EXPECT_TRUE(now == c.bytes);
        } else {
            EXPECT_EQ(std::filesystem::exists(path), c.textId == 45421);
        }
    }
}

// The document on a storage with no room left: opening it writes nothing it needs, so the page shows; if
// something does ask for room, its message is in words, never a code. Either way no crash, the program
// goes on answering and the document's bytes are as they were.
TEST(FolianProgram, ADocumentOnAFullStorageIsShownOrSaidInWords) {
    std::string sample;
    ASSERT_TRUE(ReadHostFile(FolianSample(), sample));
    std::string folder = ScratchDir() + "/full-storage-" + std::to_string(TestProcessId());
    std::filesystem::remove_all(folder);
    FolianRun run;
    {
        TestSmallDisk disk(folder, 1 << 20);
        printf("full disk on a %s disk%s%s\n", disk.Kind(), disk.Why().empty() ? "" : ": ", disk.Why().c_str());
        std::string path = folder + "/full.pdf";
        ASSERT_TRUE(WriteHostFile(path, sample));
        ASSERT_TRUE(disk.Leave(0));
        std::vector<std::string> env;
        for (const auto& variable : disk.Environment()) env.push_back(variable.first + "=" + variable.second);
        run = RunFolian("full-storage", path,
                        "wait 2500\ndump @/open.txt\nkey enter\nwait 500\ndump @/after.txt\nquit\n", env);
        std::string now;
        ASSERT_TRUE(ReadHostFile(path, now));
        EXPECT_TRUE(now == sample) << "the document changed";
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(run.exitCode, 0) << FolianStderr(run);
    EXPECT_EQ(FolianStderr(run).find("Sanitizer"), std::string::npos) << FolianStderr(run);
    std::string open, after;
    ReadHostFile(run.Path("open.txt"), open);
    ReadHostFile(run.Path("after.txt"), after);
    size_t at = open.find("Static id=65535 text=\"");
    if (at != std::string::npos) {
        std::string text = open.substr(at + 22, open.find('"', at + 22) - at - 22);
        EXPECT_NE(text.find("storage is full"), std::string::npos) << text;
        EXPECT_EQ(text.find("0x"), std::string::npos) << text;
        EXPECT_EQ(text.find("code"), std::string::npos) << text;
    } else {
        EXPECT_NE(open.find("taskbar text=\"full.pdf\""), std::string::npos) << "no document and no message:\n" << open;
    }
    EXPECT_EQ(after.find("Dialog"), std::string::npos) << after;
    EXPECT_NE(after.find("FOLIAN"), std::string::npos) << after;
}

TEST(FolianProgram, ADamagedDocumentShowsAMessageAndNeverCrashes) {
    std::string sample;
    ASSERT_TRUE(ReadHostFile(FolianSample(), sample));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"garbage", std::string(4096, 'x')},
        {"truncated", sample.substr(0, sample.size() / 3)},
        {"header-only", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"},
    };
    for (const Case& c : cases) {
        std::string path = ScratchDir() + "/damaged-" + c.name + ".pdf";
        ASSERT_TRUE(WriteHostFile(path, c.bytes));
        FolianRun run = RunFolian(std::string("damaged-") + c.name, path,
                                  "wait 2500\ndump @/message.txt\nkey enter\nwait 500\nquit\n");
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << FolianStderr(run);
        std::string dump;
        ReadHostFile(run.Path("message.txt"), dump);
        // Either the document is refused with a message, or what the kit could repair is shown.
        bool message = dump.find("damaged") != std::string::npos || dump.find("could not") != std::string::npos ||
                       dump.find("is empty") != std::string::npos || dump.find("not a PDF") != std::string::npos;
        EXPECT_TRUE(message || c.name == std::string("truncated")) << c.name << "\n" << dump;
    }
}

TEST(FolianProgram, ABudgetThatLetsNothingRenderEndsTheProgramAfterItsMessage) {
    // Enough to open the document and parse its page, too little for any page bitmap: the render
    // fails, the document reopens at fit, fails again, and the program shows its last message and ends.
    FolianRun run = RunFolian("budget", FolianSample(),
                              "wait 2000\ndump @/first.txt\nkey enter\nwait 1500\ndump @/second.txt\nkey enter\n"
                              "wait 1500\nkey enter\nwait 1500\nkey enter\nwait 1000\nquit\n",
                              {"TESSARY_PDF_MEMORY_BUDGET=600000"});
    EXPECT_EQ(run.exitCode, 0) << FolianStderr(run);
    std::string first, second;
    ReadHostFile(run.Path("first.txt"), first);
    ReadHostFile(run.Path("second.txt"), second);
    EXPECT_NE(first.find("not enough memory"), std::string::npos) << first;
    EXPECT_NE(second.find("even at the smallest zoom"), std::string::npos) << second;
}

TEST(FolianProgram, AZoomTheBudgetCannotHoldReopensAtTheLastZoomThatWorked) {
    // Fit page renders within the budget, 200 % does not: the message, then the page again at fit.
    // The zoom soft key's third choice is 200 %.
    FolianRun run = RunFolian("zoom-budget", FolianSample(),
                              "wait 2500\nkey softkey1\nkey down\nkey down\nkey enter\nwait 2500\n"
                              "dump @/message.txt\nkey enter\nwait 3000\nshot @/after.png\nquit\n",
                              {"TESSARY_PDF_MEMORY_BUDGET=3000000"});
    ASSERT_EQ(run.exitCode, 0) << FolianStderr(run);
    std::string dump;
    ReadHostFile(run.Path("message.txt"), dump);
    EXPECT_NE(dump.find("not enough memory"), std::string::npos) << dump;
    ExpectShowsPage(run, "after.png", FolianSample(), 0);
}

TEST(FolianProgram, GoToPageRefusesPagesOutsideTheDocumentAndTakesLeadingDigits) {
    // Page 2 first (nothing in the Go To menu is greyed there), then Menu > Go To > Page...
    FolianRun run = RunFolian("goto", FolianSample(),
                              "wait 2500\nkey down\nwait 2500\n"
                              "key softkey2\nkey down\nkey down\nkey down\nkey enter\n"
                              "key down\nkey down\nkey down\nkey down\nkey enter\nwait 500\n"
                              "text \"0\"\nkey enter\nwait 300\ndump @/zero.txt\nkey enter\nwait 300\n"
                              "key backspace\ntext \"4\"\nkey enter\nwait 300\ndump @/past.txt\nkey enter\nwait 300\n"
                              "key backspace\ntext \"3abc\"\nkey enter\nwait 3000\nshot @/third.png\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << FolianStderr(run);
    std::string zero, past;
    ReadHostFile(run.Path("zero.txt"), zero);
    ReadHostFile(run.Path("past.txt"), past);
    EXPECT_NE(zero.find("Type a page number between 1"), std::string::npos) << zero;
    EXPECT_NE(past.find("Type a page number between 1"), std::string::npos) << past;
    ExpectShowsPage(run, "third.png", FolianSample(), 2);
}

TEST(FolianProgram, ASecondStartHandsItsDocumentToTheRunningOne) {
    std::string folder = ScratchDir() + "/handover";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/device");
    // The running copy starts without a document; the second start names the sample and ends.
    const int second = StartInChild([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        setenv("TESSARY_DEVICE", (folder + "/device").c_str(), 1);
        unsetenv("TESSARY_INPUT");
        FILE* err = freopen((folder + "/second.txt").c_str(), "w", stderr);
        (void)err;
        ExecInChild({BinaryDir() + "/bin/Folian", FolianSample()});
    });
    ASSERT_GE(second, 0);
    FolianRun run;
    run.folder = folder;
    ASSERT_TRUE(WriteHostFile(run.Path("input.txt"), "wait 7000\nshot " + run.Path("shown.png") + "\nquit\n"));
    const int first = StartInChild([&] {
        setenv("TESSARY_DEVICE", (folder + "/device").c_str(), 1);
        setenv("TESSARY_INPUT", run.Path("input.txt").c_str(), 1);
        FILE* err = freopen(run.Path("stderr.txt").c_str(), "w", stderr);
        (void)err;
        ExecInChild({BinaryDir() + "/bin/Folian"});
    });
    ASSERT_GE(first, 0);
    EXPECT_EQ(WaitChild(second), 0);
    EXPECT_EQ(WaitChild(first), 0) << FolianStderr(run);
    ExpectShowsPage(run, "shown.png", FolianSample(), 0);
}

TEST(FolianProgram, TakingOutTheCardOfTheOpenDocumentEndsTheProgram) {
    std::string card = ScratchDir() + "/card";
    std::filesystem::remove_all(card);
    std::filesystem::create_directories(card);
    std::filesystem::copy_file(FolianSample(), card + "/sample.pdf");
    // The quit is never reached: the program ends when its document's card goes.
    FolianRun run = RunFolian("card-run", card + "/sample.pdf", "wait 2500\nshot @/before.png\ncard out\nwait 3000\nshot @/late.png\nquit\n",
                              {"TESSARY_HOST_CARD=" + card}, true);
    EXPECT_EQ(run.exitCode, 0) << FolianStderr(run);
    ExpectShowsPage(run, "before.png", FolianSample(), 0);
    EXPECT_FALSE(std::filesystem::exists(run.Path("late.png")));
    std::filesystem::remove_all(card + ".card-out");
}

TEST(FolianProgram, FitWidthShowsTheFirstPageAsMutoolDrawsIt) {
    // The sample's first page at fit width against MuPDF's own `mutool draw` of it at the same size,
    // made once by data/make_mutool_page.sh: of the page's part on the screen, at most 1 % of the
    // pixels differ by more than 8 levels in a channel (the screen's 5-6-5 rounding is up to 7).
    FolianRun run = RunFolian("fit-width-mutool", FolianSample(),
                              "wait 2500\nkey softkey1\nkey down\nkey enter\nwait 3000\nshot @/wide.png\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << FolianStderr(run);
    FolianShot shot, expected;
    ASSERT_TRUE(shot.Read(run.Path("wide.png"))) << FolianStderr(run);
    ASSERT_TRUE(expected.Read(SourceDir() + "/pdfviewer/tests/data/sample-fit-width.png"));
    ASSERT_EQ(expected.width, shot.width - 10);
    int top = -1;
    for (int y = 1; y < shot.height; ++y)
        if (shot.At(shot.width / 2, y) == 0 && FolianIsGrey(shot.At(shot.width / 2, y - 1))) {
            top = y;
            break;
        }
    ASSERT_GT(top, 0);
    // Down to the toolbar: the first row of the view's bottom that is not page any more.
    int rows = 0;
    while (top + 1 + rows < shot.height && rows < expected.height && shot.At(4, top + 1 + rows) == 0) ++rows;
    ASSERT_GT(rows, 150);
    long compared = 0, differing = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < expected.width; ++x) {
            // The page number's box, top right, is the viewer's own.
            if (y < 30 && x > expected.width - 60) continue;
            uint32_t a = shot.At(5 + x, top + 1 + y), b = expected.At(x, y);
            int worst = 0;
            for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
            ++compared;
            if (worst > 8) ++differing;
        }
    EXPECT_LE(differing * 100, compared) << differing << " of " << compared << " pixels differ by more than 8";
}

TEST(FolianProgram, FitWidthFromTheZoomMenuShowsThePageAcrossTheView) {
    // The zoom soft key's second choice is fit width: the page spans the view less its margins and
    // runs past its bottom, so its top part is compared.
    FolianRun run = RunFolian("fit-width", FolianSample(),
                              "wait 2500\nkey softkey1\nkey down\nkey enter\nwait 3000\nshot @/wide.png\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << FolianStderr(run);
    FolianShot shot;
    ASSERT_TRUE(shot.Read(run.Path("wide.png"))) << FolianStderr(run);
    // The left frame one pixel before the page, which starts 5 pixels into the view.
    int top = -1;
    for (int y = 1; y < shot.height; ++y)
        if (shot.At(shot.width / 2, y) == 0 && FolianIsGrey(shot.At(shot.width / 2, y - 1))) {
            top = y;
            break;
        }
    ASSERT_GT(top, 0);
    EXPECT_EQ(shot.At(4, top + 10), 0u);
    EXPECT_EQ(shot.At(shot.width - 5, top + 10), 0u);
    FolianPagePlace place{5, top + 1, shot.width - 10, 120};
    // The page's height for that width, as the viewer computes it (letter size, 612 x 792 points).
    int fullHeight = int(float(place.width) / 612.0f * 792.0f);
    std::vector<uint32_t> kit = KitPage(FolianSample(), 0, place.width, fullHeight);
    ASSERT_EQ(kit.size(), size_t(place.width) * fullHeight);
    EXPECT_LT(PageError(shot, place, kit, true), 1.0);
}
