// The presentation controller with the real models: the file kinds of every corpus deck (a committed table),
// the blank presentations written, opened and filled, replace all as one undo group on a .ppt, and every
// hostile or encrypted presentation refused with the document objects closed.
#include "slides/app/controller/tests/ControllerTestWorld.h"

#include "foundation/io/VFile.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/app/controller/PresBlankDocuments.h"
#include "slides/model/PresTextProperties.h"
#include "slides/ppt/testing/TestSlideExtender.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

namespace {

// Runs a real DPresDocController over files on a test device, with only the view manager replaced
// by a recording double. The fixture hands the controller its zlib stream makers and a factory for
// the double, and expects after Destroy that no double is left alive. The tests place or create a
// file, find its kind, open it with that kind, and then read texts, levels and counts back through
// the model the controller exposes. Because the double lays nothing out, tests that type or
// replace text set the selection themselves after opening. What was saved is checked by closing
// the document and opening the file again.
std::u16string Wide(const std::string& s) {
    std::u16string w;
    for (char c : s)
        w += char16_t(uint8_t(c));
    return w;
}

class PresControllerFilesTest : public ::testing::Test {
public:
    void SetUp() override {
        // Answers null when memory runs out instead of throwing, as a maker that returns a plain
        // pointer should.
        extender.model.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
        extender.model.setZlibSource = [](IQelStream* zlibStream, IQelStream* source) -> QelError {
            // The cast is unchecked, so this may only be given streams that came from
            // makeZlibStream above.
            return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
        };
        // Set before Initialize, so no view manager of the program's own is made. The fixture
        // travels along as the context that MakeViews gets back.
        controller.SetFactories(nullptr, nullptr, &MakeViews, this);
        const QelRect rect{0, 0, 240, 300};
        ASSERT_EQ(controller.Initialize(&rect, &extender), kQelOk);
    }
    void TearDown() override {
        controller.Destroy();
        // Each double takes itself off the count in Release, so a value above 0 means the
        // controller kept one past Destroy.
        EXPECT_EQ(alive, 0);
    }
    // Static, because the factory type is a plain function pointer. The controller owns the
    // double; views only borrows it and is good until the document is closed.
    static QelError MakeViews(void* context, IPresViews** out) {
        auto* self = static_cast<PresControllerFilesTest*>(context);
        self->views = new RecordingViews(&self->log, &self->alive);
        *out = self->views;
        return kQelOk;
    }
    // Puts bytes on the device under name and points file at them.
    void Place(const std::string& bytes, const std::string& name, VFile* target) {
        // The same file has two spellings: a slash path below the device's host folder for
        // writing, and a backslash path for the VFile. A failed assertion here returns from this
        // helper only, and the calling test goes on.
        ASSERT_TRUE(WriteHostFile(device.HostPath("/" + name), bytes));
        ASSERT_EQ(target->SetPath(Wide("\\" + name).c_str()), kQelOk);
    }
    uint32_t Kind(VFile* target) {
        // 99 is no kind the table test expects, so a call that succeeds without writing its answer
        // is not taken for kind 0.
        uint32_t kind = 99;
        EXPECT_EQ(controller.DetectFileType(target, &kind), kQelOk);
        // Starts as true, so the check below fails if IsOpen does not write its answer.
        bool open = true;
        EXPECT_EQ(target->IsOpen(&open), kQelOk);
        EXPECT_FALSE(open) << "the file test leaves the file as it found it";
        return kind;
    }
    bool HasDocument() {
        bool has = false;
        EXPECT_EQ(controller.HasDocument(&has), kQelOk);
        return has;
    }
    // Gives one flat list, slide by slide and in text object order within a slide. A slide or text
    // that cannot be read is left out without a failure, so callers compare the list's size as
    // well as its contents.
    std::vector<std::u16string> Texts() {
        std::vector<std::u16string> all;
        IModel* model = controller.GetModel();
        uint16_t count = 0;
        EXPECT_EQ(model->GetSlideCount(&count, 0), kQelOk);
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t id = 0, objects = 0;
            ISlide* slide = nullptr;
            if (model->GetSlideId(i, &id, 0) != kQelOk || model->GetSlide(id, &slide) != kQelOk)
                continue;
            (void)slide->LoadShapes();
            (void)slide->GetTextObjectCount(&objects);
            for (uint32_t t = 0; t < objects; ++t) {
                uint16_t* chars = nullptr;
                uint32_t length = 0;
                if (slide->GetText(t, &chars, &length) == kQelOk)
                    all.emplace_back(reinterpret_cast<char16_t*>(chars), length);
                // The buffer from GetText is the caller's to free. It is still null if GetText set
                // nothing, and freeing null does nothing.
                std::free(chars);
            }
            (void)slide->Release();
        }
        return all;
    }

    // The body of slide 1 as "level text|level text|..." per paragraph, from the model's paragraph runs.
    std::string BodyLevels() {
        IModel* model = controller.GetModel();
        uint32_t id = 0;
        ISlide* slide = nullptr;
        if (!model || model->GetSlideId(1, &id, 0) != kQelOk || model->GetSlide(id, &slide) != kQelOk)
            return "no slide";
        std::string out;
        uint16_t* chars = nullptr;
        uint32_t length = 0;
        if (slide->GetText(1, &chars, &length) == kQelOk) {
            std::vector<uint16_t> levels;
            // Spreads the runs out to one level per character, with one more for the end mark of
            // the last paragraph, so a paragraph's level can be looked up by its start. An error
            // or an empty run has to end the loop, as it would otherwise never reach its length.
            for (uint32_t run = 0; levels.size() < length + 1; ++run) {
                uint32_t runLength = 0;
                uint16_t level = 0;
                ParagraphProperties properties{};
                if (slide->GetParagraphProperties(1, -1, run, &runLength, &level, &properties) != kQelOk ||
                    runLength == 0)
                    break;
                levels.insert(levels.end(), runLength, level);
            }
            // Goes one step past the text so that the last paragraph, which has no 13 after it, is
            // closed too. "Welcome", 13, "Plans" has length 13 and closes at 7 and 13, with starts
            // 0 and 8; levels 0 and 1 there give "0 Welcome|1 Plans".
            for (uint32_t i = 0, start = 0; i <= length; ++i) {
                if (i < length && chars[i] != 13)
                    continue;
                // A level of 99 in the result means that the runs ended before this paragraph
                // began.
                out += (out.empty() ? "" : "|") + std::to_string(start < levels.size() ? levels[start] : 99) + " ";
                for (uint32_t c = start; c < i; ++c)
                    out += char(chars[c]);
                start = i + 1;
            }
        }
        std::free(chars);
        (void)slide->Release();
        return out;
    }

    ControllerLog log;
    int alive = 0;
    RecordingViews* views = nullptr;
    TestDevice device;
    TestSlideExtender extender;
    DPresDocController controller;
};

// Every deck of the corpus, and the other files the table names, against the committed kinds.
TEST_F(PresControllerFilesTest, EveryCorpusFileHasItsCommittedKind) {
    // The corpus is optional on a machine: without it the test is skipped, not failed.
    const std::string root = CorpusPath("");
    if (root.empty())
        GTEST_SKIP() << "no corpus";
    std::ifstream table(SourceDir() + "/slides/app/controller/tests/data/corpus_kinds.tsv");
    ASSERT_TRUE(table.good());
    std::string line;
    int checked = 0;
    std::map<uint32_t, int> perKind;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string path;
        uint32_t expected = 0;
        // Fields are split at white space, so a path in the table cannot contain a space.
        fields >> path >> expected;
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(root + "/" + path, bytes)) << path;
        VFile file;
        // Every file gets the same name, so its own extension cannot give the kind away.
        Place(bytes, "probe.bin", &file);
        EXPECT_EQ(Kind(&file), expected) << path;
        ++perKind[expected];
        ++checked;
    }
    // Guards against a table that was cut short, which would otherwise pass with few or no files
    // checked.
    EXPECT_GT(checked, 90);
    // The four kinds must each occur, so that no answer of the detection goes untested. Indexing
    // the map gives 0 for a kind that never came up.
    for (uint32_t kind : {0u, 1u, 2u, 3u})
        EXPECT_GT(perKind[kind], 0) << "the table has no file of kind " << kind;
}

TEST_F(PresControllerFilesTest, TheBlankPresentationsAreWrittenWholeAndOpenInTheirModels) {
    struct Case {
        uint32_t kind;
        const char* committed;
        const unsigned char* image;
        unsigned int size;
    } cases[] = {{kPresKindPpt, "blank.ppt", kPresBlankPpt, kPresBlankPptSize},
                 {kPresKindPptx, "blank.pptx", kPresBlankPptx, kPresBlankPptxSize}};
    for (const Case& c : cases) {
        std::string committed, written;
        ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/app/blank/" + c.committed, committed));
        // Compares the embedded size with the file in the source tree, which shows an image that
        // was not rebuilt after the file changed.
        EXPECT_EQ(committed.size(), c.size) << "the embedded image is the committed file";
        VFile file;
        ASSERT_EQ(file.SetPath(Wide(std::string("\\new-") + c.committed).c_str()), kQelOk);
        ASSERT_EQ(controller.CreateBlankDocument(&file, c.kind), kQelOk);
        ASSERT_TRUE(ReadHostFile(device.HostPath(std::string("/new-") + c.committed), written));
        // Compared as a bool, so a mismatch prints the name and not the binary contents.
        EXPECT_TRUE(written == committed) << c.committed;
        EXPECT_EQ(Kind(&file), c.kind);
        ASSERT_EQ(controller.OpenDocument(&file, nullptr, kViewCodeSlide, nullptr, c.kind, 0), kQelOk) << c.committed;
        uint16_t count = 0;
        EXPECT_EQ(controller.GetSlideCount(&count), kQelOk);
        EXPECT_EQ(count, 1);
        // Closed before the next round, so the second format also starts with no document open.
        EXPECT_EQ(controller.CloseDocument(), kQelOk);
    }
    // A file that cannot be made answers an error and leaves nothing behind.
    VFile nowhere;
    // The parent folder does not exist on the device, so the file cannot be created; the check
    // after the call makes sure that no file was made by way of creating the folder.
    ASSERT_EQ(nowhere.SetPath(u"\\no such folder\\new.pptx"), kQelOk);
    EXPECT_NE(controller.CreateBlankDocument(&nowhere, kPresKindPptx), kQelOk);
    EXPECT_FALSE(std::filesystem::exists(device.HostPath("/no such folder/new.pptx")));
}

TEST_F(PresControllerFilesTest, HostileAndEncryptedPresentationsAreRefusedWithNothingLeftOpen) {
    const std::string root = CorpusPath("");
    if (root.empty())
        GTEST_SKIP() << "no corpus";
    int tried = 0;
    for (const char* folder : {"hostile", "encrypted"}) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root + "/" + folder)) {
            // The comparison is case-sensitive, so only files with lower-case extensions are
            // tried.
            const std::string ext = entry.path().extension().string();
            if (ext == ".ppt" || ext == ".pptx" || ext == ".pptm" || ext == ".ppsx" || ext == ".pps")
                names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no set order; sorting makes each run try the files in the same
        // order.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::string bytes;
            ASSERT_TRUE(ReadHostFile(root + "/" + folder + "/" + name, bytes));
            VFile file;
            Place(bytes, "hostile.bin", &file);
            // The kind found is passed on whatever it is, so a file that is not recognised must
            // also be refused by OpenDocument.
            const uint32_t kind = Kind(&file);
            const QelError e = controller.OpenDocument(&file, nullptr, kViewCodeSlide, nullptr, kind, 0);
            // Three of them are sound where these models read: the broken part is an embedded object's zip,
            // relationships that overlap outside the parts read, or a current user naming a broken edit where
            // the stream's newest sound edit reads. They open and close again cleanly.
            const bool opens = name == "badzip.ppt" || name == "OverlappingRelations.pptx" ||
                               name == "57272_corrupted_usereditatom.ppt";
            if (opens) {
                EXPECT_EQ(e, kQelOk) << name;
                EXPECT_TRUE(HasDocument()) << name;
                EXPECT_EQ(controller.CloseDocument(), kQelOk);
            } else {
                EXPECT_NE(e, kQelOk) << folder << "/" << name;
            }
            // From here on both outcomes must look alike: after a refusal, or after an opened file
            // was closed, there is no document, no model and no view manager.
            EXPECT_FALSE(HasDocument()) << name;
            EXPECT_EQ(controller.GetModel(), nullptr) << name;
            EXPECT_EQ(alive, 0) << name;
            (void)controller.CloseDocument();
            ++tried;
        }
    }
    // Fails if the folders are empty or their files were renamed, when the loops above would check
    // nothing.
    EXPECT_GE(tried, 12);
}

// A find engine over the model alone, as the view manager's silent mode walks: forward from the selection's
// end through every text object of every slide, case-insensitive, each hit selected.
QelError FindOnModel(IModel* model, const VString* text, bool* done) {
    *done = false;
    std::u16string needle;
    const WCHAR* w = text->GetWideText();
    for (uint32_t i = 0; i < text->GetLength(); ++i)
        needle += char16_t(std::tolower(int(w[i])));
    PresSelection s{};
    QelError e = model->GetSelection(&s);
    if (e != kQelOk)
        return e;
    uint16_t count = 0;
    (void)model->GetSlideCount(&count, 0);
    // Without a valid selection the walk begins at the very first text. A text index at or above
    // kPresWholeSlide names no single text, so it begins at the slide's text 0.
    uint16_t slideIndex = PresSelectionIsValid(&s) ? s.activeSlide : 0;
    uint32_t textIndex = PresSelectionIsValid(&s) && s.activeText < kPresWholeSlide ? s.activeText : 0;
    // The larger of the two ends, so the direction of the selection does not matter. After a hit
    // at 3 to 4 the next search starts at 4 and does not find the same place again.
    uint32_t from = PresSelectionIsValid(&s) ? std::max(s.anchorPosition, s.activePosition) : 0;
    // The starting text and position hold only for the first slide; each further slide is searched
    // from its beginning.
    for (; slideIndex < count; ++slideIndex, textIndex = 0, from = 0) {
        uint32_t id = 0, objects = 0;
        ISlide* slide = nullptr;
        if ((e = model->GetSlideId(slideIndex, &id, 0)) != kQelOk || (e = model->GetSlide(id, &slide)) != kQelOk)
            return e;
        (void)slide->LoadShapes();
        (void)slide->GetTextObjectCount(&objects);
        // The position goes back to 0 for each further text, also when an unreadable one is
        // skipped by continue.
        for (; textIndex < objects; ++textIndex, from = 0) {
            uint16_t* chars = nullptr;
            uint32_t length = 0;
            if (slide->GetText(textIndex, &chars, &length) != kQelOk)
                continue;
            std::u16string hay;
            for (uint32_t i = 0; i < length; ++i)
                hay += char16_t(chars[i] < 128 ? std::tolower(chars[i]) : chars[i]);
            std::free(chars);
            // A start beyond the text's end counts as no hit. In "banana", searching "a" from 2
            // finds 3.
            const size_t at = from <= hay.size() ? hay.find(needle, from) : std::u16string::npos;
            if (at != std::u16string::npos) {
                (void)slide->Release();
                // The hit runs from its first character to just past its last one, so "a" found at
                // 3 selects 3 to 4.
                const PresSelection hit{slideIndex, uint16_t(textIndex), uint32_t(at),
                                        slideIndex, uint16_t(textIndex), uint32_t(at + needle.size())};
                // Done stays false here: that is how the caller tells a hit from the end of the
                // document.
                return model->SetSelection(&hit);
            }
        }
        (void)slide->Release();
    }
    *done = true;
    return kQelOk;
}

TEST_F(PresControllerFilesTest, ReplacingEveryAByAaEndsCountsThemAndOneUndoRestoresThemAll) {
    const std::string root = CorpusPath("");
    if (root.empty())
        GTEST_SKIP() << "no corpus";
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(root + "/ole2/ppt/basic_test_ppt_file.ppt", bytes));
    VFile file;
    Place(bytes, "deck.ppt", &file);
    ASSERT_EQ(controller.OpenDocument(&file, nullptr, kViewCodeOutline, nullptr, kPresKindPpt, 0), kQelOk);
    IModel* model = controller.GetModel();
    // The double starts without a slide, so the test names the first one. This must come after the
    // open, which is what makes the double.
    views->slide = 0;
    // The hook refers to this test's local model pointer, so no search may run after the body has
    // ended.
    views->onFind = [&](const VString* text, bool* done, uint32_t) { return FindOnModel(model, text, done); };
    const std::vector<std::u16string> before = Texts();
    size_t occurrences = 0;
    for (const auto& t : before)
        for (char16_t c : t)
            occurrences += c == u'a' || c == u'A';
    ASSERT_GT(occurrences, 3u);
    const PresSelection start{0, 0, 0, 0, 0, 0};
    ASSERT_EQ(model->SetSelection(&start), kQelOk);

    VString find, replacement;
    ASSERT_EQ(find.SetBytes("a", 1, kVStringCp1252), kQelOk);
    ASSERT_EQ(replacement.SetBytes("aa", 2, kVStringCp1252), kQelOk);
    uint16_t count = 0;
    ASSERT_EQ(controller.ReplaceAll(&find, &replacement, &count), kQelOk);
    EXPECT_EQ(count, occurrences);
    const std::vector<std::u16string> after = Texts();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        std::u16string doubled;
        for (char16_t c : before[i])
            doubled += (c == u'a' || c == u'A') ? std::u16string(u"aa") : std::u16string(1, c);
        EXPECT_TRUE(after[i] == doubled) << "text object " << i;
    }
    ASSERT_EQ(controller.Undo(), kQelOk);
    EXPECT_TRUE(Texts() == before) << "one undo takes every replacement back";
    EXPECT_TRUE(HasDocument());
}

TEST_F(PresControllerFilesTest, ANewPresentationIsFilledInTheOutlineAndSaved) {
    // Both formats of new documents: the suite's choice 1 (.ppt) and 2 (.pptx).
    struct Case {
        const char16_t* path;
        uint32_t kind;
    } cases[] = {{u"\\new.ppt", kPresKindPpt}, {u"\\new.pptx", kPresKindPptx}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind == kPresKindPpt ? "ppt" : "pptx");
        VFile file;
        ASSERT_EQ(file.SetPath(c.path), kQelOk);
        ASSERT_EQ(controller.CreateBlankDocument(&file, c.kind), kQelOk);
        ASSERT_EQ(controller.OpenDocument(&file, nullptr, kViewCodeOutline, nullptr, c.kind, 0), kQelOk);
        VString title, subtitle, second, body;
        ASSERT_EQ(title.SetBytes("Title here", 10, kVStringCp1252), kQelOk);
        ASSERT_EQ(subtitle.SetBytes("Sub", 3, kVStringCp1252), kQelOk);
        ASSERT_EQ(second.SetBytes("Second", 6, kVStringCp1252), kQelOk);
        ASSERT_EQ(body.SetBytes("Body", 4, kVStringCp1252), kQelOk);
        // The outline view puts the caret at the first slide's start when it lays out; the recording manager
        // does not, so the test does.
        const PresSelection caret{0, 0, 0, 0, 0, 0};
        ASSERT_EQ(controller.GetModel()->SetSelection(&caret), kQelOk);
        uint32_t number[2] = {0, 0};
        const QelError e = controller.FillNewPresentation(&title, &subtitle, &second, &body, number);
        EXPECT_EQ(e, kQelOk);
        if (e != kQelOk) {
            (void)controller.CloseDocument();
            continue;
        }
        uint16_t count = 0;
        EXPECT_EQ(controller.GetSlideCount(&count), kQelOk);
        EXPECT_EQ(count, 2);
        VString got;
        EXPECT_EQ(controller.GetSlideTitle(0, &got), kQelOk);
        EXPECT_EQ(got.ConvertTo(kVStringUtf8), kQelOk);
        EXPECT_STREQ(got.GetNarrowText(), "Title here");
        EXPECT_EQ(controller.GetSlideTitle(1, &got), kQelOk);
        EXPECT_EQ(got.ConvertTo(kVStringUtf8), kQelOk);
        EXPECT_STREQ(got.GetNarrowText(), "Second");
        // The saved file opens again with the four texts where they were typed.
        ASSERT_EQ(controller.CloseDocument(), kQelOk);
        uint32_t kind = 99;
        ASSERT_EQ(controller.DetectFileType(&file, &kind), kQelOk);
        EXPECT_EQ(kind, c.kind);
        ASSERT_EQ(controller.OpenDocument(&file, nullptr, kViewCodeSlide, nullptr, kind, 0), kQelOk);
        const std::vector<std::u16string> texts = Texts();
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[0].substr(0, 10), u"Title here");
        EXPECT_EQ(texts[1].substr(0, 3), u"Sub");
        EXPECT_EQ(texts[2].substr(0, 6), u"Second");
        EXPECT_EQ(texts[3].substr(0, 4), u"Body");
        ASSERT_EQ(controller.CloseDocument(), kQelOk);
    }
}

// Bullets typed into a new presentation's body with their levels set as they are typed, in the outline and
// in the slide view: a level set on the empty paragraph a break leaves holds for the words typed there,
// is offered again where it can change, and comes back from the saved file.
TEST_F(PresControllerFilesTest, LevelsSetWhileTypingBulletsHoldAndAreSaved) {
    struct Case {
        const char* what;
        // "\n" a break; ">" demote and "<" promote, each offered there ("<-": promote, refused); other words
        // typed.
        std::vector<std::string> steps;
        const char* levels;
        bool demote, promote; // offered at the caret afterwards
    } cases[] = {
        {"demoted on the new paragraph, then typed", {"\n", ">", "Plans"}, "0 Welcome|1 Plans", true, true},
        {"typed, then demoted", {"\n", "Plans", ">"}, "0 Welcome|1 Plans", true, true},
        {"promoted back on the next new paragraph",
         {"\n", ">", "Plans", "\n", "Soon", "\n", "<", "End"},
         "0 Welcome|1 Plans|1 Soon|0 End", true, false},
        {"demoted twice on the empty paragraph", {"\n", ">", ">", "Deep"}, "0 Welcome|2 Deep", true, true},
        {"the level of the paragraph above goes on", {"\n", ">", "Plans", "\n", "Soon"},
         "0 Welcome|1 Plans|1 Soon", true, true},
        {"a first paragraph at level 0 is not promoted", {"<-"}, "0 Welcome", true, false},
        {"a first paragraph may be demoted", {">"}, "1 Welcome", true, true},
    };
    for (const uint32_t view : {kViewCodeOutline, kViewCodeSlide}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (view == kViewCodeOutline ? " (outline)" : " (slide view)"));
            VFile file, saved;
            ASSERT_EQ(file.SetPath(u"\\levels new.ppt"), kQelOk);
            ASSERT_EQ(saved.SetPath(u"\\levels.ppt"), kQelOk);
            ASSERT_EQ(controller.CreateBlankDocument(&file, kPresKindPpt), kQelOk);
            ASSERT_EQ(controller.OpenDocument(&file, nullptr, view, nullptr, kPresKindPpt, 0), kQelOk);
            VString title, subtitle, second, body;
            ASSERT_EQ(title.SetBytes("T", 1, kVStringCp1252), kQelOk);
            ASSERT_EQ(subtitle.SetBytes("S", 1, kVStringCp1252), kQelOk);
            ASSERT_EQ(second.SetBytes("Agenda", 6, kVStringCp1252), kQelOk);
            ASSERT_EQ(body.SetBytes("Welcome", 7, kVStringCp1252), kQelOk);
            const PresSelection start{0, 0, 0, 0, 0, 0};
            ASSERT_EQ(controller.GetModel()->SetSelection(&start), kQelOk);
            uint32_t number[2] = {0, 0};
            ASSERT_EQ(controller.FillNewPresentation(&title, &subtitle, &second, &body, number), kQelOk);
            const PresSelection welcome{1, 1, 7, 1, 1, 7};
            ASSERT_EQ(controller.GetModel()->SetSelection(&welcome), kQelOk);
            for (const std::string& step : c.steps) {
                if (step == "\n") {
                    ASSERT_EQ(controller.InsertBreak(), kQelOk);
                } else if (step[0] == '>' || step[0] == '<') {
                    bool offered = false;
                    ASSERT_EQ(controller.IsCommandEnabled(step[0] == '>' ? kPresCommandDemote : kPresCommandPromote,
                                                          &offered),
                              kQelOk);
                    EXPECT_EQ(offered, step.size() == 1) << step;
                    ASSERT_EQ(step[0] == '>' ? controller.DemoteParagraph() : controller.PromoteParagraph(), kQelOk);
                } else {
                    VString words;
                    ASSERT_EQ(words.SetBytes(step.data(), uint32_t(step.size()), kVStringCp1252), kQelOk);
                    bool inserted = false;
                    ASSERT_EQ(controller.InsertText(&words, &inserted), kQelOk);
                    EXPECT_TRUE(inserted);
                }
            }
            EXPECT_EQ(BodyLevels(), c.levels);
            bool demote = false, promote = false;
            EXPECT_EQ(controller.IsCommandEnabled(kPresCommandDemote, &demote), kQelOk);
            EXPECT_EQ(controller.IsCommandEnabled(kPresCommandPromote, &promote), kQelOk);
            EXPECT_EQ(demote, c.demote);
            EXPECT_EQ(promote, c.promote);
            ASSERT_EQ(controller.SaveAs(&saved, number, true), kQelOk);
            ASSERT_EQ(controller.CloseDocument(), kQelOk);
            ASSERT_EQ(controller.OpenDocument(&saved, nullptr, view, nullptr, kPresKindPpt, 0), kQelOk);
            EXPECT_EQ(BodyLevels(), c.levels) << "read back from the saved file";
            ASSERT_EQ(controller.CloseDocument(), kQelOk);
        }
    }
}

} // namespace

}  // namespace vistrel
