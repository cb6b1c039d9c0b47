// The document controller: file kinds of real documents and of made heads, loading every corpus .doc
// through a recording view, and the teardown rules (what keeps the document and what closes it).
#include "word/app/controller/DWordDocController.h"
#include "word/app/controller/tests/RecordingDocView.h"

#include "foundation/io/VFile.h"
#include "word/doc/model/tests/DocModelWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace scribon {

namespace {

// Gives the files directly inside a corpus folder whose extension is in the list. An empty list
// stands for a corpus that is not there, and the callers skip their test on it, so a machine
// without the corpus reports a skip and not a failure.
std::vector<std::string> CorpusFiles(const std::string& folder, const std::vector<std::string>& extensions) {
    std::vector<std::string> files;
    const std::string root = CorpusPath(folder);
    if (root.empty())
        return files;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        // The extension is lowered before the comparison, so "A.DOC" is found by ".doc"; the list
        // that callers pass must therefore be in lower case with the dot.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
            files.push_back(e.path().string());
    }
    // A directory iterator gives its entries in no set order; sorting makes the tests visit the
    // files in the same order on each run, so two failure logs can be compared.
    std::sort(files.begin(), files.end());
    return files;
}

std::string BaseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Detects a host file's kind; the error code when detection fails.
QelError DetectHost(const std::string& hostPath, uint32_t* kind, uint32_t* lineEnd) {
    // A controller without factory, platform or document is enough here: detection reads the file
    // alone and needs no Attach first.
    DWordDocController controller;
    VFile file;
    QelError e = file.SetPath(WinceDevicePath(hostPath).c_str());
    if (e == kQelOk)
        e = controller.DetectFileType(&file, kind, lineEnd);
    // Starts as true so that the check below also fails if IsOpen leaves the flag unwritten.
    bool open = true;
    EXPECT_EQ(file.IsOpen(&open), kQelOk);
    EXPECT_FALSE(open) << "a file closed on entry is closed again";
    return e;
}

// A controller attached to a test platform and a view factory that records what it is asked. Tests
// make views fail through factory.script.fails, read what reached them in factory.script.calls,
// and change the program's mode through world.extender.callbacks.state.
struct ControllerWorld {
    ControllerWorld() : controller(&factory) {
        EXPECT_EQ(controller.Attach(ViewRect{0, 0, 240, 320}, &world.extender), kQelOk);
    }
    // A path that cannot be set is answered before the controller is asked. The id, when given, is
    // filled by the load and is what a later Open has to present to get the same document back.
    QelError Load(const std::string& name, DocumentId* id = nullptr) {
        VFile file;
        QelError e = file.SetPath(DocModelWorld::DevicePath(name).c_str());
        return e ? e : controller.LoadFile(&file, nullptr, id, 0);
    }
    QelError Open(const std::string& name, DocumentId* id, uint32_t mode) {
        VFile file;
        QelError e = file.SetPath(DocModelWorld::DevicePath(name).c_str());
        return e ? e : controller.OpenFile(&file, id, 1, mode);
    }
    uint8_t HasDocument() const {
        // 9 is neither of the two answers, so a call that succeeds without writing its result
        // shows up in the caller's comparison with 0 or 1.
        uint8_t has = 9;
        EXPECT_EQ(controller.HasDocument(&has), kQelOk);
        return has;
    }
    // The order of these members matters: the controller holds pointers to the factory and to the
    // world's extender, so it is declared last, built after them and destroyed before them.
    DocModelWorld world;
    RecordingViewFactory factory;
    DWordDocController controller;
};

TEST(DWordDocControllerDetect, CorpusWordDocumentsAreKindTwoOrThree) {
    const auto docs = CorpusFiles("ole2/doc", {".doc"});
    if (docs.empty())
        GTEST_SKIP() << "no corpus";
    // The kinds are kept by file name so that the three documents below can be checked exactly,
    // while the loop only asks for one of the two Word kinds.
    std::map<std::string, uint32_t> kinds;
    for (const auto& path : docs) {
        uint32_t kind = 99, lineEnd = 0;
        ASSERT_EQ(DetectHost(path, &kind, &lineEnd), kQelOk) << BaseName(path);
        EXPECT_TRUE(kind == kFileKindDoc || kind == kFileKindOldDoc) << BaseName(path) << " " << kind;
        kinds[BaseName(path)] = kind;
    }
    // Word 6 files carry the older identifier; the 97-2003 ones the newer.
    EXPECT_EQ(kinds["Word6.doc"], kFileKindOldDoc);
    // Reading the map with a name the corpus does not have inserts a 0 for it, so these lines
    // compare with 0 in that case and do not skip.
    EXPECT_EQ(kinds["SampleDoc.doc"], kFileKindDoc);
    EXPECT_EQ(kinds["Lists.doc"], kFileKindDoc);
}

// Plain, macro and template packages get one and the same kind. The second half shows where the
// container alone does not decide: an encrypted package is told apart from a plain one, and an
// encrypted spreadsheet gets the same answer as an encrypted document.
TEST(DWordDocControllerDetect, CorpusPackagesAndEncryptedPackages) {
    const auto packages = CorpusFiles("ooxml/docx", {".docx", ".docm", ".dotx"});
    if (packages.empty())
        GTEST_SKIP() << "no corpus";
    for (const auto& path : packages) {
        uint32_t kind = 99, lineEnd = 0;
        EXPECT_EQ(DetectHost(path, &kind, &lineEnd), kQelOk) << BaseName(path);
        EXPECT_EQ(kind, kFileKindDocx) << BaseName(path);
    }
    struct Case {
        const char* file;
        uint32_t kind;
    } cases[] = {
        {"encrypted/protected_agile.docx", kFileKindEncryptedPackage},
        {"encrypted/bug53475-password-is-pass.docx", kFileKindEncryptedPackage},
        {"encrypted/protect.xlsx", kFileKindEncryptedPackage},
        // Binary .doc encryption keeps the Word stream readable.
        {"encrypted/password_tika_binaryrc4.doc", kFileKindDoc},
        // A compound file without a Word stream falls through to the text tests and its control bytes.
        {"ole2/xls/64130.xls", kFileKindUnknown},
    };
    for (const auto& c : cases) {
        const std::string path = CorpusPath(c.file);
        // The packages found above prove that the corpus is there, so a case file that is missing
        // fails the test and does not skip it.
        ASSERT_FALSE(path.empty());
        uint32_t kind = 99, lineEnd = 0;
        EXPECT_EQ(DetectHost(path, &kind, &lineEnd), kQelOk) << c.file;
        EXPECT_EQ(kind, c.kind) << c.file;
    }
}

// The sizes are chosen to sit on limits. "html" counts only if it starts at least 7 bytes before
// the end: in 20 bytes, offset 13 is taken and offset 14 is not. By the same rule the 7 bytes of
// "<html>\n" allow only offset 0, and the word stands at 1, so that file is plain text even with
// the extension ".htm".
TEST(DWordDocControllerDetect, MadeHeads) {
    // One byte short of 10240, so that the CR added in the boundary cases is the last byte of the
    // first block and the byte after it, LF or X, is the first of the next. Changing the block
    // size of the detection means changing this number, or the cases no longer test the seam.
    const std::string block(10239, 'A');
    struct Case {
        // The extension is part of the case: the same bytes "{\\rtf1 x}" are RTF under ".dat" and
        // text under ".txt".
        const char* name;
        // Bytes that hold a NUL are given with their length, since a string made from the literal
        // alone would end at the first NUL. Some literals are cut in two after a hex escape,
        // because a following A or B would be read as one more hex digit.
        std::string bytes;
        uint32_t kind;
        // 0 both for text without a line end and for kinds that are not text: the PDF head ends in
        // a line feed and still answers 0, while the same bytes taken as text answer LF.
        uint32_t lineEnd;
    } cases[] = {
        // The ".txt" test counts letter case: capitals leave the kind to the content.
        {"caps.TXT", "{\\rtf1 x}", kFileKindRtf, 0},
        {"rtf.txt", "{\\rtf1 x}", kFileKindText, 0},
        {"rtf.dat", "{\\rtf1 x}", kFileKindRtf, 0},
        {"pdf.txt", "%PDF-1.4\n", kFileKindText, kLineEndLF},
        {"pdf.dat", "%PDF-1.4\n", kFileKindPdf, 0},
        // 17 bytes can never hold "<?xml" and "Word.Document"; 18 can.
        {"x17.dat", "<?xml Word.Docume", kFileKindText, 0},
        {"x18.dat", "<?xmlWord.Document", kFileKindWordXml, 0},
        {"x18.txt", "<?xmlWord.Document", kFileKindText, 0},
        // "html" found at the last offset the window allows, and one past it.
        {"last.dat", std::string(13, 'x') + "html" + "yyy", kFileKindHtml, 0},
        {"pastlast.dat", std::string(14, 'x') + "html" + "yy", kFileKindText, 0},
        {"seven.htm", "<html>\n", kFileKindText, kLineEndLF},
        {"dtd.dat", "<!DOCTYPE dtd-test>\n", kFileKindHtml, 0},
        {"dtdlate.dat", "<!DOCTYPE x SYSTEM \"a.dtd\">", kFileKindText, 0},
        // Plain text and its line ends.
        {"lf.dat", "AB\nC", kFileKindText, kLineEndLF},
        {"cr.dat", "AB\r", kFileKindText, kLineEndCR},
        {"crlf.dat", "AB\r\nC", kFileKindText, kLineEndCRLF},
        {"none.dat", "AB", kFileKindText, 0},
        {"empty.dat", "", kFileKindText, 0},
        {"high.dat", "caf\xe9\tx\n", kFileKindText, kLineEndLF},
        // The CR ends the first block; the LF that makes it CR LF is in the next.
        {"boundary.dat", block + "\r\n", kFileKindText, kLineEndCRLF},
        {"boundarycr.dat", block + "\rX", kFileKindText, kLineEndCR},
        // Control bytes: before the first line end they make a file no text, unless named ".txt".
        {"ctl.dat",
         std::string("A\x01"
                     "B\n"),
         kFileKindUnknown, 0},
        {"ctl.txt",
         std::string("A\x01"
                     "B\n"),
         kFileKindText, kLineEndLF},
        {"ctlafter.dat", std::string("A\nB\x01"), kFileKindText, kLineEndLF},
        // Byte-order marks.
        {"u8.dat",
         "\xEF\xBB\xBF"
         "A\x85"
         "B\r\n",
         kFileKindUtf8Text, kLineEndCRLF},
        {"u8lf.txt", "\xEF\xBB\xBF\xC3\xA9\n", kFileKindUtf8Text, kLineEndLF},
        {"u16le.dat",
         std::string("\xFF\xFE"
                     "A\0\r\0\n\0",
                     8),
         kFileKindUtf16LeText, kLineEndCRLF},
        {"u16be.dat", std::string("\xFE\xFF\0A\0\r\0\n", 8), kFileKindUtf16BeText, kLineEndCRLF},
        {"u16becr.dat", std::string("\xFE\xFF\0A\0\r\0B", 8), kFileKindUtf16BeText, kLineEndCR},
        {"u16le.txt",
         std::string("\xFF\xFE"
                     "A\0\n\0",
                     6),
         kFileKindUtf16LeText, kLineEndLF},
        // A zip that is no word-processing package is judged by its bytes.
        {"notdocx.dat", std::string("PK\x03\x04\x01\x02", 6), kFileKindUnknown, 0},
    };
    TestDevice device;
    for (const auto& c : cases) {
        const std::string host = device.HostPath(std::string("/") + c.name);
        ASSERT_TRUE(WriteHostFile(host, c.bytes));
        // 99 is none of the kinds expected above, so a detection that succeeds without setting the
        // kind fails the comparison.
        uint32_t kind = 99, lineEnd = 0;
        EXPECT_EQ(DetectHost(host, &kind, &lineEnd), kQelOk) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(lineEnd, c.lineEnd) << c.name;
    }
}

// The counterpart of DetectHost, which passes a closed file and gets it back closed: a file the
// caller has opened stays open, so detection must not close what it did not open itself.
TEST(DWordDocControllerDetect, OpenFileStaysOpenAtItsPosition) {
    TestDevice device;
    const std::string host = device.HostPath("/a.dat");
    ASSERT_TRUE(WriteHostFile(host, "Hello\r\nworld"));
    VFile file;
    ASSERT_EQ(file.SetPath(WinceDevicePath(host).c_str()), kQelOk);
    ASSERT_EQ(file.Open(kVFileReadOnly), kQelOk);
    // Position 3 lies inside "Hello", before the CR at 5 and the LF at 6, so the file is not at
    // its start when detection gets it.
    ASSERT_EQ(file.SeekTo(3), kQelOk);
    DWordDocController controller;
    uint32_t kind = 0, lineEnd = 0;
    ASSERT_EQ(controller.DetectFileType(&file, &kind, &lineEnd), kQelOk);
    EXPECT_EQ(kind, kFileKindText);
    EXPECT_EQ(lineEnd, kLineEndCRLF);
    // Starts as false, the opposite of the expected answer, so an unwritten flag is noticed.
    bool open = false;
    ASSERT_EQ(file.IsOpen(&open), kQelOk);
    EXPECT_TRUE(open);
    // Null arguments are refused with the controller's own error, whether it is the file or the
    // place for the kind that is missing.
    EXPECT_EQ(controller.DetectFileType(nullptr, &kind, &lineEnd), docCtrlErrNULLPointer);
    EXPECT_EQ(controller.DetectFileType(&file, nullptr, &lineEnd), docCtrlErrNULLPointer);
    VFile missing;
    ASSERT_EQ(missing.SetPath(WinceDevicePath(device.HostPath("/none.dat")).c_str()), kQelOk);
    // Which error a missing file gives is left open, but the kind has to be written even on
    // failure. The first detection left kFileKindText in it, so finding kFileKindUnknown shows
    // that the old answer does not survive for a caller who ignores the error.
    EXPECT_NE(controller.DetectFileType(&missing, &kind, &lineEnd), kQelOk);
    EXPECT_EQ(kind, kFileKindUnknown);
}

TEST(DWordDocControllerLoad, EveryCorpusDocLoadsOrIsRefusedLeavingNoDocument) {
    const auto docs = CorpusFiles("ole2/doc", {".doc"});
    if (docs.empty())
        GTEST_SKIP() << "no corpus";
    int loaded = 0;
    for (const auto& path : docs) {
        // A new world for each document: recorded calls, the count of live views and the work
        // files start from nothing, so what one document leaves cannot hide or cause a failure of
        // the next.
        ControllerWorld w;
        ASSERT_TRUE(w.world.Place(path, "d.doc"));
        DocumentId id{};
        const QelError e = w.Load("d.doc", &id);
        if (e == kQelOk) {
            ++loaded;
            EXPECT_EQ(w.HasDocument(), 1) << BaseName(path);
            EXPECT_TRUE(w.factory.script.Called("LayOutFirst")) << BaseName(path);
            // The view has to be started with the controller's own model and the platform's
            // callbacks. The pointer is asserted first because the next lines read through it.
            ASSERT_NE(w.factory.script.startup, nullptr);
            EXPECT_EQ(w.factory.script.startup->model, w.controller.GetModel());
            EXPECT_EQ(w.factory.script.startup->callbackList, &w.world.extender.callbacks);
            EXPECT_NE(id.id, 0u) << BaseName(path);
            EXPECT_EQ(w.controller.GetModelKind(), kModelKindDoc);
            EXPECT_EQ(w.controller.Close(), kQelOk) << BaseName(path);
        } else {
            // A refused load has to take down a view it may already have made. The loaded branch
            // gets to the same state by Close, which is why the three checks after the branches
            // hold for both.
            EXPECT_EQ(w.factory.script.alive, 0) << BaseName(path);
        }
        EXPECT_EQ(w.HasDocument(), 0) << BaseName(path);
        EXPECT_EQ(w.controller.GetModel(), nullptr) << BaseName(path);
        EXPECT_EQ(w.world.WorkFiles(), std::vector<std::string>{}) << BaseName(path);
    }
    // Refusal is allowed for single documents, so without this line a controller that refuses them
    // all would pass. With 5 documents the division gives 2, and at least 3 must load.
    EXPECT_GT(loaded, int(docs.size()) / 2);
}

TEST(DWordDocControllerLoad, RefusedKindsLeaveNoDocument) {
    TestDevice scratch;
    struct Case {
        // Exactly one of corpus and bytes is set; the loop chooses the source of the file by
        // whether corpus is null.
        const char* corpus; // or null for made bytes
        const char* bytes;
        QelError expected;
    } cases[] = {
        {"ole2/doc/Word6.doc", nullptr, wordErrNotWordDocument},
        {nullptr, "{\\rtf1 x}", wordErrNotWordDocument},
        {nullptr, "%PDF-1.4", wordErrNotWordDocument},
        // Text needs the text converter, which this program's factory does not have.
        {nullptr, "plain words\r\n", wordErrNotWordDocument},
    };
    for (const auto& c : cases) {
        ControllerWorld w;
        // Has to be set before Load, since it is what makes the plain text case a refusal; the
        // other cases are refused by their kind.
        w.factory.textConverters = false;
        if (c.corpus) {
            // A corpus file that is missing drops only its own case, so the cases with made bytes
            // still run on a machine without the corpus.
            const std::string path = CorpusPath(c.corpus);
            if (path.empty())
                continue;
            ASSERT_TRUE(w.world.Place(path, "d.dat"));
        } else {
            // The name "d.dat" leaves the kind to the content. Under a ".txt" name the RTF and PDF
            // bytes would be detected as text, and these cases would no longer test their own
            // kinds.
            ASSERT_TRUE(WriteHostFile(w.world.HostPath("d.dat"), c.bytes));
        }
        EXPECT_EQ(w.Load("d.dat"), c.expected) << (c.corpus ? c.corpus : c.bytes);
        EXPECT_EQ(w.HasDocument(), 0);
        EXPECT_EQ(w.controller.GetModel(), nullptr);
        EXPECT_EQ(w.factory.script.alive, 0);
    }
}

// Starts each test with SampleDoc.doc loaded as "s.doc" in a new world. A skip or a fatal failure
// in SetUp keeps the test body from running, so the bodies may rely on an open document and a
// filled id.
class DWordDocControllerOpen : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = CorpusPath("ole2/doc/SampleDoc.doc");
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        ASSERT_TRUE(w.world.Place(path, "s.doc"));
        ASSERT_EQ(w.Load("s.doc", &id), kQelOk);
        ASSERT_EQ(w.HasDocument(), 1);
    }
    ControllerWorld w;
    // Filled by the load in SetUp. The tests that open again present a copy of it, or a changed
    // one, to be taken for the same or another document.
    DocumentId id{};
};

// The cases run in order on one controller, and each sets up the next: a case that closes the
// document makes the loop load it again. They show the whole decision: bad arguments change
// nothing, a view error gets one attempt at a re-layout, and other errors close the document at
// once, apart from the pane command that found nothing to close.
TEST_F(DWordDocControllerOpen, FailuresThatKeepOrCloseTheDocument) {
    struct Case {
        const char* what;
        // Names of view calls and the error each is to answer; a call that is not named succeeds.
        std::map<std::string, QelError> fails;
        QelError (*run)(DWordDocController&);
        QelError expected;
        // Used both as the expected answer of HasDocument and as the expected number of live
        // views, as the view goes away together with the document.
        uint8_t keeps;
    } cases[] = {
        {"an empty rectangle is refused and the document stays",
         {},
         [](DWordDocController& c) {
             return c.SetViewRect(ViewRect{0, 0, 0, 100});
         },
         docCtrlErrNULLPointer,
         1},
        {"a negative height likewise",
         {},
         [](DWordDocController& c) {
             return c.SetViewRect(ViewRect{0, 0, 100, -1});
         },
         docCtrlErrNULLPointer,
         1},
        {"a view error mended by the re-layout",
         {{"SetViewRect", 0x07370901}},
         [](DWordDocController& c) {
             return c.SetViewRect(ViewRect{0, 0, 100, 100});
         },
         kQelOk,
         1},
        {"a view error whose re-layout fails",
         {{"SetViewRect", 0x07370901}, {"Reformat", 0x07370902}},
         [](DWordDocController& c) {
             // Two errors occur and the later one is answered: the caller gets 0x07370902 from the
             // re-layout, not the 0x07370901 that led to it.
             return c.SetViewRect(ViewRect{0, 0, 100, 100});
         },
         0x07370902,
         0},
        {"a failure outside the view module",
         {{"SetViewRect", generalErrMemoryError}},
         [](DWordDocController& c) {
             return c.SetViewRect(ViewRect{0, 0, 100, 100});
         },
         generalErrMemoryError,
         0},
        {"nothing to close counts as success",
         {{"CloseOtherPanes", wordViewErrNothingToClose}},
         [](DWordDocController& c) { return c.CloseOtherPanes(); },
         kQelOk,
         1},
        {"another pane failure",
         {{"CloseOtherPanes", generalErrMemoryError}},
         [](DWordDocController& c) { return c.CloseOtherPanes(); },
         generalErrMemoryError,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reload runs while the failures of the case before are still set. A case that closes
        // the document must therefore not fail a call that loading needs, or the case after it
        // cannot start.
        if (w.HasDocument() == 0) {
            ASSERT_EQ(w.Load("s.doc", &id), kQelOk);
        }
        w.factory.script.fails = c.fails;
        EXPECT_EQ(c.run(w.controller), c.expected);
        EXPECT_EQ(w.HasDocument(), c.keeps);
        EXPECT_EQ(w.factory.script.alive, c.keeps);
        if (!c.keeps) {
            EXPECT_EQ(w.controller.GetModelKind(), kModelKindNone);
        }
    }
    // The last case has closed the document, and the 100 by 100 rectangle is still answered: the
    // controller holds it apart from the view, so it outlasts the document.
    ViewRect rect{};
    ASSERT_EQ(w.controller.GetViewRect(&rect), kQelOk);
    EXPECT_EQ(rect.width, 100);
    EXPECT_EQ(rect.height, 100);
}

// Between pen-down and pen-up the controller remembers that the view is still owed a pen-up. A
// command that could change the document or the layout has to deliver it first, so the view does
// not finish a drag over content that has changed meanwhile; caret keys are the exception.
TEST_F(DWordDocControllerOpen, PenUpIsDeliveredBeforeAnyCommand) {
    auto& calls = w.factory.script.calls;
    struct Case {
        const char* what;
        QelError (*command)(DWordDocController&);
    } cases[] = {
        {"undo", [](DWordDocController& c) { return c.Undo(); }},
        {"re-layout", [](DWordDocController& c) { return c.Reformat(); }},
        {"pane command", [](DWordDocController& c) { return c.CloseOtherPanes(); }},
        {"save", [](DWordDocController& c) { return c.Save(nullptr); }},
        {"another pen-down",
         [](DWordDocController& c) {
             return c.OnPenDown(0, 0, 0, PenPoint{1, 1}, 0);
         }},
    };
    // Each round first flushes a pen-up, so that a pen still down from an earlier round does not
    // add its own PenUp to what is counted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (void)w.controller.FlushPendingPenUp();
        ASSERT_EQ(w.controller.OnPenDown(0, 0, 0, PenPoint{10, 20}, 0), kQelOk);
        ASSERT_EQ(w.controller.OnPenMove(nullptr, 0, 0, PenPoint{30, 40}, 0), kQelOk);
        EXPECT_EQ(w.controller.IsPenDownPending(), 1);
        // Cleared after the pen has gone down and moved, so that the record holds only what the
        // command itself causes.
        calls.clear();
        EXPECT_EQ(c.command(w.controller), kQelOk);
        // Asserted, not expected, because front() of an empty vector is undefined.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "PenUp");
        // Being first is not enough: a second PenUp after the command would end a selection twice,
        // so the count has to be exactly 1.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "PenUp"), 1);
    }
    // Caret moves by key go to the view while the pen is still down.
    const struct {
        const char* what;
        QelError (*command)(DWordDocController&);
        const char* call;
    } keys[] = {
        {"arrow key",
         [](DWordDocController& c) {
             // The controller translates the key before passing it on: arrow key 2 reaches the
             // view as the move "3 0", while MoveCaret below hands its two numbers through
             // unchanged.
             uint8_t scroll = 0;
             return c.HandleArrowKey(&scroll, 2);
         },
         "MoveCaret 3 0"},
        {"caret move", [](DWordDocController& c) { return c.MoveCaret(1, 1); }, "MoveCaret 1 1"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        (void)w.controller.FlushPendingPenUp();
        ASSERT_EQ(w.controller.OnPenDown(0, 0, 0, PenPoint{10, 20}, 0), kQelOk);
        calls.clear();
        EXPECT_EQ(k.command(w.controller), kQelOk);
        // The whole record is compared, so a PenUp slipped in before or after the caret move fails
        // the test as well.
        EXPECT_EQ(calls, std::vector<std::string>{k.call});
        EXPECT_EQ(w.controller.IsPenDownPending(), 1);
    }
    // Scrolling by pixels is like any other command.
    calls.clear();
    // Relies on the pen that the last key round left down; without it the record would hold the
    // ScrollBy alone. The third argument does not appear in the recorded call.
    EXPECT_EQ(w.controller.ViewCommand1(1, 12, 0x7fff7fff), kQelOk);
    EXPECT_EQ(calls, (std::vector<std::string>{"PenUp", "ScrollBy 1 12"}));
    // The flushed pen-up comes at the last point the view was given.
    (void)w.controller.FlushPendingPenUp();
    // The pen goes down at 5,6 and moves to 7,8. A flush has no point of its own, so it has to use
    // 7,8, the end of the movement and not its beginning.
    ASSERT_EQ(w.controller.OnPenDown(0, 0, 0, PenPoint{5, 6}, 0), kQelOk);
    ASSERT_EQ(w.controller.OnPenMove(nullptr, 0, 0, PenPoint{7, 8}, 0), kQelOk);
    ASSERT_EQ(w.controller.FlushPendingPenUp(), kQelOk);
    EXPECT_EQ(w.factory.script.lastPoint.x, 7);
    EXPECT_EQ(w.factory.script.lastPoint.y, 8);
    EXPECT_EQ(w.controller.IsPenDownPending(), 0);
    // A pen-up without its pen-down, and moves without one, reach no view.
    calls.clear();
    // With nothing pending, both calls answer kQelOk and do nothing. This is what makes a real
    // pen-up harmless when a command has already delivered it.
    EXPECT_EQ(w.controller.OnPenUp(0, 0, 0, PenPoint{1, 1}, 0), kQelOk);
    EXPECT_EQ(w.controller.OnPenMove(nullptr, 0, 0, PenPoint{1, 1}, 0), kQelOk);
    EXPECT_TRUE(calls.empty());
}

TEST_F(DWordDocControllerOpen, ViewCommandsReachTheViewInTheirModes) {
    struct Case {
        // The recorded text of the call, with its arguments in decimal: 0x7fff7fff appears as
        // 2147450879. The footnote, endnote and comment commands are told apart only by the number
        // 1, 4 or 3 here.
        const char* call; // what the view is asked
        QelError (*command)(DWordDocController&);
        uint32_t mode;
        // False where the mode keeps the call from the view: ScrollView gets through in modes 2
        // and 3 and is dropped in 1 and 4. A dropped call still answers kQelOk, so the caller
        // cannot tell it from one that was carried out.
        bool reaches;
    } cases[] = {
        {"ScrollLine 1 2147450879", [](DWordDocController& c) { return c.ScrollLine(1, 0x7fff7fff); }, 4,
         true},
        {"ScrollPage 3 0", [](DWordDocController& c) { return c.ScrollPage(3, 0); }, 4, true},
        {"OpenStoryWindow 1", [](DWordDocController& c) { return c.ShowFootnotes(); }, 3, true},
        {"OpenStoryWindow 4", [](DWordDocController& c) { return c.ShowEndnotes(); }, 3, true},
        {"OpenStoryWindow 3", [](DWordDocController& c) { return c.ShowComments(); }, 3, true},
        {"GoToBookmark 2", [](DWordDocController& c) { return c.GoToBookmark(2); }, 3, true},
        {"ScrollView -5 7", [](DWordDocController& c) { return c.ScrollView(-5, 7); }, 2, true},
        {"ScrollView -5 7", [](DWordDocController& c) { return c.ScrollView(-5, 7); }, 3, true},
        {"ScrollView -5 7", [](DWordDocController& c) { return c.ScrollView(-5, 7); }, 4, false},
        {"ScrollView -5 7", [](DWordDocController& c) { return c.ScrollView(-5, 7); }, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " mode " + std::to_string(c.mode));
        // The mode is changed on the platform's side with no call to the controller, which
        // therefore has to look at it anew for each command and may not keep a copy.
        w.world.extender.callbacks.state = c.mode;
        w.factory.script.calls.clear();
        EXPECT_EQ(c.command(w.controller), kQelOk);
        EXPECT_EQ(w.factory.script.Called(c.call), c.reaches);
        EXPECT_EQ(w.HasDocument(), 1);
    }
    // A failing view command goes through the teardown like any other.
    w.world.extender.callbacks.state = 3;
    // The name includes the argument, so only the footnote window fails; the bare names used
    // elsewhere stand for calls recorded or scripted without one.
    w.factory.script.fails = {{"OpenStoryWindow 1", generalErrMemoryError}};
    EXPECT_EQ(w.controller.ShowFootnotes(), generalErrMemoryError);
    EXPECT_EQ(w.HasDocument(), 0);
    // After the teardown the commands answer the error for a missing document even in mode 3,
    // where ScrollView would otherwise reach the view.
    EXPECT_EQ(w.controller.ScrollLine(0, 0), docCtrlErrNULLPointer);
    EXPECT_EQ(w.controller.ScrollView(0, 0), docCtrlErrNULLPointer);
}

// Every edit asks the program's gate before it reaches the model, and a refusal leaves the document as
// it was (the program says why first); finding, which only reads, does not ask.
TEST_F(DWordDocControllerOpen, EditsAskTheGateFirstAndARefusalChangesNothing) {
    w.world.extender.callbacks.state = 3;
    int asked = 0;
    bool allow = false;
    // The gate holds both locals by reference, so the rounds can reset the counter and the end of
    // the test can switch to allowing without setting a new gate. The controller outlives these
    // locals, so no edit may be made once the test body has ended.
    w.controller.SetEditGate([&] {
        ++asked;
        return allow;
    });
    VString text;
    ASSERT_EQ(text.SetBytes("Zq", 2, kVStringCp1252), kQelOk);
    auto modified = [&] {
        uint8_t m = 9;
        EXPECT_EQ(w.controller.IsModified(&m), kQelOk);
        return m;
    };
    const struct {
        const char* what;
        std::function<QelError()> edit;
    } edits[] = {
        {"typing", [&] { return w.controller.InsertText(&text); }},
        {"backspace", [&] { return w.controller.DeleteBackward(); }},
        {"paragraph mark", [&] { return w.controller.InsertParagraphMark(); }},
        {"table", [&] { return w.controller.InsertTable(2, 2); }},
        {"list", [&] { return w.controller.ToggleList(1); }},
        {"indent", [&] { return w.controller.IncreaseIndent(); }},
        {"replace all",
         [&] {
             uint32_t count = 0, result = 0;
             return w.controller.ReplaceAll(&text, &text, 0, nullptr, &count, &result);
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        asked = 0;
        // A refused edit answers kQelOk like one that was made. Callers learn of a refusal from
        // the gate, not from the result, so this must not become an error that closes the
        // document.
        EXPECT_EQ(e.edit(), kQelOk);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(modified(), 0);
    }
    asked = 0;
    uint32_t found = 0;
    // The gate still refuses at this point, so a search that succeeds without raising the counter
    // shows that it goes past the gate.
    EXPECT_EQ(w.controller.Find(&text, 0, nullptr, &found), kQelOk);
    EXPECT_EQ(asked, 0);
    // Let through, the edit is made.
    allow = true;
    EXPECT_EQ(w.controller.InsertText(&text), kQelOk);
    // The counter was 0 after the search, so 1 means that the allowed edit also asked just once.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(modified(), 1);
}

// In mode 4 a pen-down is swallowed: it succeeds, nothing reaches the view, and nothing is left
// pending that a later command would have to flush.
TEST_F(DWordDocControllerOpen, PenInputIgnoredInModeFourAndFailuresTearDown) {
    w.world.extender.callbacks.state = 4;
    w.factory.script.calls.clear();
    EXPECT_EQ(w.controller.OnPenDown(0, 0, 0, PenPoint{1, 1}, 0), kQelOk);
    EXPECT_EQ(w.controller.IsPenDownPending(), 0);
    EXPECT_FALSE(w.factory.script.Called("PenDown"));
    w.world.extender.callbacks.state = 3;
    // A view error mended by the re-layout keeps the document; another failure does not.
    w.factory.script.fails = {{"PenDown", 0x07370905}};
    EXPECT_EQ(w.controller.OnPenDown(0, 0, 0, PenPoint{1, 1}, 0), kQelOk);
    EXPECT_EQ(w.HasDocument(), 1);
    // The view did not take this pen-down, although the call was mended and answers kQelOk.
    // Leaving it pending would send the view a PenUp without its PenDown at the next command.
    EXPECT_EQ(w.controller.IsPenDownPending(), 0);
    w.factory.script.fails = {{"PenDown", generalErrMemoryError}};
    EXPECT_EQ(w.controller.OnPenDown(0, 0, 0, PenPoint{1, 1}, 0), generalErrMemoryError);
    EXPECT_EQ(w.HasDocument(), 0);
    EXPECT_EQ(w.controller.OnPenDown(0, 0, 0, PenPoint{1, 1}, 0), docCtrlErrNULLPointer);
    EXPECT_EQ(w.controller.OnPenMove(nullptr, 0, 0, PenPoint{1, 1}, 0), docCtrlErrNULLPointer);
    // Without a document, pen-down and pen-move are errors but a pen-up is not: the pen can be
    // lifted after a failure has closed the document, and nothing is pending then.
    EXPECT_EQ(w.controller.OnPenUp(0, 0, 0, PenPoint{1, 1}, 0), kQelOk);
}

TEST_F(DWordDocControllerOpen, OpenUnderAnotherIdKeepsTheOpenDocument) {
    IModel* before = w.controller.GetModel();
    // Only the number differs and the checksum is the same, so the number alone is enough to make
    // it another document.
    DocumentId other{id.id + 1, id.checksum};
    EXPECT_EQ(w.Open("s.doc", &other, 1), docCtrlErrOtherDocumentOpen);
    EXPECT_EQ(w.HasDocument(), 1);
    EXPECT_EQ(w.controller.GetModel(), before);
    // Under its own id only the view is looked after.
    DocumentId same = id;
    // The same model pointer afterwards shows that the document was not loaded again, so edits
    // held in the open model are not replaced by the file's content.
    EXPECT_EQ(w.Open("s.doc", &same, 1), kQelOk);
    EXPECT_EQ(w.controller.GetModel(), before);
    EXPECT_EQ(same.id, id.id);
}

TEST_F(DWordDocControllerOpen, SuspendThenOpenRestoresDocumentAndView) {
    uint32_t start = 0, end = 0;
    ASSERT_EQ(w.controller.GetModel()->GetStoryRange(0, &start, &end), kQelOk);
    EXPECT_EQ(w.controller.Suspend(), kQelOk);
    EXPECT_TRUE(w.factory.script.Called("SaveLayout"));
    EXPECT_EQ(w.HasDocument(), 0);
    EXPECT_FALSE(w.world.WorkFiles().empty()) << "a suspend keeps the work files";

    DocumentId again = id;
    // Cleared so that RestoreLayout, checked below, can only come from the opening that follows.
    w.factory.script.calls.clear();
    ASSERT_EQ(w.Open("s.doc", &again, 1), kQelOk);
    EXPECT_EQ(w.HasDocument(), 1);
    EXPECT_TRUE(w.factory.script.Called("RestoreLayout"));
    EXPECT_EQ(again.id, id.id);
    uint32_t start2 = 0, end2 = 0;
    ASSERT_EQ(w.controller.GetModel()->GetStoryRange(0, &start2, &end2), kQelOk);
    // The end of the story is compared as a measure of its length: the document that comes back
    // has as much text as the one suspended.
    EXPECT_EQ(end2, end);
    // Suspend leaves the work files for the next opening and Close removes them, so the pair of
    // calls ends with none left.
    EXPECT_EQ(w.controller.Close(), kQelOk);
    EXPECT_EQ(w.world.WorkFiles(), std::vector<std::string>{});
}

TEST_F(DWordDocControllerOpen, FailedViewRestoreReleasesButKeepsWorkFiles) {
    ASSERT_EQ(w.controller.Suspend(), kQelOk);
    // Taken after the suspend, as the exact list that the failed opening has to leave. With those
    // files still there, the opening can be tried again.
    const auto work = w.world.WorkFiles();
    w.factory.script.fails = {{"RestoreLayout", generalErrMemoryError}};
    DocumentId again = id;
    EXPECT_EQ(w.Open("s.doc", &again, 1), generalErrMemoryError);
    EXPECT_EQ(w.HasDocument(), 0);
    EXPECT_EQ(w.factory.script.alive, 0);
    EXPECT_EQ(w.world.WorkFiles(), work);
}

// The opposite of a failed restore: a document being loaded for the first time has no earlier work
// to save, so its work files go too. The fixture's document is closed first, so that the list
// checked at the end holds only what this load left.
TEST_F(DWordDocControllerOpen, FailedFirstLayoutClosesTheDocument) {
    ASSERT_EQ(w.controller.Close(), kQelOk);
    w.factory.script.fails = {{"LayOutFirst", generalErrMemoryError}};
    EXPECT_EQ(w.Load("s.doc"), generalErrMemoryError);
    EXPECT_EQ(w.HasDocument(), 0);
    EXPECT_EQ(w.factory.script.alive, 0);
    EXPECT_EQ(w.world.WorkFiles(), std::vector<std::string>{});
}

// A .doc model whose Save answers what the test forces, else saves for real.
class ForcedSaveModel : public DWordModel {
public:
    // Keeps a pointer to the test's value and not a copy, so the test can change the answer after
    // the controller has made the model. The value has to outlive the model.
    explicit ForcedSaveModel(QelError* f) : forced(f) {}
    QelError Save() override { return *forced ? *forced : DWordModel::Save(); }
    QelError* forced;
};

class ForcedSaveFactory : public RecordingViewFactory {
public:
    // Only the .doc model is replaced; other kinds come from the recording factory, so their
    // behaviour is the same as in the other tests.
    IModel* NewModel(uint32_t modelKind) override {
        if (modelKind == kModelKindDoc)
            return new ForcedSaveModel(&forced);
        return RecordingViewFactory::NewModel(modelKind);
    }
    QelError forced = kQelOk;
};

// Of the four failures only the one for the open mode is translated, to docCtrlErrFileReadOnly;
// the others come back as the model gave them. Three of them leave the document open, so that the
// user can still save it elsewhere.
TEST(DWordDocControllerSave, SaveAnswersAndWhatStaysOpen) {
    const std::string path = CorpusPath("ole2/doc/SampleDoc.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    struct Case {
        QelError model;
        QelError expected;
        uint8_t keeps;
    } cases[] = {
        {kQelOk, kQelOk, 1},
        // The document file cannot be opened for writing.
        {vfileErrInvalidOpenMode, docCtrlErrFileReadOnly, 1},
        // A write-reserved document, and no storage for the copy: handed back, document kept.
        {wpdmErrReadOnly, wpdmErrReadOnly, 1},
        {wpdmErrNoStorageForCopy, wpdmErrNoStorageForCopy, 1},
        // Anything else tears the document down.
        {generalErrMemoryError, generalErrMemoryError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // A new world in each round, because the last case leaves its work files behind and a
        // shared one would carry them into the other checks. The controller is declared after the
        // world and the factory it points to, so it is destroyed before them.
        DocModelWorld world;
        ForcedSaveFactory factory;
        DWordDocController controller(&factory);
        ASSERT_EQ(controller.Attach(ViewRect{0, 0, 240, 320}, &world.extender), kQelOk);
        ASSERT_TRUE(world.Place(path, "s.doc"));
        VFile file;
        ASSERT_EQ(file.SetPath(DocModelWorld::DevicePath("s.doc").c_str()), kQelOk);
        DocumentId loaded{};
        ASSERT_EQ(controller.LoadFile(&file, nullptr, &loaded, 0), kQelOk);
        // Set only after the load, so the forced answer meets the Save under test and nothing
        // before it.
        factory.forced = c.model;
        DocumentId id{};
        EXPECT_EQ(controller.Save(&id), c.expected);
        EXPECT_TRUE(factory.script.Called("ResetRenderState"));
        // The id is filled on failure as well, since it is compared in each case and starts from
        // zero.
        EXPECT_EQ(id.id, loaded.id);
        uint8_t has = 9;
        ASSERT_EQ(controller.HasDocument(&has), kQelOk);
        EXPECT_EQ(has, c.keeps);
        if (c.keeps) {
            uint8_t modified = 9;
            EXPECT_EQ(controller.IsModified(&modified), kQelOk);
            EXPECT_EQ(controller.Close(), kQelOk);
            EXPECT_EQ(world.WorkFiles(), std::vector<std::string>{});
        } else {
            // A teardown does not close the document: its work stays for a later recovery.
            EXPECT_FALSE(world.WorkFiles().empty());
        }
    }
}

// Without a document the calls fall into two groups. Those that need one answer
// docCtrlErrNULLPointer; those that would only bring about the state already there, such as
// Suspend and Close, succeed, so a caller can shut down without asking first.
TEST(DWordDocControllerGuards, WithoutDocumentOrPlatform) {
    RecordingViewFactory factory;
    DWordDocController controller(&factory);
    EXPECT_EQ(controller.Attach(ViewRect{0, 0, 10, 10}, nullptr), docCtrlErrNULLPointer);
    uint8_t flag = 7;
    EXPECT_EQ(controller.IsModified(&flag), docCtrlErrNULLPointer);
    EXPECT_EQ(controller.Save(nullptr), docCtrlErrNULLPointer);
    EXPECT_EQ(controller.Reformat(), docCtrlErrNULLPointer);
    EXPECT_EQ(controller.LoadFile(nullptr, nullptr, nullptr, 0), docCtrlErrNULLPointer);
    EXPECT_EQ(controller.CreateModel(kFileKindOldDoc), wordErrNotWordDocument);
    EXPECT_EQ(controller.CreateModel(kFileKindPdf), wordErrNotWordDocument);
    // Accepted without a document, as the controller keeps the rectangle itself and has no view to
    // pass it to yet.
    EXPECT_EQ(controller.SetViewRect(ViewRect{0, 0, 5, 5}), kQelOk);
    EXPECT_EQ(controller.Suspend(), kQelOk);
    EXPECT_EQ(controller.Close(), kQelOk);
    ASSERT_EQ(controller.HasDocument(&flag), kQelOk);
    // The flag held 7 before, so 0 has been written and is not a leftover.
    EXPECT_EQ(flag, 0);
}

} // namespace

}  // namespace scribon
