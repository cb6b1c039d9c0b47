// libFuzzer target for the compound-file reader. An input that starts with the
// compound-file signature is read as it stands; any other input is a list of
// patches (offset, byte) and a cut applied to a valid container made here, so
// the fuzzer reaches the FAT, DIFAT and directory walks from the first run.
#include "foundation/ole/OleCompound.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class Bytes final : public IOleByteIO {
public:
    explicit Bytes(std::string d) : data(std::move(d)) {}
    QelError ReadAt(uint64_t offset, void* out, uint32_t count) override {
        // Testing the offset first keeps the subtraction from wrapping. A read is whole or fails:
        // with 100 bytes held, 4 bytes at offset 98 copy nothing.
        if (offset > data.size() || data.size() - offset < count) return oleErrUnexpectedEOF;
        memcpy(out, data.data() + offset, count);
        return kQelOk;
    }
    QelError WriteAt(uint64_t offset, const void* in, uint32_t count) override {
        if (offset + count > (64u << 20)) return vfileErrOutOfStorageSpace;
        // A write beyond the end grows the data, and the gap before it reads as zeros.
        if (offset + count > data.size()) data.resize(offset + count, '\0');
        memcpy(data.data() + offset, in, count);
        return kQelOk;
    }
    QelError GetSize(uint64_t* out) override {
        *out = data.size();
        return kQelOk;
    }
    std::string data;
};

const std::string& Sample() {
    // Built once, on the first call, and reused for every later input. A failed step leaves it
    // empty, which the caller must check.
    static std::string sample = [] {
        Bytes io({});
        std::unique_ptr<OleCompound> c;
        if (OleCompound::CreateNew(&io, &c) != kQelOk) return std::string();
        const char16_t* names[] = {u"WordDocument", u"1Table", u"Data", u"\x05SummaryInformation", u"Big"};
        // Sizes fall on both sides of the 4096-byte mini stream cutoff. At 512 bytes a sector,
        // 70000 bytes need 137 sectors, more than the 128 links one FAT sector holds.
        const uint32_t sizes[] = {700, 4500, 64, 200, 70000};
        for (int i = 0; i < 5; ++i) {
            uint32_t id = 0;
            std::string content(sizes[i], char('a' + i));
            if (c->AddEntry(0, names[i], kOleTypeStream, &id) != kQelOk ||
                c->WriteStream(id, 0, content.data(), sizes[i]) != kQelOk)
                return std::string();
        }
        (void)c->Commit();
        return io.data;
    }();
    return sample;
}

void Exercise(const std::string& data) {
    Bytes io(data);
    std::unique_ptr<OleCompound> c;
    if (OleCompound::Open(&io, true, &c) != kQelOk) return;
    std::vector<uint32_t> children;
    if (c->Children(0, &children) != kQelOk) return;
    std::vector<char> buf(8192);
    for (uint32_t child : children) {
        // The 1 MB limit ends the loop even if a damaged size or chain keeps yielding data.
        for (uint32_t pos = 0; pos < (1u << 20);) {
            uint32_t got = 0;
            if (c->ReadStream(child, pos, buf.data(), uint32_t(buf.size()), &got) != kQelOk || got == 0) break;
            pos += got;
        }
    }
    // Writing over damaged structures must fail cleanly too.
    if (!children.empty()) {
        (void)c->WriteStream(children[0], 10, "fuzz", 4);
        (void)c->DeleteStream(0, children.back());
    }
    uint32_t id = 0;
    // 5000 bytes is over the cutoff, so the new stream needs big sectors allocated from a possibly
    // damaged FAT.
    if (c->AddEntry(0, u"New", kOleTypeStream, &id) == kQelOk) (void)c->ResizeStream(id, 5000);
    (void)c->Commit();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (size >= 8 && memcmp(data, kSignature, 8) == 0) {
        Exercise(std::string(reinterpret_cast<const char*>(data), size));
        return 0;
    }
    std::string patched = Sample();
    if (patched.empty()) return 0;
    size_t i = 0;
    for (; i + 3 <= size && i < 3 * 64; i += 3) {
        // The offset is big-endian and wraps at the sample's size: bytes 1 and 44 give 300.
        size_t at = ((size_t(data[i]) << 8) | data[i + 1]) % patched.size();
        patched[at] = char(data[i + 2]);
    }
    // The byte after the last patch sets the cut, if there is one. Only odd values cut: 129 keeps
    // 129/256 of the file, while 128 leaves it whole.
    if (i < size && (data[i] & 1)) patched.resize(patched.size() * data[i] / 256);
    Exercise(patched);
    return 0;
}
