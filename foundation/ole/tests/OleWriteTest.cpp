// Writing compound files: the new-file layout, whole streams of awkward sizes
// (checked by olefile and gsf), names as the format compares them, freed space
// wiped, and random add/delete and resize sequences against a model.
#include "foundation/base/ByteOrder.h"
#include "foundation/ole/tests/OleTestSupport.h"

#include <map>
#include <random>

namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return s;
}

class OleWrite : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(device.HostPath("/Temp")); }

    std::u16string DevicePath(const std::string& name) {
        std::u16string p = u"\\Temp\\";
        for (char c : name) p += char16_t(c);
        return p;
    }
    std::string HostPath(const std::string& name) { return device.HostPath("/Temp/" + name); }

    // A new compound file at name, left open in storage.
    void Create(const std::string& name) {
        ASSERT_EQ(file.SetPath(DevicePath(name).c_str()), kQelOk);
        ASSERT_EQ(file.Create(), kQelOk);
        ASSERT_EQ(file.Open(kVFileReadWrite), kQelOk);
        ASSERT_EQ(OleCreateCompoundFile(&file, &storage), kQelOk);
    }
    void Reopen() {
        ASSERT_EQ(OleStorageClose(storage), kQelOk);
        ASSERT_EQ(OleStorageOpen(&file, 1, &storage), kQelOk);
    }
    QelError Add(const std::string& name, const std::string& content) {
        VFile source;
        std::string host = HostPath("source.bin");
        if (!WriteHostFile(host, content)) return generalErrUnknownError;
        QelError e = source.SetPath(DevicePath("source.bin").c_str());
        if (e == kQelOk) e = source.Open(kVFileReadOnly);
        if (e == kQelOk) e = OleStorageAddStreamFromFile(storage, name.c_str(), &source);
        (void)source.Close();
        return e;
    }
    void Close() {
        QelError e = storage ? OleStorageClose(storage) : kQelOk;
        storage = nullptr;
        ASSERT_EQ(e, kQelOk);
    }
    // The file as the engine reads it, then as olefile (defects checked) and gsf read it.
    void ExpectContents(const std::string& name, const std::map<std::string, std::string>& model) {
        OleDump d = DumpCompoundFile(HostPath(name));
        ASSERT_EQ(d.status, kQelOk);
        std::map<std::string, std::string> ours;
        for (auto& [n, bytes] : d.streams) ours[std::string(n.begin(), n.end())] = bytes;
        EXPECT_EQ(ours, model);
        if (PeerAvailable()) {
            std::vector<std::string> lines = CompareWithOlefile({{HostPath(name), d}}, true);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("OK ", 0), 0u) << lines[0];
        }
        if (GsfAvailable()) {
            std::string listing = RunCommand("gsf list '" + HostPath(name) + "' 2>&1");
            for (auto& [n, bytes] : model) {
                EXPECT_NE(listing.find(" " + n + "\n"), std::string::npos) << n << "\n" << listing;
                std::string cat = RunCommand("gsf cat '" + HostPath(name) + "' '" + n + "' 2>/dev/null");
                EXPECT_EQ(cat, bytes) << "gsf cat " << n;
            }
        }
    }

    TestDevice device;
    VFile file;
    OleStorageState* storage = nullptr;
};

TEST_F(OleWrite, NewFileLayout) {
    Create("new.ole");
    Close();
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(HostPath("new.ole"), bytes));
    ASSERT_EQ(bytes.size(), 1536u);
    const char* h = bytes.data();
    EXPECT_EQ(ReadU16LE(h + 24), 0x3Eu);
    EXPECT_EQ(ReadU16LE(h + 26), 3u);
    EXPECT_EQ(ReadU16LE(h + 28), 0xFFFEu);
    EXPECT_EQ(ReadU32LE(h + 44), 1u);
    EXPECT_EQ(ReadU32LE(h + 48), 1u);
    EXPECT_EQ(ReadU32LE(h + 56), 4096u);
    EXPECT_EQ(ReadU32LE(h + 60), kOleEndOfChain);
    EXPECT_EQ(ReadU32LE(h + 68), kOleEndOfChain);
    EXPECT_EQ(ReadU32LE(h + 76), 0u);
    EXPECT_EQ(ReadU32LE(h + 80), kOleFreeSector);
    EXPECT_EQ(ReadU32LE(h + 512), kOleFatSector);
    EXPECT_EQ(ReadU32LE(h + 516), kOleEndOfChain);
    EXPECT_EQ(uint8_t(h[1024 + 66]), 5);
    EXPECT_EQ(ReadU32LE(h + 1024 + 128 + 68), kOleNoStream);
    ExpectContents("new.ole", {});
}

TEST_F(OleWrite, PlacementOfLargeAndSmallStreams) {
    Create("place.ole");
    ASSERT_EQ(Add("Large", Pattern(5000, 1)), kQelOk);
    Close();
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(HostPath("place.ole"), bytes));
    EXPECT_EQ(bytes.size(), 13u * 512);
    for (uint32_t s = 2; s < 11; ++s) EXPECT_EQ(ReadU32LE(bytes.data() + 512 + 4 * s), s + 1);
    EXPECT_EQ(ReadU32LE(bytes.data() + 512 + 4 * 11), kOleEndOfChain);
    EXPECT_EQ(ReadU32LE(bytes.data() + 1024 + 128 + 116), 2u);

    Create("mini.ole");
    ASSERT_EQ(Add("Small", Pattern(100, 2)), kQelOk);
    Close();
    ASSERT_TRUE(ReadHostFile(HostPath("mini.ole"), bytes));
    EXPECT_EQ(ReadU32LE(bytes.data() + 60), 2u);          // the MiniFAT in sector 2
    EXPECT_EQ(ReadU32LE(bytes.data() + 1024 + 116), 3u);  // the mini stream in sector 3
    EXPECT_EQ(ReadU32LE(bytes.data() + 1024 + 128 + 116), 0u);
    EXPECT_EQ(ReadU32LE(bytes.data() + 1024 + 128 + 120), 100u);
    // The slack after the 100 bytes is zero.
    EXPECT_EQ(bytes.substr(4 * 512 + 100, 412), std::string(412, '\0'));
}

TEST_F(OleWrite, AwkwardSizesReadBackEverywhere) {
    Create("sizes.ole");
    std::map<std::string, std::string> model;
    int i = 0;
    for (size_t n : {0u, 63u, 64u, 4095u, 4096u, 4097u, 8u << 20}) {
        std::string name = "S" + std::to_string(n);
        model[name] = Pattern(n, ++i);
        ASSERT_EQ(Add(name, model[name]), kQelOk) << n;
    }
    Close();
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(HostPath("sizes.ole"), bytes));
    EXPECT_GE(ReadU32LE(bytes.data() + 72), 1u); // the 8 MB stream needs DIFAT sectors
    EXPECT_GT(ReadU32LE(bytes.data() + 44), 109u);
    EXPECT_EQ(bytes.size() % 512, 0u);
    ExpectContents("sizes.ole", model);
}

TEST_F(OleWrite, NamesAsTheFormatComparesThem) {
    Create("names.ole");
    ASSERT_EQ(Add("Data", "one"), kQelOk);
    EXPECT_EQ(Add("Data", "two"), oleErrStreamWithSameNameExists);
    EXPECT_EQ(Add("data", "two"), oleErrStreamWithSameNameExists);
    EXPECT_EQ(Add(std::string(32, 'n'), "x"), generalErrInvalidParameter);
    ASSERT_EQ(Add("B", "b"), kQelOk);
    ASSERT_EQ(Add("A", "a"), kQelOk);
    ASSERT_EQ(Add("C", "c"), kQelOk); // the fourth stream: a second directory sector
    EXPECT_EQ(OleStorageDeleteStream(storage, "DATA"), kQelOk);
    EXPECT_EQ(OleStorageDeleteStream(storage, "Data"), oleErrNotFound);
    // Storages are not deleted as streams.
    uint32_t sub = 0;
    ASSERT_EQ(storage->fileState->engine->AddEntry(0, u"Sub", kOleTypeStorage, &sub), kQelOk);
    ASSERT_EQ(storage->fileState->engine->Commit(), kQelOk);
    EXPECT_EQ(OleStorageDeleteStream(storage, "sub"), oleErrNotAStream);
    // The deleted entry is cleared with no-stream links.
    uint32_t index = 0;
    for (uint32_t i = 1; i < storage->fileState->engine->EntryCount(); ++i)
        if (storage->fileState->engine->Entry(i).type == kOleTypeUnused) index = i;
    ASSERT_NE(index, 0u);
    const uint8_t* raw = storage->fileState->engine->Entry(index).raw;
    EXPECT_EQ(ReadU32LE(raw + 68), kOleNoStream);
    EXPECT_EQ(ReadU32LE(raw + 72), kOleNoStream);
    EXPECT_EQ(ReadU32LE(raw + 76), kOleNoStream);
    Close();
    ExpectContents("names.ole", {{"A", "a"}, {"B", "b"}, {"C", "c"}});
}

TEST_F(OleWrite, FreedSpaceKeepsNoOldContent) {
    Create("wipe.ole");
    ASSERT_EQ(Add("Secret", std::string(9000, 'Y')), kQelOk);
    ASSERT_EQ(Add("Small", std::string(700, 'W')), kQelOk);
    ASSERT_EQ(OleStorageDeleteStream(storage, "Secret"), kQelOk);
    ASSERT_EQ(OleStorageDeleteStream(storage, "small"), kQelOk);
    ASSERT_EQ(Add("Next", std::string(4097, 'Z')), kQelOk);
    ASSERT_EQ(Add("Tiny", std::string(5, 'T')), kQelOk);
    Close();
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(HostPath("wipe.ole"), bytes));
    EXPECT_EQ(bytes.find("YYYY"), std::string::npos);
    EXPECT_EQ(bytes.find("WWWW"), std::string::npos);
    ExpectContents("wipe.ole", {{"Next", std::string(4097, 'Z')}, {"Tiny", "TTTTT"}});
}

TEST_F(OleWrite, RandomAddAndDeleteSequences) {
    std::mt19937 rng(99);
    Create("random.ole");
    std::map<std::string, std::string> model;
    for (int step = 0; step < 80; ++step) {
        SCOPED_TRACE(step);
        std::string name = "N" + std::to_string(rng() % 12);
        if (model.count(name) && rng() % 3) {
            std::string other = name;
            for (auto& c : other) c = char(tolower(c));
            ASSERT_EQ(OleStorageDeleteStream(storage, other.c_str()), kQelOk);
            model.erase(name);
        } else if (!model.count(name)) {
            static const size_t sizes[] = {0, 1, 63, 64, 65, 700, 4095, 4096, 4097, 20000};
            std::string content = Pattern(sizes[rng() % 10] + rng() % 3, step);
            ASSERT_EQ(Add(name, content), kQelOk);
            model[name] = content;
        }
        if (step % 20 == 19) Reopen();
    }
    Close();
    ExpectContents("random.ole", model);
}

TEST_F(OleWrite, EditingFilesOfOtherWriters) {
    for (const char* name : {"ole2/doc/Word6.doc", "ole2/other/TestUnicode.xls", "ole2/other/BlockSize4096.zvi"}) {
        SCOPED_TRACE(name);
        std::string original;
        if (CorpusPath(name).empty() || !ReadHostFile(CorpusPath(name), original)) continue;
        ASSERT_TRUE(WriteHostFile(HostPath("foreign.ole"), original));
        // Opened for writing and closed unchanged: not one byte differs.
        ASSERT_EQ(file.SetPath(DevicePath("foreign.ole").c_str()), kQelOk);
        ASSERT_EQ(OleStorageOpen(&file, 1, &storage), kQelOk);
        Close();
        std::string after;
        ASSERT_TRUE(ReadHostFile(HostPath("foreign.ole"), after));
        EXPECT_EQ(after, original);
        // A stream added and another deleted: everything else reads as before.
        OleDump before = DumpCompoundFile(HostPath("foreign.ole"));
        ASSERT_EQ(before.status, kQelOk);
        std::map<std::string, std::string> model;
        for (auto& [n, bytes] : before.streams) model[std::string(n.begin(), n.end())] = bytes;
        ASSERT_EQ(OleStorageOpen(&file, 1, &storage), kQelOk);
        ASSERT_EQ(Add("Added", Pattern(6000, 3)), kQelOk);
        model["Added"] = Pattern(6000, 3);
        const std::string victim = model.begin()->first == "Added" ? std::next(model.begin())->first
                                                                   : model.begin()->first;
        ASSERT_EQ(OleStorageDeleteStream(storage, victim.c_str()), kQelOk);
        model.erase(victim);
        Close();
        OleDump d = DumpCompoundFile(HostPath("foreign.ole"));
        ASSERT_EQ(d.status, kQelOk);
        std::map<std::string, std::string> ours;
        for (auto& [n, bytes] : d.streams) ours[std::string(n.begin(), n.end())] = bytes;
        EXPECT_EQ(ours, model);
        if (PeerAvailable()) {
            std::vector<std::string> lines = CompareWithOlefile({{HostPath("foreign.ole"), d}}, false);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("OK ", 0), 0u) << lines[0];
        }
    }
}

// The engine itself: writes at any position and resizes across the cutoff,
// checked against a model after every step.
TEST(OleEngine, PositionalWritesAndResizesAcrossTheCutoff) {
    MemoryByteIO io;
    std::unique_ptr<OleCompound> c;
    ASSERT_EQ(OleCompound::CreateNew(&io, &c), kQelOk);
    std::mt19937 rng(5);
    std::vector<uint32_t> ids(3);
    std::vector<std::string> model(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(c->AddEntry(0, (u"Stream" + std::u16string(1, char16_t(u'0' + i))).c_str(), kOleTypeStream, &ids[i]),
                  kQelOk);
    for (int step = 0; step < 150; ++step) {
        SCOPED_TRACE(step);
        int k = int(rng() % 3);
        std::string& m = model[k];
        if (rng() % 2) {
            uint32_t size = rng() % 3 == 0 ? 4096 + rng() % 3 - 1 : rng() % 9000;
            ASSERT_EQ(c->ResizeStream(ids[k], size), kQelOk);
            m.resize(size, '\0');
        } else {
            uint32_t pos = rng() % (m.size() + 100);
            std::string data = Pattern(1 + rng() % 3000, step);
            ASSERT_EQ(c->WriteStream(ids[k], pos, data.data(), uint32_t(data.size())), kQelOk);
            if (pos + data.size() > m.size()) m.resize(pos + data.size(), '\0');
            m.replace(pos, data.size(), data);
        }
        std::string back(m.size(), '\0');
        uint32_t got = 0;
        ASSERT_EQ(c->ReadStream(ids[k], 0, back.data(), uint32_t(back.size()), &got), kQelOk);
        ASSERT_EQ(got, m.size());
        ASSERT_EQ(back, m);
        if (step % 30 == 29) {
            ASSERT_EQ(c->Commit(), kQelOk);
            std::unique_ptr<OleCompound> again;
            ASSERT_EQ(OleCompound::Open(&io, true, &again), kQelOk);
            c = std::move(again);
        }
    }
    ASSERT_EQ(c->Commit(), kQelOk);
    if (!PeerAvailable()) return;
    TestDevice device;
    std::string path = ScratchDir() + "/engine.ole";
    ASSERT_TRUE(WriteHostFile(path, io.Data()));
    OleDump d;
    for (int i = 0; i < 3; ++i) d.streams.emplace_back(u"Stream" + std::u16string(1, char16_t(u'0' + i)), model[i]);
    std::vector<std::string> lines = CompareWithOlefile({{path, d}}, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("OK ", 0), 0u) << lines[0];
}

} // namespace
