// libFuzzer target of the .ppt slide objects: the input is a working document stream, beside a current
// user that names the last user edit atom found in it. Whatever the structure reader accepts is then read
// slide by slide (and master by master): texts, every paragraph and character run, the bullet of each
// paragraph, the notes, the background and the shapes. Nothing may crash, hang or read outside its input.
#include "foundation/io/VFile.h"
#include "slides/ppt/PptReadParent.h"
#include "slides/ppt/testing/PptTextDump.h"
#include "wince/Device.h"
#include "wince/testing/FuzzDevice.h"

#include <cstdint>
#include <fstream>
#include <string>

using namespace vistrel;

// The device's folder set-up copies two shell pictures into a new device; the fuzz target's device needs
// none of them, and the generated file that holds them is the main build's.
extern const unsigned char kWinceQuestionPicture[] = {0};
extern const unsigned kWinceQuestionPictureSize = 0;
extern const unsigned char kWinceWarningPicture[] = {0};
extern const unsigned kWinceWarningPictureSize = 0;

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The current user atom naming the edit at offset.
std::string CurrentUser(uint32_t editOffset) {
    std::string body;
    auto put32 = [&](uint32_t v) { body.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); };
    put32(20);
    put32(kPptPlainToken);
    put32(editOffset);
    body.append({0, 0, char(0xF4), 0x03, 3, 0, 0, 0});
    std::string record = {0, 0, char(0xF6), 0x0F};
    const uint32_t n = uint32_t(body.size());
    record.append({char(n), char(n >> 8), char(n >> 16), char(n >> 24)});
    return record + body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& device = FuzzDevice("ppt-slide-fuzz-");
    const std::string document(reinterpret_cast<const char*>(data), size);
    // The last record header of a user edit atom (type 4085) in the stream.
    uint32_t edit = 0;
    for (size_t at = 0; at + 8 <= size; ++at)
        if (data[at + 2] == 0xF5 && data[at + 3] == 0x0F)
            edit = uint32_t(at);
    WriteFile(device / "Temp" / "fu.qel", CurrentUser(edit));
    WriteFile(device / "Temp" / "fd.qel", document);
    VFile user, stream;
    if (user.SetPath(u"\\Temp\\fu.qel") != kQelOk || stream.SetPath(u"\\Temp\\fd.qel") != kQelOk ||
        user.Open(kVFileReadOnly) != kQelOk || stream.Open(kVFileReadOnly) != kQelOk)
        return 0;
    // Read through a buffer, as the model reads its working streams: a record header a call is most of
    // a run's time otherwise.
    (void)user.SetBufferSize(4000);
    (void)stream.SetBufferSize(4000);
    {
        PptReadParent parent;
        if (parent.Open(&user, &stream, nullptr) == kQelOk) {
            std::string out;
            const PptDocumentStructure& s = parent.Structure();
            for (uint32_t i = 0; i < s.slides.entries.size() && i < 64; ++i) {
                ISlide* slide = nullptr;
                if (parent.GetSlideAt(i, &slide) != kQelOk)
                    continue;
                (void)PptDumpSlide(slide, "slide", i, &out);
                slide->Release();
                out.clear();
            }
            for (uint32_t i = 0; i < s.masters.entries.size() && i < 16; ++i) {
                ISlide* master = nullptr;
                if (parent.GetSlide(s.masters.entries[i].slideId, &master) != kQelOk)
                    continue;
                (void)PptDumpSlide(master, "master", i, &out);
                master->Release();
                out.clear();
            }
        }
    }
    (void)user.Close();
    (void)stream.Close();
    return 0;
}
