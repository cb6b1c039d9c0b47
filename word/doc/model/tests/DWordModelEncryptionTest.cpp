// Password-protected documents: the corpus's RC4 document, LibreOffice's and a test-side encryptor's
// (a 40-character password) open with their passwords and give the text LibreOffice gives; wrong
// passwords are asked again and refused; the work files hold the streams decrypted with their plain
// starts; an edited document saves encrypted, reopens with its password, and a save failing at any write
// leaves the document file as it was and the work files decrypted.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/doc/DPieceTable.h"
#include "word/doc/model/tests/LargeEncryptedDoc.h"

#include "wince/testing/TestSupport.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/model/DWordState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scribon {

namespace {

const char16_t kLongPassword[] = u"Forty characters of password, 1234567890";

std::string Fixture(const std::string& name) {
    return SourceDir() + "/word/doc/model/tests/data/encrypted/" + name;
}

// A text as LibreOffice writes it: paragraphs on lines, trailing line ends dropped.
std::string PlainLines(const std::u16string& modelText) {
    VString v;
    std::string out;
    if (v.SetWide(reinterpret_cast<const WCHAR*>(modelText.data()), uint32_t(modelText.size()),
                  kVStringUtf16LE) ||
        v.ConvertTo(kVStringUtf8))
        return "?";
    out.assign(v.GetNarrowText(), v.GetByteLength());
    for (char& c : out)
        if (c == '\r' || c == '\x0B')
            c = '\n';
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

std::string WorkFile(DocModelWorld& world, const char* suffix) {
    for (const std::string& name : world.WorkFiles())
        if (name.size() > strlen(suffix) &&
            name.compare(name.size() - strlen(suffix), std::string::npos, suffix) == 0) {
            std::string bytes;
            (void)ReadHostFile(world.device.HostPath("/Temp/" + name), bytes);
            return bytes;
        }
    return {};
}

std::string StreamOf(const std::string& hostPath, const char* name) {
    VFile file;
    std::string out;
    if (file.SetPath(WinceDevicePath(hostPath).c_str()))
        return out;
    OleStorageState* storage = nullptr;
    if (OleStorageOpen(&file, 0, &storage))
        return out;
    OleDirEntry entry{};
    OleStreamState* stream = nullptr;
    if (OleStorageFindEntry(storage, name, &entry) == kQelOk &&
        OleStorageOpenStreamForRead(storage, name, &stream) == kQelOk) {
        out.resize(entry.size);
        uint32_t got = 0;
        (void)OleStreamRead(stream, entry.size, out.data(), &got);
        out.resize(got);
        (void)OleStreamClose(stream);
    }
    (void)OleStorageClose(storage);
    return out;
}

QelError TypeAt(DWordModel& model, uint32_t at, const std::u16string& text) {
    QelError e = model.SetActiveStory(kStoryMain);
    const CpRange caret{at, at};
    if (e == kQelOk)
        e = model.StoreSelection(1, &caret, 1);
    VString v;
    if (e == kQelOk)
        e = v.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE);
    return e ? e : model.InsertText(&v, 0);
}

struct Encrypted {
    const char* what;
    const char* savedName; // the model's save of it, read by the peers (read_saved_encrypted.py)
    std::string path;
    std::u16string password;
    std::u16string wrong; // a near miss
    std::string expectedText;
};

std::vector<Encrypted> EncryptedDocuments() {
    std::vector<Encrypted> out;
    std::string tika, lines;
    const std::string corpus = CorpusPath("encrypted/password_tika_binaryrc4.doc");
    if (!corpus.empty() && ReadHostFile(Fixture("tika.txt"), tika))
        out.push_back({"corpus RC4", nullptr, corpus, u"tika", u"Tika", Trimmed(tika)});
    EXPECT_TRUE(ReadHostFile(Fixture("lo_secret.txt"), lines));
    out.push_back(
        {"LibreOffice", "saved_secret", Fixture("lo_secret.doc"), u"secret", u"secret ", Trimmed(lines)});
    out.push_back({"40 characters", "saved_long_password", Fixture("long_password.doc"), kLongPassword,
                   std::u16string(kLongPassword).substr(0, 39), Trimmed(lines)});
    return out;
}

TEST(DWordModelEncryptionTest, DocumentsOpenWithTheirPasswordsOnly) {
    for (const Encrypted& doc : EncryptedDocuments()) {
        SCOPED_TRACE(doc.what);
        {
            // The near miss is asked again, the right password opens.
            DocModelWorld world;
            ASSERT_TRUE(world.Place(doc.path, "e.doc"));
            world.recorder.answers.push_back({doc.wrong, 1, 0});
            world.recorder.answers.push_back({doc.password, 1, 0});
            std::unique_ptr<DWordModel> model;
            ASSERT_EQ(world.Load(model, "e.doc"), kQelOk);
            EXPECT_EQ(world.recorder.retries.size(), 2u);
            std::u16string text;
            ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), kQelOk);
            EXPECT_EQ(PlainLines(text), doc.expectedText);

            // The work files: the plain FIB start and encryption header, the rest decrypted.
            const std::string word = StreamOf(world.HostPath("e.doc"), "WordDocument");
            const std::string workWord = WorkFile(world, "WdDoc.qel");
            ASSERT_GE(workWord.size(), 898u);
            EXPECT_EQ(workWord.substr(0, 68), word.substr(0, 68));
            EXPECT_NE(workWord.substr(68, 830), word.substr(68, 830));
            const std::string table = StreamOf(world.HostPath("e.doc"), "1Table").empty()
                                          ? StreamOf(world.HostPath("e.doc"), "0Table")
                                          : StreamOf(world.HostPath("e.doc"), "1Table");
            EXPECT_EQ(WorkFile(world, "Table.qel").substr(0, 52), table.substr(0, 52));
            EXPECT_EQ(model->CloseDocument(), kQelOk);
        }
        {
            // Wrong passwords and then a cancel: refused cleanly, nothing left behind.
            DocModelWorld world;
            ASSERT_TRUE(world.Place(doc.path, "e.doc"));
            for (const char16_t* guess : {u"", u"password", u"PASSWORD", u"tika1", u"secret1"})
                world.recorder.answers.push_back({guess, 1, 0});
            world.recorder.answers.push_back({doc.wrong, 1, 0});
            std::unique_ptr<DWordModel> model;
            EXPECT_EQ(world.Load(model, "e.doc"), wpdmErrPasswordCancelled);
            EXPECT_EQ(world.recorder.retries.size(), 7u);
            model.reset();
            EXPECT_EQ(world.WorkFiles(), std::vector<std::string>{});
        }
    }
}

TEST(DWordModelEncryptionTest, GuessedPasswordsAreRefusedAndCryptoApiIsNotAsked) {
    const std::string guessed = CorpusPath("encrypted/PasswordProtected.doc");
    const std::string cryptoApi = CorpusPath("encrypted/password_password_cryptoapi.doc");
    if (guessed.empty() || cryptoApi.empty())
        GTEST_SKIP() << "no corpus";
    {
        DocModelWorld world;
        ASSERT_TRUE(world.Place(guessed, "p.doc"));
        const char16_t* guesses[] = {u"",          u"password", u"Password", u"test",  u"poi",
                                     u"1234",      u"secret",   u"tika",     u"pass",  u"PasswordProtected",
                                     u"protected", u"hello",    u"abc",      u"qwerty"};
        for (const char16_t* g : guesses)
            world.recorder.answers.push_back({g, 1, 0});
        std::unique_ptr<DWordModel> model;
        EXPECT_EQ(world.Load(model, "p.doc"), wpdmErrPasswordCancelled);
        EXPECT_EQ(world.recorder.retries.size(), std::size(guesses) + 1);
        model.reset();
        EXPECT_EQ(world.WorkFiles(), std::vector<std::string>{});
    }
    {
        DocModelWorld world;
        ASSERT_TRUE(world.Place(cryptoApi, "c.doc"));
        world.recorder.answers.push_back({u"password", 1, 0});
        std::unique_ptr<DWordModel> model;
        EXPECT_EQ(world.Load(model, "c.doc"), wpdmErrEncryptionVersion);
        EXPECT_EQ(world.recorder.retries.size(), 0u);
    }
}

bool HoldsText(const std::string& bytes, const std::string& ascii) {
    std::string wide;
    for (char c : ascii)
        wide += std::string{c, '\0'};
    return bytes.find(wide) != std::string::npos || bytes.find(ascii) != std::string::npos;
}

TEST(DWordModelEncryptionTest, EditedDocumentsSaveEncryptedAndReopen) {
    for (const Encrypted& doc : EncryptedDocuments()) {
        SCOPED_TRACE(doc.what);
        DocModelWorld world;
        ASSERT_TRUE(world.Place(doc.path, "e.doc"));
        world.recorder.answers.push_back({doc.password, 1, 0});
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "e.doc"), kQelOk);
        ASSERT_EQ(TypeAt(*model, 0, u"Edited and saved. "), kQelOk);
        ASSERT_EQ(model->Save(), kQelOk);
        // The work files stay decrypted: the model reads on, and the edit is there in plain.
        EXPECT_TRUE(HoldsText(WorkFile(world, "WdDoc.qel"), "Edited and saved."));
        std::u16string edited;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &edited), kQelOk);
        EXPECT_EQ(PlainLines(edited), "Edited and saved. " + doc.expectedText);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
        model.reset();

        // The file holds no plain text of the edit, and opens with the same password only.
        std::string saved;
        ASSERT_TRUE(ReadHostFile(world.HostPath("e.doc"), saved));
        EXPECT_FALSE(HoldsText(saved, "Edited and saved."));
        if (doc.savedName && getenv("TESSARY_UPDATE_GOLDEN"))
            ASSERT_TRUE(WriteHostFile(Fixture(std::string(doc.savedName) + ".doc"), saved));
        DocModelWorld again;
        ASSERT_TRUE(again.Place(world.HostPath("e.doc"), "e.doc"));
        again.recorder.answers.push_back({doc.wrong, 1, 0});
        again.recorder.answers.push_back({doc.password, 1, 0});
        // Declared after its world: the model unregisters from that world's queue when it goes.
        std::unique_ptr<DWordModel> reopenedModel;
        ASSERT_EQ(again.Load(reopenedModel, "e.doc"), kQelOk);
        EXPECT_EQ(again.recorder.retries.size(), 2u);
        std::u16string reopened;
        ASSERT_EQ(DocModelStoryText(*reopenedModel, kStoryMain, &reopened), kQelOk);
        EXPECT_TRUE(reopened == edited);
        EXPECT_EQ(reopenedModel->CloseDocument(), kQelOk);
    }
}

TEST(DWordModelEncryptionTest, AFailedEncryptingSaveKeepsTheFileAndTheWorkFilesPlain) {
    DocModelWorld world;
    ASSERT_TRUE(world.Place(Fixture("lo_secret.doc"), "f.doc"));
    world.recorder.answers.push_back({u"secret", 1, 0});
    std::unique_ptr<DWordModel> model;
    ASSERT_EQ(world.Load(model, "f.doc"), kQelOk);
    ASSERT_EQ(TypeAt(*model, 0, u"Kept through failures. "), kQelOk);
    std::u16string edited;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &edited), kQelOk);
    std::string old;
    ASSERT_TRUE(ReadHostFile(world.HostPath("f.doc"), old));
    bool saved = false;
    int failures = 0;
    for (unsigned n = 1; n < 400 && !saved; ++n) {
        SCOPED_TRACE(n);
        WinceInjectWriteFailure(n, ENOSPC, true);
        const QelError e = model->Save();
        WinceInjectWriteFailure(0, 0);
        if (e == kQelOk || model->state->undoPosition == 0) {
            saved = true;
            break;
        }
        ++failures;
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), kQelOk);
        EXPECT_TRUE(text == edited);
        EXPECT_TRUE(HoldsText(WorkFile(world, "WdDoc.qel"), "Kept through failures."))
            << "work file not plain";
        // The old file, or (once the new file has replaced it and only a later step failed) the whole
        // new document under the same password.
        std::string now;
        ASSERT_TRUE(ReadHostFile(world.HostPath("f.doc"), now));
        if (now != old) {
            DocModelWorld again;
            ASSERT_TRUE(again.Place(world.HostPath("f.doc"), "f.doc"));
            again.recorder.answers.push_back({u"secret", 1, 0});
            std::unique_ptr<DWordModel> reopened;
            ASSERT_EQ(again.Load(reopened, "f.doc"), kQelOk) << "neither the old file nor the new one";
            std::u16string reopenedText;
            ASSERT_EQ(DocModelStoryText(*reopened, kStoryMain, &reopenedText), kQelOk);
            EXPECT_TRUE(reopenedText == edited);
            EXPECT_EQ(reopened->CloseDocument(), kQelOk);
            // The encrypting write is over; what fails after the replace is the journals' business.
            saved = true;
        }
    }
    ASSERT_TRUE(saved);
    EXPECT_GT(failures, 3);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

// Documents the model saved encrypted, as LibreOffice (with the password) and antiword (after the
// test-side decryptor) read them: the edit and the text; the model reopens them to the same text.
TEST(DWordModelEncryptionTest, PeersReadTheModelsEncryptedSaves) {
    for (const Encrypted& doc : EncryptedDocuments()) {
        if (!doc.savedName)
            continue;
        SCOPED_TRACE(doc.what);
        const std::string want = "Edited and saved. " + doc.expectedText;
        for (const char* peer : {".libreoffice.txt", ".antiword.txt"}) {
            std::string text;
            // LibreOffice opens nothing under a 40-character password: that one is antiword's only.
            const bool read = ReadHostFile(Fixture(doc.savedName + std::string(peer)), text);
            if (!read && doc.password.size() > 15 && std::string(peer) == ".libreoffice.txt")
                continue;
            ASSERT_TRUE(read) << peer;
            // antiword starts with a blank line and both end theirs differently.
            while (!text.empty() && text.front() == '\n')
                text.erase(0, 1);
            EXPECT_EQ(Trimmed(text), want) << peer;
        }
        DocModelWorld world;
        ASSERT_TRUE(world.Place(Fixture(doc.savedName + std::string(".doc")), "s.doc"));
        world.recorder.answers.push_back({doc.password, 1, 0});
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "s.doc"), kQelOk);
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), kQelOk);
        EXPECT_EQ(PlainLines(text), want);
        EXPECT_EQ(model->CloseDocument(), kQelOk);
    }
}

// A document whose main stream passes 32 MB, encrypted by the test-side script: the right password
// opens it after a near miss and every character reads back, the last ones from past block 65535 of
// the stream; wrong passwords then a cancel are refused with nothing left behind.
TEST(DWordModelEncryptionTest, ADocumentPastTheCiphersBlock65535Opens) {
    DocModelWorld world;
    const std::u16string text = LargeDocText(kLargeDocBlockLimit / 2 + 150000);
    std::string why;
    std::string folder = world.HostPath("");
    folder.pop_back(); // the trailing separator
    bool peerMissing = false;
    if (!MakeLargeEncryptedDoc(folder, text, "large secret", &why, &peerMissing)) {
        if (peerMissing)
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    {
        VFile file;
        OleStorageState* storage = nullptr;
        OleDirEntry entry{};
        ASSERT_EQ(file.SetPath(DocModelWorld::DevicePath("encrypted.doc").c_str()), kQelOk);
        ASSERT_EQ(OleStorageOpen(&file, 0, &storage), kQelOk);
        EXPECT_EQ(OleStorageFindEntry(storage, "WordDocument", &entry), kQelOk);
        EXPECT_GT(entry.size, kLargeDocBlockLimit + 200000);
        ASSERT_EQ(OleStorageClose(storage), kQelOk);
    }
    {
        world.recorder.answers.push_back({u"large secreT", 1, 0});
        world.recorder.answers.push_back({u"large secret", 1, 0});
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "encrypted.doc"), kQelOk);
        EXPECT_EQ(world.recorder.retries.size(), 2u);
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model->GetStoryRange(kStoryMain, &start, &end), kQelOk);
        ASSERT_EQ(end - start, text.size());
        // The start, and the last 400,000 characters: from below block 65536 to past it. The first
        // differing character is shown, not megabytes of text.
        for (const uint32_t from : {uint32_t(0), uint32_t(text.size() - 400000)}) {
            const uint32_t count = from ? uint32_t(text.size()) - from : 2000;
            VString part;
            ASSERT_EQ(model->GetText(kStoryMain, from, count, &part), kQelOk);
            ASSERT_EQ(part.GetLength(), count);
            const std::u16string read(reinterpret_cast<const char16_t*>(part.GetWideText()), count);
            const std::u16string want = text.substr(from, count);
            const size_t at = std::mismatch(read.begin(), read.end(), want.begin()).first - read.begin();
            EXPECT_EQ(at, size_t(count)) << "differs from character " << from + at;
        }
        uint32_t first = 0;
        ASSERT_EQ(model->pieces->CpToFc(uint32_t(text.size() - 400000), &first), kQelOk);
        EXPECT_LT(first, kLargeDocBlockLimit);
        uint32_t fc = 0;
        ASSERT_EQ(model->pieces->CpToFc(uint32_t(text.size() - 2), &fc), kQelOk);
        EXPECT_GT(fc, kLargeDocBlockLimit + 200000);
        EXPECT_EQ(model->CloseDocument(), kQelOk);
    }
    {
        world.recorder.retries.clear();
        for (const char16_t* guess : {u"", u"Large secret", u"large secret "})
            world.recorder.answers.push_back({guess, 1, 0});
        std::unique_ptr<DWordModel> model;
        EXPECT_EQ(world.Load(model, "encrypted.doc"), wpdmErrPasswordCancelled);
        EXPECT_EQ(world.recorder.retries.size(), 4u);
        model.reset();
        EXPECT_EQ(world.WorkFiles(), std::vector<std::string>{});
    }
}

} // namespace

namespace {

// The main text from..from+count as the model reads it.
std::u16string TextAt(DWordModel& model, uint32_t from, uint32_t count) {
    VString part;
    if (model.GetText(kStoryMain, from, count, &part) != kQelOk || part.GetLength() != count)
        return u"<unreadable>";
    return std::u16string(reinterpret_cast<const char16_t*>(part.GetWideText()), count);
}

} // namespace

// The document past block 65535 edited where its stream passes 32 MB and at its start (typing, a bold
// run, a deleted paragraph start), saved encrypted and reopened with its password: the text is the
// edited one everywhere, the bold run is there, and the test-side decryptor's plain copy shows the edits
// to antiword.
TEST(DWordModelEncryptionTest, ADocumentPastTheCiphersBlock65535IsEditedAndSaved) {
    DocModelWorld world;
    std::u16string text = LargeDocText(kLargeDocBlockLimit / 2 + 150000);
    std::string why;
    std::string folder = world.HostPath("");
    folder.pop_back(); // the trailing separator
    bool peerMissing = false;
    if (!MakeLargeEncryptedDoc(folder, text, "large secret", &why, &peerMissing)) {
        if (peerMissing)
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    std::u16string reference = text;
    const uint32_t late = uint32_t(text.size() - 3000);
    const size_t gone = text.find(u"\r40000 ");
    ASSERT_NE(gone, std::u16string::npos);
    ASSERT_LT(gone + 7, late);
    {
        world.recorder.answers.push_back({u"large secret", 1, 0});
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "encrypted.doc"), kQelOk);
        uint32_t fc = 0;
        ASSERT_EQ(model->pieces->CpToFc(late, &fc), kQelOk);
        EXPECT_GT(fc, kLargeDocBlockLimit);
        ASSERT_EQ(TypeAt(*model, late, u"Typed past the block. "), kQelOk);
        reference.insert(late, u"Typed past the block. ");
        ASSERT_EQ(model->SetActiveStory(kStoryMain), kQelOk);
        const CpRange bold{late, late + 5};
        ASSERT_EQ(model->StoreSelection(1, &bold, 1), kQelOk);
        DCharFormat format;
        format.Reset();
        format.SetValid(kCharPropBold, true);
        format.bold = 1;
        ASSERT_EQ(model->ApplyCharacterFormat(&format), kQelOk);
        // The paragraph number "40000" and the space after it go.
        const CpRange deletion{uint32_t(gone + 1), uint32_t(gone + 7)};
        ASSERT_EQ(model->StoreSelection(1, &deletion, 1), kQelOk);
        ASSERT_EQ(model->InsertText(nullptr, 0), kQelOk);
        reference.erase(gone + 1, 6);
        ASSERT_EQ(TypeAt(*model, 0, u"Start of the edit. "), kQelOk);
        reference.insert(0, u"Start of the edit. ");
        ASSERT_EQ(model->Save(), kQelOk);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
    {
        world.recorder.answers.push_back({u"large secret", 1, 0});
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "encrypted.doc"), kQelOk);
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model->GetStoryRange(kStoryMain, &start, &end), kQelOk);
        ASSERT_EQ(end - start, reference.size());
        // Around each edit, and the last 400,000 characters (from below block 65536 to past it).
        const uint32_t shifted = late + 19 - 6;
        for (const uint32_t from :
             {0u, uint32_t(gone + 19 - 200), shifted - 200, uint32_t(reference.size() - 400000)}) {
            const uint32_t count = uint32_t(std::min<size_t>(400000, reference.size() - from));
            const std::u16string read = TextAt(*model, from, count), want = reference.substr(from, count);
            const size_t at =
                std::mismatch(read.begin(), read.end(), want.begin(), want.end()).first - read.begin();
            EXPECT_EQ(at, size_t(count)) << "differs from character " << from + at;
        }
        for (uint32_t cp = shifted - 1; cp < shifted + 6; ++cp) {
            CharacterProperties chp;
            ASSERT_EQ(model->GetCharacterProperties(kStoryMain, cp, nullptr, nullptr, &chp), kQelOk);
            EXPECT_EQ((chp.flags & kChpBold) != 0, cp >= shifted && cp < shifted + 5) << cp;
        }
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
    // antiword, where it is installed, reads the decrypted copy.
    if (std::system("command -v antiword > /dev/null 2>&1") != 0)
        return;
    const std::string plain = folder + "/decrypted.doc";
    std::string ignored, shown;
    ASSERT_EQ(
        RunHostCommand("cd '" + SourceDir() +
                           "/word/doc/model/tools' && /usr/bin/python3 -c \"import make_encrypted_docs as "
                           "m; m.decrypt_doc('" +
                           folder + "/encrypted.doc', 'large secret', '" + plain + "')\"",
                       &ignored),
        0)
        << "the test-side decryptor failed";
    ASSERT_EQ(RunHostCommand("antiword -w 0 '" + plain + "'", &shown), 0) << "antiword failed";
    EXPECT_NE(shown.find("Start of the edit. 1 "), std::string::npos);
    EXPECT_NE(shown.find("Typed past the block. "), std::string::npos);
    EXPECT_EQ(shown.find("\n40000 "), std::string::npos);
    EXPECT_NE(shown.find("\n40001 "), std::string::npos);
}

}  // namespace scribon
