// The package part cache and its part streams: every corpus part reads as python's zipfile reads it,
// hostile entries answer an error with bounded memory, parts move between package, work files and the
// archive, the part table and placeholders come out byte for byte, and a crash while parking parts
// leaves an archive that holds every parked part.
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/tests/PptxWorld.h"
#include "wince/Files.h"
#include "wince/testing/PythonPeer.h"

#include <sys/resource.h>
#include <zlib.h>

namespace vistrel {

namespace {

// Runs a PackagePartCache over zip packages written into a PptxWorld, which supplies the extender,
// package, zip reader, saved state and temporary folder. A part opened for editing gets a numbered
// work file, release makes it idle, and FlushIdleParts then either parks a changed part in
// archive.qel or hands an unchanged one back to the package. A save goes through
// OpenArchiveReader, NextChangedPart and FinishSave in that order. Tests look at the result
// through streams, the cache's table and the files left on the host. A test that needs a second
// live cache gives it another prefix, so that the two sets of temporary files stay apart.
class PackagePartCacheTest : public ::testing::Test {
protected:
    void SetUp() override {}
    // Also runs for tests that never call Start, so Destroy has to cope with a cache that was not
    // initialized. Its result is dropped, because each test has made its own checks by then.
    void TearDown() override { (void)cache.Destroy(); }

    // The package is written first because Init takes the package and reader it belongs to. False
    // covers a failed write as well as a failed Init, so callers assert on it before they touch
    // the cache.
    bool Start(const std::vector<ZipItem>& items) {
        if (!world.WritePackage("p.pptx", items))
            return false;
        return cache.Init(&world.extender, &world.package, world.reader, &world.saved, PptxWorld::kPrefix) == kQelOk;
    }
    // Seeks to the end first, so the text lands behind the existing bytes wherever earlier reads
    // left the position. An error from the seek or from the write comes back to the caller, which
    // lets a test use it to see a refusal.
    static QelError Append(IQelStream* stream, const std::string& text) {
        if (QelError e = stream->Seek(0, kStreamSeekEnd))
            return e;
        return stream->Write(uint32_t(text.size()), text.data(), nullptr);
    }
    // name -> bytes of an archive in the temporary folder, as python reads it (empty map: unreadable).
    std::map<std::string, std::string> Archive(const std::string& name) {
        // Read as a list and then folded into a map, so two entries of the same name would show up
        // as one. The map answers whether a part is there and what it holds, not how often.
        std::vector<std::pair<std::string, std::string>> entries;
        std::map<std::string, std::string> out;
        if (PythonZipEntries(world.TempHostPath(name), &entries))
            out.insert(entries.begin(), entries.end());
        return out;
    }

    // Declared before the cache so that it is destroyed after it: the cache is given pointers to
    // objects inside the world.
    PptxWorld world;
    PackagePartCache cache;
};

// The order counts, since the reattach test erases an entry by its index. The trailing 0 makes
// slide1 a stored entry instead of a deflated one, and new213.xml occupies a name that the new
// part test runs into.
const std::vector<ZipItem> kSmallPackage = {
    {"[Content_Types].xml", "<Types/>"},
    {"ppt/presentation.xml", std::string(3000, 'p')},
    {"ppt/slides/slide1.xml", "<sld>one</sld>", 0},
    {"ppt/slides/slide2.xml", "<sld>two</sld>"},
    {"ppt/slides/new213.xml", "<sld>taken</sld>"},
};

// Python's reading of each package is the reference. Every part is opened in both modes, and its
// stated size is compared as well as its bytes, since a caller may rely on GetSize before reading.
TEST_F(PackagePartCacheTest, EveryCorpusPartReadsAsPythonReadsIt) {
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    int packages = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string path = item.path().string();
        SCOPED_TRACE(path);
        std::vector<std::pair<std::string, std::string>> expected;
        std::string why;
        ASSERT_TRUE(PythonZipEntries(path, &expected, &why)) << why;
        // Each round replaces the same c.pptx, so the round's own cache must be closed at the end
        // before the next copy is made.
        ASSERT_TRUE(world.CopyPackage(path, "c.pptx"));
        PackagePartCache parts;
        ASSERT_EQ(parts.Init(&world.extender, &world.package, world.reader, &world.saved, "c"), kQelOk);
        for (const auto& [name, bytes] : expected) {
            SCOPED_TRACE(name);
            if (name.size() > kPartNameMax)
                continue;
            // 0 opens read-only and 1 for editing. The flush that ends each pass is needed between
            // them: an idle read-only stream would be handed out again for mode 1, and the editing
            // path would go untested.
            for (uint32_t mode : {0u, 1u}) {
                DXmlStream* stream = nullptr;
                ASSERT_EQ(parts.OpenPart(name.c_str(), mode, &stream), kQelOk);
                uint32_t size = 0;
                ASSERT_EQ(stream->GetSize(&size), kQelOk);
                EXPECT_EQ(size, bytes.size());
                QelError e = 0;
                EXPECT_TRUE(ReadAll(stream, &e) == bytes) << "mode " << mode;
                EXPECT_EQ(e, kQelOk);
                parts.ReleasePart(stream);
                ASSERT_EQ(parts.FlushIdleParts(), kQelOk); // unchanged: closed, back to the package
            }
        }
        ASSERT_EQ(parts.CloseAll(false, false), kQelOk);
        ++packages;
    }
    // Keeps the test from passing on a folder that is nearly empty, where the loop would have
    // little or nothing to compare.
    EXPECT_GE(packages, 30);
}

// Sets a field of the entry's local header and of its directory record alike.
void PatchEntry(std::string* zip, const std::string& name, uint32_t localOffset, uint32_t centralOffset,
                uint32_t width, uint32_t value) {
    for (const auto& [signature, offset] : {std::pair<std::string, uint32_t>{"PK\x03\x04", localOffset},
                                            std::pair<std::string, uint32_t>{"PK\x01\x02", centralOffset}}) {
        // The third signature byte is 3 for a local header and 1 for a directory record. Their
        // fixed parts are 30 and 46 bytes long, and the name follows directly.
        const uint32_t nameAt = signature[2] == 3 ? 30 : 46;
        // Goes on through every match, because the signature bytes can also turn up by chance
        // inside packed data. The name comparison passes over such a match.
        for (size_t at = zip->find(signature); at != std::string::npos; at = zip->find(signature, at + 1)) {
            if (zip->compare(at + nameAt, name.size(), name) != 0)
                continue;
            // Zip fields are little-endian: 0x12345678 with width 4 is written as 78 56 34 12, and
            // method 12 with width 2 as 0c 00.
            for (uint32_t i = 0; i < width; ++i)
                (*zip)[at + offset + i] = char(value >> (8 * i));
        }
    }
}

// Each case builds a good package with one part, patches a single field in both headers and
// expects the same error in either mode. Patching both copies keeps them in agreement, so it is
// the value itself that has to be refused, not a difference between the headers.
TEST_F(PackagePartCacheTest, HostileEntriesAnswerAnErrorInBothModes) {
    // 5011 bytes in all, so a stated size of 9000 is too large and one of 100 too small.
    const std::string text = "<sld>" + std::string(5000, 'x') + "</sld>";
    struct Case {
        const char* what;
        // The offsets of one field in the local header and in the directory record. The second is
        // always two more, because the directory record begins with an extra two-byte version
        // field: the CRC is at 14 and 16, the method at 8 and 10.
        uint32_t local, central, width, value; // a patched field
        bool stored;
    } cases[] = {
        {"CRC mismatch", 14, 16, 4, 0x12345678, false},
        {"stored CRC mismatch", 14, 16, 4, 0x12345678, true},
        {"method 12", 8, 10, 2, 12, false},
        {"encrypted", 6, 8, 2, 1, false},
        {"size stated larger", 22, 24, 4, 9000, false},
        {"size stated smaller", 22, 24, 4, 100, false},
        {"size past the cap", 22, 24, 4, kPartInflateCap + 1, false},
        {"stored sizes differ", 22, 24, 4, 100, true},
        {"compressed size past the file", 18, 20, 4, 0x7FFFFFF0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VFile file;
        ASSERT_EQ(file.SetPath(u"\\My Documents\\h.pptx"), kQelOk);
        ASSERT_EQ(file.Create(), kQelOk);
        ASSERT_TRUE(WriteZipFile(&file, {{"ppt/slides/slide1.xml", text, c.stored ? 0 : 8}}));
        std::string zip;
        ASSERT_TRUE(ReadHostFile(world.PackageHostPath("h.pptx"), zip));
        PatchEntry(&zip, "ppt/slides/slide1.xml", c.local, c.central, c.width, c.value);
        ASSERT_TRUE(WriteHostFile(world.PackageHostPath("h.pptx"), zip));
        // Opened only after the patch is on disk, so that the reader works from the altered
        // directory.
        ASSERT_TRUE(world.OpenPackage("h.pptx"));
        PackagePartCache parts;
        ASSERT_EQ(parts.Init(&world.extender, &world.package, world.reader, &world.saved, "h"), kQelOk);
        for (uint32_t mode : {0u, 1u}) {
            DXmlStream* stream = nullptr;
            QelError e = parts.OpenPart("ppt/slides/slide1.xml", mode, &stream);
            // The error may come from opening or only from reading, for instance when a CRC can be
            // judged at the last byte. ReadAll overwrites e, so the one check below covers both,
            // and only a stream that was really opened is released.
            if (e == kQelOk) {
                (void)ReadAll(stream, &e);
                parts.ReleasePart(stream);
            }
            EXPECT_EQ(e, ssdmErrFileNotRecognized) << "mode " << mode;
        }
        ASSERT_EQ(parts.CloseAll(false, false), kQelOk);
        world.ClosePackage();
    }
}

// The peak of the process in kilobytes as Linux counts it. It never falls, so the difference
// between two calls shows growth of the peak even when the memory has been freed in between.
long MaxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(PackagePartCacheTest, AGigabyteOfDeflatedZerosIsRefusedAtTheCapWithBoundedMemory) {
    // Raw deflate of 1 GiB of zeros, made in pieces.
    const uint64_t total = 1ull << 30;
    // The window size of -15 asks zlib for raw deflate without its header and trailer, which is
    // the form a zip entry holds.
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // The gigabyte is fed as 1024 pieces of 1 MiB from the same buffer and drained in pieces of 64
    // KiB, so making the test data does not itself need a gigabyte.
    std::vector<uint8_t> zeros(1 << 20, 0), out(1 << 16);
    std::string packed;
    for (uint64_t done = 0; done < total; done += zeros.size()) {
        z.next_in = zeros.data();
        z.avail_in = uInt(zeros.size());
        // Only the last piece ends the stream: it is the one where done plus 1 MiB reaches the
        // total.
        const int flush = done + zeros.size() >= total ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means deflate may have more to give for the same input, so it is
        // called again until it leaves room.
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // Covers just the 100000 zeros that the second case states. With this CRC the entry is
    // consistent up to its stated size, although its packed data would go on to a gigabyte.
    uLong zerosCrc = crc32(0L, Z_NULL, 0);
    const std::vector<uint8_t> small(100000, 0);
    zerosCrc = crc32(zerosCrc, small.data(), uInt(small.size()));
    // Taken after the packing, so that the memory used to make the data counts in the baseline and
    // not against the cache.
    const long before = MaxRssKb();
    struct Case {
        const char* what;
        uint32_t statedSize;
        uint32_t crc;
        QelError expected;
    } cases[] = {
        {"stated honestly: past the cap", uint32_t(total), 0, ssdmErrFileNotRecognized},
        {"stated as 100000 bytes: read up to the stated size", 100000, uint32_t(zerosCrc), kQelOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VFile file;
        ASSERT_EQ(file.SetPath(u"\\My Documents\\bomb.pptx"), kQelOk);
        ASSERT_EQ(file.Create(), kQelOk);
        ZipVFileContext context{};
        context.file = &file;
        ZipFileFuncs funcs{};
        ZipFileFuncsInitForVFile(&funcs, &context);
        ZipWriter* w = zipOpen2(kZipVFileMarker, APPEND_STATUS_CREATE, nullptr, &funcs);
        ASSERT_NE(w, nullptr);
        ZipFileInfo info{};
        // The 1 after the level selects raw mode: the bytes are stored as already deflated, and
        // the size and CRC are whatever zipCloseFileInZipRaw is told. That is how the entry can
        // state a size its data does not have.
        ASSERT_EQ(zipOpenNewFileInZip3(w, "ppt/slides/slide1.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                       1, -15, 8, Z_DEFAULT_STRATEGY, nullptr, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(w, packed.data(), uint32_t(packed.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZipRaw(w, c.statedSize, c.crc), ZIP_OK);
        ASSERT_EQ(zipClose(w, nullptr), ZIP_OK);
        ASSERT_TRUE(world.OpenPackage("bomb.pptx"));
        PackagePartCache parts;
        ASSERT_EQ(parts.Init(&world.extender, &world.package, world.reader, &world.saved, "b"), kQelOk);
        for (uint32_t mode : {0u, 1u}) {
            DXmlStream* stream = nullptr;
            QelError e = parts.OpenPart("ppt/slides/slide1.xml", mode, &stream);
            std::string bytes;
            if (e == kQelOk) {
                bytes = ReadAll(stream, &e);
                parts.ReleasePart(stream);
            }
            EXPECT_EQ(e, c.expected) << "mode " << mode;
            if (e == kQelOk) {
                EXPECT_EQ(bytes, std::string(100000, '\0'));
            }
        }
        ASSERT_EQ(parts.CloseAll(false, false), kQelOk);
        world.ClosePackage();
    }
    // The limit is 64 MiB for both cases and both modes together, far below the gigabyte that
    // unpacking without a bound would take.
    EXPECT_LT(MaxRssKb() - before, 64 * 1024) << "kilobytes more at the peak";
}

// Follows a table entry through in use, idle and in use again, for an editing stream and then for
// a read-only one.
TEST_F(PackagePartCacheTest, PartsInUseIdleAndReadOnly) {
    ASSERT_TRUE(Start(kSmallPackage));
    DXmlStream* a = nullptr;
    DXmlStream* again = nullptr;
    ASSERT_EQ(cache.OpenPart("ppt/slides/slide2.xml", 1, &a), kQelOk);
    // A part has one user at a time. The second open is refused until ReleasePart makes the stream
    // idle, after which the very same stream is handed out again.
    EXPECT_EQ(cache.OpenPart("ppt/slides/slide2.xml", 1, &again), ssdmErrPartInUse);
    cache.ReleasePart(a);
    ASSERT_EQ(cache.OpenPart("ppt/slides/slide2.xml", 1, &again), kQelOk);
    EXPECT_EQ(again, a);
    // The saved state's numbers start at 200 here, and the number a part draws also names its work
    // file.
    EXPECT_EQ(cache.Table()[0].number, 200u);
    EXPECT_TRUE(world.TempExists("xmltmp200.qel"));

    DXmlStream* r = nullptr;
    ASSERT_EQ(cache.OpenPart("ppt/slides/slide1.xml", 0, &r), kQelOk);
    EXPECT_EQ(r->IsEditable(), 0);
    EXPECT_EQ(ReadAll(r), "<sld>one</sld>");
    cache.ReleasePart(r);
    // The idle entry wins over the requested mode: asking for mode 1 gives back the read-only
    // stream, so a caller that means to write has to check IsEditable.
    DXmlStream* r2 = nullptr;
    ASSERT_EQ(cache.OpenPart("ppt/slides/slide1.xml", 1, &r2), kQelOk);
    EXPECT_EQ(r2, r);
    EXPECT_EQ(r2->IsEditable(), 0) << "not upgraded";
    EXPECT_NE(Append(r2, "x"), kQelOk) << "a read-only stream refuses writes";

    DXmlStream* missing = nullptr;
    // A missing part is an error of the zip reader when opened, but an ordinary answer from
    // PartExists, which succeeds and reports false.
    EXPECT_EQ(cache.OpenPart("ppt/slides/none.xml", 1, &missing), PartReaderError(UNZ_END_OF_LIST_OF_FILE));
    // Starts as true so that the check below can pass only if the call really set it.
    bool exists = true;
    ASSERT_EQ(cache.PartExists("ppt/slides/none.xml", &exists), kQelOk);
    EXPECT_FALSE(exists);
}

TEST_F(PackagePartCacheTest, EditStreamsRecordWhetherTheyChanged) {
    ASSERT_TRUE(Start(kSmallPackage));
    DXmlStream* s = nullptr;
    ASSERT_EQ(cache.OpenPart("ppt/presentation.xml", 1, &s), kQelOk);
    // The operations run in turn on one stream, so each must work on what the one before left: the
    // 3000 bytes are cut to 10 before two are inserted and one is deleted.
    const std::pair<const char*, std::function<QelError(IQelShiftStream*)>> ops[] = {
        {"read and seek", [](IQelShiftStream* x) { char b[4]; (void)x->Seek(5, 0); return x->Read(4, b, nullptr); }},
        {"write", [](IQelShiftStream* x) { return x->Write(1, "a", nullptr); }},
        {"set size", [](IQelShiftStream* x) { return x->SetSize(10); }},
        {"insert", [](IQelShiftStream* x) { return x->InsertBytes(2, "ab"); }},
        {"delete", [](IQelShiftStream* x) { (void)x->Seek(0, 0); return x->DeleteBytes(1); }},
    };
    for (const auto& [what, op] : ops) {
        SCOPED_TRACE(what);
        // Cleared before each operation, or the flag set by an earlier write would hide one that
        // fails to set it.
        s->SetModified(0);
        ASSERT_EQ(op(s), kQelOk);
        EXPECT_EQ(s->IsModified(), std::string(what) == "read and seek" ? 0 : 1);
    }
}

// Takes one part from edit to archive and back, with its change file, and then shows the other
// outcome of a flush on a part that was not changed.
TEST_F(PackagePartCacheTest, AChangedIdlePartIsParkedAndTakenBackWithItsChangeFile) {
    ASSERT_TRUE(Start(kSmallPackage));
    DXmlStream* s = nullptr;
    ASSERT_EQ(cache.OpenPart("ppt/slides/slide2.xml", 1, &s), kQelOk);
    ASSERT_EQ(Append(s, "+edit"), kQelOk);
    VFile* change = nullptr;
    ASSERT_EQ(cache.CreateChangeFile(s, &change), kQelOk);
    // The refused call must leave the pointer as it was, since the header is written through it
    // next.
    EXPECT_EQ(cache.CreateChangeFile(s, &change), ssdmErrPartHasChangeFile);
    const std::string header(kChangeFileHeaderSize, 'h');
    ASSERT_EQ(change->Write(uint32_t(header.size()), header.data(), nullptr), kQelOk);
    cache.ReleasePart(s);
    ASSERT_EQ(cache.FlushIdleParts(), kQelOk);
    // Parking moves both files into the archive: the part goes in under its part name and the
    // change file under its file name, and the loose copies are gone afterwards.
    EXPECT_EQ(cache.Table()[0].state, kPartInArchive);
    EXPECT_FALSE(world.TempExists("xmltmp200.qel"));
    EXPECT_FALSE(world.TempExists("xmltmp200.chg"));
    auto archive = Archive("archive.qel");
    EXPECT_EQ(archive["ppt/slides/slide2.xml"], "<sld>two</sld>+edit");
    EXPECT_EQ(archive["xmltmp200.chg"], header);

    // Reopening works the other way round. The bytes return to a work file with the old number,
    // the entries leave the archive, and the stream still counts as modified because the package
    // holds the older text.
    ASSERT_EQ(cache.OpenPart("ppt/slides/slide2.xml", 1, &s), kQelOk);
    EXPECT_EQ(cache.Table()[0].number, 200u) << "keeps its number";
    EXPECT_EQ(ReadAll(s), "<sld>two</sld>+edit");
    EXPECT_EQ(s->IsModified(), 1);
    ASSERT_EQ(cache.GetChangeFile(s, &change), kQelOk);
    EXPECT_EQ(world.TempBytes("xmltmp200.chg"), header);
    archive = Archive("archive.qel");
    EXPECT_EQ(archive.count("ppt/slides/slide2.xml"), 0u);
    EXPECT_EQ(archive.count("xmltmp200.chg"), 0u);
    // The archive without entries still opens for a save, which then finds the part in its stream.
    ASSERT_EQ(cache.OpenArchiveReader(), kQelOk);
    uint32_t next = 0;
    IQelStream* changed = nullptr;
    ASSERT_EQ(cache.NextChangedPart(0, &next, &changed, nullptr, nullptr, nullptr), kQelOk);
    ASSERT_NE(changed, nullptr);
    // The caller owns the stream that NextChangedPart hands out and has to release it before the
    // save is finished.
    changed->Release();
    ASSERT_EQ(cache.FinishSave(false), kQelOk);

    // Unchanged idle parts go back to the package: their entry is free again.
    DXmlStream* p = nullptr;
    // Takes the second table entry and number 201. The part is released without a change, so a
    // flush has nothing to park.
    ASSERT_EQ(cache.OpenPart("ppt/presentation.xml", 1, &p), kQelOk);
    cache.ReleasePart(p);
    cache.ClearFlushFlag();
    ASSERT_EQ(cache.FlushIdleParts(), kQelOk);
    EXPECT_EQ(cache.Table()[1].state, kPartOpenIdle) << "nothing while the flag is clear";
    // Sets the flag again and flushes in the same call. The unchanged part loses its work file and
    // its entry ends with an empty name, which marks it as free.
    ASSERT_EQ(cache.EnableFlushAndFlush(), kQelOk);
    EXPECT_EQ(cache.Table()[1].state, kPartInPackage);
    EXPECT_TRUE(cache.Table()[1].name.empty());
    EXPECT_FALSE(world.TempExists("xmltmp201.qel"));
}

TEST_F(PackagePartCacheTest, NewPartNamesAndPlaceholders) {
    ASSERT_TRUE(Start(kSmallPackage));
    for (uint32_t n = 0; n < 13; ++n) { // hands out 200 to 212
        uint32_t k = 0;
        ASSERT_EQ(SavedStateFileNextNumber(&world.saved, &k), kQelOk);
    }
    struct Case {
        // The model gives the folder and the extension, and its base name is replaced by new and a
        // number. A dot counts as an extension only after the last slash, so ppt/a.b/file yields a
        // name without one.
        const char* model;
        const char* expected;
    } cases[] = {
        // Each new part takes a number for its name and one for its work file.
        {"ppt/slides/default.xml", "ppt/slides/new214.xml"}, // new213.xml is in the package
        {"ppt/media/image", "ppt/media/new216"},
        {"default.xml", "new218.xml"},
        {"ppt/a.b/file", "ppt/a.b/new220"},
    };
    // The first case draws 213, finds that name taken, settles on 214 and uses 215 for its work
    // file. The next therefore begins at 216, and the later ones at 218 and 220.
    for (const Case& c : cases) {
        std::string name;
        DXmlStream* s = nullptr;
        ASSERT_EQ(cache.CreatePart(c.model, &s, &name), kQelOk);
        EXPECT_EQ(name, c.expected);
        // Counts as modified before anything is written, since the package has no such part to
        // fall back on.
        EXPECT_EQ(s->IsModified(), 1);
        EXPECT_EQ(cache.Table().back().flags, kPartFlagInserted);
    }
    EXPECT_EQ(cache.InsertedNames().size(), 4u);

    // The result must be exactly as long as asked. The 13 characters of xmltmp230.qel are padded
    // with nine underscores to reach 22; below 13 the short form ~230 is used, and below its 4
    // characters the call is refused.
    struct Placeholder {
        uint32_t number;
        size_t length;
        const char* expected; // null: refused
    } placeholders[] = {
        {230, 22, "xmltmp230.qel_________"}, // ppt/slides/slide12.xml
        {230, 13, "xmltmp230.qel"},
        {230, 12, "~230________"},
        {230, 4, "~230"},
        {230, 3, nullptr},
        {5, 2, "~5"},
    };
    for (const Placeholder& p : placeholders) {
        // Filled beforehand to show that a refusal leaves the output alone.
        std::string out = "unchanged";
        const QelError e = PartPlaceholderName(p.number, p.length, &out);
        if (p.expected) {
            EXPECT_EQ(e, kQelOk);
            EXPECT_EQ(out, p.expected);
        } else {
            EXPECT_EQ(e, generalErrInvalidParameter);
            EXPECT_EQ(out, "unchanged");
        }
    }
}

// The three parts draw numbers 200 to 202 in the order they are opened. Only the second is
// changed, so only its record carries anything, and a second cache then resumes from the files.
TEST_F(PackagePartCacheTest, PartTableOfThreeEntriesWithTheSecondChanged) {
    ASSERT_TRUE(Start(kSmallPackage));
    const char* names[] = {"ppt/presentation.xml", "ppt/slides/slide2.xml", "[Content_Types].xml"};
    DXmlStream* streams[3] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(cache.OpenPart(names[i], 1, &streams[i]), kQelOk);
    ASSERT_EQ(Append(streams[1], "!"), kQelOk);
    cache.ReleasePart(streams[0]);
    ASSERT_EQ(cache.WritePartTable(), kQelOk);
    // An unchanged part is written as a free record of ten zero bytes, which keeps the position of
    // the entries behind it.
    const std::string zero(10, '\0');
    // Little-endian fields: state 1, number 0xc9, which is 201, and name length 0x15, which is 21,
    // followed by the name without a terminator. The explicit count of 10 is needed because the
    // bytes contain zeros.
    const std::string full = std::string("\x01\x00\x00\x00\xc9\x00\x00\x00\x15\x00", 10) + names[1];
    EXPECT_EQ(world.TempBytes("TempFileCache.qel"), zero + full + zero);
    // Ends the first cache but keeps its files, which the resumed cache under the same prefix
    // depends on.
    ASSERT_EQ(cache.CloseAll(true, false), kQelOk);

    PackagePartCache resumed;
    ASSERT_EQ(resumed.InitFromSavedState(&world.extender, &world.package, world.reader, &world.saved,
                                         PptxWorld::kPrefix),
              kQelOk);
    ASSERT_EQ(resumed.Table().size(), 3u);
    EXPECT_TRUE(resumed.Table()[0].name.empty());
    EXPECT_EQ(resumed.Table()[1].state, kPartInArchive);
    EXPECT_EQ(resumed.Table()[1].number, 201u);
    EXPECT_TRUE(resumed.Table()[2].name.empty());
    // A table that was read successfully is removed, in contrast to a damaged one, which stays.
    EXPECT_FALSE(world.TempExists("TempFileCache.qel"));
    DXmlStream* s = nullptr;
    ASSERT_EQ(resumed.OpenPart(names[1], 1, &s), kQelOk);
    EXPECT_EQ(ReadAll(s), "<sld>two</sld>!");
    ASSERT_EQ(resumed.CloseAll(false, false), kQelOk);
}

TEST_F(PackagePartCacheTest, ADamagedPartTableIsRefusedWithNothingChanged) {
    // A whole record of 13 bytes: state 1, number 201, name length 3 and the name. The cases below
    // are made by cutting or altering it.
    const std::string good = std::string("\x01\x00\x00\x00\xc9\x00\x00\x00\x03\x00", 10) + "a/b";
    // The length bytes 2c 01 are 300, and the name really is that long, so nothing but the limit
    // on names can refuse it.
    const std::string longName = std::string("\x01\x00\x00\x00\xc9\x00\x00\x00\x2c\x01", 10) + std::string(300, 'n');
    const std::string cases[] = {
        good.substr(0, 9),                    // a record cut inside its header
        good.substr(0, 12),                   // a name cut short
        longName,                             // a name over 255 bytes
        std::string("\x07\x00", 2) + good.substr(2), // an unknown state
        std::string(10, '\0') + std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00x", 11), // a free entry with a name
    };
    std::vector<std::string> all(std::begin(cases), std::end(cases));
    // A good table of two records cut at every length inside a record.
    const std::string two = good + std::string("\x01\x00\x01\x00\xca\x00\x00\x00\x05\x00", 10) + "c/d.e";
    // The table is 28 bytes long, so this gives the cuts 1 to 27 without 13. A cut at 13 falls
    // between the records and leaves a valid table of one.
    for (size_t cut = 1; cut < two.size(); ++cut)
        if (cut != good.size())
            all.push_back(two.substr(0, cut));
    ASSERT_TRUE(world.WritePackage("p.pptx", kSmallPackage));
    for (const std::string& bytes : all) {
        ASSERT_TRUE(WriteHostFile(world.TempHostPath("TempFileCache.qel"), bytes));
        PackagePartCache resumed;
        EXPECT_EQ(resumed.InitFromSavedState(&world.extender, &world.package, world.reader, &world.saved,
                                             PptxWorld::kPrefix),
                  ssdmErrInvalidChangeData);
        // Matters most for cuts behind byte 13, where the first record is good: it must not remain
        // in the table when a later one fails.
        EXPECT_TRUE(resumed.Table().empty());
        EXPECT_TRUE(world.TempExists("TempFileCache.qel")) << "kept for a later look";
    }
}

// Plays the part of the saver: it walks the changed parts twice and reports first a failed and
// then a successful save. No package is written, so what is checked is the cache's own
// bookkeeping.
TEST_F(PackagePartCacheTest, SavesThatFailOrSucceed) {
    ASSERT_TRUE(Start(kSmallPackage));
    DXmlStream* a = nullptr;
    DXmlStream* b = nullptr;
    ASSERT_EQ(cache.OpenPart("ppt/slides/slide2.xml", 1, &a), kQelOk);
    ASSERT_EQ(Append(a, "A"), kQelOk);
    cache.ReleasePart(a);
    ASSERT_EQ(cache.FlushIdleParts(), kQelOk);
    std::string name;
    // The source lies parked in the archive at this point, so the copy has to be taken from there
    // and not from the package's older text. It draws 201 for its name and 202 for its work file.
    ASSERT_EQ(cache.DuplicatePart("ppt/slides/slide2.xml", &b, &name), kQelOk);
    EXPECT_EQ(ReadAll(b), "<sld>two</sld>A") << "duplicated from the archive";
    ASSERT_EQ(cache.WriteInsertedParts(), kQelOk);
    EXPECT_EQ(Archive("insertArchive.qel")[name], "<sld>two</sld>A");

    ASSERT_EQ(cache.OpenArchiveReader(), kQelOk);
    std::vector<std::string> seen;
    // The same variable is the position passed in and the next one received. The end is reported
    // by the call that finds nothing more, which gives no stream, so it is tested again before the
    // stream is used.
    for (uint32_t at = 0; at != kNoMoreChangedParts;) {
        IQelStream* s = nullptr;
        std::string placeholder;
        const char* part = nullptr;
        bool inserted = false;
        ASSERT_EQ(cache.NextChangedPart(at, &at, &s, &placeholder, &part, &inserted), kQelOk);
        if (at == kNoMoreChangedParts)
            break;
        ASSERT_NE(s, nullptr);
        seen.push_back(std::string(part) + "=" + ReadAll(s) + (inserted ? " new" : "") + " " + placeholder);
        s->Release();
    }
    // Both names have 21 characters, so each 13-character work file name is followed by eight
    // underscores.
    EXPECT_EQ(seen, (std::vector<std::string>{"ppt/slides/slide2.xml=<sld>two</sld>A xmltmp200.qel________",
                                              name + "=<sld>two</sld>A new xmltmp202.qel" + std::string(name.size() - 13, '_')}));
    const auto before = Archive("archive.qel");
    // After a failed save the part stays parked and the archive is unchanged, so the save can be
    // tried again with nothing lost.
    ASSERT_EQ(cache.FinishSave(false), kQelOk);
    EXPECT_EQ(cache.Table()[0].state, kPartInArchive);
    EXPECT_EQ(Archive("archive.qel"), before);

    ASSERT_EQ(cache.OpenArchiveReader(), kQelOk);
    // After a successful save the package counts as holding everything: the parked part goes back
    // to it, the new part loses its inserted flag, its open stream is unmodified and both archives
    // are cleared out.
    ASSERT_EQ(cache.FinishSave(true), kQelOk);
    EXPECT_EQ(cache.Table()[0].state, kPartInPackage);
    EXPECT_EQ(cache.Table()[1].flags, 0);
    EXPECT_EQ(b->IsModified(), 0);
    EXPECT_EQ(world.TempBytes("archive.qel"), "");
    EXPECT_FALSE(world.TempExists("insertArchive.qel"));
}

// Read-only streams follow the package to its new file; one whose part the new package lacks is
// reported, and the streams after it still get their source.
TEST_F(PackagePartCacheTest, ReattachingReportsAPartTheNewPackageLacks) {
    ASSERT_TRUE(Start(kSmallPackage));
    DXmlStream* one = nullptr;
    DXmlStream* two = nullptr;
    ASSERT_EQ(cache.OpenPart("ppt/slides/slide1.xml", 0, &one), kQelOk);
    ASSERT_EQ(cache.OpenPart("ppt/slides/slide2.xml", 0, &two), kQelOk);
    // Null arguments detach the streams from the old package, so the file can be replaced while
    // they remain open.
    ASSERT_EQ(cache.ReattachPackage(nullptr, nullptr), kQelOk);
    std::vector<ZipItem> moved = kSmallPackage;
    moved.erase(moved.begin() + 2); // slide1 is gone
    // Index 2 is slide2 now that slide1 has been erased. Its new text shows that the stream reads
    // the new package and not something kept from the old one.
    moved[2].data = "<sld>two, moved</sld>";
    ASSERT_TRUE(world.WritePackage("q.pptx", moved));
    EXPECT_NE(cache.ReattachPackage(&world.package, world.reader), kQelOk);
    EXPECT_EQ(ReadAll(two), "<sld>two, moved</sld>");
    cache.ReleasePart(one);
    cache.ReleasePart(two);
}

// Writes one new part to the archive of inserted parts, then hands a copy of that archive to two
// fresh caches: once intact and once with a damaged byte.
TEST_F(PackagePartCacheTest, InsertedPartsComeBackAfterACrashOrTheErrorIsReported) {
    ASSERT_TRUE(Start(kSmallPackage));
    std::string name;
    DXmlStream* s = nullptr;
    ASSERT_EQ(cache.CreatePart("ppt/slides/slide1.xml", &s, &name), kQelOk);
    ASSERT_EQ(Append(s, "<sld>new</sld>"), kQelOk);
    ASSERT_EQ(cache.WriteInsertedParts(), kQelOk);
    // Writing the parts out empties the list of names still waiting to be written.
    EXPECT_TRUE(cache.InsertedNames().empty());
    const std::string inserted = world.TempBytes("insertArchive.qel");
    ASSERT_FALSE(inserted.empty());
    // A run that crashed: an empty change archive, and the inserted parts' archive as it was left.
    ASSERT_TRUE(WriteHostFile(world.TempHostPath("changeArchive.qel"), ""));
    VFile changeArchive;
    ASSERT_EQ(changeArchive.SetPath(u"\\Temp\\tchangeArchive.qel"), kQelOk);
    {
        PackagePartCache restored;
        ASSERT_EQ(restored.Init(&world.extender, &world.package, world.reader, &world.saved, "r"), kQelOk);
        // The r in front of the file name is this cache's prefix, which makes the copy the one it
        // looks for. The cache of the fixture is still live under its own prefix.
        ASSERT_TRUE(WriteHostFile(world.device.HostPath("/Temp/rinsertArchive.qel"), inserted));
        ASSERT_EQ(restored.RestoreFromChangeArchive(&changeArchive), kQelOk);
        ASSERT_EQ(restored.Table().size(), 1u);
        EXPECT_EQ(restored.Table()[0].name, name);
        // The flag has to come back with the part, since it tells a later save that the package
        // does not have this part yet.
        EXPECT_EQ(restored.Table()[0].flags, kPartFlagInserted);
        DXmlStream* back = nullptr;
        ASSERT_EQ(restored.OpenPart(name.c_str(), 1, &back), kQelOk);
        EXPECT_EQ(ReadAll(back), "<sld>new</sld>");
        ASSERT_EQ(restored.CloseAll(false, false), kQelOk);
    }
    {
        // Its bytes damaged: the restore says so, and the archive stays for another attempt.
        std::string damaged = inserted;
        // The first match of the name is the one in the local header, ahead of the entry's data.
        // The exclusive or with a value other than zero is sure to change the byte it hits.
        const size_t data = damaged.find(name) + name.size();
        damaged[data + 2] = char(damaged[data + 2] ^ 0x55);
        PackagePartCache restored;
        ASSERT_EQ(restored.Init(&world.extender, &world.package, world.reader, &world.saved, "q"), kQelOk);
        ASSERT_TRUE(WriteHostFile(world.device.HostPath("/Temp/qinsertArchive.qel"), damaged));
        EXPECT_NE(restored.RestoreFromChangeArchive(&changeArchive), kQelOk);
        EXPECT_TRUE(std::filesystem::exists(world.device.HostPath("/Temp/qinsertArchive.qel")));
        ASSERT_EQ(restored.CloseAll(true, true), kQelOk);
    }
}

// Python's verdict on an archive: the names it holds, or "BAD" when testzip or opening fails.
std::string PythonTestZip(const std::string& path) {
    const std::string out = ScratchDir() + "/testzip.txt";
    // testzip gives the first entry with a bad CRC, or None. Exceptions are caught and printed as
    // BAD, so a missing archive is BAD too, and a failing exit status is left to mean that python
    // did not run.
    const std::string code = "import zipfile,sys\ntry:\n z=zipfile.ZipFile(sys.argv[1]); "
                             "r=z.testzip(); print('BAD' if r else ' '.join(sorted(z.namelist())))\nexcept "
                             "Exception: print('BAD')";
    if (RunPythonTo({"-c", code, path}, out, false) != 0)
        return "NOPYTHON";
    std::string s;
    ReadHostFile(out, s);
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// Repeats one flush in child processes, each made to exit at a later write than the one before,
// and checks after each that no part was lost. The parent never runs that flush itself, so its
// cache stays the same starting point for every child.
TEST_F(PackagePartCacheTest, ACrashAtAnyWriteOfAFlushLeavesEveryParkedPart) {
    ASSERT_TRUE(Start(kSmallPackage));
    // One part parked already, two waiting to be parked.
    DXmlStream* s = nullptr;
    ASSERT_EQ(cache.OpenPart("ppt/presentation.xml", 1, &s), kQelOk);
    ASSERT_EQ(Append(s, "P"), kQelOk);
    cache.ReleasePart(s);
    ASSERT_EQ(cache.FlushIdleParts(), kQelOk);
    if (PythonTestZip(world.TempHostPath("archive.qel")) == "NOPYTHON")
        GTEST_SKIP() << "no python3";
    for (const char* name : {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml"}) {
        ASSERT_EQ(cache.OpenPart(name, 1, &s), kQelOk);
        ASSERT_EQ(Append(s, "Q"), kQelOk);
        VFile* change = nullptr;
        ASSERT_EQ(cache.CreateChangeFile(s, &change), kQelOk);
        ASSERT_EQ(change->Write(kChangeFileHeaderSize, std::string(kChangeFileHeaderSize, 'c').data(), nullptr), kQelOk);
        // Pushes the header out to the file, since the folder is copied below and every round
        // starts from that copy.
        ASSERT_EQ(change->FlushBuffer(), kQelOk);
        cache.ReleasePart(s);
    }
    const std::string temp = world.device.HostPath("/Temp");
    const std::string saved = ScratchDir() + "/crash-temp";
    std::filesystem::remove_all(saved);
    // The starting state on disk: presentation.xml in the archive, and slide1 and slide2 loose
    // with numbers 201 and 202.
    std::filesystem::copy(temp, saved, std::filesystem::copy_options::recursive);
    int crashes = 0;
    for (unsigned nth = 1; nth < 400; ++nth) {
        // Undoes what the previous child did to the folder. Without this the files would no longer
        // match the parent's cache.
        std::filesystem::remove_all(temp);
        std::filesystem::copy(saved, temp, std::filesystem::copy_options::recursive);
        // Empties the output buffers first, so that a child does not write out the same buffered
        // text a second time.
        fflush(nullptr);
        const int code = RunInChild([&] {
            WinceInjectExitAtWrite(nth, 77);
            const QelError e = cache.FlushIdleParts();
            // Switched off again before the child ends, so that a write on the way out cannot be
            // taken for a crash in the flush.
            WinceInjectExitAtWrite(0, 0);
            EndChild(e == kQelOk ? 0 : 1);
        });
        ASSERT_TRUE(code >= 0 && code < 128) << "child " << code;
        const std::string names = PythonTestZip(world.TempHostPath("archive.qel"));
        SCOPED_TRACE("crash at write " + std::to_string(nth) + ": " + names);
        EXPECT_NE(names, "BAD");
        EXPECT_NE(names.find("ppt/presentation.xml"), std::string::npos);
        for (const auto& [name, number] : {std::pair<std::string, int>{"ppt/slides/slide1.xml", 201},
                                           std::pair<std::string, int>{"ppt/slides/slide2.xml", 202}}) {
            // A part and its change file belong together: both must be in the archive or both
            // still loose. One of each would fail, because the part could then not be restored
            // with its changes.
            const bool parked = names.find(name) != std::string::npos &&
                                names.find("xmltmp" + std::to_string(number) + ".chg") != std::string::npos;
            const bool loose = world.TempExists("xmltmp" + std::to_string(number) + ".qel") &&
                               world.TempExists("xmltmp" + std::to_string(number) + ".chg");
            EXPECT_TRUE(parked || loose) << name;
        }
        // Any code but 77 means the flush ended before its nth write, so all crash points have
        // been tried. It must then be 0, as 1 stands for a flush that returned an error.
        if (code != 77) {
            EXPECT_EQ(code, 0);
            break;
        }
        ++crashes;
    }
    // Shows that exits really were injected. Without it the test would pass if the very first
    // child ran through undisturbed.
    EXPECT_GT(crashes, 3);
    // Puts back the files that the parent's cache still believes it has, since TearDown will
    // destroy that cache.
    std::filesystem::remove_all(temp);
    std::filesystem::copy(saved, temp, std::filesystem::copy_options::recursive);
}

} // namespace

}  // namespace vistrel
