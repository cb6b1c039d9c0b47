// Saving an edited .doc: the three streams are replaced and every other stream is kept byte for byte;
// the saved file opens with the edited text; an unchanged document is not written; Save ends the undo
// history and SaveCopyAs keeps it; a write failing anywhere in a save leaves the file as it was.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/doc/anchors/DFndRef.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/model/DWordState.h"
#include "word/model/plex/DRangePlex.h"

#include <gtest/gtest.h>

#include "wince/DiskFull.h"
#include "word/model/streams/DataStream.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace scribon {

namespace {

// Every stream of the root storage but the three the model writes, by name.
std::map<std::string, std::string> KeptStreams(const std::string& hostPath) {
    std::map<std::string, std::string> out;
    VFile file;
    EXPECT_EQ(file.SetPath(WinceDevicePath(hostPath).c_str()), 0u);
    OleStorageState* storage = nullptr;
    EXPECT_EQ(OleStorageOpen(&file, 0, &storage), 0u);
    if (!storage)
        return out;
    std::vector<OleDirEntry> entries;
    EXPECT_EQ(OleStorageListEntries(storage, &entries), 0u);
    for (const OleDirEntry& entry : entries) {
        const std::string name = entry.name;
        if (entry.type != 2 || name == "WordDocument" || name == "0Table" || name == "1Table" ||
            name == "Data")
            continue;
        OleStreamState* stream = nullptr;
        if (OleStorageOpenStreamForRead(storage, entry.name, &stream) != kQelOk)
            continue;
        std::string bytes(entry.size, '\0');
        uint32_t got = 0;
        (void)OleStreamRead(stream, entry.size, bytes.data(), &got);
        bytes.resize(got);
        (void)OleStreamClose(stream);
        out[name] = bytes;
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

// The corpus document placed as f.doc and opened, with text typed at its start: the file's bytes as
// placed in *old, the main story after the typing in *edited.
void OpenAndTypeAtStart(DocModelWorld& world, const std::string& path, const std::u16string& typed,
                        std::unique_ptr<DWordModel>* model, std::string* old, std::u16string* edited) {
    ASSERT_TRUE(world.Place(path, "f.doc"));
    ASSERT_TRUE(ReadHostFile(world.HostPath("f.doc"), *old));
    ASSERT_EQ(world.Load(*model, "f.doc"), 0u);
    ASSERT_EQ(TypeAt(**model, 0, typed), 0u);
    ASSERT_EQ(DocModelStoryText(**model, kStoryMain, edited), 0u);
}

std::u16string ReopenedText(DocModelWorld& world, const std::string& name, uint32_t story = kStoryMain) {
    std::unique_ptr<DWordModel> again;
    EXPECT_EQ(world.Load(again, name), 0u);
    std::u16string text;
    if (again) {
        EXPECT_EQ(DocModelStoryText(*again, story, &text), 0u);
        EXPECT_EQ(again->CloseDocument(), 0u);
    }
    return text;
}

TEST(DWordModelSaveTest, SavedDocumentsKeepTheirOtherStreamsAndReopenEdited) {
    for (const char* file : {"simple.doc", "word_with_embeded.doc", "footnote.doc"}) {
        const std::string path = CorpusPath(std::string("ole2/doc/") + file);
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(file);
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "s.doc"));
        const std::map<std::string, std::string> kept = KeptStreams(world.HostPath("s.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "s.doc"), 0u);
        // Unchanged, nothing is written.
        std::string before;
        ASSERT_TRUE(ReadHostFile(world.HostPath("s.doc"), before));
        ASSERT_EQ(model->Save(), 0u);
        std::string after;
        ASSERT_TRUE(ReadHostFile(world.HostPath("s.doc"), after));
        EXPECT_TRUE(after == before);

        ASSERT_EQ(TypeAt(*model, 0, u"Saved words. "), 0u);
        std::u16string edited;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &edited), 0u);
        // A copy keeps the undo history, a save into the document ends it.
        VFile copy;
        ASSERT_EQ(copy.SetPath(DocModelWorld::DevicePath("copy.doc").c_str()), 0u);
        ASSERT_EQ(model->SaveCopyAs(&copy), 0u);
        EXPECT_GT(model->state->undoPosition, 0u);
        ASSERT_EQ(model->Save(), 0u);
        EXPECT_EQ(model->state->undoPosition, 0u);
        // The checksum after the save is the one an open of the saved file computes.
        DocumentId savedId{}, reopenedId{};
        ASSERT_EQ(model->GetDocumentId(&savedId), 0u);
        {
            std::unique_ptr<DWordModel> reopened;
            ASSERT_EQ(world.Load(reopened, "s.doc"), 0u);
            EXPECT_EQ(PlexLengthMismatches(*reopened), "") << "after opening the saved file";
            ASSERT_EQ(reopened->GetDocumentId(&reopenedId), 0u);
            ASSERT_EQ(reopened->CloseDocument(), 0u);
        }
        EXPECT_EQ(savedId.checksum, reopenedId.checksum);
        ASSERT_EQ(model->CloseDocument(), 0u);
        model.reset();
        for (const char* name : {"s.doc", "copy.doc"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ReopenedText(world, name), edited);
            EXPECT_TRUE(KeptStreams(world.HostPath(name)) == kept);
        }
    }
}

// A write failing at any point of a save leaves the document file byte for byte as it was and the edit
// in the model, until the new file has replaced it; once writes succeed again the save does, and the
// file holds the edit.
TEST(DWordModelSaveTest, WriteFailuresLeaveTheFileAsItWas) {
    const std::string path = CorpusPath("ole2/doc/simple.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    DocModelWorld world;
    std::unique_ptr<DWordModel> model;
    std::string old;
    std::u16string edited;
    ASSERT_NO_FATAL_FAILURE(
        OpenAndTypeAtStart(world, path, u"Kept through failures. ", &model, &old, &edited));
    bool saved = false;
    int failures = 0;
    for (unsigned n = 1; n < 400 && !saved; ++n) {
        SCOPED_TRACE(n);
        WinceInjectWriteFailure(n, ENOSPC, true);
        const QelError e = model->Save();
        WinceInjectWriteFailure(0, 0);
        if (e == kQelOk) {
            saved = true;
            break;
        }
        ++failures;
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
        EXPECT_EQ(text, edited);
        // Never a mix: the old bytes, or (once the new file has replaced the old one and only a later
        // step failed) the whole new document.
        if (model->state->undoPosition == 0) {
            saved = true;
            break;
        }
        std::string now;
        ASSERT_TRUE(ReadHostFile(world.HostPath("f.doc"), now));
        if (now != old)
            EXPECT_EQ(ReopenedText(world, "f.doc"), edited) << "neither the old file nor the new one";
    }
    ASSERT_TRUE(saved);
    EXPECT_GT(failures, 3);
    ASSERT_EQ(model->CloseDocument(), 0u);
    model.reset();
    EXPECT_EQ(ReopenedText(world, "f.doc"), edited);
}

// The answer of a save follows the document file: an error leaves the old file byte for byte, and once
// the new file has replaced it (whatever later write fails) the save answers success and the model is no
// longer modified; an edit made then undoes to the saved text and no further, and is saved in turn.
TEST(DWordModelSaveTest, ASaveIsAnsweredAsTheFileStands) {
    const std::string path = CorpusPath("ole2/doc/simple.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    bool completed = false;
    unsigned refused = 0, replaced = 0;
    for (unsigned n = 1; n < 400 && !completed; ++n) {
        SCOPED_TRACE(n);
        DocModelWorld world;
        std::unique_ptr<DWordModel> model;
        std::string old;
        std::u16string edited;
        ASSERT_NO_FATAL_FAILURE(OpenAndTypeAtStart(world, path, u"Saved once. ", &model, &old, &edited));
        WinceInjectWriteFailure(n, ENOSPC, true);
        const QelError e = model->Save();
        // One more write counted: it fails unless the save ended before the failures began.
        completed = !WinceWriteFailureInjected();
        WinceInjectWriteFailure(0, 0);
        std::string now;
        ASSERT_TRUE(ReadHostFile(world.HostPath("f.doc"), now));
        if (e != kQelOk) {
            ++refused;
            EXPECT_TRUE(now == old) << "an error, and the file is not the old one";
            uint8_t modified = 0;
            ASSERT_EQ(model->IsModified(&modified), 0u);
            EXPECT_EQ(modified, 1);
            continue;
        }
        ASSERT_NE(now, old);
        if (!completed)
            ++replaced;
        uint8_t modified = 9;
        ASSERT_EQ(model->IsModified(&modified), 0u);
        EXPECT_EQ(modified, 0);
        ASSERT_EQ(TypeAt(*model, 0, u"Then more. "), 0u);
        std::u16string more;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &more), 0u);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        ASSERT_EQ(model->state->undoPosition, 1u);
        ASSERT_EQ(model->Undo(), 0u);
        std::u16string undone;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &undone), 0u);
        EXPECT_EQ(undone, edited);
        ASSERT_EQ(model->Redo(), 0u);
        ASSERT_EQ(model->Save(), 0u);
        ASSERT_EQ(model->CloseDocument(), 0u);
        model.reset();
        EXPECT_EQ(ReopenedText(world, "f.doc"), more);
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(refused, 3u);
    EXPECT_GT(replaced, 0u) << "no write after the replace was refused";
}

// A deleted footnote reference takes its note's text with it into the saved file.
TEST(DWordModelSaveTest, ANoteWhoseReferenceWentIsNotSaved) {
    const std::string path = CorpusPath("ole2/doc/footnote.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    DocModelWorld world;
    ASSERT_TRUE(world.Place(path, "n.doc"));
    std::unique_ptr<DWordModel> model;
    ASSERT_EQ(world.Load(model, "n.doc"), 0u);
    std::u16string main;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &main), 0u);
    const uint32_t reference = uint32_t(main.find(u'\x02'));
    ASSERT_NE(reference, uint32_t(std::u16string::npos));
    std::u16string notes;
    ASSERT_EQ(DocModelStoryText(*model, kStoryFootnotes, &notes), 0u);
    ASSERT_NE(notes, u"");
    const uint32_t textRanges = model->footnoteText->count;
    ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
    const CpRange range{reference, reference + 1};
    ASSERT_EQ(model->StoreSelection(1, &range, 1), 0u);
    ASSERT_EQ(model->InsertText(nullptr, 0), 0u);
    const uint32_t textTable = model->footnoteText->kind;
    ASSERT_NE(model->fib.GetLcb(textTable), 0u);
    // The saved file has no footnote story, no reference table and no text table: a text table with a
    // range left over would name a note in a story that is not there.
    auto expectNoNoteTables = [&](const char* name) {
        SCOPED_TRACE(name);
        std::unique_ptr<DWordModel> saved;
        ASSERT_EQ(world.Load(saved, name), 0u);
        EXPECT_EQ(saved->fib.GetCcpFtn(), 0u);
        EXPECT_EQ(saved->fib.GetLcb(saved->footnoteRefs->kind), 0u);
        EXPECT_EQ(saved->fib.GetLcb(textTable), 0u);
        EXPECT_EQ(saved->footnoteText->count, 0u);
        ASSERT_EQ(saved->CloseDocument(), 0u);
    };
    VFile copy;
    ASSERT_EQ(copy.SetPath(DocModelWorld::DevicePath("c.doc").c_str()), 0u);
    ASSERT_EQ(model->SaveCopyAs(&copy), 0u);
    expectNoNoteTables("c.doc");
    // The copy leaves the open document as it was: undo brings the note's text, then its reference, back.
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    std::u16string back;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &back), 0u);
    EXPECT_EQ(back, main);
    ASSERT_EQ(DocModelStoryText(*model, kStoryFootnotes, &back), 0u);
    EXPECT_EQ(back, notes);
    EXPECT_EQ(model->footnoteText->count, textRanges);
    ASSERT_EQ(model->Redo(), 0u);
    ASSERT_EQ(model->Save(), 0u);
    ASSERT_EQ(model->CloseDocument(), 0u);
    model.reset();
    EXPECT_EQ(ReopenedText(world, "n.doc"), main.substr(0, reference) + main.substr(reference + 1));
    EXPECT_EQ(ReopenedText(world, "n.doc", kStoryFootnotes), u"");
    expectNoNoteTables("n.doc");
}

// A save that fails at any one write, or at every write from one on, leaves a document that goes on:
// the file is the old one or the whole new one, undo and redo still agree with the text, and the next
// edit and save succeed and reopen with both edits. Plain and password-protected documents alike.
TEST(DWordModelSaveTest, ASaveAfterAFailedOneSucceeds) {
    const struct {
        const char* what;
        std::string path;
        const char16_t* password;
    } documents[] = {
        {"plain", CorpusPath("ole2/doc/simple.doc"), nullptr},
        {"encrypted", SourceDir() + "/word/doc/model/tests/data/encrypted/lo_secret.doc", u"secret"},
    };
    for (const auto& document : documents) {
        if (document.path.empty())
            GTEST_SKIP() << "no corpus";
        for (const bool persistent : {false, true}) {
            // One save with a failure at write n; true once n is past the save's last write.
            auto failAt = [&](unsigned n) -> bool {
                SCOPED_TRACE(testing::Message()
                             << document.what << (persistent ? ", every write from " : ", write ") << n);
                DocModelWorld world;
                EXPECT_TRUE(world.Place(document.path, "f.doc"));
                for (int i = 0; document.password && i < 3; ++i)
                    world.recorder.answers.push_back({document.password, 1, 0});
                std::string old;
                EXPECT_TRUE(ReadHostFile(world.HostPath("f.doc"), old));
                std::unique_ptr<DWordModel> model;
                EXPECT_EQ(world.Load(model, "f.doc"), 0u);
                if (!model)
                    return true;
                std::u16string loaded, edited, text;
                EXPECT_EQ(DocModelStoryText(*model, kStoryMain, &loaded), 0u);
                EXPECT_EQ(TypeAt(*model, 0, u"First. "), 0u);
                EXPECT_EQ(DocModelStoryText(*model, kStoryMain, &edited), 0u);
                WinceInjectWriteFailure(n, ENOSPC, persistent);
                const QelError failed = model->Save();
                WinceInjectWriteFailure(0, 0);
                if (failed == kQelOk)
                    return true;
                std::string now;
                EXPECT_TRUE(ReadHostFile(world.HostPath("f.doc"), now));
                if (now != old)
                    EXPECT_EQ(ReopenedText(world, "f.doc"), edited) << "neither the old file nor the new one";
                // The history is whole or gone, never half: undo gives the loaded text back.
                if (model->state->undoPosition > 0) {
                    EXPECT_EQ(model->Undo(), 0u);
                    EXPECT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
                    EXPECT_EQ(text, loaded);
                    EXPECT_EQ(model->Redo(), 0u);
                }
                EXPECT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
                EXPECT_EQ(text, edited);
                EXPECT_EQ(TypeAt(*model, 0, u"Second. "), 0u);
                EXPECT_EQ(model->Save(), 0u);
                EXPECT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
                EXPECT_EQ(TypeAt(*model, 0, u"Third. "), 0u);
                EXPECT_EQ(model->Save(), 0u);
                EXPECT_EQ(model->CloseDocument(), 0u);
                model.reset();
                EXPECT_EQ(ReopenedText(world, "f.doc"), u"Third. " + text);
                return false;
            };
            // Every few writes up to the save's end, then each of the last writes (the replace and
            // what follows it) one by one.
            unsigned n = 1;
            while (n < 400 && !failAt(n))
                n += 1 + n / 6;
            ASSERT_LT(n, 400u);
            for (unsigned back = 1; back <= 8 && back < n; ++back)
                (void)failAt(n - back);
        }
    }
}

// The FIB's lengths of the footnote tables follow the tables through deletion, the save's tidy, undo
// and redo: at every point where the work streams are flushed they equal the bytes each table holds,
// and a save after undoing everything stores the tables with the lengths they were loaded with.
TEST(DWordModelSaveTest, NoteTableLengthsFollowTheirTables) {
    const std::string path = CorpusPath("ole2/doc/footnote.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    DocModelWorld world;
    ASSERT_TRUE(world.Place(path, "n.doc"));
    std::unique_ptr<DWordModel> model;
    ASSERT_EQ(world.Load(model, "n.doc"), 0u);
    const uint32_t refKind = model->footnoteRefs->kind, textKind = model->footnoteText->kind;
    const uint32_t loadedRefs = model->fib.GetLcb(refKind), loadedText = model->fib.GetLcb(textKind);
    ASSERT_GT(loadedRefs, 0u);
    ASSERT_GT(loadedText, 0u);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(model->FlushChanges(), 0u);
        // A reference table holds count + 1 CPs and a 2-byte entry per reference; a text table count + 1 CPs.
        const uint32_t refs = model->footnoteRefs->count, texts = model->footnoteText->count;
        EXPECT_EQ(model->fib.GetLcb(refKind), refs ? 4 * (refs + 1) + 2 * refs : 0u);
        EXPECT_EQ(model->fib.GetLcb(textKind), 4 * (texts + 1));
        if (model->footnoteRefs->window)
            EXPECT_EQ(model->fib.GetLcb(refKind), model->footnoteRefs->window->length);
        if (model->footnoteText->window)
            EXPECT_EQ(model->fib.GetLcb(textKind), model->footnoteText->window->length);
    };
    check("loaded");
    std::u16string main;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &main), 0u);
    const uint32_t reference = uint32_t(main.find(u'\x02'));
    ASSERT_NE(reference, uint32_t(std::u16string::npos));
    ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
    const CpRange range{reference, reference + 1};
    ASSERT_EQ(model->StoreSelection(1, &range, 1), 0u);
    ASSERT_EQ(model->InsertText(nullptr, 0), 0u);
    check("reference deleted");
    VFile copy;
    ASSERT_EQ(copy.SetPath(DocModelWorld::DevicePath("c.doc").c_str()), 0u);
    ASSERT_EQ(model->SaveCopyAs(&copy), 0u);
    check("copy saved");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(model->Undo(), 0u);
        check("undone");
    }
    EXPECT_EQ(model->fib.GetLcb(refKind), loadedRefs);
    EXPECT_EQ(model->fib.GetLcb(textKind), loadedText);
    ASSERT_EQ(model->SaveCopyAs(&copy), 0u);
    {
        std::unique_ptr<DWordModel> saved;
        ASSERT_EQ(world.Load(saved, "c.doc"), 0u);
        EXPECT_EQ(saved->fib.GetLcb(refKind), loadedRefs);
        EXPECT_EQ(saved->fib.GetLcb(textKind), loadedText);
        std::u16string notes;
        ASSERT_EQ(DocModelStoryText(*saved, kStoryFootnotes, &notes), 0u);
        EXPECT_NE(notes, u"");
        ASSERT_EQ(saved->CloseDocument(), 0u);
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(model->Redo(), 0u);
        check("redone");
    }
    ASSERT_EQ(model->CloseDocument(), 0u);
}

// Whether bytes hold an ASCII text as UTF-16LE.
bool HoldsWideText(const std::string& bytes, const std::string& ascii) {
    std::string wide;
    for (char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return bytes.find(wide) != std::string::npos;
}

// A save on a small disk that fills: for room from nothing up to enough for the whole save (the room
// shown to the model as free, or hidden from it so that the writes themselves run out), a save that
// fails answers a storage-full code, the document file keeps its bytes, nothing is left beside it, and
// the edit stays in the model and its work file; once there is room the next save succeeds.
TEST(DWordModelSaveTest, ASmallDiskThatFillsKeepsTheFileAndTheEdit) {
    const std::string path = CorpusPath("ole2/doc/simple.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    for (const bool shown : {false, true}) {
        bool saved = false;
        int failures = 0;
        for (uint64_t room = 0; room < 400000 && !saved;
             room = room < 4096 ? room * 4 + 256 : room + room / 4) {
            SCOPED_TRACE(testing::Message() << room << " bytes free" << (shown ? ", shown" : ", hidden"));
            DocModelWorld world;
            std::unique_ptr<DWordModel> model;
            std::string old;
            std::u16string edited, text;
            ASSERT_NO_FATAL_FAILURE(
                OpenAndTypeAtStart(world, path, u"Kept on a full disk. ", &model, &old, &edited));
            if (shown)
                world.extender.freeStorage = uint32_t(room);
            WinceInjectDiskFull(room);
            const QelError e = model->Save();
            WinceInjectDiskFull(kWinceDiskUnlimited);
            world.extender.freeStorage = 0xFFFFFFFF;
            if (e == kQelOk) {
                saved = true;
            } else {
                ++failures;
                EXPECT_TRUE(e == vfileErrOutOfStorageSpace || e == wpdmErrNoStorageForCopy) << std::hex << e;
                std::string now;
                ASSERT_TRUE(ReadHostFile(world.HostPath("f.doc"), now));
                EXPECT_TRUE(now == old) << "the document file changed";
                std::vector<std::string> beside;
                for (const auto& entry : std::filesystem::directory_iterator(world.HostPath("")))
                    beside.push_back(entry.path().filename().string());
                EXPECT_EQ(beside, std::vector<std::string>{"f.doc"});
                ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
                EXPECT_EQ(text, edited);
                std::string work;
                ASSERT_TRUE(ReadHostFile(world.WorkFilePath(model->documentIdText, "WdDoc.qel"), work));
                EXPECT_TRUE(HoldsWideText(work, "Kept on a full disk."))
                    << "the edit is not in the work file";
                ASSERT_EQ(model->Save(), 0u);
            }
            ASSERT_EQ(model->CloseDocument(), 0u);
            model.reset();
            EXPECT_EQ(ReopenedText(world, "f.doc"), edited);
        }
        EXPECT_TRUE(saved);
        EXPECT_GT(failures, 3);
    }
}

// Typing on a full disk either goes in or answers a storage-full code. A step whose writes failed takes
// the history with it (its journals may lack part of it), so every undo and redo left works, and the
// document the model shows is the one it saves once there is room again.
TEST(DWordModelSaveTest, TypingOnAFullDiskKeepsTheDocumentWhole) {
    const std::string path = CorpusPath("ole2/doc/simple.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    for (const uint64_t room : {uint64_t(0), uint64_t(16), uint64_t(600), uint64_t(5000), uint64_t(20000)}) {
        SCOPED_TRACE(testing::Message() << room << " bytes free");
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "f.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "f.doc"), 0u);
        std::u16string text;
        WinceInjectDiskFull(room);
        for (int i = 0; i < 40; ++i) {
            const QelError e = TypeAt(*model, 4 + uint32_t(i % 3), u"full disk ");
            EXPECT_TRUE(e == kQelOk || e == vfileErrOutOfStorageSpace || e == wpdmErrNoStorageForCopy)
                << std::hex << e;
            const QelError ended = model->EndPendingChange();
            EXPECT_TRUE(ended == kQelOk || ended == vfileErrOutOfStorageSpace) << std::hex << ended;
        }
        WinceInjectDiskFull(kWinceDiskUnlimited);
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
        const std::u16string shown = text;
        const uint32_t steps = model->state->undoPosition;
        while (model->state->undoPosition > 0)
            ASSERT_EQ(model->Undo(), 0u) << "at step " << model->state->undoPosition;
        while (model->state->undoPosition < steps)
            ASSERT_EQ(model->Redo(), 0u) << "at step " << model->state->undoPosition;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
        EXPECT_EQ(text, shown);
        ASSERT_EQ(TypeAt(*model, 0, u"Room again. "), 0u);
        ASSERT_EQ(model->Undo(), 0u);
        ASSERT_EQ(model->Redo(), 0u);
        ASSERT_EQ(model->Save(), 0u);
        ASSERT_EQ(model->CloseDocument(), 0u);
        model.reset();
        EXPECT_EQ(ReopenedText(world, "f.doc"), u"Room again. " + shown);
    }
}

} // namespace

namespace {

// What a reader sees of every story at every character: the text, and per character its paragraph's
// style, alignment and table flag and its own style, bold and italic, size and font.
std::string WholeDocument(DWordModel& model) {
    std::string out;
    for (uint32_t story : {kStoryMain, kStoryFootnotes, kStoryEndnotes, kStoryHeaders, kStoryComments}) {
        std::u16string text;
        if (DocModelStoryText(model, story, &text) != kQelOk)
            return "no text of story " + std::to_string(story);
        out += "story " + std::to_string(story) + ": " + std::to_string(text.size()) + "\n";
        for (uint32_t cp = 0; cp < text.size(); ++cp) {
            ParagraphProperties pap;
            CharacterProperties chp;
            uint32_t a = 0, b = 0, c = 0, d = 0;
            if (model.GetParagraphProperties(story, cp, &a, &b, &pap) != kQelOk ||
                model.GetCharacterProperties(story, cp, &c, &d, &chp) != kQelOk)
                return out + "no properties at " + std::to_string(cp);
            out += std::to_string(text[cp]) + " [" + std::to_string(a) + " " + std::to_string(b) + ") " +
                   std::to_string(pap.istd) + " " + std::to_string(pap.jc) + " " +
                   std::to_string(pap.inTable) + " " + std::to_string(chp.istd) + " " +
                   std::to_string(chp.flags & (kChpBold | kChpItalic)) + " " +
                   std::to_string(chp.halfPoints) + " " + std::to_string(chp.ftcAscii) + "\n";
        }
    }
    return out;
}

// "" when both are the same, else the first line where they differ.
std::string FirstDifference(const std::string& got, const std::string& want) {
    std::istringstream a(got), b(want);
    std::string x, y;
    for (int line = 1;; ++line) {
        const bool moreA = bool(std::getline(a, x)), moreB = bool(std::getline(b, y));
        if (!moreA && !moreB)
            return "";
        if (!moreA || !moreB || x != y)
            return "line " + std::to_string(line) + ": \"" + (moreA ? x : "<end>") + "\" instead of \"" +
                   (moreB ? y : "<end>") + "\"";
    }
}

// A deletion that meets a full disk at any write is refused whole: the document stays as it was, what
// history is left undoes and redoes, and once writes succeed again the document takes edits and saves
// what it shows. A write refused only once costs nothing. Deletions that take a note reference (and the
// note's text), join paragraphs and cut through a field.
TEST(DWordModelSaveTest, ADeletionMeetingAFailedWriteIsRefusedWhole) {
    struct Case {
        const char* file;
        char16_t around; // the deletion takes the first such character and two on each side
    } cases[] = {{"footnote.doc", u'\x02'}, {"Lists.doc", u'\r'}, {"hyperlink.doc", u'\x14'}};
    for (const Case& c : cases) {
        const std::string path = CorpusPath(std::string("ole2/doc/") + c.file);
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        for (const bool persistent : {true, false}) {
            int refused = 0;
            bool done = false;
            for (unsigned n = 1; n < 400 && !done; ++n) {
                SCOPED_TRACE(testing::Message()
                             << c.file << ", write " << n << (persistent ? " on" : " once"));
                DocModelWorld world;
                ASSERT_TRUE(world.Place(path, "f.doc"));
                std::unique_ptr<DWordModel> model;
                ASSERT_EQ(world.Load(model, "f.doc"), 0u);
                ASSERT_EQ(TypeAt(*model, 0, u"Typed first. "), 0u);
                ASSERT_EQ(model->EndPendingChange(), 0u);
                std::u16string text;
                ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
                const size_t at = text.find(c.around, 14);
                ASSERT_NE(at, std::u16string::npos);
                const std::string before = WholeDocument(*model);
                ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
                const CpRange range{uint32_t(at - 2), uint32_t(at + 3)};
                ASSERT_EQ(model->StoreSelection(1, &range, 1), 0u);
                WinceInjectWriteFailure(n, ENOSPC, persistent);
                const QelError e = model->InsertText(nullptr, 0);
                WinceInjectWriteFailure(0, 0);
                if (e == kQelOk) {
                    done = true;
                    EXPECT_NE(FirstDifference(WholeDocument(*model), before), "");
                } else {
                    ++refused;
                    EXPECT_TRUE(e == vfileErrOutOfStorageSpace || e == wpdmErrNoStorageForCopy)
                        << std::hex << e;
                    EXPECT_EQ(FirstDifference(WholeDocument(*model), before), "");
                }
                const std::string shown = WholeDocument(*model);
                while (model->state->undoPosition > 0)
                    ASSERT_EQ(model->Undo(), 0u);
                while (model->state->undoPosition < model->state->stepCount)
                    ASSERT_EQ(model->Redo(), 0u);
                EXPECT_EQ(FirstDifference(WholeDocument(*model), shown), "");
                ASSERT_EQ(TypeAt(*model, 0, u"Room again. "), 0u);
                ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
                ASSERT_EQ(model->Save(), 0u);
                ASSERT_EQ(model->CloseDocument(), 0u);
                model.reset();
                EXPECT_EQ(ReopenedText(world, "f.doc"), text);
            }
            // Refused as long as the disk refuses; a write refused once is stored again at the step's end.
            EXPECT_TRUE(done);
            if (persistent)
                EXPECT_GT(refused, 3);
            else
                EXPECT_EQ(refused, 0);
        }
    }
}

// A key that meets a full disk at any write, typed or Backspace inside an open typing change, takes its
// change back: the document is as before the change (not with the key's text kept while its history
// goes), what history is left undoes and redoes, and once the disk has room again the next keys go in
// and save. A key that gets through changes the document.
TEST(DWordModelSaveTest, AKeyMeetingAFullDiskTakesItsChangeBack) {
    const std::string path = CorpusPath("ole2/doc/simple.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    for (const bool backspace : {false, true}) {
        int refused = 0;
        bool done = false;
        for (unsigned n = 1; n < 200 && !done; ++n) {
            SCOPED_TRACE(testing::Message() << (backspace ? "Backspace" : "typing") << ", write " << n);
            DocModelWorld world;
            ASSERT_TRUE(world.Place(path, "f.doc"));
            std::unique_ptr<DWordModel> model;
            ASSERT_EQ(world.Load(model, "f.doc"), 0u);
            std::u16string text;
            ASSERT_EQ(TypeAt(*model, 0, u"Typed first. "), 0u);
            ASSERT_EQ(model->EndPendingChange(), 0u);
            const std::string before = WholeDocument(*model);
            WinceInjectWriteFailure(n, ENOSPC, true);
            QelError e = kQelOk;
            if (backspace) {
                ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
                const CpRange caret{6, 6};
                ASSERT_EQ(model->StoreSelection(1, &caret, 1), 0u);
                e = model->InsertText(nullptr, 0);
            } else {
                e = TypeAt(*model, 6, u"x");
            }
            const QelError ended = model->EndPendingChange();
            WinceInjectWriteFailure(0, 0);
            if (e == kQelOk && ended == kQelOk) {
                done = true;
                EXPECT_NE(FirstDifference(WholeDocument(*model), before), "");
                continue;
            }
            ++refused;
            EXPECT_TRUE(e == kQelOk || e == vfileErrOutOfStorageSpace || e == wpdmErrNoStorageForCopy)
                << std::hex << e;
            EXPECT_TRUE(ended == kQelOk || ended == vfileErrOutOfStorageSpace) << std::hex << ended;
            EXPECT_EQ(FirstDifference(WholeDocument(*model), before), "");
            // What history is left undoes and redoes to the same document.
            const uint32_t steps = model->state->undoPosition;
            while (model->state->undoPosition > 0)
                ASSERT_EQ(model->Undo(), 0u);
            while (model->state->undoPosition < steps)
                ASSERT_EQ(model->Redo(), 0u);
            EXPECT_EQ(FirstDifference(WholeDocument(*model), before), "");
            ASSERT_EQ(TypeAt(*model, 0, u"Room again. "), 0u);
            ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
            ASSERT_EQ(model->Save(), 0u);
            ASSERT_EQ(model->CloseDocument(), 0u);
            model.reset();
            EXPECT_EQ(ReopenedText(world, "f.doc"), text);
        }
        EXPECT_TRUE(done);
        EXPECT_GT(refused, 0);
    }
}

// Other one-call commands meeting a full disk at any write are refused whole: the document is as it was
// before them, or as a run without failures leaves it when they get through, never in between; what the
// model then shows undoes, redoes, takes typing, saves and reopens.
TEST(DWordModelSaveTest, CommandsMeetingAFullDiskAreRefusedWhole) {
    const std::string path = CorpusPath("ole2/doc/simple.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    auto select = [](DWordModel& m, uint32_t start, uint32_t end) {
        const CpRange range{start, end};
        QelError e = m.SetActiveStory(kStoryMain);
        return e ? e : m.StoreSelection(1, &range, 1);
    };
    struct Command {
        const char* what;
        std::function<QelError(DWordModel&)> run;
    } commands[] = {
        {"bold",
         [&](DWordModel& m) {
             DCharFormat bold;
             bold.Reset();
             bold.SetValid(kCharPropBold, true);
             bold.bold = 1;
             QelError e = select(m, 3, 12);
             return e ? e : m.ApplyCharacterFormat(&bold);
         }},
        {"Enter", [&](DWordModel& m) { return TypeAt(m, 8, u"\r"); }},
        {"a pasted string", [&](DWordModel& m) { return TypeAt(m, 8, u"two words"); }},
        {"a table",
         [&](DWordModel& m) {
             QelError e = select(m, 8, 8);
             return e ? e : m.InsertTable(3, 2);
         }},
        {"a link",
         [&](DWordModel& m) {
             VString address, shown;
             const std::u16string a = u"http://example.com/", t = u"linked";
             QelError e = select(m, 4, 9);
             if (e == kQelOk)
                 e = address.SetWide(reinterpret_cast<const WCHAR*>(a.data()), uint32_t(a.size()),
                                     kVStringUtf16LE);
             if (e == kQelOk)
                 e = shown.SetWide(reinterpret_cast<const WCHAR*>(t.data()), uint32_t(t.size()),
                                   kVStringUtf16LE);
             return e ? e : m.InsertHyperlink(&address, &shown);
         }},
    };
    for (const Command& command : commands) {
        std::string after;
        {
            DocModelWorld world;
            ASSERT_TRUE(world.Place(path, "f.doc"));
            std::unique_ptr<DWordModel> model;
            ASSERT_EQ(world.Load(model, "f.doc"), 0u);
            ASSERT_EQ(command.run(*model), 0u) << command.what;
            ASSERT_EQ(model->EndPendingChange(), 0u);
            after = WholeDocument(*model);
        }
        int failed = 0;
        bool done = false;
        for (unsigned n = 1; n < 400 && !done; ++n) {
            SCOPED_TRACE(testing::Message() << command.what << ", write " << n);
            DocModelWorld world;
            ASSERT_TRUE(world.Place(path, "f.doc"));
            std::unique_ptr<DWordModel> model;
            ASSERT_EQ(world.Load(model, "f.doc"), 0u);
            const std::string before = WholeDocument(*model);
            WinceInjectWriteFailure(n, ENOSPC, true);
            QelError e = command.run(*model);
            const QelError ended = model->EndPendingChange();
            WinceInjectWriteFailure(0, 0);
            if (e == kQelOk)
                e = ended;
            const std::string shown = WholeDocument(*model);
            if (e == kQelOk) {
                done = true;
                EXPECT_EQ(FirstDifference(shown, after), "");
            } else {
                ++failed;
                EXPECT_TRUE(e == vfileErrOutOfStorageSpace || e == wpdmErrNoStorageForCopy) << std::hex << e;
                EXPECT_TRUE(shown == before || shown == after)
                    << "neither before nor after: " << FirstDifference(shown, after);
                EXPECT_EQ(FirstDifference(shown, before), "") << "not refused whole";
            }
            while (model->state->undoPosition > 0)
                ASSERT_EQ(model->Undo(), 0u);
            while (model->state->undoPosition < model->state->stepCount)
                ASSERT_EQ(model->Redo(), 0u);
            EXPECT_EQ(FirstDifference(WholeDocument(*model), shown), "");
            ASSERT_EQ(TypeAt(*model, 0, u"Room again. "), 0u);
            std::u16string text;
            ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
            ASSERT_EQ(model->Save(), 0u);
            ASSERT_EQ(model->CloseDocument(), 0u);
            model.reset();
            EXPECT_EQ(ReopenedText(world, "f.doc"), text);
        }
        EXPECT_TRUE(done) << command.what;
        EXPECT_GT(failed, 0) << command.what;
    }
}

} // namespace

}  // namespace scribon
