// libFuzzer target for the RTF token reader as paste drives it over an exchange file from any
// program: every token to the end, the font and colour tables read where they start, skipped
// destinations skipped, and the font and colour of every \f and \cf looked up. Each call must answer
// a code; nothing may crash, hang or read outside the file.
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/Device.h"
#include "wince/testing/FuzzDevice.h"
#include "word/model/rtf/RtfReader.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

using namespace scribon;

// The device's folder set-up copies two shell pictures into a new device; this target's device needs
// none of them, and the generated file that holds them is the main build's.
extern const unsigned char kWinceQuestionPicture[] = {0};
extern const unsigned kWinceQuestionPictureSize = 0;
extern const unsigned char kWinceWarningPicture[] = {0};
extern const unsigned kWinceWarningPictureSize = 0;

namespace {

void RtfFuzzDevice() {
    (void)FuzzDevice("rtf-fuzz-");
}

void ReadAll(RtfReader* reader, size_t size) {
    // Every token consumes at least one byte, and the tables and skips read forwards only.
    for (size_t guard = 0; guard <= size + 1; ++guard) {
        uint32_t code = 0, progress = 0;
        int32_t parameter = 0;
        uint8_t has = 0;
        VString text;
        QelError e = RtfReaderNextToken(reader, &code, &text, &parameter, &has, &progress);
        if (e != kQelOk)
            return;
        if (progress > 100)
            abort();
        if (code == kRtfText && text.GetByteLength() > kRtfMaxTextToken * 4)
            abort();
        VString name;
        uint32_t colour = 0;
        switch (code) {
        case kRtfFontTable:
            e = RtfReaderReadFontTable(reader);
            if (e == kQelOk)
                (void)RtfReaderFindFont(reader, 0, &name);
            break;
        case kRtfColourTable:
            e = RtfReaderReadColourTable(reader);
            break;
        case kRtfFont:
            if (has)
                (void)RtfReaderFindFont(reader, parameter, &name);
            break;
        case kRtfColour:
        case kRtfBackColour:
            if (has && parameter >= 0)
                (void)RtfReaderGetColour(reader, uint32_t(parameter), &colour);
            break;
        case kRtfUnknown:
            if (reader->destination || std::strcmp(reader->word, "pict") == 0)
                e = RtfReaderSkipGroup(reader);
            break;
        default:
            break;
        }
        if (e != kQelOk)
            return;
    }
    abort(); // the reader went on past the file's end
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RtfFuzzDevice();
    VFile file;
    if (file.CreateTemporary() != kQelOk)
        abort();
    if ((size && file.Write(uint32_t(size), data, nullptr) != kQelOk) || file.FlushBuffer() != kQelOk ||
        file.SeekTo(0) != kQelOk)
        abort();
    RtfReader reader;
    RtfReaderInit(&reader);
    if (RtfReaderAttach(&reader, &file) == kQelOk)
        ReadAll(&reader, size);
    for (uint32_t i = 0; i < reader.fonts.size() + 1; ++i) {
        VString name;
        (void)RtfReaderGetFont(&reader, i, &name);
    }
    RtfReaderFree(&reader);
    (void)file.CloseAndDelete();
    return 0;
}
