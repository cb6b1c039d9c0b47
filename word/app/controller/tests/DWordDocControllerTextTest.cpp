// Text files through the controller: loaded into a working .doc, edited, saved back in the kind and line
// end they came in, saved as a document and as text of another kind, suspended and reopened; and new
// empty documents written for both models.
#include "word/app/controller/tests/ControllerViewWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace scribon {

namespace {

std::string Utf16(const std::string& ascii, bool bigEndian) {
    std::string out;
    for (char c : ascii)
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

std::string ReadBack(ControllerViewWorld& w, const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(ReadHostFile(w.HostPath(name), bytes)) << name;
    return bytes;
}

// The main text as the model has it, paragraph marks as '\r'.
std::string MainText(DWordDocController& controller) {
    IModel* model = controller.GetModel();
    uint32_t start = 0, end = 0;
    VString text;
    if (!model || model->GetStoryRange(0, &start, &end) != kQelOk ||
        model->GetText(0, start, end - start, &text) != kQelOk || text.ConvertTo(kVStringCp1252) != kQelOk)
        return "<none>";
    return std::string(text.GetNarrowText() ? text.GetNarrowText() : "", text.GetByteLength());
}

TEST(DWordDocControllerText, TextFilesLoadEditAndSaveBackInTheirKind) {
    struct Case {
        const char* what;
        std::string mark; // the byte-order mark the file starts with
        std::string body; // the text after it
        uint32_t kind, lineEnd;
        std::string typed;      // "Typed " in the file's encoding
        std::string modelStart; // how the main text starts (cp1252)
    } cases[] = {
        {"cp1252 CR LF", "", "caf\xE9 one\r\ntwo\r\n", kFileKindText, 3, "Typed ", "caf\xE9 one\rtwo\r"},
        {"cp1252 LF", "", "one\ntwo", kFileKindText, 1, "Typed ", "one\rtwo\r"},
        {"UTF-8 LF", "\xEF\xBB\xBF", "\xC3\xA9t\xC3\xA9\nsecond\n", kFileKindUtf8Text, 1, "Typed ",
         "\xE9t\xE9\rsecond\r"},
        {"UTF-16LE CR LF", "\xFF\xFE", Utf16("one\r\ntwo", false), kFileKindUtf16LeText, 3,
         Utf16("Typed ", false), "one\rtwo\r"},
        {"UTF-16BE CR", std::string("\xFE\xFF", 2), Utf16("one\rtwo\r", true), kFileKindUtf16BeText, 2,
         Utf16("Typed ", true), "one\rtwo\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerViewWorld w;
        ASSERT_TRUE(WriteHostFile(w.HostPath("in.txt"), c.mark + c.body));
        DocumentId id{};
        ASSERT_EQ(w.Load("in.txt", &id), kQelOk);
        ASSERT_EQ(w.HasDocument(), 1);
        EXPECT_EQ(w.controller.GetFileKind(), c.kind);
        EXPECT_EQ(w.controller.GetLineEndKind(), c.lineEnd);
        EXPECT_EQ(w.controller.IsImportedFromText(), 1);
        EXPECT_EQ(w.controller.GetModelKind(), kModelKindDoc);
        EXPECT_EQ(MainText(w.controller).substr(0, c.modelStart.size()), c.modelStart);
        // The working .doc is named after the document id.
        const auto work = w.WorkFiles();
        EXPECT_NE(std::find(work.begin(), work.end(), std::to_string(id.id) + "Txt.qel"), work.end());

        VString typed;
        ASSERT_EQ(typed.SetBytes("Typed ", 6, kVStringCp1252), kQelOk);
        ASSERT_EQ(w.controller.InsertText(&typed), kQelOk);
        ASSERT_EQ(w.controller.Save(nullptr), kQelOk);
        EXPECT_EQ(ReadBack(w, "in.txt"), c.mark + c.typed + c.body);

        // Closing drops the working .doc; the text file stays as saved.
        ASSERT_EQ(w.controller.Close(), kQelOk);
        EXPECT_TRUE(w.WorkFiles().empty());
        EXPECT_EQ(ReadBack(w, "in.txt"), c.mark + c.typed + c.body);
    }
}

TEST(DWordDocControllerText, SaveAsDocumentThenAsTextOfAnotherKind) {
    ControllerViewWorld w;
    ASSERT_TRUE(WriteHostFile(w.HostPath("in.txt"), "\xEF\xBB\xBFone\ntwo\n"));
    ASSERT_EQ(w.Load("in.txt"), kQelOk);

    // As a .doc: the document is no longer a text file and its working .doc goes.
    VFile doc;
    ASSERT_EQ(doc.SetPath(ControllerViewWorld::DevicePath("out.doc").c_str()), kQelOk);
    DocumentId id{};
    ASSERT_EQ(w.controller.SaveAs(&doc, &id, 0, kFileKindDoc), kQelOk);
    EXPECT_EQ(w.HasDocument(), 1);
    EXPECT_EQ(w.controller.GetFileKind(), kFileKindDoc);
    EXPECT_EQ(w.controller.IsImportedFromText(), 0);
    uint32_t kind = 0, lineEnd = 0;
    ASSERT_EQ(w.controller.DetectFileType(&doc, &kind, &lineEnd), kQelOk);
    EXPECT_EQ(kind, kFileKindDoc);
    EXPECT_EQ(MainText(w.controller), "one\rtwo\r\r");
    const std::string txtBefore = ReadBack(w, "in.txt");
    ASSERT_EQ(w.controller.Save(nullptr), kQelOk);
    EXPECT_EQ(ReadBack(w, "in.txt"), txtBefore) << "a save no longer writes the old text file";

    // As UTF-16BE text with the line end the document came with: the text file is loaded again.
    VFile txt;
    ASSERT_EQ(txt.SetPath(ControllerViewWorld::DevicePath("out.txt").c_str()), kQelOk);
    ASSERT_EQ(w.controller.SaveAs(&txt, &id, 0, kFileKindUtf16BeText), kQelOk);
    EXPECT_EQ(ReadBack(w, "out.txt"), std::string("\xFE\xFF", 2) + Utf16("one\ntwo\n", true));
    EXPECT_EQ(w.HasDocument(), 1);
    EXPECT_EQ(w.controller.GetFileKind(), kFileKindUtf16BeText);
    EXPECT_EQ(w.controller.IsImportedFromText(), 1);
    EXPECT_EQ(MainText(w.controller), "one\rtwo\r\r");

    ASSERT_EQ(w.controller.Close(), kQelOk);
    EXPECT_TRUE(w.WorkFiles().empty());
}

TEST(DWordDocControllerText, SuspendedTextDocumentReopensAndSavesBack) {
    ControllerViewWorld w;
    ASSERT_TRUE(WriteHostFile(w.HostPath("in.txt"), "one\r\ntwo"));
    DocumentId id{};
    ASSERT_EQ(w.Load("in.txt", &id), kQelOk);
    VString typed;
    ASSERT_EQ(typed.SetBytes("Typed ", 6, kVStringCp1252), kQelOk);
    ASSERT_EQ(w.controller.InsertText(&typed), kQelOk);
    ASSERT_EQ(w.controller.Suspend(), kQelOk);
    EXPECT_EQ(w.HasDocument(), 0);
    EXPECT_EQ(ReadBack(w, "in.txt"), "one\r\ntwo") << "suspending writes nothing into the text file";

    ASSERT_EQ(w.Open("in.txt", &id, 1), kQelOk);
    ASSERT_EQ(w.HasDocument(), 1);
    EXPECT_EQ(w.controller.IsImportedFromText(), 1);
    EXPECT_EQ(MainText(w.controller), "Typed one\rtwo\r");
    ASSERT_EQ(w.controller.Save(nullptr), kQelOk);
    EXPECT_EQ(ReadBack(w, "in.txt"), "Typed one\r\ntwo");
    ASSERT_EQ(w.controller.Close(), kQelOk);
    EXPECT_TRUE(w.WorkFiles().empty());
}

TEST(DWordDocControllerText, BlankDocumentsOfBothModelsLoad) {
    struct Case {
        const char* name;
        uint32_t asked, detected, modelKind;
    } cases[] = {
        {"blank.doc", kFileKindDoc, kFileKindDoc, kModelKindDoc},
        {"blank.docx", kFileKindDocx, kFileKindDocx, kModelKindDocx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerViewWorld w;
        VFile file;
        ASSERT_EQ(file.SetPath(ControllerViewWorld::DevicePath(c.name).c_str()), kQelOk);
        ASSERT_EQ(w.controller.CreateBlankDocument(&file, c.asked), kQelOk);
        EXPECT_EQ(w.HasDocument(), 0) << "writing a blank document opens nothing";
        if (const char* keep = std::getenv("TESSARY_CONTROLLER_BLANK_OUT")) {
            std::string bytes;
            ASSERT_TRUE(ReadHostFile(w.HostPath(c.name), bytes));
            ASSERT_TRUE(WriteHostFile(std::string(keep) + "/" + c.name, bytes));
        }
        uint32_t kind = 0, lineEnd = 0;
        ASSERT_EQ(w.controller.DetectFileType(&file, &kind, &lineEnd), kQelOk);
        EXPECT_EQ(kind, c.detected);
        ASSERT_EQ(w.Load(c.name), kQelOk);
        EXPECT_EQ(w.controller.GetModelKind(), c.modelKind);
        EXPECT_EQ(MainText(w.controller), "\r") << "one empty paragraph";
        ASSERT_EQ(w.controller.Close(), kQelOk);
    }
    // LibreOffice opened both (its reading of the files this test writes is committed beside the test).
    std::string office;
    ASSERT_TRUE(
        ReadHostFile(SourceDir() + "/word/app/controller/tests/data/blank_libreoffice.txt", office));
    EXPECT_EQ(office, "blank.doc opened\nblank.docx opened\n");
    // Without a file nothing is written.
    ControllerViewWorld w;
    EXPECT_EQ(w.controller.CreateBlankDocument(nullptr, kFileKindDoc), docCtrlErrNULLPointer);
}

} // namespace

}  // namespace scribon
