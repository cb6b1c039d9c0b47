// The file model's text side on corpus decks: slides from its cache, titles, fonts, and pictures read
// through the streams GetPicture hands out (a window onto "Pictures", metafiles through the platform's
// inflating stream) equal to the bytes the independent reading hashed.
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptTextState.h"
#include "slides/ppt/testing/PptTextDump.h"

#include "foundation/io/IQelStream.h"
#include "foundation/text/VString.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

namespace {

// Opens corpus decks through the file model and checks what it answers for pictures, slides,
// titles and fonts, and that a deletion can be undone. The fixture copies a deck onto a test
// device, supplies the zlib stream services and opens the model with them; a test skips when the
// deck cannot be read. The model is reference counted, so its holder calls Release instead of
// deleting it. Streams and slides handed out by the model carry a reference too, which each test
// gives back itself.
struct ModelRelease {
    void operator()(DPowerPointFile* m) const {
        if (m)
            m->Release();
    }
};

class PptFileSlidesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Docs"));
        services.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
        services.setZlibSource = [](IQelStream* zlibStream, IQelStream* source) -> QelError {
            // The downcast is unchecked, so it relies on being handed a stream that makeZlibStream
            // above has made.
            return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
        };
    }
    // Copies a corpus deck onto the device and opens it; null when the corpus is absent.
    std::unique_ptr<DPowerPointFile, ModelRelease> Open(const std::string& name) {
        const std::string root = CorpusPath("");
        std::string bytes;
        if (root.empty() || !ReadHostFile(root + "/ole2/ppt/" + name, bytes))
            return nullptr;
        WriteHostFile(device.HostPath("/Docs/d.ppt"), bytes);
        EXPECT_EQ(document.SetPath(u"\\Docs\\d.ppt"), kQelOk);
        auto* m = new DPowerPointFile();
        m->UseFixedTempNumber(true);
        std::unique_ptr<DPowerPointFile, ModelRelease> model(m);
        // A failed open is recorded as a test failure but the model is still returned, so null
        // tells the caller only that the deck could not be read and the test may skip.
        EXPECT_EQ(m->OpenWithServices(&document, &services), kQelOk) << name;
        return model;
    }
    // Declared first and so destroyed last, after the services and the document whose path lies on
    // this device. The model is a local of the test body and is gone before any of them.
    TestDevice device;
    TestModelExtender services;
    VFile document;
};

// Reads in pieces of up to 3000 bytes until a read yields nothing. A read error ends the loop just
// like the end of the stream, so a failure shows up as a short result in the caller's size and
// hash comparison.
std::string ReadAll(IQelStream* stream) {
    std::string all;
    char buffer[3000];
    for (;;) {
        uint32_t got = 0;
        if (stream->Read(sizeof buffer, buffer, &got) != kQelOk || got == 0)
            break;
        all.append(buffer, got);
    }
    return all;
}

TEST_F(PptFileSlidesTest, PicturesAreServedAsTheIndependentReadingHashedThem) {
    std::string committed;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/ppt/tests/data/ppt_pictures_fonts.txt", committed));
    for (const char* name : {"pictures.ppt", "ppt_with_png.ppt", "54541_cropped_bitmap.ppt", "ole2-embedding-2003.ppt"}) {
        auto model = Open(name);
        if (!model)
            GTEST_SKIP() << "no corpus";
        // The committed lines of this deck's pictures.
        std::vector<std::string> expected;
        {
            std::istringstream in(committed);
            std::string line;
            bool inDeck = false;
            while (std::getline(in, line)) {
                // A heading switches inDeck on for the wanted deck and off again at the next
                // heading, so picture lines of other decks are passed over.
                if (line.rfind("== ", 0) == 0)
                    inDeck = line.substr(3) == name;
                else if (inDeck && line.rfind("picture ", 0) == 0)
                    expected.push_back(line);
            }
        }
        ASSERT_FALSE(expected.empty()) << name;
        for (uint32_t i = 0; i < expected.size(); ++i) {
            uint16_t kind = 0;
            IQelStream* stream = nullptr;
            const QelError e = model->GetPicture(i, &kind, &stream);
            // The committed reading also records pictures that must be refused. For these the
            // model has to answer the same error and leave the stream null, so there is nothing to
            // release.
            if (expected[i].find("generalErrInvalidParameter") != std::string::npos) {
                EXPECT_EQ(e, generalErrInvalidParameter) << name << " " << i;
                EXPECT_EQ(stream, nullptr);
                continue;
            }
            ASSERT_EQ(e, kQelOk) << name << " " << i;
            // The size is known before the first read: the metafile players size their buffer from it.
            uint32_t size = 0;
            EXPECT_EQ(stream->GetSize(&size), kQelOk) << name << " " << i;
            const std::string bytes = ReadAll(stream);
            EXPECT_EQ(size, bytes.size()) << name << " " << i;
            stream->Release();
            char line[160];
            // Rebuilds the line in the committed file's format, so index, kind, size and hash are
            // compared in one go. With the widest numbers and 64 hash digits it takes 127
            // characters, which fits the buffer.
            std::snprintf(line, sizeof line, "picture %u kind=%u size=%zu sha256=%s", i, kind, bytes.size(),
                          PptSha256Hex(std::vector<uint8_t>(bytes.begin(), bytes.end())).c_str());
            EXPECT_EQ(line, expected[i]) << name;
        }
        // The index one past the last picture must be refused. Kind starts at 9 to show that the
        // failing call still sets it to 0.
        uint16_t kind = 9;
        IQelStream* none = nullptr;
        EXPECT_EQ(model->GetPicture(uint32_t(expected.size()), &kind, &none), ssdmErrInvalidPictureIndex);
        EXPECT_EQ(kind, 0);
    }
}

TEST_F(PptFileSlidesTest, SlidesTitlesAndFontsThroughTheModel) {
    auto model = Open("basic_test_ppt_file.ppt");
    if (!model)
        GTEST_SKIP() << "no corpus";
    uint16_t count = 0;
    ASSERT_EQ(model->GetSlideCount(&count, 0), kQelOk);
    ASSERT_EQ(count, 2);
    const char16_t* titles[] = {u"This is a test title", u"This is the title on page 2"};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(model->GetSlideId(i, &id, 0), kQelOk);
        VString title;
        ASSERT_EQ(model->GetSlideTitle(id, &title), kQelOk);
        // The title is brought to UTF-16LE first because the next line reads its text as 16-bit
        // units.
        ASSERT_EQ(title.ConvertTo(kVStringUtf16LE), kQelOk);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(title.GetWideText()), title.GetLength()), titles[i]);
        ISlide* a = nullptr;
        ISlide* b = nullptr;
        ASSERT_EQ(model->GetSlide(id, &a), kQelOk);
        ASSERT_EQ(model->GetSlide(id, &b), kQelOk);
        EXPECT_EQ(a, b); // one cached object
        uint32_t texts = 0;
        ASSERT_EQ(a->GetTextObjectCount(&texts), kQelOk);
        EXPECT_EQ(texts, 2u);
        ParagraphProperties p{};
        uint32_t length = 0;
        uint16_t level = 0;
        ASSERT_EQ(a->GetParagraphProperties(1, -1, 0, &length, &level, &p), kQelOk);
        EXPECT_NE(p.flags, 0u); // merged over the master's styles
        // Both GetSlide calls returned the same object, yet each added a reference, so it is
        // released twice.
        a->Release();
        b->Release();
    }
    uint16_t name[34] = {};
    uint16_t charset = 9;
    // The buffer size is passed in bytes: 34 units of 2 bytes make 68. The comparison below reads
    // up to the terminating zero.
    ASSERT_EQ(model->GetFont(0, &charset, nullptr, nullptr, name, sizeof name), kQelOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Arial");
    EXPECT_EQ(model->GetFont(99, nullptr, nullptr, nullptr, name, sizeof name), ssdmErrInvalidFontIndex);
    ISlide* missing = nullptr;
    EXPECT_EQ(model->GetSlide(12345, &missing), ssdmErrSlideNotFound);
}

TEST_F(PptFileSlidesTest, DeletingASlidesOutlineTextsIsOneUndoStep) {
    auto model = Open("basic_test_ppt_file.ppt");
    if (!model)
        GTEST_SKIP() << "no corpus";
    const uint32_t atom = model->Structure().slides.entries[0].atomOffset;
    // Builds a separate slide object from the atom on each call instead of asking GetSlide for the
    // cached one, so the count reflects the deck's present records and not what an earlier object
    // remembers.
    auto textsOf = [&](uint32_t* count) {
        DPowerPointSlide* fresh = nullptr;
        const QelError e = DPowerPointSlide::Create(model.get(), nullptr, atom, {}, &fresh);
        if (e == kQelOk) {
            *count = uint32_t(fresh->TextEntries().size());
            fresh->Release();
        }
        return e;
    };
    uint32_t count = 0;
    ASSERT_EQ(textsOf(&count), kQelOk);
    ASSERT_EQ(count, 2u);
    uint32_t id = 0;
    ASSERT_EQ(model->GetSlideId(0, &id, 0), kQelOk);
    ISlide* slide = nullptr;
    ASSERT_EQ(model->GetSlide(id, &slide), kQelOk);
    ASSERT_EQ(static_cast<DPowerPointSlide*>(slide)->PptDeleteSlideTexts(), kQelOk);
    slide->Release();
    DPowerPointChange* journal = nullptr;
    ASSERT_EQ(model->GetChangeJournal(&journal), kQelOk);
    // Closes the group the deletion was recorded in before undoing. The single Undo below must
    // then bring back both texts, so the counts run 2, 0, 2.
    ASSERT_EQ(journal->EndGroup(), kQelOk);
    ASSERT_EQ(textsOf(&count), kQelOk);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(model->Undo(), kQelOk);
    ASSERT_EQ(textsOf(&count), kQelOk);
    EXPECT_EQ(count, 2u);
}

} // namespace

}  // namespace vistrel
