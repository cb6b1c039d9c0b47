// A child process edits a .docx (typing, Backspace, Enter, bold, typing undone, a replaced selection, two
// ranges at once, Delete, a link, a bookmark, typing again), saves once on the way, and ends itself at its
// n-th file write, for write after write until it gets through. The package file is then its old bytes or
// the whole save; reopening with restore gives the text of the last step that completed (as an
// uninterrupted run has it), with discard the package file's text; the reopened document goes on.
#include "word/docx/model/tests/DocxModelWorld.h"

#include "wince/Files.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/model/DWordState.h"
#include "word/model/testing/CrashRunSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dxml_word_model_crash_test {

namespace {

constexpr size_t kSaveAfter = 4;

QelError SetText(VString* v, const std::u16string& text) {
    return v->SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE);
}

struct Step {
    const char* what;
    std::function<QelError(DXmlWordModel&)> edit;
};

// Main story of the package: "alpha beta gamma\rdelta epsilon\r".
std::vector<Step> Steps() {
    return {
        {"typing",
         [](DXmlWordModel& m) {
             QelError e = CrashSelect(m, {{4, 4}});
             for (char16_t c : std::u16string(u"xyz"))
                 if (e == kQelOk)
                     e = CrashType(m, std::u16string(1, c));
             return e;
         }},
        {"Backspace",
         [](DXmlWordModel& m) {
             QelError e = CrashSelect(m, {{9, 9}});
             return e ? e : m.InsertText(nullptr, 0);
         }},
        {"Enter",
         [](DXmlWordModel& m) {
             QelError e = CrashSelect(m, {{12, 12}});
             return e ? e : CrashType(m, u"\r");
         }},
        {"bold",
         [](DXmlWordModel& m) {
             QelError e = CrashSelect(m, {{0, 6}});
             DCharFormat format;
             format.Reset();
             format.SetValid(kCharPropBold, true);
             format.bold = 1;
             return e ? e : m.ApplyCharacterFormat(&format);
         }},
        {"typed",
         [](DXmlWordModel& m) {
             QelError e = CrashSelect(m, {{1, 1}});
             return e ? e : CrashType(m, u"gone");
         }},
        {"undone", [](DXmlWordModel& m) { return m.Undo(); }},
        {"replaced selection",
         [](DXmlWordModel& m) {
             QelError e = CrashSelect(m, {{2, 7}});
             return e ? e : CrashType(m, u"Tessary");
         }},
        {"two ranges",
         [](DXmlWordModel& m) {
             QelError e = CrashSelect(m, {{20, 23}, {1, 2}});
             return e ? e : m.InsertText(nullptr, 0);
         }},
        {"Delete",
         [](DXmlWordModel& m) {
             QelError e = CrashSelect(m, {{3, 3}});
             return e ? e : m.InsertText(nullptr, 1);
         }},
        {"link",
         [](DXmlWordModel& m) {
             VString address, display;
             QelError e = CrashSelect(m, {{0, 3}});
             e = e ? e : SetText(&address, u"http://example.com/?a=1&b=\"2\"");
             e = e ? e : SetText(&display, u"site");
             return e ? e : m.InsertHyperlink(&address, &display);
         }},
        {"bookmark",
         [](DXmlWordModel& m) {
             // The last three characters before the story's last mark.
             std::u16string text;
             QelError e = DocxModelStoryText(m, kStoryMain, &text);
             if (e || text.size() < 4)
                 return e ? e : generalErrUnknownError;
             const uint32_t end = uint32_t(text.size()) - 1;
             VString name;
             e = CrashSelect(m, {{end - 3, end}});
             e = e ? e : SetText(&name, u"kept");
             return e ? e : m.InsertBookmark(&name);
         }},
        {"typing again",
         [](DXmlWordModel& m) {
             QelError e = CrashSelect(m, {{0, 0}});
             return e ? e : CrashType(m, u"End. ");
         }},
    };
}

[[noreturn]] void ChildRun(DocxModelWorld& world, const std::string& progressPath, unsigned exitAt) {
    std::unique_ptr<DXmlWordModel> model;
    if (world.Load(model, "c.docx"))
        EndChild(2);
    CrashReporter report(progressPath);
    DocumentId id{};
    (void)model->GetDocumentId(&id);
    report("id " + std::to_string(id.id) + " " + std::to_string(id.checksum));
    WinceInjectExitAtWrite(exitAt, kCrashExitedAtWrite);
    const std::vector<Step> steps = Steps();
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].edit(*model) || model->EndPendingChange())
            EndChild(5);
        report("step " + std::to_string(i + 1));
        if (i + 1 == kSaveAfter) {
            report("saving");
            if (model->Save())
                EndChild(6);
            (void)model->GetDocumentId(&id);
            report("saved " + std::to_string(id.checksum));
        }
    }
    WinceInjectExitAtWrite(0, 0);
    EndChild(0);
}

// The main story's text, each run's character flags (bold, italic …) after it.
std::u16string MainState(DXmlWordModel& model) {
    std::u16string text;
    EXPECT_EQ(DocxModelStoryText(model, kStoryMain, &text), kQelOk);
    std::u16string state = text + u"|";
    for (uint32_t cp = 0; cp < text.size();) {
        uint32_t start = 0, end = 0;
        CharacterProperties chp{};
        EXPECT_EQ(model.GetCharacterPropsAt(cp, &start, &end, &chp, 0), kQelOk);
        for (char c : std::to_string(cp) + ":" + std::to_string(chp.flags) + " ")
            state += char16_t(c);
        cp = end > cp ? end : cp + 1;
    }
    return state;
}

std::u16string MainText(DocxModelWorld& world, const std::string& name) {
    std::unique_ptr<DXmlWordModel> peek;
    EXPECT_EQ(world.Load(peek, name), kQelOk) << "the package does not open";
    if (!peek)
        return u"";
    const std::u16string state = MainState(*peek);
    EXPECT_EQ(peek->CloseDocument(), kQelOk);
    return state;
}

TEST(DXmlWordModelCrashTest, EveryFewWritesOfAnEditingRunWithASave) {
    const std::vector<DocxTestEntry> package =
        DocxTestMinimal("<w:p><w:r><w:t>alpha beta gamma</w:t></w:r></w:p>"
                        "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>delta epsilon</w:t></w:r></w:p>");
    // The states after each step of an uninterrupted run (0: as opened).
    std::vector<std::u16string> texts;
    {
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("c.docx", package));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "c.docx"), kQelOk);
        std::u16string text;
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &text), kQelOk);
        ASSERT_EQ(text, u"alpha beta gamma\rdelta epsilon\r");
        texts.push_back(MainState(*model));
        for (const Step& step : Steps()) {
            SCOPED_TRACE(step.what);
            ASSERT_EQ(step.edit(*model), kQelOk);
            ASSERT_EQ(model->EndPendingChange(), kQelOk);
            const std::u16string state = MainState(*model);
            if (std::string(step.what) != "bookmark")
                ASSERT_NE(state, texts.back()) << "the step changed nothing";
            texts.push_back(state);
        }
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
    bool finished = false;
    int restored = 0, discarded = 0, inSave = 0;
    for (unsigned n = 1; n < 20000 && !finished; n += 1 + n / 4) {
        SCOPED_TRACE(testing::Message() << "exit at write " << n);
        DocxModelWorld world;
        world.extender.keeps = 1;
        ASSERT_TRUE(world.Write("c.docx", package));
        std::string original;
        ASSERT_TRUE(ReadHostFile(world.HostPath("c.docx"), original));
        const std::string progressPath = world.device.HostPath("/progress.txt");
        CrashProgress p;
        ASSERT_TRUE(RunCrashChild([&] { ChildRun(world, progressPath, n); }, progressPath, &p, &finished));

        // The package is never a mix: its old bytes, or the whole save. (The looks at it take ids of
        // their own, away from the interrupted run's work files.)
        world.extender.keeps = 0;
        std::string document;
        ASSERT_TRUE(ReadHostFile(world.HostPath("c.docx"), document));
        if (document != original) {
            ASSERT_TRUE(p.saving) << "the package changed before any save";
            EXPECT_EQ(MainText(world, "c.docx"), texts[kSaveAfter]);
        } else {
            EXPECT_FALSE(p.saved) << "a completed save left the old package";
        }
        inSave += p.saving && !p.saved;
        const std::u16string fileText = MainText(world, "c.docx");

        // Restore gives the last completed step, discard the package as it is, under the id and
        // checksum the program kept (the load's, or the last completed save's).
        world.extender.keeps = 1;
        const uint32_t mode = n % 2 ? 1 : 2;
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Open(model, "c.docx", DocumentId{p.id, p.checksum}, mode), kQelOk);
        std::u16string text = MainState(*model);
        if (mode == 1) {
            EXPECT_EQ(text, texts[size_t(p.steps)]) << "after step " << p.steps;
            ++restored;
        } else {
            EXPECT_EQ(text, fileText);
            ++discarded;
        }
        // The reopened document goes on: an edit, undo and redo, a save that reads back.
        ASSERT_EQ(CrashSelect(*model, {{0, 0}}), kQelOk);
        ASSERT_EQ(CrashType(*model, u"z"), kQelOk);
        ASSERT_EQ(model->EndPendingChange(), kQelOk);
        ASSERT_EQ(model->Undo(), kQelOk);
        ASSERT_EQ(model->Redo(), kQelOk);
        text = MainState(*model);
        ASSERT_EQ(model->Save(), kQelOk);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
        world.extender.keeps = 0;
        EXPECT_EQ(MainText(world, "c.docx"), text);
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(restored, 3);
    EXPECT_GT(discarded, 3);
    EXPECT_GT(inSave, 0) << "no run ended inside the save";
}

// Enter keys and letters, each key its own change, leave the story plex's new boundaries and the waiting
// shifts of the plex and the byte cache unwritten from one change to the next. A run that ends without
// closing (as a kill leaves it) is restored from the package and the journals to the state of its last
// change, and the restored history undoes to the package's text and redoes to that state.
TEST(DXmlWordModelCrashTest, KeysEachItsOwnChangeRestoreAfterTheRunEnds) {
    const std::vector<DocxTestEntry> package =
        DocxTestMinimal("<w:p><w:r><w:t>alpha beta gamma</w:t></w:r></w:p>"
                        "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>delta epsilon</w:t></w:r></w:p>"
                        "<w:p><w:r><w:t>zeta eta theta</w:t></w:r></w:p>");
    // Keys typed at 6 ("alpha |beta"), one change each: Enter keys, letters between, a Backspace.
    const std::u16string keys = u"\r\r\rab\r\r\bc\r\r\rd\r";
    auto typeKeys = [&](DXmlWordModel& m, std::vector<std::u16string>* states) -> QelError {
        uint32_t at = 6;
        for (char16_t key : keys) {
            QelError e = CrashSelect(m, {{at, at}});
            if (e == kQelOk)
                e = key == u'\b' ? m.InsertText(nullptr, 0) : CrashType(m, std::u16string(1, key));
            if (e == kQelOk)
                e = m.EndPendingChange();
            if (e != kQelOk)
                return e;
            at = key == u'\b' ? at - 1 : at + 1;
            if (states)
                states->push_back(MainState(m));
        }
        return kQelOk;
    };
    std::vector<std::u16string> states;
    {
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("k.docx", package));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "k.docx"), kQelOk);
        states.push_back(MainState(*model));
        ASSERT_EQ(typeKeys(*model, &states), kQelOk);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
    DocxModelWorld world;
    world.extender.keeps = 1;
    ASSERT_TRUE(world.Write("k.docx", package));
    const std::string progressPath = world.device.HostPath("/progress.txt");
    CrashProgress p;
    bool finished = false;
    ASSERT_TRUE(RunCrashChild(
        [&] {
            std::unique_ptr<DXmlWordModel> model;
            if (world.Load(model, "k.docx"))
                EndChild(2);
            CrashReporter report(progressPath);
            DocumentId id{};
            (void)model->GetDocumentId(&id);
            report("id " + std::to_string(id.id) + " " + std::to_string(id.checksum));
            if (typeKeys(*model, nullptr))
                EndChild(5);
            report("step " + std::to_string(keys.size()));
            EndChild(0); // no close: the work files stay as the run left them
        },
        progressPath, &p, &finished));
    ASSERT_TRUE(finished);
    ASSERT_EQ(size_t(p.steps), keys.size());
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Open(model, "k.docx", DocumentId{p.id, p.checksum}, 1), kQelOk);
    EXPECT_EQ(MainState(*model), states.back());
    for (size_t step = keys.size(); step > 0; --step) {
        ASSERT_EQ(model->Undo(), kQelOk) << step;
        ASSERT_EQ(MainState(*model), states[step - 1]) << "after undoing key " << step;
    }
    for (size_t step = 1; step <= keys.size(); ++step) {
        ASSERT_EQ(model->Redo(), kQelOk) << step;
        ASSERT_EQ(MainState(*model), states[step]) << "after redoing key " << step;
    }
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// Typing after a completed save lives only in the journals until the next save: a second save ended at
// any of its writes leaves the package as the first save wrote it or as the second writes it, and a
// restore gives the text typed after the first save either way.
TEST(DXmlWordModelCrashTest, ASecondSaveEndedAtAnyWriteKeepsTheTypingSinceTheFirst) {
    const std::vector<DocxTestEntry> package =
        DocxTestMinimal("<w:p><w:r><w:t>alpha beta gamma</w:t></w:r></w:p>"
                        "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>delta epsilon</w:t></w:r></w:p>");
    auto type = [](DXmlWordModel& m, uint32_t at, const std::u16string& text) {
        QelError e = CrashSelect(m, {{at, at}});
        e = e ? e : CrashType(m, text);
        return e ? e : m.EndPendingChange();
    };
    // Each step after the save, then its bold and more typing, as the sweep's script does.
    auto afterSave = [&](DXmlWordModel& m) {
        QelError e = type(m, 0, u"w11 ");
        if (e == kQelOk) {
            e = CrashSelect(m, {{0, 3}});
            DCharFormat format;
            format.Reset();
            format.SetValid(kCharPropBold, true);
            format.bold = 1;
            e = e ? e : m.ApplyCharacterFormat(&format);
            e = e ? e : m.EndPendingChange();
        }
        return e ? e : type(m, 4, u"w12 ");
    };
    std::u16string expected;
    {
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("s.docx", package));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "s.docx"), kQelOk);
        ASSERT_EQ(type(*model, 0, u"w01 "), kQelOk);
        ASSERT_EQ(model->Save(), kQelOk);
        ASSERT_EQ(afterSave(*model), kQelOk);
        expected = MainState(*model);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
    bool finished = false;
    int inSave = 0;
    for (unsigned n = 1; n < 20000 && !finished; n += 1 + n / 8) {
        SCOPED_TRACE(testing::Message() << "exit at write " << n << " of the second save");
        DocxModelWorld world;
        world.extender.keeps = 1;
        ASSERT_TRUE(world.Write("s.docx", package));
        const std::string progressPath = world.device.HostPath("/progress.txt");
        CrashProgress p;
        ASSERT_TRUE(RunCrashChild(
            [&] {
                std::unique_ptr<DXmlWordModel> model;
                if (world.Load(model, "s.docx"))
                    EndChild(2);
                CrashReporter report(progressPath);
                if (type(*model, 0, u"w01 ") || model->Save())
                    EndChild(5);
                DocumentId id{};
                (void)model->GetDocumentId(&id);
                report("id " + std::to_string(id.id) + " " + std::to_string(id.checksum));
                if (afterSave(*model))
                    EndChild(5);
                report("saving");
                WinceInjectExitAtWrite(n, kCrashExitedAtWrite);
                if (model->Save())
                    EndChild(6);
                WinceInjectExitAtWrite(0, 0);
                report("saved 1");
                EndChild(0); // no close: the work files stay as the run left them
            },
            progressPath, &p, &finished));
        ASSERT_TRUE(p.saving);
        inSave += !finished;
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Open(model, "s.docx", DocumentId{p.id, p.checksum}, 1), kQelOk);
        EXPECT_EQ(MainState(*model), expected);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(inSave, 3);
}

// A completed save leaves its stamp of the package it replaced. The next save must not mark itself under
// way while that stamp still stands: a run ended there would take the old stamp for the new save's, find
// the package unlike it and drop the work files with the typing since the first save. The run ends at each
// step of the second save in turn (through the save's step hook), and at each of its first writes; the
// restore gives the typing since the first save every time.
unsigned gEndAtSaveStep = 0;

void EndAtSaveStep(uint32_t step) {
    if (step == gEndAtSaveStep)
        EndChild(kCrashExitedAtWrite);
}

TEST(DXmlWordModelCrashTest, ASecondSaveEndedAtEachOfItsStepsKeepsTheWorkFiles) {
    const std::vector<DocxTestEntry> package = DocxTestMinimal("<w:p><w:r><w:t>alpha beta</w:t></w:r></w:p>");
    auto type = [](DXmlWordModel& m, uint32_t at, const std::u16string& text) {
        QelError e = CrashSelect(m, {{at, at}});
        e = e ? e : CrashType(m, text);
        return e ? e : m.EndPendingChange();
    };
    std::u16string expected;
    {
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("s.docx", package));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "s.docx"), kQelOk);
        ASSERT_EQ(type(*model, 0, u"one "), kQelOk);
        ASSERT_EQ(model->Save(), kQelOk);
        ASSERT_EQ(type(*model, 4, u"two "), kQelOk);
        expected = MainState(*model);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
    struct End {
        unsigned step, write; // one of them
    };
    std::vector<End> ends;
    for (unsigned step : {kSaveStepPrepared, kSaveStepMarkedSaving, kSaveStepWritten, kSaveStepReplaced,
                          kSaveStepForgotten})
        ends.push_back({step, 0});
    for (unsigned write = 1; write <= 8; ++write)
        ends.push_back({0, write});
    for (const End& end : ends) {
        SCOPED_TRACE(testing::Message() << "ended at save step " << end.step << ", write " << end.write);
        DocxModelWorld world;
        world.extender.keeps = 1;
        ASSERT_TRUE(world.Write("s.docx", package));
        const std::string progressPath = world.device.HostPath("/progress.txt");
        CrashProgress p;
        bool finished = false;
        ASSERT_TRUE(RunCrashChild(
            [&] {
                std::unique_ptr<DXmlWordModel> model;
                if (world.Load(model, "s.docx"))
                    EndChild(2);
                CrashReporter report(progressPath);
                if (type(*model, 0, u"one ") || model->Save())
                    EndChild(5);
                DocumentId id{};
                (void)model->GetDocumentId(&id);
                report("id " + std::to_string(id.id) + " " + std::to_string(id.checksum));
                if (type(*model, 4, u"two "))
                    EndChild(5);
                report("saving");
                gEndAtSaveStep = end.step;
                model->saveStepHook = EndAtSaveStep;
                WinceInjectExitAtWrite(end.write, kCrashExitedAtWrite);
                if (model->Save())
                    EndChild(6);
                WinceInjectExitAtWrite(0, 0);
                report("saved 1");
                EndChild(0);
            },
            progressPath, &p, &finished));
        ASSERT_TRUE(p.saving);
        ASSERT_FALSE(finished) << "the save ran through";
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Open(model, "s.docx", DocumentId{p.id, p.checksum}, 1), kQelOk);
        EXPECT_EQ(MainState(*model), expected);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

} // namespace

}  // namespace dxml_word_model_crash_test

}  // namespace scribon
