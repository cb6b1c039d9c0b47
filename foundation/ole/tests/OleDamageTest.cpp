// Damaged directories: a bad link or entry costs only what hangs from it, the
// intact streams read byte for byte, the damage is reported, and nothing is
// ever written into such a file. A sweep of flipped directory bytes over
// corpus files is checked against an independent walk (ole_walk.py).
#include "foundation/base/ByteOrder.h"
#include "foundation/crypto/Md5.h"
#include "foundation/ole/tests/OleTestSupport.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

std::string DamageContent(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2246822519u + 7;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return s;
}

// What the engine lists and reads, every storage walked.
struct DamageListed {
    uint32_t entry;
    std::u16string path; // names joined by '/'
    uint8_t type;
    QelError status;     // of reading the stream whole
    std::string bytes;
};

struct DamageWalk {
    QelError open = kQelOk;
    bool damaged = false;
    uint32_t leftOut = 0;
    std::vector<DamageListed> listed;
    const DamageListed* Find(uint32_t entry) const {
        for (const auto& l : listed)
            if (l.entry == entry) return &l;
        return nullptr;
    }
};

DamageWalk DamageWalkAll(const std::string& bytes) {
    DamageWalk w;
    MemoryByteIO io(bytes);
    std::unique_ptr<OleCompound> c;
    if ((w.open = OleCompound::Open(&io, false, &c)) != kQelOk) return w;
    w.damaged = c->DirectoryDamaged();
    w.leftOut = c->EntriesLeftOut();
    std::vector<std::pair<uint32_t, std::u16string>> storages{{0, u""}};
    char buf[8192];
    while (!storages.empty()) {
        auto [storage, prefix] = storages.back();
        storages.pop_back();
        std::vector<uint32_t> children;
        EXPECT_EQ(c->Children(storage, &children), kQelOk);
        for (uint32_t child : children) {
            const OleEntry& e = c->Entry(child);
            DamageListed l{child, prefix + e.name, e.type, kQelOk, {}};
            if (e.type == kOleTypeStorage) storages.emplace_back(child, l.path + u"/");
            if (e.type == kOleTypeStream) {
                for (uint32_t pos = 0;;) {
                    uint32_t got = 0;
                    l.status = c->ReadStream(child, pos, buf, sizeof buf, &got);
                    if (l.status != kQelOk || got == 0) break;
                    l.bytes.append(buf, got);
                    pos += got;
                }
                if (l.status == kQelOk && l.bytes.size() != e.size) l.status = oleErrInternal;
            }
            w.listed.push_back(std::move(l));
        }
    }
    return w;
}

// A sound file with streams on both sides of the cutoff in nested storages.
std::string DamageSample() {
    MemoryByteIO io;
    std::unique_ptr<OleCompound> c;
    EXPECT_EQ(OleCompound::CreateNew(&io, &c), kQelOk);
    struct Item {
        const char16_t* parent;
        const char16_t* name;
        int size; // -1: a storage
    };
    const Item items[] = {
        {u"", u"Alpha", 300},      {u"", u"Beta", 5000},      {u"", u"Gamma", 100},     {u"", u"Delta", 64},
        {u"", u"Zeta", 4096},      {u"", u"Inner", -1},       {u"Inner", u"One", 200},  {u"Inner", u"Two", 4500},
        {u"Inner", u"Three", 10},  {u"Inner", u"Deep", -1},   {u"Deep", u"Leaf", 50},   {u"Deep", u"Trunk", 7000},
    };
    std::map<std::u16string, uint32_t> index{{u"", 0}};
    uint32_t seed = 0;
    for (const Item& it : items) {
        uint32_t id = 0;
        EXPECT_EQ(c->AddEntry(index[it.parent], it.name, it.size < 0 ? kOleTypeStorage : kOleTypeStream, &id),
                  kQelOk);
        index[it.name] = id;
        if (it.size > 0) {
            std::string content = DamageContent(size_t(it.size), ++seed);
            EXPECT_EQ(c->WriteStream(id, 0, content.data(), uint32_t(content.size())), kQelOk);
        }
    }
    EXPECT_EQ(c->Commit(), kQelOk);
    return io.Data();
}

// File offset of a directory entry of a small 512-byte-sector file (one FAT sector).
size_t DamageEntryOffset(const std::string& bytes, uint32_t index) {
    const uint32_t fatSector = ReadU32LE(bytes.data() + 76);
    uint32_t s = ReadU32LE(bytes.data() + 48);
    for (uint32_t k = 0; k < index / 4; ++k) {
        EXPECT_LT(s, 128u);
        s = ReadU32LE(bytes.data() + (fatSector + 1) * 512 + 4 * s);
    }
    return (size_t(s) + 1) * 512 + (index % 4) * 128;
}

// The links of the sound file, to name what a damaged link cuts off.
struct DamageTree {
    std::vector<OleEntry> entries;
    std::map<std::u16string, uint32_t> byPath;
    explicit DamageTree(const std::string& bytes) {
        MemoryByteIO io(bytes);
        std::unique_ptr<OleCompound> c;
        EXPECT_EQ(OleCompound::Open(&io, false, &c), kQelOk);
        for (uint32_t i = 0; i < c->EntryCount(); ++i) entries.push_back(c->Entry(i));
        for (const auto& l : DamageWalkAll(bytes).listed) byPath[l.path] = l.entry;
    }
    // Every entry that hangs from x: x, its siblings below it and their contents.
    std::set<uint32_t> Below(uint32_t x) const {
        std::set<uint32_t> out;
        std::vector<uint32_t> work{x};
        while (!work.empty()) {
            uint32_t n = work.back();
            work.pop_back();
            if (n == kOleNoStream || !out.insert(n).second) continue;
            work.push_back(entries[n].left);
            work.push_back(entries[n].right);
            work.push_back(entries[n].child);
        }
        return out;
    }
    // The top of the sibling tree that holds x.
    uint32_t Top(uint32_t x) const {
        for (const OleEntry& e : entries)
            if ((e.type == kOleTypeStorage || e.type == kOleTypeRoot) && e.child != kOleNoStream &&
                Below(e.child).count(x))
                return e.child;
        return kOleNoStream;
    }
};

void DamagePut32(std::string& bytes, size_t at, uint32_t v) { WriteU32LE(bytes.data() + at, v); }

TEST(OleDamage, EachDamageCostsOnlyWhatHangsFromIt) {
    const std::string sound = DamageSample();
    const DamageTree tree(sound);
    const DamageWalk all = DamageWalkAll(sound);
    ASSERT_EQ(all.open, kQelOk);
    EXPECT_FALSE(all.damaged);
    EXPECT_EQ(all.leftOut, 0u);
    ASSERT_EQ(all.listed.size(), 12u);
    for (const auto& l : all.listed) EXPECT_EQ(l.status, kQelOk);

    auto at = [&](const char16_t* path) { return tree.byPath.at(path); };
    auto entryAt = [&](const std::string& s, uint32_t i) { return DamageEntryOffset(s, i); };
    // A node of Inner's sibling tree with a right link, one of the root's with a
    // left link below the top.
    auto withLink = [&](size_t field, bool belowTop) {
        for (const auto& [path, i] : tree.byPath) {
            uint32_t link = field == 68 ? tree.entries[i].left : tree.entries[i].right;
            if (link == kOleNoStream || (belowTop && tree.Top(i) == i)) continue;
            if (!belowTop && path.rfind(u"Inner/", 0) != 0) continue;
            return i;
        }
        ADD_FAILURE() << "the sample has no such node";
        return 0u;
    };
    const uint32_t count = uint32_t(tree.entries.size());

    struct Case {
        const char* what;
        // Damages the copy; returns the entries the walk must leave out.
        std::function<std::set<uint32_t>(std::string&)> damage;
        uint32_t renamed = kOleNoStream; // an entry listed under its number
    };
    const uint32_t nameless = at(u"Inner/Three");
    const Case cases[] = {
        {"right link past the directory's end",
         [&](std::string& s) {
             uint32_t x = withLink(72, false);
             DamagePut32(s, entryAt(s, x) + 72, count + 40);
             return tree.Below(tree.entries[x].right);
         }},
        {"left link into a loop",
         [&](std::string& s) {
             uint32_t x = withLink(68, true);
             DamagePut32(s, entryAt(s, x) + 68, tree.Top(x));
             return tree.Below(tree.entries[x].left);
         }},
        {"a storage's child link past the end",
         [&](std::string& s) {
             uint32_t inner = at(u"Inner");
             DamagePut32(s, entryAt(s, inner) + 76, 0x7FFFFFF0);
             return tree.Below(tree.entries[inner].child);
         }},
        {"the root's child link into a loop",
         [&](std::string& s) {
             DamagePut32(s, entryAt(s, 0) + 76, 0);
             return tree.Below(tree.entries[0].child);
         }},
        {"a stream's type byte out of range: only the entry itself",
         [&](std::string& s) {
             uint32_t x = tree.Top(at(u"Alpha"));
             EXPECT_EQ(tree.entries[x].type, kOleTypeStream);
             s[entryAt(s, x) + 66] = 9;
             return std::set<uint32_t>{x};
         }},
        {"a storage's type byte out of range: the storage and its contents",
         [&](std::string& s) {
             uint32_t inner = at(u"Inner");
             s[entryAt(s, inner) + 66] = 0;
             std::set<uint32_t> gone = tree.Below(tree.entries[inner].child);
             gone.insert(inner);
             return gone;
         }},
        {"colour byte out of range",
         [&](std::string& s) {
             s[entryAt(s, at(u"Inner/Two")) + 67] = 7;
             return std::set<uint32_t>{};
         }},
        {"name length 0",
         [&](std::string& s) {
             WriteU16LE(s.data() + entryAt(s, at(u"Inner/One")) + 64, 0);
             return std::set<uint32_t>{};
         }},
        {"name length 1",
         [&](std::string& s) {
             WriteU16LE(s.data() + entryAt(s, at(u"Gamma")) + 64, 1);
             return std::set<uint32_t>{};
         }},
        {"name length 65",
         [&](std::string& s) {
             WriteU16LE(s.data() + entryAt(s, at(u"Inner/Deep/Leaf")) + 64, 65);
             return std::set<uint32_t>{};
         }},
        {"no name at all",
         [&](std::string& s) {
             memset(s.data() + entryAt(s, nameless), 0, 66);
             return std::set<uint32_t>{};
         },
         nameless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = sound;
        const std::set<uint32_t> gone = c.damage(bad);
        ASSERT_NE(bad, sound);
        const DamageWalk w = DamageWalkAll(bad);
        ASSERT_EQ(w.open, kQelOk);
        EXPECT_TRUE(w.damaged);
        EXPECT_EQ(w.leftOut, gone.size());
        // Listed: exactly the sound file's entries outside the cut-off part,
        // each under its own path and with its own bytes.
        std::set<uint32_t> expected, got;
        for (const auto& l : all.listed)
            if (!gone.count(l.entry)) expected.insert(l.entry);
        for (const auto& l : w.listed) got.insert(l.entry);
        EXPECT_EQ(got, expected);
        for (const auto& l : w.listed) {
            const DamageListed* s = all.Find(l.entry);
            if (!s) continue;
            std::u16string path = s->path;
            if (l.entry == c.renamed) {
                const std::string number = "#" + std::to_string(l.entry);
                path.replace(path.rfind(u'/') + 1, std::u16string::npos, std::u16string(number.begin(), number.end()));
            }
            EXPECT_TRUE(l.path == path) << l.entry;
            EXPECT_EQ(l.status, kQelOk) << l.entry;
            EXPECT_TRUE(l.bytes == s->bytes) << l.entry;
        }
    }
}

// A device file holding a damaged copy of the sample, opened for writing.
class OleDamageWrite : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(device.HostPath("/Temp"));
        const std::string sound = DamageSample();
        const DamageTree tree(sound);
        damaged = sound;
        // Inner's child link cut: what lies outside Inner still reads.
        const uint32_t x = tree.byPath.at(u"Inner");
        DamagePut32(damaged, DamageEntryOffset(damaged, x) + 76, 5000);
        leftOut = uint32_t(tree.Below(tree.entries[x].child).size());
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/d.ole"), damaged));
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/src.bin"), "new stream"));
    }
    std::string Stored() {
        std::string bytes;
        EXPECT_TRUE(ReadHostFile(device.HostPath("/Temp/d.ole"), bytes));
        return bytes;
    }
    TestDevice device;
    std::string damaged;
    uint32_t leftOut = 0;
};

TEST_F(OleDamageWrite, TheFaceReportsTheDamageAndRefusesChanges) {
    VFile file, source;
    ASSERT_EQ(file.SetPath(u"\\Temp\\d.ole"), kQelOk);
    ASSERT_EQ(source.SetPath(u"\\Temp\\src.bin"), kQelOk);
    OleStorageState* storage = nullptr;
    ASSERT_EQ(OleStorageOpen(&file, 1, &storage), kQelOk);
    uint32_t flag = 7, count = 7;
    ASSERT_EQ(OleStorageGetDirectoryDamage(storage, &flag, &count), kQelOk);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(count, leftOut);
    ASSERT_EQ(source.Open(kVFileReadOnly), kQelOk);
    EXPECT_EQ(OleStorageAddStreamFromFile(storage, "Added", &source), oleErrCorruptFile);
    (void)source.Close();
    EXPECT_EQ(OleStorageDeleteStream(storage, "Alpha"), oleErrCorruptFile);
    EXPECT_EQ(OleStorageDeleteStream(storage, "Inner"), oleErrCorruptFile);
    EXPECT_EQ(OleStorageDeleteStream(storage, "Missing"), oleErrCorruptFile);
    // Reading is unaffected.
    OleStreamState* s = nullptr;
    ASSERT_EQ(OleStorageOpenStreamForRead(storage, "Beta", &s), kQelOk);
    std::string beta(OleStreamGetSize(s), '\0');
    uint32_t got = 0;
    EXPECT_EQ(OleStreamRead(s, uint32_t(beta.size()), beta.data(), &got), kQelOk);
    EXPECT_EQ(got, 5000u);
    EXPECT_EQ(beta, DamageContent(5000, 2));
    EXPECT_EQ(OleStreamClose(s), kQelOk);
    EXPECT_EQ(OleStorageClose(storage), kQelOk);
    EXPECT_TRUE(Stored() == damaged);

    // A sound file answers 0 and 0.
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/d.ole"), DamageSample()));
    ASSERT_EQ(OleStorageOpen(&file, 0, &storage), kQelOk);
    ASSERT_EQ(OleStorageGetDirectoryDamage(storage, &flag, &count), kQelOk);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(OleStorageGetDirectoryDamage(storage, nullptr, &count), generalErrInvalidParameter);
    EXPECT_EQ(OleStorageClose(storage), kQelOk);
}

TEST_F(OleDamageWrite, TheEngineRefusesEveryChangeAndWritesNothing) {
    // A FAT count of 0 is a header the engine would otherwise repair on commit.
    WriteU32LE(damaged.data() + 44, 0);
    MemoryByteIO io(damaged);
    std::unique_ptr<OleCompound> c;
    ASSERT_EQ(OleCompound::Open(&io, true, &c), kQelOk);
    ASSERT_TRUE(c->DirectoryDamaged());
    std::vector<uint32_t> children;
    ASSERT_EQ(c->Children(0, &children), kQelOk);
    uint32_t stream = kOleNoStream;
    for (uint32_t k : children)
        if (c->Entry(k).type == kOleTypeStream) stream = k;
    ASSERT_NE(stream, kOleNoStream);
    uint32_t added = 0;
    const char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(c->WriteStream(stream, 0, data, 4), oleErrCorruptFile);
    EXPECT_EQ(c->WriteStream(stream, c->Entry(stream).size, data, 4), oleErrCorruptFile);
    EXPECT_EQ(c->ResizeStream(stream, 10), oleErrCorruptFile);
    EXPECT_EQ(c->AddEntry(0, u"New", kOleTypeStream, &added), oleErrCorruptFile);
    EXPECT_EQ(c->DeleteStream(0, stream), oleErrCorruptFile);
    EXPECT_EQ(c->Commit(), kQelOk);
    c.reset();
    EXPECT_TRUE(io.Data() == damaged);
    // Read-only opens keep their own answer.
    ASSERT_EQ(OleCompound::Open(&io, false, &c), kQelOk);
    EXPECT_EQ(c->ResizeStream(stream, 10), vfileErrReadOnly);
}

// A stream is handed out whole or not at all, also when its siblings are sound.
TEST(OleDamage, ACutStreamAnswersFromItsFirstRead) {
    const std::string sound = DamageSample();
    const DamageTree tree(sound);
    struct Case {
        const char16_t* path;
        uint32_t size; // beyond what the chain holds
    };
    const Case cases[] = {{u"Beta", 5000 + 512 * 3}, {u"Alpha", 300 + 64 * 2}, {u"Inner/Deep/Trunk", 90000}};
    for (const Case& k : cases) {
        std::string bad = sound;
        const uint32_t x = tree.byPath.at(k.path);
        DamagePut32(bad, DamageEntryOffset(bad, x) + 120, k.size);
        MemoryByteIO io(bad);
        std::unique_ptr<OleCompound> c;
        ASSERT_EQ(OleCompound::Open(&io, false, &c), kQelOk);
        EXPECT_FALSE(c->DirectoryDamaged());
        char buf[16];
        uint32_t got = 9;
        EXPECT_EQ(c->ReadStream(x, 0, buf, sizeof buf, &got), oleErrUnexpectedEOF);
        EXPECT_EQ(got, 0u);
        // The siblings read whole.
        for (const auto& l : DamageWalkAll(bad).listed) {
            if (l.entry != x && l.type == kOleTypeStream) {
                EXPECT_EQ(l.status, kQelOk);
            }
        }
    }
    // The container cut inside a stream's last sector: refused before any byte.
    std::string cut = sound;
    const uint32_t trunk = tree.byPath.at(u"Inner/Deep/Trunk");
    const uint32_t start = tree.entries[trunk].start;
    cut.resize(size_t(start + 1) * 512 + 100);
    MemoryByteIO io(cut);
    std::unique_ptr<OleCompound> c;
    ASSERT_EQ(OleCompound::Open(&io, false, &c), kQelOk);
    char buf[16];
    uint32_t got = 0;
    EXPECT_EQ(c->ReadStream(trunk, 0, buf, sizeof buf, &got), oleErrUnexpectedEOF);
}

// ---- The sweep ----------------------------------------------------------------

std::string DamageMd5(const std::string& bytes) {
    Md5Context m;
    Md5Init(&m);
    Md5Update(&m, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    Md5Finish(&m);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : m.digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Manifest lines for one reading of a (possibly mutated) file: the streams the
// engine handed out whole.
struct DamageSweepCount {
    size_t streams = 0;      // handed out whole
    size_t damagedReads = 0; // of them, from files with a damaged directory
};

std::string DamageManifestCase(const std::string& bytes, long offset, int flip, DamageSweepCount* count) {
    std::string out = "CASE\t" + std::to_string(offset) + "\t" + std::to_string(flip) + "\n";
    const DamageWalk w = DamageWalkAll(bytes);
    if (w.open != kQelOk) {
        EXPECT_NE(QelErrorName(w.open), nullptr) << offset;
        return out;
    }
    // A sound walk hides nothing.
    if (!w.damaged) {
        EXPECT_EQ(w.leftOut, 0u) << offset;
    }
    for (const auto& l : w.listed) {
        if (l.type != kOleTypeStream) continue;
        if (l.status != kQelOk) {
            EXPECT_NE(QelErrorName(l.status), nullptr) << offset;
            continue;
        }
        out += "S\t" + std::to_string(l.entry) + "\t" + std::to_string(l.bytes.size()) + "\t" + DamageMd5(l.bytes) +
               "\n";
        ++count->streams;
        if (w.damaged) ++count->damagedReads;
    }
    return out;
}

bool DamagePythonAvailable() { return std::system("/usr/bin/python3 -c 'import hashlib' >/dev/null 2>&1") == 0; }

TEST(OleDamage, FlippedDirectoryBytesAgreeWithAnIndependentWalk) {
    TestDevice device;
    std::vector<std::string> files;
    const fs::path scratch = fs::path(ScratchDir()) / "oledamage";
    fs::create_directories(scratch);
    const std::string sample = (scratch / "sample.ole").string();
    ASSERT_TRUE(WriteHostFile(sample, DamageSample()));
    files.push_back(sample);
    // Small files of several writers with nested storages, and one with
    // 4096-byte sectors.
    for (const char* name : {"ole2/doc/equation.doc", "ole2/xls/WithCheckBoxes.xls", "ole2/other/quick.msg",
                             "ole2/other/BlockSize4096.zvi"}) {
        std::string path = CorpusPath(name);
        if (!path.empty()) files.push_back(path);
    }
    const bool wholeCorpus = files.size() == 5;
    std::string manifest;
    DamageSweepCount count;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::string original;
        ASSERT_TRUE(ReadHostFile(path, original));
        manifest += "FILE\t" + path + "\n";
        manifest += DamageManifestCase(original, -1, 0, &count);
        const uint32_t sectorSize = 1u << ReadU16LE(original.data() + 30);
        const size_t dir = (size_t(ReadU32LE(original.data() + 48)) + 1) * sectorSize;
        ASSERT_LE(dir + sectorSize, original.size());
        // Every byte inverted, and on 512-byte files every byte's low bit too
        // (which turns links into neighbours: loops and stolen entries).
        for (int flip : {0xFF, 0x01}) {
            if (flip == 0x01 && sectorSize != 512) continue;
            for (size_t at = dir; at < dir + sectorSize; ++at) {
                std::string bad = original;
                bad[at] = char(bad[at] ^ flip);
                manifest += DamageManifestCase(bad, long(at), flip, &count);
            }
        }
    }
    // The hostile corpus's compound files as they stand.
    const std::string hostile = CorpusPath("hostile");
    if (!hostile.empty()) {
        for (auto& e : fs::directory_iterator(hostile)) {
            std::string bytes;
            if (!e.is_regular_file() || !ReadHostFile(e.path().string(), bytes)) continue;
            if (bytes.size() < 8 || bytes.compare(0, 4, "\xD0\xCF\x11\xE0") != 0) continue;
            manifest += "FILE\t" + e.path().string() + "\n" + DamageManifestCase(bytes, -1, 0, &count);
        }
    }
    // Most flips land in names, sizes and unused bytes; enough land in links and
    // types that damaged files hand out their intact streams.
    // The counts need the four corpus files. CorpusPath has failed the test already when one is
    // missing where the corpus is (or in CI); without the corpus the sample alone is walked.
    if (wholeCorpus) {
        EXPECT_GT(count.streams, 10000u);
        EXPECT_GT(count.damagedReads, 1000u);
    }
    if (!DamagePythonAvailable()) GTEST_SKIP() << "no python3 for the independent walk";
    const std::string manifestPath = (scratch / "manifest.tsv").string();
    ASSERT_TRUE(WriteHostFile(manifestPath, manifest));
    const std::string out = RunCommand("/usr/bin/python3 '" + SourceDir() + "/foundation/ole/tests/ole_walk.py' '" +
                                       manifestPath + "' 2>&1");
    EXPECT_NE(out.find("CHECKED " + std::to_string(count.streams) + "\n"), std::string::npos) << out.substr(0, 4000);
    EXPECT_EQ(out.find("MISMATCH"), std::string::npos) << out.substr(0, 4000);
    fs::remove_all(scratch);
    if (!wholeCorpus) GTEST_SKIP() << "no corpus: the sample alone was walked, its counts unchecked";
}

} // namespace
