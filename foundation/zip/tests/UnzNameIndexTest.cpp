// The zip reader's name index and raw entry access: every corpus package against python zipfile's
// committed view, the index's own cases on small archives, and damaged archives.
#include "foundation/io/VFile.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/tests/ZipTestSupport.h"
#include "wince/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// A minizip reader over a host file, through the VFile table.
struct UnzOnHost {
    // The context and the function table are members because the open is given their addresses. A
    // copy or a move would leave the reader bound to the old object and close it twice, so keep
    // the object where it was built.
    explicit UnzOnHost(const std::string& hostPath) {
        (void)file.SetPath(WinceDevicePath(hostPath).c_str());
        reader = ZipOpenVFileReader(&file, &context, &funcs);
    }
    // The reader is closed in the destructor's body, before any member is destroyed, so the close
    // still has a live file, context and table. A failed open leaves it null and there is nothing
    // to close.
    ~UnzOnHost() {
        if (reader) (void)unzClose(reader);
    }
    VFile file;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    unzFile reader = nullptr;
};

std::string UnzTestCurrentName(unzFile u) {
    // minizip ends the name with a zero byte only when it is shorter than the buffer, so the
    // length comes from size_filename, cut to 300. This also keeps zero bytes inside a name, which
    // the hostile test looks for.
    char name[300];
    unz_file_info info;
    if (unzGetCurrentFileInfo(u, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return "<error>";
    return std::string(name, std::min<size_t>(info.size_filename, sizeof name));
}

// The entry's content as read from its raw range of the archive's bytes: copied when stored,
// inflated as raw deflate otherwise. False when the range or the data are bad.
bool UnzTestContentFromRaw(const std::string& archive, uint32_t offset, uint32_t headerLength, const unz_file_info& info,
                    std::string* out) {
    // The sum is made in 64 bits: two 32-bit values from a damaged archive could wrap round to a
    // small start and pass the bounds check below.
    const uint64_t start = uint64_t(offset) + headerLength;
    if (start + info.compressed_size > archive.size()) return false;
    const std::string raw = archive.substr(size_t(start), info.compressed_size);
    if (info.compression_method == 0) {
        *out = raw;
        return true;
    }
    // The output buffer has the size that the directory states, so an entry that inflates to more
    // runs out of room and counts as bad.
    out->assign(info.uncompressed_size, '\0');
    z_stream z{};
    // Negative window bits tell zlib to expect bare deflate data, with no zlib header and no
    // checksum behind it, which is how a zip entry stores it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out->data());
    z.avail_out = uInt(out->size());
    // With Z_FINISH the whole entry must come out in one call. Anything but Z_STREAM_END means
    // cut-off input, damaged data or more output than the directory promised.
    const int r = inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    // Cutting to what was really produced lets the caller's size check see an entry that is
    // shorter than the directory says; the padding would hide it.
    out->resize(produced);
    return r == Z_STREAM_END;
}

// Eight lower-case hex digits with leading zeros, the form the expected table uses, so the two
// compare as text.
std::string UnzTestCrc(const std::string& s) {
    char buf[9];
    snprintf(buf, sizeof buf, "%08x", unsigned(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size()))));
    return buf;
}

// Only 'a' to 'z' change, by 32 ('a' 97 becomes 'A' 65). Bytes of UTF-8 names stay as they are and
// the locale plays no part.
std::string UnzTestUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// The table's rows are kept in file order per package and walked in step with the archive's
// directory. A second pass then looks the names up, using the offsets that the first pass
// collected.
TEST(UnzNameIndexTest, CorpusEntriesReadFromTheirRawRangesAndAreFoundInAnyCase) {
    TestDevice device;
    if (CorpusPath("ooxml").empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/foundation/zip/tests/data/ooxml_entries.tsv", table));
    std::map<std::string, std::vector<std::vector<std::string>>> expected; // package -> rows in order
    size_t pos = 0;
    while (pos < table.size()) {
        size_t end = table.find('\n', pos);
        if (end == std::string::npos) end = table.size();
        std::vector<std::string> f = SplitTabs(table.substr(pos, end - pos));
        // A line without exactly six tab-separated fields is passed over, so an empty line adds no
        // package.
        if (f.size() == 6) expected[f[0]].push_back(f);
        pos = end + 1;
    }
    // Without a floor, a table that failed to parse would leave the loop below with nothing to do
    // and the test would pass.
    ASSERT_GT(expected.size(), 100u);

    size_t entries = 0;
    for (const auto& [package, rows] : expected) {
        SCOPED_TRACE(package);
        const std::string host = CorpusPath(package);
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(host, bytes));
        UnzOnHost z(host);
        ASSERT_NE(z.reader, nullptr);
        ASSERT_EQ(UnzBuildNameIndex(z.reader), UNZ_OK);
        ASSERT_NE(UnzGetNameIndex(z.reader), nullptr);

        // Directory order, each entry from its raw range.
        std::map<std::string, uint32_t> lastOffset; // name -> local header of its last entry
        // err holds the result of the last step and is checked at the top of the next round, so an
        // archive with fewer entries than rows fails on the first row it lacks.
        int err = unzGoToFirstFile(z.reader);
        for (const auto& row : rows) {
            ASSERT_EQ(err, UNZ_OK) << row[1];
            ASSERT_EQ(UnzTestCurrentName(z.reader), row[1]);
            uint32_t offset = 0, length = 0;
            unz_file_info info{};
            ASSERT_EQ(UnzGetCurrentFileRawInfo(z.reader, &offset, &length, &info), UNZ_OK) << row[1];
            // The table holds text, so the numbers are turned into text instead of parsing the
            // fields.
            EXPECT_EQ(std::to_string(info.compression_method), row[2]);
            EXPECT_EQ(std::to_string(info.compressed_size), row[3]);
            std::string content;
            ASSERT_TRUE(UnzTestContentFromRaw(bytes, offset, length, info, &content)) << row[1];
            EXPECT_EQ(std::to_string(content.size()), row[4]) << row[1];
            EXPECT_EQ(UnzTestCrc(content), row[5]) << row[1];
            // A repeated name overwrites its earlier offset. What remains is the last entry of
            // that name, the one the index is expected to give.
            lastOffset[row[1]] = offset;
            ++entries;
            err = unzGoToNextFile(z.reader);
        }
        // After the last row the directory must be at its end too; this catches entries that the
        // reader sees and the table does not list.
        EXPECT_EQ(err, UNZ_END_OF_LIST_OF_FILE);

        // Every name is found as stored and names the last entry of that name; some in upper case too
        // (those go through the linear scan).
        size_t n = 0;
        for (const auto& [name, offset] : lastOffset) {
            // Names this long are refused as a bad parameter by the lookup, so asking for them
            // would not test the search.
            if (name.size() >= kUnzMaxNameLength) continue;
            // In map order, names 0, 8, 16 and so on are also asked in upper case. The others are
            // asked twice as stored, which keeps the number of linear scans low.
            const bool upperToo = n++ % 8 == 0;
            for (const std::string& asked : {name, upperToo ? UnzTestUpper(name) : name}) {
                ASSERT_EQ(unzLocateFile(z.reader, asked.c_str(), kUnzIgnoreCase), UNZ_OK) << asked;
                uint32_t got = 0;
                ASSERT_EQ(UnzGetCurrentFileRawInfo(z.reader, &got, nullptr, nullptr), UNZ_OK);
                // The offset is compared only for the stored spelling. A scan for another spelling
                // may stop at an earlier duplicate, so there the name alone is checked, with case
                // folded on both sides.
                if (asked == name) {
                    EXPECT_EQ(got, offset) << asked;
                }
                EXPECT_EQ(UnzTestUpper(UnzTestCurrentName(z.reader)), UnzTestUpper(name));
            }
        }
    }
    EXPECT_GT(entries, 3000u);
}

// Tests on one small archive at a fixed device path. Make writes it and opens a reader, Store
// replaces its bytes, and Reopen gives a reader on whatever is there now.
class UnzNameIndexArchiveTest : public ::testing::Test {
protected:
    // Writes the entries (deflated unless stored) into a fresh archive and opens a reader on it.
    unzFile Make(const std::vector<std::pair<std::string, std::string>>& entries, int method = 8) {
        ZipOnDevice w(u"\\Temp\\idx.zip");
        ZipWriter* writer = w.Open(APPEND_STATUS_CREATE);
        // EXPECT and an explicit return stand here because the ASSERT macros work only in
        // functions that return void. A caller has to check for null itself.
        EXPECT_NE(writer, nullptr);
        if (!writer) return nullptr;
        EXPECT_EQ(WriteEntries(writer, entries, nullptr, method), ZIP_OK);
        EXPECT_EQ(zipClose(writer, nullptr), ZIP_OK);
        return Reopen();
    }
    unzFile Reopen() {
        // The old reader is closed before the new one opens; assigning alone would build the new
        // one first. The returned handle belongs to holder and is dead after the next Reopen or
        // reset.
        holder.reset();
        holder = std::make_unique<UnzOnHost>(device.HostPath("/Temp/idx.zip"));
        return holder->reader;
    }
    // Reads the current entry, so a lookup must come first. Content past 4096 bytes is cut off, an
    // entry that cannot be opened gives "<error>", and a failed read gives an empty string.
    std::string Read(unzFile u) {
        if (unzOpenCurrentFile(u) != UNZ_OK) return "<error>";
        std::string out(4096, '\0');
        int n = unzReadCurrentFile(u, out.data(), unsigned(out.size()));
        (void)unzCloseCurrentFile(u);
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }
    std::string Bytes() {
        std::string b;
        (void)ReadHostFile(device.HostPath("/Temp/idx.zip"), b);
        return b;
    }
    // A failed ASSERT leaves only this helper; the calling test runs on with the old bytes in
    // place.
    void Store(const std::string& b) { ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/idx.zip"), b)); }

    // Declared before holder, so it is destroyed after it: the reader closes its file while the
    // device is still there.
    TestDevice device;
    std::unique_ptr<UnzOnHost> holder;
};

TEST_F(UnzNameIndexArchiveTest, DuplicatesCollisionsAndItemOrder) {
    // "ab" and "bA" have one djb2 hash (97 * 33 + 98 = 98 * 33 + 65), and so do names that share
    // what comes before and after them.
    ASSERT_EQ(UnzNameHash("word/ab.xml"), UnzNameHash("word/bA.xml"));
    // The names with equal hashes stand apart, and the two "dup.xml" entries have other entries
    // between them, so neither case depends on neighbours in the directory.
    unzFile u = Make({{"word/ab.xml", "first ab"},
                      {"dup.xml", "old"},
                      {"word/bA.xml", "the bA"},
                      {"other.xml", "x"},
                      {"dup.xml", "new"}});
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(UnzBuildNameIndex(u), UNZ_OK);
    const UnzNameIndex* index = UnzGetNameIndex(u);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->count, 4u); // the duplicate keeps one item
    // Equal neighbours are allowed because "word/ab.xml" and "word/bA.xml" share a hash. A strict
    // order would fail on this archive.
    for (uint32_t i = 1; i < index->count; ++i) EXPECT_LE(index->items[i - 1].hash, index->items[i].hash);

    struct {
        const char* name;
        const char* content;
    } hits[] = {{"word/ab.xml", "first ab"}, {"word/bA.xml", "the bA"}, {"dup.xml", "new"}, {"other.xml", "x"}};
    for (const auto& h : hits) {
        // 99 is no valid position among four items, so a lookup that forgets to set it shows up.
        uint32_t hash = 0, at = 99;
        // The lookup also makes the entry current, which is why Read can follow with no other
        // positioning. For the colliding pair the content shows that names are compared, not
        // hashes alone.
        ASSERT_EQ(UnzFindInNameIndex(u, h.name, &hash, &at), UNZ_OK) << h.name;
        EXPECT_EQ(hash, UnzNameHash(h.name));
        EXPECT_EQ(index->items[at].hash, hash);
        EXPECT_EQ(Read(u), h.content) << h.name;
        // The same answer through the ordinary lookup proves that it asks the index first: a plain
        // scan would return "old" for "dup.xml".
        ASSERT_EQ(unzLocateFile(u, h.name, kUnzIgnoreCase), UNZ_OK);
        EXPECT_EQ(Read(u), h.content) << h.name;
    }

    // A miss reports where the name's item would go, and the scan leaves the current entry alone.
    ASSERT_EQ(unzLocateFile(u, "other.xml", kUnzIgnoreCase), UNZ_OK);
    uint32_t at = 99;
    EXPECT_EQ(UnzFindInNameIndex(u, "missing.xml", nullptr, &at), UNZ_END_OF_LIST_OF_FILE);
    // The position may equal count, which means behind the last item.
    EXPECT_LE(at, index->count);
    const uint32_t h = UnzNameHash("missing.xml");
    // Strict comparison on both sides shows that the position keeps the items sorted and that no
    // item carries this hash. Either end of the array has one neighbour only, hence the two
    // conditions.
    if (at > 0) {
        EXPECT_LT(index->items[at - 1].hash, h);
    }
    if (at < index->count) {
        EXPECT_GT(index->items[at].hash, h);
    }
    ASSERT_EQ(unzLocateFile(u, "other.xml", kUnzIgnoreCase), UNZ_OK);
    EXPECT_EQ(unzLocateFile(u, "missing.xml", kUnzIgnoreCase), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(UnzTestCurrentName(u), "other.xml");

    // Without the index the scan answers the same (the first duplicate, as minizip always did).
    EXPECT_EQ(UnzFreeNameIndex(u), UNZ_OK);
    EXPECT_EQ(UnzGetNameIndex(u), nullptr);
    ASSERT_EQ(unzLocateFile(u, "word/bA.xml", kUnzIgnoreCase), UNZ_OK);
    EXPECT_EQ(Read(u), "the bA");
    // With no index built, a direct index lookup is a miss like any other and not a parameter
    // error, although the entry exists.
    EXPECT_EQ(UnzFindInNameIndex(u, "word/bA.xml", nullptr, nullptr), UNZ_END_OF_LIST_OF_FILE);
}

TEST_F(UnzNameIndexArchiveTest, CaseAndNameLength) {
    // The limit counts bytes without the terminator: 255 is the longest name that can be looked up
    // and 256 is refused.
    const std::string longest(255, 'n'), tooLong(256, 'n');
    unzFile u = Make({{"word/document.xml", "doc"}, {longest, "long"}});
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(UnzBuildNameIndex(u), UNZ_OK);
    // Another case: another hash, so the index misses and the scan finds it.
    EXPECT_EQ(UnzFindInNameIndex(u, "WORD/Document.XML", nullptr, nullptr), UNZ_END_OF_LIST_OF_FILE);
    ASSERT_EQ(unzLocateFile(u, "WORD/Document.XML", kUnzIgnoreCase), UNZ_OK);
    EXPECT_EQ(UnzTestCurrentName(u), "word/document.xml"); // the name as stored
    // The name has 17 characters, so 64 bytes leave room for the terminator that the string
    // comparison needs.
    char stored[64];
    ASSERT_EQ(unzGetCurrentFileInfo(u, nullptr, stored, sizeof stored, nullptr, 0, nullptr, 0), UNZ_OK); // name only
    EXPECT_STREQ(stored, "word/document.xml");
    // A mode of 1 asks for exact case in minizip, so the scan must not accept the other spelling.
    EXPECT_EQ(unzLocateFile(u, "WORD/Document.XML", 1), UNZ_END_OF_LIST_OF_FILE);

    ASSERT_EQ(unzLocateFile(u, longest.c_str(), kUnzIgnoreCase), UNZ_OK);
    EXPECT_EQ(Read(u), "long");
    // Too long a name is told apart from an absent one: both lookups answer with a parameter
    // error, not with the end of the list.
    EXPECT_EQ(unzLocateFile(u, tooLong.c_str(), kUnzIgnoreCase), UNZ_PARAMERROR);
    EXPECT_EQ(UnzFindInNameIndex(u, tooLong.c_str(), nullptr, nullptr), UNZ_PARAMERROR);

    EXPECT_EQ(UnzBuildNameIndex(nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(UnzFreeNameIndex(nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(UnzGetCurrentFileRawInfo(nullptr, nullptr, nullptr, nullptr), UNZ_PARAMERROR);
}

TEST_F(UnzNameIndexArchiveTest, StoredAndDeflatedRawRanges) {
    const std::string text = Pattern(20000, 3);
    unzFile u = Make({{"a.bin", text}, {"b.bin", "short"}}, 0);
    ASSERT_NE(u, nullptr);
    const std::string bytes = Bytes();
    for (const char* name : {"a.bin", "b.bin"}) {
        ASSERT_EQ(unzLocateFile(u, name, kUnzIgnoreCase), UNZ_OK);
        uint32_t offset = 0, length = 0;
        unz_file_info info{};
        ASSERT_EQ(ZipReaderGetRawEntry(u, &offset, &length, &info), UNZ_OK);
        EXPECT_EQ(info.compression_method, 0u);
        EXPECT_EQ(info.compressed_size, info.uncompressed_size);
        // The length covers the fixed 30 bytes of the local header and the five-byte name. Data
        // therefore starts at offset + length, while offset itself points at the signature.
        EXPECT_EQ(length, 30u + 5u); // no extra field
        EXPECT_EQ(bytes.compare(offset, 4, "PK\x03\x04"), 0);
        EXPECT_EQ(bytes.substr(offset + length, info.compressed_size), std::string(name) == "a.bin" ? text : "short");
    }
    // The raw view does not disturb an entry open for reading.
    ASSERT_EQ(unzLocateFile(u, "a.bin", kUnzIgnoreCase), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(u), UNZ_OK);
    char first[10];
    ASSERT_EQ(unzReadCurrentFile(u, first, 10), 10);
    ASSERT_EQ(UnzGetCurrentFileRawInfo(u, nullptr, nullptr, nullptr), UNZ_OK);
    char next[10];
    ASSERT_EQ(unzReadCurrentFile(u, next, 10), 10);
    // The next ten bytes must be 10 to 19 of the text. They would differ if looking at the local
    // header had moved the position from which the open entry is read.
    EXPECT_EQ(std::string(next, 10), text.substr(10, 10));
    EXPECT_EQ(unzCloseCurrentFile(u), UNZ_OK);
}

// The shared opener over a VFile: one context and table serve open after open, each open starting
// clean, and a failed open says whether the file itself failed or only its bytes are no zip.
TEST_F(UnzNameIndexArchiveTest, VFileReaderOpensOrSaysWhy) {
    // Only the archive on disk is wanted here. The reader that comes with it is dropped again
    // before the file is replaced.
    ASSERT_NE(Make({{"a.xml", "ay"}}), nullptr);
    const std::string good = Bytes();
    holder.reset();
    VFile file;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};

    // Setting a path succeeds even though no such file exists; the failure belongs to the open and
    // is reported in the context.
    ASSERT_EQ(file.SetPath(WinceDevicePath(device.HostPath("/Temp/none.zip")).c_str()), kQelOk);
    EXPECT_EQ(ZipOpenVFileReader(&file, &context, &funcs), nullptr);
    EXPECT_EQ(context.lastError, vfileErrFileNotFound);

    ASSERT_EQ(file.SetPath(WinceDevicePath(device.HostPath("/Temp/idx.zip")).c_str()), kQelOk);
    Store("plain text, no end record");
    EXPECT_EQ(ZipOpenVFileReader(&file, &context, &funcs), nullptr);
    // Looking for the end record may run into the end of the file, so both codes count as the file
    // having been readable.
    EXPECT_TRUE(context.lastError == kQelOk || context.lastError == vfileErrEOF) << context.lastError;

    Store(good);
    context.lastError = vfileErrFileNotFound; // left from an earlier open
    unzFile u = ZipOpenVFileReader(&file, &context, &funcs);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(context.file, &file);
    EXPECT_EQ(unzLocateFile(u, "a.xml", kUnzIgnoreCase), UNZ_OK);
    EXPECT_EQ(Read(u), "ay");
    // This reader has no UnzOnHost around it, so it is closed by hand while file, context and
    // funcs still exist.
    EXPECT_EQ(unzClose(u), UNZ_OK);
}

TEST_F(UnzNameIndexArchiveTest, DamagedLocalHeadersAreRefused) {
    ASSERT_NE(Make({{"a.xml", Pattern(3000, 5)}, {"b.xml", "bee"}}), nullptr);
    const std::string good = Bytes();
    holder.reset();
    // The positions are offsets into the first local header, which starts at byte 0 because
    // "a.xml" is the first entry. Values with zero bytes carry an explicit length; as plain
    // literals they would end at the first zero.
    struct Damage {
        const char* what;
        size_t at;
        std::string bytes;
        int expected;
    } damages[] = {
        {"signature", 0, "PK\x05\x06", UNZ_BADZIPFILE},
        {"method", 8, std::string("\x00\x00", 2), UNZ_BADZIPFILE},
        {"name length", 26, std::string("\x09\x00", 2), UNZ_BADZIPFILE},
        {"crc", 14, "\xde\xad\xbe\xef", UNZ_BADZIPFILE},
    };
    for (const Damage& d : damages) {
        std::string b = good;
        // The replacement is as long as what it replaces, so the offsets in the directory stay
        // true and one field is the only difference.
        b.replace(d.at, d.bytes.size(), d.bytes);
        Store(b);
        unzFile u = Reopen();
        ASSERT_NE(u, nullptr) << d.what;
        ASSERT_EQ(UnzBuildNameIndex(u), UNZ_OK);
        // Finding the entry still works because names come from the directory. The damage shows
        // only when the local header is read and compared with it.
        ASSERT_EQ(unzLocateFile(u, "a.xml", kUnzIgnoreCase), UNZ_OK) << d.what;
        EXPECT_EQ(UnzGetCurrentFileRawInfo(u, nullptr, nullptr, nullptr), d.expected) << d.what;
        // The neighbour must still answer, so one bad local header does not spoil the whole
        // archive.
        ASSERT_EQ(unzLocateFile(u, "b.xml", kUnzIgnoreCase), UNZ_OK) << d.what;
        EXPECT_EQ(UnzGetCurrentFileRawInfo(u, nullptr, nullptr, nullptr), UNZ_OK) << d.what;
    }

    // A compressed size in the directory that reaches into the directory itself: refused, not read.
    std::string b = good;
    const size_t central = b.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // The bytes 00 00 01 00 are 65536 in little-endian order, far more than this archive holds.
    // Offset 20 is the compressed size in a directory record, offset 18 the same field in a local
    // header.
    b.replace(central + 20, 4, std::string("\x00\x00\x01\x00", 4));
    b.replace(18, 4, std::string("\x00\x00\x01\x00", 4)); // the local header agrees: only the range is wrong
    Store(b);
    unzFile u = Reopen();
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(unzLocateFile(u, "a.xml", kUnzIgnoreCase), UNZ_OK);
    EXPECT_EQ(UnzGetCurrentFileRawInfo(u, nullptr, nullptr, nullptr), UNZ_BADZIPFILE);
}

TEST(UnzNameIndexHostileTest, HostilePackagesAnswerCodes) {
    TestDevice device;
    const std::string dir = CorpusPath("hostile");
    if (dir.empty()) GTEST_SKIP() << "no corpus";
    size_t opened = 0, refused = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".docx" && ext != ".xlsx" && ext != ".pptx") continue;
        SCOPED_TRACE(e.path().filename().string());
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(e.path().string(), bytes));
        UnzOnHost z(e.path().string());
        // Refusing the whole package is an acceptable answer too; it is only counted.
        if (!z.reader) {
            ++refused;
            continue;
        }
        ++opened;
        ASSERT_EQ(UnzBuildNameIndex(z.reader), UNZ_OK);
        int err = unzGoToFirstFile(z.reader);
        // The bound ends the walk even if a damaged directory never reports its end.
        for (int n = 0; err == UNZ_OK && n < 100000; ++n) {
            uint32_t offset = 0, length = 0;
            unz_file_info info{};
            const int r = UnzGetCurrentFileRawInfo(z.reader, &offset, &length, &info);
            EXPECT_TRUE(r == UNZ_OK || r == UNZ_BADZIPFILE || r == UNZ_ERRNO) << r;
            if (r == UNZ_OK) {
                // An accepted range must lie inside the file. The sum is widened to 64 bits so
                // that it cannot wrap and look small.
                EXPECT_LE(uint64_t(offset) + length + info.compressed_size, bytes.size());
                std::string content;
                (void)UnzTestContentFromRaw(bytes, offset, length, info, &content);
            }
            const std::string name = UnzTestCurrentName(z.reader);
            // A name with a zero byte would be cut short when passed as a C string, and one at the
            // length limit is refused, so neither can be found again by name.
            if (name.size() < kUnzMaxNameLength && name.find('\0') == std::string::npos) {
                EXPECT_EQ(unzLocateFile(z.reader, name.c_str(), kUnzIgnoreCase), UNZ_OK);
            }
            err = unzGoToNextFile(z.reader);
        }
    }
    // Opened and refused packages together must pass a floor, or a folder without matching files
    // would count as success.
    EXPECT_GT(opened + refused, 10u);
}

} // namespace
