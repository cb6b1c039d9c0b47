// Reading compound files: the corpus against olefile, odd geometry, damaged
// and hostile files, and the stream cursor's rules.
#include "foundation/base/ByteOrder.h"
#include "foundation/ole/tests/OleTestSupport.h"

#include <algorithm>
#include <functional>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> CorpusFiles(const std::string& folder) {
    std::vector<std::string> out;
    std::string root = CorpusPath(folder);
    if (root.empty()) return out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(OleRead, CorpusMatchesOlefile) {
    TestDevice device;
    std::vector<std::string> files = CorpusFiles("ole2");
    for (auto& f : CorpusFiles("encrypted")) files.push_back(f);
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::vector<std::pair<std::string, OleDump>> dumps;
    for (const std::string& f : files) dumps.emplace_back(f, DumpCompoundFile(f));
    if (!PeerAvailable()) GTEST_SKIP() << "python3-olefile not installed";
    int ok = 0;
    for (const std::string& line : CompareWithOlefile(dumps, false)) {
        if (line.rfind("OK ", 0) == 0) {
            ++ok;
        } else if (line.rfind("PEERFAIL ", 0) != 0) {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_GT(ok, 200);
}

TEST(OleRead, OddGeometryAndFilesThatAreNotCompound) {
    TestDevice device;
    if (CorpusPath("ole2").empty()) GTEST_SKIP() << "no corpus";
    for (const char* raw : {"ole2/xls/CRLFX5_2.XLS", "ole2/xls/testEXCEL_3.xls", "ole2/xls/testEXCEL_4.xls"}) {
        std::string path = CorpusPath(raw);
        if (path.empty()) continue;
        EXPECT_EQ(DumpCompoundFile(path).status, oleErrCorruptFile) << raw;
    }
    // 4096-byte sectors are read by their shift: the same streams as the
    // 512-byte copy of the same data.
    OleDump big = DumpCompoundFile(CorpusPath("ole2/other/BlockSize4096.zvi"));
    OleDump small = DumpCompoundFile(CorpusPath("ole2/other/BlockSize512.zvi"));
    ASSERT_EQ(big.status, kQelOk);
    ASSERT_EQ(small.status, kQelOk);
    EXPECT_EQ(big.streams, small.streams);
    EXPECT_EQ(DumpCompoundFile(CorpusPath("ole2/other/ShortLastBlock.wps")).status, kQelOk);
}

TEST(OleRead, HostileFilesAnswerCodes) {
    TestDevice device;
    std::vector<std::string> files = CorpusFiles("hostile");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const std::string& f : files) {
        OleDump d = DumpCompoundFile(f, 777);
        if (d.status != kQelOk) {
            EXPECT_NE(QelErrorName(d.status), nullptr) << f << " " << std::hex << d.status;
        }
        VFile file;
        ASSERT_EQ(file.SetPath(WinceDevicePath(f).c_str()), kQelOk);
        uint32_t flag = 7;
        EXPECT_EQ(OleIsEncryptedPackage(&file, &flag), kQelOk);
        EXPECT_LE(flag, 1u);
    }
}

// A small compound file made in memory by the engine: streams "A" (mini) and
// "Big" (FAT), for damage tests.
std::string SampleContainer() {
    MemoryByteIO io;
    std::unique_ptr<OleCompound> c;
    EXPECT_EQ(OleCompound::CreateNew(&io, &c), kQelOk);
    uint32_t a = 0, big = 0;
    EXPECT_EQ(c->AddEntry(0, u"A", kOleTypeStream, &a), kQelOk);
    EXPECT_EQ(c->AddEntry(0, u"Big", kOleTypeStream, &big), kQelOk);
    std::string small(300, 's'), large(9000, 'L');
    EXPECT_EQ(c->WriteStream(a, 0, small.data(), uint32_t(small.size())), kQelOk);
    EXPECT_EQ(c->WriteStream(big, 0, large.data(), uint32_t(large.size())), kQelOk);
    EXPECT_EQ(c->Commit(), kQelOk);
    return io.Data();
}

// Opens a container and reads every stream: the first error, or 0.
QelError ReadEverything(const std::string& bytes) {
    MemoryByteIO io(bytes);
    std::unique_ptr<OleCompound> c;
    QelError e = OleCompound::Open(&io, false, &c);
    if (e != kQelOk) return e;
    std::vector<uint32_t> children;
    e = c->Children(0, &children);
    if (e != kQelOk) return e;
    std::vector<char> buf(1 << 16);
    for (uint32_t child : children) {
        for (uint32_t pos = 0;;) {
            uint32_t got = 0;
            e = c->ReadStream(child, pos, buf.data(), uint32_t(buf.size()), &got);
            if (e != kQelOk) return e;
            if (got == 0) break;
            pos += got;
        }
    }
    return kQelOk;
}

TEST(OleRead, DamageEndsInErrorCodes) {
    const std::string good = SampleContainer();
    ASSERT_EQ(ReadEverything(good), kQelOk);
    // The directory entry of "Big" (entry 2 of the directory in sector 1).
    uint32_t bigStart = ReadU32LE(good.data() + 1024 + 2 * 128 + 116);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        QelError expect;
    };
    const Case cases[] = {
        {"cut inside a large stream", [&](std::string& s) { s.resize(size_t(bigStart + 1) * 512 + 4000); },
         oleErrUnexpectedEOF},
        {"FAT count beyond the file", [](std::string& s) { WriteU32LE(s.data() + 44, 100000); }, oleErrCorruptFile},
        {"directory chain loops", [](std::string& s) { WriteU32LE(s.data() + 512 + 4 * 1, 1); }, oleErrCorruptFile},
        {"large stream chain loops",
         [&](std::string& s) { WriteU32LE(s.data() + 512 + 4 * (bigStart + 3), bigStart); }, oleErrCorruptFile},
        {"chain runs into a free sector",
         [&](std::string& s) { WriteU32LE(s.data() + 512 + 4 * bigStart, 0xFFFFFFFF); }, oleErrCorruptFile},
        // A damaged directory costs only what hangs from the bad link: the file
        // opens and every stream still listed reads whole.
        {"child link beyond the directory", [](std::string& s) { WriteU32LE(s.data() + 1024 + 76, 5000); },
         kQelOk},
        {"sibling cycle",
         [](std::string& s) {
             uint32_t child = ReadU32LE(s.data() + 1024 + 76);
             WriteU32LE(s.data() + 1024 + child * 128 + 68, child);
         },
         kQelOk},
        {"stream longer than its chain", [](std::string& s) { WriteU32LE(s.data() + 1024 + 2 * 128 + 120, 90000); },
         oleErrCorruptFile},
        {"bad sector shift", [](std::string& s) { WriteU16LE(s.data() + 30, 20); }, oleErrCorruptFile},
        {"header cut short", [](std::string& s) { s.resize(300); }, oleErrUnexpectedEOF},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        c.damage(bad);
        QelError e = ReadEverything(bad);
        // A chain that is cut or loops may show as either code.
        if (c.expect == oleErrUnexpectedEOF || e == oleErrUnexpectedEOF) {
            EXPECT_TRUE(e == oleErrUnexpectedEOF || e == oleErrCorruptFile) << c.what << " " << std::hex << e;
        } else {
            EXPECT_EQ(e, c.expect) << c.what;
        }
    }
    // Every cut and a sweep of flipped bytes: an error code or a clean read.
    for (size_t cut = 0; cut < good.size(); cut += 97) {
        QelError e = ReadEverything(good.substr(0, cut));
        if (e != kQelOk) {
            EXPECT_NE(QelErrorName(e), nullptr) << cut;
        }
    }
    for (size_t at = 0; at < good.size(); at += 13) {
        std::string bad = good;
        bad[at] = char(bad[at] ^ 0xA5);
        QelError e = ReadEverything(bad);
        if (e != kQelOk) {
            EXPECT_NE(QelErrorName(e), nullptr) << at;
        }
    }
}

class OleReadApi : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(device.HostPath("/Temp"));
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/s.ole"), SampleContainer()));
        ASSERT_EQ(file.SetPath(u"\\Temp\\s.ole"), kQelOk);
        ASSERT_EQ(OleStorageOpen(&file, 0, &storage), kQelOk);
    }
    void TearDown() override {
        if (storage) {
            EXPECT_EQ(OleStorageClose(storage), kQelOk);
        }
    }
    TestDevice device;
    VFile file;
    OleStorageState* storage = nullptr;
};

TEST_F(OleReadApi, FindingOpeningAndTheCursor) {
    OleStreamState* s = nullptr;
    EXPECT_EQ(OleStorageOpenStreamForRead(storage, "big", &s), oleErrNotFound); // names match exactly
    EXPECT_EQ(OleStorageOpenStream(storage, 1, "Big", &s), oleErrOpenMode);     // read-only file
    EXPECT_EQ(OleStorageOpenStream(storage, 2, "Big", &s), oleErrOpenMode);
    ASSERT_EQ(OleStorageOpenStreamForRead(storage, "Big", &s), kQelOk);
    EXPECT_EQ(OleStreamGetSize(s), 9000u);
    char buf[16];
    uint32_t got = 0;
    // Reading 10 bytes 4 before the end: 4 bytes, the rest of the buffer untouched.
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(OleStreamSeek(s, 2, -4), kQelOk);
    EXPECT_EQ(OleStreamRead(s, 10, buf, &got), kQelOk);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 10), "LLLL######");
    // At the end: zero-filled, nothing delivered, no error.
    EXPECT_EQ(OleStreamRead(s, 10, buf, &got), kQelOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(std::string(buf, 10), std::string(10, '\0'));
    ASSERT_EQ(OleStreamSeek(s, 0, 10), kQelOk);
    EXPECT_EQ(OleStreamSeek(s, 1, -11), oleErrSeekBounds);
    EXPECT_EQ(OleStreamTell(s), 10u);
    EXPECT_EQ(OleStreamSeek(s, 2, -9001), oleErrSeekBounds);
    EXPECT_EQ(OleStreamSeek(s, 9, 0), oleErrSeekBounds);
    EXPECT_EQ(OleStreamSeek(s, 0, 100000), kQelOk); // beyond the end is allowed
    EXPECT_EQ(OleStreamClose(s), kQelOk);

    OleDirEntry entry;
    ASSERT_EQ(OleStorageFindEntry(storage, "A", &entry), kQelOk);
    EXPECT_EQ(entry.size, 300u);
    // The readers' lookup folds letter case as the directory's order does; the exact one does not.
    struct Folded {
        const char* name;
        QelError exact;
        QelError folded;
        uint32_t size;
    };
    const Folded folds[] = {{"a", oleErrNotFound, kQelOk, 300}, {"BIG", oleErrNotFound, kQelOk, 9000},
                            {"bIg", oleErrNotFound, kQelOk, 9000}, {"Big", kQelOk, kQelOk, 9000},
                            {"Bi", oleErrNotFound, oleErrNotFound, 0}, {"Bigg", oleErrNotFound, oleErrNotFound, 0}};
    for (const Folded& f : folds) {
        OleDirEntry found{};
        EXPECT_EQ(OleStorageFindEntry(storage, f.name, &found), f.exact) << f.name;
        found = OleDirEntry{};
        EXPECT_EQ(OleStorageFindEntryIgnoringCase(storage, f.name, &found), f.folded) << f.name;
        if (f.folded == kQelOk) EXPECT_EQ(found.size, f.size) << f.name;
    }
    ASSERT_EQ(OleStorageOpenStreamForReadIgnoringCase(storage, "big", &s), kQelOk);
    EXPECT_EQ(OleStreamGetSize(s), 9000u);
    EXPECT_EQ(OleStreamClose(s), kQelOk);
    EXPECT_EQ(OleStorageOpenStreamForReadIgnoringCase(storage, "bigger", &s), oleErrNotFound);
    EXPECT_EQ(s, nullptr);
    OleDirEntry root = entry;
    root.type = 5;
    EXPECT_EQ(OleStorageOpenEntryStream(storage, 0, &root, &s), oleErrNotAStream);
}

TEST_F(OleReadApi, ClosingTheStorageFirstIsSafe) {
    OleStreamState* a = nullptr;
    OleStreamState* b = nullptr;
    ASSERT_EQ(OleStorageOpenStreamForRead(storage, "A", &a), kQelOk);
    ASSERT_EQ(OleStorageOpenStreamForRead(storage, "Big", &b), kQelOk);
    EXPECT_EQ(OleStorageClose(storage), kQelOk);
    storage = nullptr;
    char c;
    uint32_t got = 0;
    EXPECT_NE(OleStreamRead(a, 1, &c, &got), kQelOk);
    EXPECT_EQ(OleStreamClose(a), kQelOk);
    EXPECT_EQ(OleStreamCloseAndClear(&b), kQelOk);
    EXPECT_EQ(b, nullptr);
}

TEST(OleRead, EncryptedPackageProbe) {
    struct Case {
        const char* file;
        uint32_t flag;
    };
    const Case cases[] = {
        {"encrypted/protected_agile.docx", 1},
        {"encrypted/protect.xlsx", 1},
        {"encrypted/PasswordProtected.doc", 0},
        {"ole2/xls/testEXCEL_3.xls", 0},
    };
    TestDevice device;
    for (const Case& c : cases) {
        std::string path = CorpusPath(c.file);
        if (path.empty()) continue;
        VFile file;
        ASSERT_EQ(file.SetPath(WinceDevicePath(path).c_str()), kQelOk);
        uint32_t flag = 7;
        EXPECT_EQ(OleIsEncryptedPackage(&file, &flag), kQelOk);
        EXPECT_EQ(flag, c.flag) << c.file;
        bool open = true;
        EXPECT_EQ(file.IsOpen(&open), kQelOk);
        EXPECT_FALSE(open);
    }
}

} // namespace
