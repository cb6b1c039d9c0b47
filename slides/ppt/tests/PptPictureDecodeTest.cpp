// Every picture the .ppt model serves from the picture decks, decoded by the platform library's picture
// code (the imaging service for JPEG and PNG, the metafile players for WMF, EMF and PICT): its size as the
// decoders report it equals the size PIL reports for the same bytes (data/ppt_picture_sizes.txt, made by
// ppt_picture_sizes.py), and the whole picture draws without error and leaves ink. PIL reads neither a
// PICT nor a WMF without its placeable header (the form a .ppt stores): those only have to decode. An EMF
// is sized by its frame (0.01 mm) here and by its bounds (pixels) there: the frame is taken to the
// reference device's pixels its header names.
#include "platformlib/canvas/tests/CanvasFixture.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/PptTextState.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <sstream>
#include <string>

namespace vistrel {

namespace {

struct PilPicture {
    uint32_t kind = 0;
    bool readable = false;
    uint32_t width = 0, height = 0;
};

std::map<std::string, std::map<uint32_t, PilPicture>> ReadTable(const std::string& text) {
    std::map<std::string, std::map<uint32_t, PilPicture>> decks;
    std::istringstream in(text);
    std::string line, deck;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            deck = line.substr(3);
            decks[deck];
            continue;
        }
        PilPicture p;
        uint32_t index = 0;
        if (std::sscanf(line.c_str(), "picture %u kind=%u size=%ux%u", &index, &p.kind, &p.width, &p.height) == 4)
            p.readable = true;
        else if (std::sscanf(line.c_str(), "picture %u kind=%u unreadable", &index, &p.kind) != 2)
            continue;
        decks[deck][index] = p;
    }
    return decks;
}

class PptPictureDecode : public CanvasFixture {
protected:
    void SetUp() override {
        CanvasFixture::SetUp();
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Docs"));
        services.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
        services.setZlibSource = [](IQelStream* zlibStream, IQelStream* source) -> QelError {
            return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
        };
    }
    TestDevice device;
    TestModelExtender services;
};

TEST_F(PptPictureDecode, ServedPicturesDecodeToTheSizesPilReports) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt"))
        GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/ppt/tests/data/ppt_picture_sizes.txt", table));
    const auto decks = ReadTable(table);
    ASSERT_EQ(decks.size(), 3u);
    size_t compared = 0, decoded = 0;
    for (const auto& [deck, pictures] : decks) {
        SCOPED_TRACE(deck);
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(root + "/ole2/ppt/" + deck, bytes));
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Docs/p.ppt"), bytes));
        VFile document;
        ASSERT_EQ(document.SetPath(u"\\Docs\\p.ppt"), kQelOk);
        auto* model = new DPowerPointFile();
        model->UseFixedTempNumber(true);
        ASSERT_EQ(model->OpenWithServices(&document, &services), kQelOk);
        ASSERT_NE(model->TextState(), nullptr);
        const size_t served = model->TextState()->pictures.size();
        for (uint32_t i = 0; i < served; ++i) {
            SCOPED_TRACE(i);
            uint16_t kind = 0;
            IQelStream* stream = nullptr;
            const QelError got = model->GetPicture(i, &kind, &stream);
            const auto expected = pictures.find(i);
            // A picture the python reading cannot locate is not served either.
            if (expected == pictures.end()) {
                EXPECT_NE(got, kQelOk);
                continue;
            }
            ASSERT_EQ(got, kQelOk);
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(kind, expected->second.kind);
            DCanvasWin32* probe = Make();
            uint32_t width = 0, height = 0, depth = 0;
            ASSERT_EQ(probe->GetGraphicInfo(kind, stream, &width, &height, &depth), kQelOk);
            EXPECT_GT(width, 0u);
            EXPECT_GT(height, 0u);
            if (kind == kGraphicKindEmf) {
                // The player answers the frame in 0.01 mm; PIL the bounds in pixels of the reference device
                // the header names (its size in pixels and in millimetres).
                char header[88] = {};
                uint32_t read = 0;
                ASSERT_EQ(stream->Seek(0, kStreamSeekStart), kQelOk);
                ASSERT_EQ(stream->Read(sizeof header, header, &read), kQelOk);
                ASSERT_EQ(read, sizeof header);
                int32_t device[4];
                std::memcpy(device, header + 72, sizeof device); // pixels x, y; millimetres x, y
                ASSERT_GT(device[2], 0);
                ASSERT_GT(device[3], 0);
                width = uint32_t(double(width) * device[0] / (device[2] * 100.0) + 0.5);
                height = uint32_t(double(height) * device[1] / (device[3] * 100.0) + 0.5);
            }
            if (expected->second.readable) {
                EXPECT_EQ(width, expected->second.width);
                EXPECT_EQ(height, expected->second.height);
                ++compared;
            }
            // The whole picture decoded onto a white canvas of its own size (a metafile without a size of
            // its own onto 128 x 128).
            ASSERT_EQ(stream->Seek(0, kStreamSeekStart), kQelOk);
            if (width <= 1 && height <= 1)
                width = height = 128;
            const int32_t w = int32_t(std::min<uint32_t>(width, 1024)), h = int32_t(std::min<uint32_t>(height, 1024));
            DCanvasWin32* canvas = Make(kCanvasOffscreenNoGlyphCache, {0, 0, w, h});
            CanvasColor white = Rgb(255, 255, 255);
            CanvasRect all{0, 0, w, h};
            ASSERT_EQ(canvas->SetForeColor(&white), kQelOk);
            ASSERT_EQ(canvas->FillRect(&all, 0), kQelOk);
            CanvasRect target{0, 0, w, h};
            GraphicDrawRequest request;
            std::memset(&request, 0, sizeof request);
            request.kind = kind;
            request.stream = stream;
            request.target = &target;
            EXPECT_EQ(canvas->DrawGraphic(&request), kQelOk);
            int32_t ink = 0;
            for (int32_t y = 0; y < h; y += 2)
                for (int32_t x = 0; x < w; x += 2)
                    ink += !Same(Pixel(canvas, x, y), white);
            // Every picture inks its canvas, among them an EMF whose frame lies at negative coordinates and
            // whose points go through its own window and viewport.
            EXPECT_GT(ink, 0) << "picture " << i;
            ++decoded;
            stream->Release();
        }
        (void)model->Close();
        model->Release();
    }
    EXPECT_GE(compared, 5u);
    EXPECT_GE(decoded, 7u);
}

} // namespace

}  // namespace vistrel
