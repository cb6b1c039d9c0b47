// Shared pieces of the platform stream tests: deterministic data, zlib
// compression in both wrappings, and a compound file holding one stream.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "wince/Device.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// Makes the inputs the stream tests share: repeatable text with noise in it, its compressed form,
// and a compound file read back through one stream. The text depends only on length and seed. The
// fixture goes from a host file to a compound file, closes that and reopens it for reading. Its
// first failure stays in status and skips the later steps, so a test has to check status before it
// uses stream.
inline std::string NoisyText(size_t n, uint32_t seed) {
    // Words from a small vocabulary with random bytes between: compresses, but not trivially.
    static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta "};
    std::string s;
    s.reserve(n);
    uint32_t x = seed * 2654435761u + 7;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        // The top four bits run from 0 to 15, so about 3 steps in 16 add one raw byte and the
        // others add a word.
        if ((x >> 28) < 3)
            s += char(x >> 16);
        else
            s += kWords[(x >> 20) % 6];
    }
    // The last word can run past n; this cuts it off.
    s.resize(n);
    return s;
}

// zlib-wrapped (windowBits 15) or raw deflate (-15).
inline std::string Deflate(const std::string& data, int windowBits) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings just given to the compressor, so it is asked after the
    // init. With that much room a single finishing call is enough, and total_out then trims the
    // string.
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A compound file with one root stream "Data", opened read-only; closed on destruction.
class OleFixtureFile {
public:
    explicit OleFixtureFile(const std::string& content) {
        std::filesystem::create_directories(WinceDeviceRoot() + "/Temp");
        std::string src = WinceDeviceRoot() + "/Temp/src.bin";
        WriteHostFile(src, content);
        std::u16string path = u"\\Temp\\window.ole";
        status = file.SetPath(path.c_str());
        if (status == kQelOk) status = file.Create();
        if (status == kQelOk) status = file.Open(kVFileReadWrite);
        OleStorageState* w = nullptr;
        if (status == kQelOk) status = OleCreateCompoundFile(&file, &w);
        VFile source;
        if (status == kQelOk) status = source.SetPath(u"\\Temp\\src.bin");
        if (status == kQelOk) status = source.Open(kVFileReadOnly);
        if (status == kQelOk) status = OleStorageAddStreamFromFile(w, "Data", &source);
        (void)source.Close();
        // The writer is closed even when adding the stream failed, and its own error counts only
        // if nothing failed earlier.
        if (w) {
            QelError c = OleStorageClose(w);
            if (status == kQelOk) status = c;
        }
        if (status == kQelOk) status = OleStorageOpen(&file, 0, &storage);
        if (status == kQelOk) status = OleStorageOpenStreamForRead(storage, "Data", &stream);
    }
    ~OleFixtureFile() {
        // The stream goes before the storage it was opened from. The file member is destroyed
        // after this body, so it is still there for both calls.
        if (stream) (void)OleStreamClose(stream);
        if (storage) (void)OleStorageClose(storage);
    }
    QelError status = kQelOk;
    VFile file;
    OleStorageState* storage = nullptr;
    OleStreamState* stream = nullptr;
};
