// The zip writer and in-place editing: exact layouts, what Info-ZIP and python
// make of our archives, adding to and editing archives made by them, and
// failures that must leave the archive as it was.
#include "foundation/zip/tests/ZipTestSupport.h"

#include "third_party/minizip/unzip.h"
#include "wince/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads a little-endian field. Each char goes through uint8_t first, since a signed char of 0x80
// or more would spread its sign into the upper bits. Bytes 50 4B give 0x4B50.
uint32_t U16(const std::string& s, size_t at) { return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8; }
// The low half comes first: bytes 50 4B 03 04 give 0x04034B50, the signature of a local header.
uint32_t U32(const std::string& s, size_t at) { return U16(s, at) | U16(s, at + 2) << 16; }

// Printed with eight digits and leading zeros because PythonListing formats its checksums that
// way.
std::string Crc(const std::string& data) {
    char b[16];
    snprintf(b, sizeof b, "%08x", unsigned(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))));
    return b;
}

// All tests share one archive path. Make creates it from nothing, Edit changes it in a session of
// its own, and Bytes reads the result back from the host side.
class ZipWriterTest : public ::testing::Test {
protected:
    std::string Host() const { return device.HostPath("/Temp/a.zip"); }
    // A file that cannot be read gives an empty string, so tests that index into the bytes check
    // the size first.
    std::string Bytes() const {
        std::string s;
        ReadHostFile(Host(), s);
        return s;
    }
    // A failed ASSERT here ends only the helper, and the test goes on with whatever file is there.
    // Entries are deflated at level 1.
    void Make(const std::vector<std::pair<std::string, std::string>>& entries, const char* comment = nullptr) {
        ZipOnDevice z(u"\\Temp\\a.zip");
        ZipWriter* w = z.Open(APPEND_STATUS_CREATE);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(WriteEntries(w, entries), ZIP_OK);
        ASSERT_EQ(zipClose(w, comment), ZIP_OK);
    }
    // Opens the archive in add mode, runs `edit`, closes; returns the close's result.
    template <class F> int Edit(F edit, const char* comment = nullptr) {
        ZipOnDevice z(u"\\Temp\\a.zip");
        // 1 stands for an archive that would not open. It differs from ZIP_OK, so callers that
        // expect success fail.
        ZipWriter* w = z.Open(APPEND_STATUS_ADDINZIP);
        if (!w) return 1;
        int e = edit(w);
        // The close runs even when the edit failed, so the session always ends. The edit's error
        // then takes precedence over the result of the close.
        int c = zipClose(w, comment);
        return e != ZIP_OK ? e : c;
    }
    // Does nothing when the tools are not installed, so byte-level checks in a test must stand on
    // their own.
    void ExpectToolsAccept() {
        if (!HaveZipTools()) return;
        auto t = RunToolCommand("unzip -t '" + Host() + "'");
        EXPECT_EQ(t.first, 0) << t.second;
        auto v = RunToolCommand("zipinfo -v '" + Host() + "'");
        EXPECT_EQ(v.first, 0) << v.second;
        // The line break before OK means at least one entry line came first. An archive without
        // entries lists as "OK" alone and would fail here, so such archives are checked by size.
        EXPECT_NE(PythonListing(Host()).find("\nOK\n"), std::string::npos) << PythonListing(Host());
    }
    TestDevice device;
};

TEST_F(ZipWriterTest, OneStoredEntryHasTheExactLayout) {
    ZipOnDevice z(u"\\Temp\\a.zip");
    ZipWriter* w = z.Open(APPEND_STATUS_CREATE);
    ASSERT_NE(w, nullptr);
    // With no file info the date stays 0, and method 0 stores the data as it is, so every byte
    // position below can be worked out by hand.
    ASSERT_EQ(zipOpenNewFileInZip(w, "abcde", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(w, "xyz", 3), ZIP_OK);
    ASSERT_EQ(zipClose(w, nullptr), ZIP_OK); // closes the entry first
    std::string s = Bytes();
    // Local header 30 + 5 for the name + 3 of data makes 38, the directory record 46 + 5 makes 51,
    // and the end record adds 22: 111 bytes in all.
    ASSERT_EQ(s.size(), 30u + 5 + 3 + 46 + 5 + 22);
    EXPECT_EQ(U32(s, 0), 0x04034B50u);
    EXPECT_EQ(U16(s, 6), 0u);   // flag
    EXPECT_EQ(U16(s, 8), 0u);   // stored
    EXPECT_EQ(U32(s, 10), 0u);  // date
    EXPECT_EQ(U32(s, 14), uint32_t(crc32(0, reinterpret_cast<const Bytef*>("xyz"), 3)));
    EXPECT_EQ(U32(s, 18), 3u);
    EXPECT_EQ(U32(s, 22), 3u);
    // Name and data follow the fixed header with nothing between them, so there is no extra field.
    EXPECT_EQ(s.substr(30, 8), "abcdexyz");
    size_t c = 38;
    EXPECT_EQ(U32(s, c), 0x02014B50u);
    EXPECT_EQ(U16(s, c + 4), 0u);
    // 20 is version 2.0, the version needed to extract.
    EXPECT_EQ(U16(s, c + 6), 20u);
    EXPECT_EQ(U32(s, c + 42), 0u);
    // The end record follows the single directory record of 46 + 5 = 51 bytes. It has to repeat
    // that size and the directory's start at 38.
    size_t e = c + 51;
    EXPECT_EQ(U32(s, e), 0x06054B50u);
    EXPECT_EQ(U16(s, e + 10), 1u);
    EXPECT_EQ(U32(s, e + 12), 51u);
    EXPECT_EQ(U32(s, e + 16), 38u);
}

TEST_F(ZipWriterTest, AnArchiveWithoutEntriesIsTheEndRecordAlone) {
    Make({});
    std::string s = Bytes();
    ASSERT_EQ(s.size(), 22u);
    EXPECT_EQ(U32(s, 0), 0x06054B50u);
    if (HaveZipTools()) {
        // Compared in full, since an empty archive has no entry line in front of the OK.
        EXPECT_EQ(PythonListing(Host()), "OK\n");
    }
    // Removing the last entry leaves the same.
    Make({{"x", "1"}});
    // Removal must cut the file back as well as drop the entry, or stale bytes would remain in
    // front of the end record.
    ASSERT_EQ(Edit([](ZipWriter* w) { return ZipRemoveEntry(w, "x"); }), ZIP_OK);
    EXPECT_EQ(Bytes().size(), 22u);
}

TEST_F(ZipWriterTest, ToolsReadNamesFlagsDatesAndCrcs) {
    if (!HaveZipTools()) GTEST_SKIP() << "unzip, zipinfo or python3 missing";
    ZipOnDevice z(u"\\Temp\\a.zip");
    ZipWriter* w = z.Open(APPEND_STATUS_CREATE);
    ASSERT_NE(w, nullptr);
    ZipFileInfo info{};
    // Months count from 0, so 11 appears as December in the listing. DOS times hold seconds in
    // steps of two; 58 is even and comes back unchanged.
    info.year = 2026, info.month = 11, info.dayOfMonth = 13, info.hour = 15, info.minute = 4, info.second = 58;
    info.flag = kZipFlagUtf8;
    const std::string big = Pattern(200000);
    ASSERT_EQ(WriteEntries(w, {{"Grüße/naïve €.txt", big}, {"日本語.xml", "<a/>"}}, &info), ZIP_OK);
    ASSERT_EQ(WriteEntries(w, {{"plain.bin", "stored"}}, nullptr, 0), ZIP_OK);
    ASSERT_EQ(zipClose(w, "the comment"), ZIP_OK);

    // 0806 is the UTF-8 bit 0800 plus 0006, the mark of compression level 1. The stored entry has
    // 0006 as well because WriteEntries passes level 1 for any method. No file info means a zero
    // date, which python shows as month 0 and day 0.
    EXPECT_EQ(PythonListing(Host()), "Grüße/naïve €.txt|0806|" + Crc(big) + "|200000|2026-12-13-15-4-58\n日本語.xml|0806|" +
                                         Crc("<a/>") + "|4|2026-12-13-15-4-58\nplain.bin|0006|" + Crc("stored") +
                                         "|6|1980-0-0-0-0-0\nOK\n");
    // The UTF-8 locale lets the tool print such names as they are; in a plain C locale they could
    // come out escaped and the search would miss them.
    auto l = RunToolCommand("LANG=C.UTF-8 unzip -l '" + Host() + "'");
    EXPECT_EQ(l.first, 0);
    EXPECT_NE(l.second.find("Grüße/naïve €.txt"), std::string::npos) << l.second;
    EXPECT_NE(l.second.find("日本語.xml"), std::string::npos) << l.second;
    auto i = RunToolCommand("LANG=C.UTF-8 zipinfo '" + Host() + "'");
    EXPECT_NE(i.second.find("日本語.xml"), std::string::npos) << i.second;
    ExpectToolsAccept();
    EXPECT_EQ(PythonRead(Host(), "Grüße/naïve €.txt"), big);
}

TEST_F(ZipWriterTest, MinizipReadsThroughTheSameTable) {
    Make({{"one", Pattern(50000, 9)}, {"two", "2"}});
    ZipOnDevice z(u"\\Temp\\a.zip");
    zlib_filefunc_def mz;
    // minizip gets its callbacks from the writer's own table, so reading and writing go through
    // the same VFile code. z has to outlive the reader.
    ZipFileFuncsFillMinizip(&z.funcs, &mz);
    unzFile u = unzOpen2(kZipVFileMarker, &mz);
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(unzLocateFile(u, "one", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(u), UNZ_OK);
    // The buffer is larger than the entry, so a result of exactly 50000 shows that reading stops
    // at the entry's end.
    std::string got(60000, '\0');
    int n = unzReadCurrentFile(u, got.data(), unsigned(got.size()));
    EXPECT_EQ(n, 50000);
    got.resize(n > 0 ? size_t(n) : 0);
    EXPECT_EQ(got, Pattern(50000, 9));
    EXPECT_EQ(unzCloseCurrentFile(u), UNZ_OK);
    EXPECT_EQ(unzLocateFile(u, "ONE", 1), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(unzClose(u), UNZ_OK);
}

TEST_F(ZipWriterTest, DosDatesAreClampedToTheirRange) {
    struct Case {
        uint32_t year, month, day, hour, minute, second;
        // The upper half is day + 32 * month + 512 * (year - 1980) with months from 1, the lower
        // half is seconds / 2 + 32 * minutes + 2048 * hours. For 2026, month 11 becomes 12 and the
        // year 46; 58 seconds become 29.
        uint32_t expected;
    } cases[] = {
        {2026, 11, 13, 15, 4, 58, ((13u + 32 * 12 + 512 * 46) << 16) | (29 + 32 * 4 + 2048 * 15)},
        {126, 11, 13, 15, 4, 58, ((13u + 32 * 12 + 512 * 46) << 16) | (29 + 32 * 4 + 2048 * 15)}, // since 1900
        {1970, 0, 1, 0, 0, 0, (1u + 32) << 16},                                                   // before 1980
        {70, 5, 1, 0, 0, 0, (1u + 32) << 16},
        {2200, 0, 1, 0, 0, 0, ((31u + 32 * 12 + 512 * 127) << 16) | (29 + 32 * 59 + 2048 * 23)}, // after 2107
        {2107, 11, 31, 23, 59, 59, ((31u + 32 * 12 + 512 * 127) << 16) | (29 + 32 * 59 + 2048 * 23)},
        {1980, 0, 1, 0, 0, 0, (1u + 32) << 16},
    };
    // Out of range, the whole date is replaced and not just the year: year 70 with month 5 gives 1
    // January 1980, and January 2200 gives the last moment of 2107. A year of 126 counts from 1900
    // and means 2026.
    for (const Case& c : cases) {
        ZipFileInfo info{};
        info.year = c.year, info.month = c.month, info.dayOfMonth = c.day, info.hour = c.hour;
        info.minute = c.minute, info.second = c.second;
        EXPECT_EQ(ZipDosDate(info), c.expected) << c.year;
    }
}

TEST_F(ZipWriterTest, LengthsTooLongForTheirFieldsAreRefused) {
    ZipOnDevice z(u"\\Temp\\a.zip");
    ZipWriter* w = z.Open(APPEND_STATUS_CREATE);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(WriteEntries(w, {{"kept", "data"}}), ZIP_OK);
    // Name, extra field and comment lengths are 16-bit fields, so 65535 is the most they hold.
    // 70000 would be cut to 4464 if it were written unchecked.
    std::string longName(70000, 'n');
    EXPECT_EQ(zipOpenNewFileInZip(w, longName.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1),
              ZIP_PARAMERROR);
    EXPECT_EQ(zipOpenNewFileInZip(w, "x", nullptr, nullptr, 0, nullptr, 0, longName.c_str(), 8, 1), ZIP_PARAMERROR);
    std::string extra(70000, 'e');
    EXPECT_EQ(zipOpenNewFileInZip(w, "x", nullptr, extra.data(), 70000, nullptr, 0, nullptr, 8, 1), ZIP_PARAMERROR);
    // The refused opens must not leave an entry half open; data sent now has nowhere to go.
    EXPECT_EQ(zipWriteInFileInZip(w, "no entry", 8), ZIP_PARAMERROR);
    // The earlier entry has to survive the refusals, and the archive must still close normally.
    ASSERT_EQ(zipClose(w, nullptr), ZIP_OK);
    ExpectToolsAccept();
    if (HaveZipTools()) {
        EXPECT_EQ(PythonRead(Host(), "kept"), "data");
    }
    // A comment that does not fit: the close fails, the file is not a half archive.
    ZipWriter* w2 = z.Open(APPEND_STATUS_ADDINZIP);
    ASSERT_NE(w2, nullptr);
    // Taken after the archive was opened for adding, so the comparison covers exactly what the
    // failed close does to the file.
    std::string before = Bytes();
    EXPECT_EQ(zipClose(w2, longName.c_str()), ZIP_PARAMERROR);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(ZipWriterTest, TheVFileTableTakesOnlyItsMarker) {
    ZipOnDevice z(u"\\Temp\\a.zip");
    // A name other than the marker is refused by the table itself and leaves -1 in the context.
    EXPECT_EQ(zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &z.funcs), nullptr);
    EXPECT_EQ(z.context.lastError, -1);
    EXPECT_EQ(zipOpen2(nullptr, APPEND_STATUS_CREATE, nullptr, &z.funcs), nullptr);
    // This also shows that the two refused creations above made no file, since adding needs one to
    // exist.
    EXPECT_EQ(z.Open(APPEND_STATUS_ADDINZIP), nullptr); // no such file
    // The text is longer than the 22 bytes of an end record, so it is refused for its content and
    // not for being too short.
    WriteHostFile(Host(), "not a zip at all, just some text that is long enough");
    EXPECT_EQ(z.Open(APPEND_STATUS_ADDINZIP), nullptr);
}

TEST_F(ZipWriterTest, AddingKeepsOrReplacesTheComment) {
    Make({{"a", "1"}}, "0123456789");
    // Opening for adding hands back the old comment here; it is looked at while the writer is
    // still open.
    const char* comment = nullptr;
    {
        ZipOnDevice z(u"\\Temp\\a.zip");
        ZipWriter* w = z.Open(APPEND_STATUS_ADDINZIP, &comment);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(comment, nullptr);
        EXPECT_STREQ(comment, "0123456789");
        ASSERT_EQ(WriteEntries(w, {{"b", "2"}}), ZIP_OK);
        // A null comment at the close means keep the old one, which must again be the last ten
        // bytes of the file.
        ASSERT_EQ(zipClose(w, nullptr), ZIP_OK);
    }
    std::string s = Bytes();
    EXPECT_EQ(s.substr(s.size() - 10), "0123456789");
    // The edit does nothing, so replacing the comment is the only change in this session.
    ASSERT_EQ(Edit([](ZipWriter*) { return ZIP_OK; }, "new"), ZIP_OK);
    s = Bytes();
    // The end record finishes with the comment's length in two bytes, then its text. The explicit
    // length of 5 keeps the zero byte in the expected string.
    EXPECT_EQ(s.substr(s.size() - 5), std::string("\x03\x00new", 5));
    ExpectToolsAccept();
}

TEST_F(ZipWriterTest, RemovingShiftsTheEntriesBehind) {
    Make({{"first", Pattern(5000, 1)}, {"second", Pattern(3000, 2)}, {"third", "3"}});
    std::string before = Bytes();
    // The space the first entry takes: its compressed size from offset 18, the 30-byte header and
    // the five letters of "first". The second entry starts right there.
    const uint32_t firstLength = U32(before, 18) + 30 + 5;
    ASSERT_EQ(Edit([](ZipWriter* w) { return ZipRemoveEntry(w, "nothing"); }), ZIP_OK);
    EXPECT_EQ(Bytes(), before); // a missing name changes nothing
    uint32_t count = 0;
    ASSERT_EQ(Edit([&](ZipWriter* w) {
                  int e = ZipRemoveEntry(w, "first");
                  // The count is read inside the edit because Edit closes the writer straight
                  // afterwards.
                  count = w->entryCount;
                  return e;
              }),
              ZIP_OK);
    EXPECT_EQ(count, 2u);
    std::string after = Bytes();
    // The second entry has moved to the front unchanged. 60 bytes cover its header of 30, its name
    // of 6 and the first 24 bytes of data.
    EXPECT_EQ(after.substr(0, 60), before.substr(firstLength, 60));
    if (!HaveZipTools()) return;
    ExpectToolsAccept();
    EXPECT_EQ(PythonRead(Host(), "second"), Pattern(3000, 2));
    EXPECT_EQ(PythonRead(Host(), "third"), "3");
}

TEST_F(ZipWriterTest, RepeatedAddingAndRemovingDoesNotGrowTheArchive) {
    Make({{"keep", Pattern(3000, 7)}});
    size_t settled = 0;
    for (int round = 0; round < 6; ++round) {
        std::string name = "piece" + std::to_string(round);
        ASSERT_EQ(Edit([&](ZipWriter* w) { return WriteEntries(w, {{name, Pattern(2000, round)}}); }), ZIP_OK);
        ASSERT_EQ(Edit([&](ZipWriter* w) { return ZipRemoveEntry(w, name.c_str()); }), ZIP_OK);
        // The first round sets the size that later rounds must repeat. Names of equal length in
        // each round keep the sizes comparable.
        if (round == 0) settled = Bytes().size();
        EXPECT_EQ(Bytes().size(), settled) << "round " << round;
    }
    ExpectToolsAccept();
}

// Entries added and removed in one session, in either order and of old or new entries: every entry
// left reads back whole and the tools accept the archive (a removal after an addition once left
// overlapping offsets and a stale name in the directory).
TEST_F(ZipWriterTest, RemovingAfterAddingInOneSessionKeepsTheArchiveSound) {
    struct Case {
        const char* what;
        std::vector<std::string> remove; // after the additions
        std::vector<std::string> left;
    } cases[] = {
        {"an old entry", {"old1"}, {"old2", "new1", "new2"}},
        {"a new entry", {"new1"}, {"old1", "old2", "new2"}},
        {"the last new entry", {"new2"}, {"old1", "old2", "new1"}},
        {"old and new", {"old2", "new1"}, {"old1", "new2"}},
        {"all", {"old1", "old2", "new1", "new2"}, {}},
    };
    // The length follows from the name and the seed from its last character: "old1" gives 1500 +
    // 97 * 4 = 1888 bytes. Calling it again rebuilds the expected data, so none has to be kept.
    auto content = [](const std::string& name) { return Pattern(1500 + 97 * name.size(), unsigned(name.back())); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make({{"old1", content("old1")}, {"old2", content("old2")}});
        ASSERT_EQ(Edit([&](ZipWriter* w) {
                      // Additions come first and stay in the same session as the removals, so the
                      // writer must handle entries that no close has put into the file's directory
                      // yet.
                      if (int e = WriteEntries(w, {{"new1", content("new1")}, {"new2", content("new2")}})) return e;
                      for (const std::string& name : c.remove)
                          if (int e = ZipRemoveEntry(w, name.c_str())) return e;
                      // A lambda without a stated return type needs the same type from each
                      // return, so the constant is made an int like the errors above.
                      return int(ZIP_OK);
                  }),
                  ZIP_OK);
        const std::string bytes = Bytes();
        // The end record counts what is left.
        ASSERT_GE(bytes.size(), 22u);
        // These archives have no comment, so the end record is the last 22 bytes, and its total
        // number of entries sits 10 bytes into it.
        EXPECT_EQ(U16(bytes, bytes.size() - 22 + 10), c.left.size());
        if (c.left.empty()) EXPECT_EQ(bytes.size(), 22u) << "nothing but the end record";
        // The tools call an archive without entries a failure; its 22 bytes are checked above.
        if (!HaveZipTools() || c.left.empty()) continue;
        ExpectToolsAccept();
        for (const std::string& name : c.left) EXPECT_EQ(PythonRead(Host(), name), content(name)) << name;
    }
}

TEST_F(ZipWriterTest, RenamingGrowsShrinksAndRefusesTakenNames) {
    Make({{"x1", "one"}, {"x2", Pattern(40000)}, {"a", "last"}});
    // A longer name on the last entry makes room in both places that hold it, the local header and
    // the directory.
    ASSERT_EQ(Edit([](ZipWriter* w) { return ZipRenameEntryInPlace(w, "a", "abcdef"); }), ZIP_OK);
    // A shorter name on the middle entry pulls the entry behind it forward, so that entry's
    // recorded offset has to follow.
    ASSERT_EQ(Edit([](ZipWriter* w) { return ZipRenameEntryInPlace(w, "x2", "y"); }), ZIP_OK);
    std::string before = Bytes();
    ASSERT_EQ(Edit([](ZipWriter* w) { return ZipRenameEntryInPlace(w, "x1", "z1"); }), ZIP_OK);
    std::string same = Bytes();
    ASSERT_EQ(same.size(), before.size()); // same length: no byte moves
    // "y" belongs to another entry by now, and a rename must not create two entries of one name.
    EXPECT_EQ(Edit([](ZipWriter* w) { return ZipRenameEntryInPlace(w, "z1", "y"); }), ZIP_PARAMERROR);
    // Renaming a missing entry is an error, unlike removing one, which succeeds and changes
    // nothing.
    EXPECT_EQ(Edit([](ZipWriter* w) { return ZipRenameEntryInPlace(w, "gone", "q"); }), ZIP_PARAMERROR);
    if (!HaveZipTools()) return;
    ExpectToolsAccept();
    // A renamed entry keeps its place in the directory, so the first one is still listed first.
    EXPECT_EQ(PythonListing(Host()).substr(0, 3), "z1|");
    EXPECT_EQ(PythonRead(Host(), "y"), Pattern(40000));
    EXPECT_EQ(PythonRead(Host(), "abcdef"), "last");
    EXPECT_EQ(PythonRead(Host(), "z1"), "one");
}

TEST_F(ZipWriterTest, ManyRenamesAcrossADirectoryOfSeveralKilobytes) {
    std::vector<std::pair<std::string, std::string>> entries;
    // 120 directory records of 46 bytes plus their names come to 7810 bytes, since the names have
    // 17 fixed characters and one to three digits.
    for (int i = 0; i < 120; ++i) entries.push_back({"entry/number/" + std::to_string(i) + ".xml", std::to_string(i)});
    Make(entries);
    ASSERT_EQ(Edit([](ZipWriter* w) {
                  // Numbers divisible by 3 are renamed, those with remainder 1 are removed below,
                  // and remainder 2 stays untouched, 40 of each. Every rename adds 17 characters,
                  // 30 in the new prefix against 13 in the old.
                  for (int i = 0; i < 120; i += 3) {
                      std::string from = "entry/number/" + std::to_string(i) + ".xml";
                      std::string to = "renamed/to/a/much/longer/name/" + std::to_string(i) + ".xml";
                      if (int e = ZipRenameEntryInPlace(w, from.c_str(), to.c_str())) return e;
                  }
                  for (int i = 1; i < 120; i += 3) {
                      std::string from = "entry/number/" + std::to_string(i) + ".xml";
                      if (int e = ZipRemoveEntry(w, from.c_str())) return e;
                  }
                  // Adding after the edits shows that the writer's idea of where data ends has
                  // kept up with all the shifts.
                  return WriteEntries(w, {{"added", "after edits"}});
              }),
              ZIP_OK);
    if (!HaveZipTools()) return;
    ExpectToolsAccept();
    // One sample from each surviving group: 99 was renamed, 119 was left alone and the last was
    // added.
    EXPECT_EQ(PythonRead(Host(), "renamed/to/a/much/longer/name/99.xml"), "99");
    EXPECT_EQ(PythonRead(Host(), "entry/number/119.xml"), "119");
    EXPECT_EQ(PythonRead(Host(), "added"), "after edits");
}

// Archives made by other programs survive adding, removing and renaming.
TEST_F(ZipWriterTest, InfoZipArchiveWithCommentAndPrefixSurvivesEdits) {
    if (!HaveZipTools()) GTEST_SKIP() << "zip tools missing";
    std::string dir = device.HostPath("/src");
    RunToolCommand("mkdir -p '" + dir + "'");
    WriteHostFile(dir + "/one.txt", Pattern(30000, 3));
    WriteHostFile(dir + "/two.txt", "two");
    WriteHostFile(dir + "/three.txt", Pattern(9000, 4));
    std::string plain = device.HostPath("/plain.zip");
    // zip -z takes the archive comment from standard input, hence the echo.
    auto r = RunToolCommand("cd '" + dir + "' && zip -q '" + plain + "' one.txt two.txt three.txt && echo 'a comment' | zip -qz '" +
                        plain + "'");
    ASSERT_EQ(r.first, 0) << r.second;
    std::string zipBytes;
    ASSERT_TRUE(ReadHostFile(plain, zipBytes));
    // With 1000 bytes in front, the offsets stored in the archive are 1000 lower than the real
    // positions, and the writer has to work that difference out.
    ASSERT_TRUE(WriteHostFile(Host(), std::string(1000, 'P') + zipBytes)); // a program in front
    ASSERT_EQ(Edit([](ZipWriter* w) { return WriteEntries(w, {{"added.txt", "added"}}); }), ZIP_OK);
    ASSERT_EQ(Edit([](ZipWriter* w) {
                  int e = ZipRemoveEntry(w, "two.txt");
                  if (e == ZIP_OK) e = ZipRenameEntryInPlace(w, "one.txt", "first-renamed.txt");
                  return e;
              }),
              ZIP_OK);
    std::string s = Bytes();
    EXPECT_EQ(s.substr(0, 1000), std::string(1000, 'P'));
    // The message is checked and not the exit status, because unzip also returns a nonzero status
    // for mere warnings, such as extra bytes in front of an archive.
    auto t = RunToolCommand("unzip -t '" + Host() + "'");
    EXPECT_NE(t.second.find("No errors detected"), std::string::npos) << t.second;
    // Errors are sent away so that a warning cannot mix with the content. RunToolCommand joins
    // both outputs unless the command redirects errors itself.
    auto p = RunToolCommand("unzip -p '" + Host() + "' first-renamed.txt 2>/dev/null");
    EXPECT_EQ(p.second, Pattern(30000, 3));
    EXPECT_EQ(RunToolCommand("unzip -p '" + Host() + "' three.txt 2>/dev/null").second, Pattern(9000, 4));
    EXPECT_EQ(RunToolCommand("unzip -p '" + Host() + "' added.txt 2>/dev/null").second, "added");
    // 11 is unzip's exit status when no entry matches the name.
    EXPECT_EQ(RunToolCommand("unzip -l '" + Host() + "' two.txt").first, 11); // gone
    // The comment has come through two sessions that both closed with a null comment.
    EXPECT_NE(RunToolCommand("zipinfo -z '" + Host() + "'").second.find("a comment"), std::string::npos);
}

TEST_F(ZipWriterTest, PythonArchiveWithDataDescriptorsSurvivesEdits) {
    if (!HaveZipTools()) GTEST_SKIP() << "zip tools missing";
    // The output object has no seek, so python cannot go back to fill in sizes and writes a data
    // descriptor behind each entry instead.
    std::string script =
        "import sys, zipfile\n"
        "class Out:\n"
        "    def __init__(s, f): s.f = f; s.n = 0\n"
        "    def write(s, b): s.f.write(b); s.n += len(b); return len(b)\n"
        "    def tell(s): return s.n\n"
        "    def flush(s): s.f.flush()\n"
        "with open(sys.argv[1], 'wb') as f:\n"
        "    with zipfile.ZipFile(Out(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "        z.writestr('d1', b'x' * 5000)\n"
        "        z.writestr('d2', b'second')\n"
        "        z.writestr('d3', bytes(range(256)) * 40)\n";
    ASSERT_TRUE(WriteHostFile(ScratchDir() + "/makedd.py", script));
    auto r = RunToolCommand("/usr/bin/python3 '" + ScratchDir() + "/makedd.py' '" + Host() + "'");
    ASSERT_EQ(r.first, 0) << r.second;
    // Flag 0008 marks a data descriptor. Without this check the test could pass on an archive that
    // has none and prove nothing.
    ASSERT_NE(PythonListing(Host()).find("d1|0008"), std::string::npos) << PythonListing(Host());
    ASSERT_EQ(Edit([](ZipWriter* w) {
                  // The removal has to take the descriptor along with the data. Bytes left behind
                  // would stand between the entries, and the rename would then shift what follows
                  // once more.
                  int e = ZipRemoveEntry(w, "d1");
                  if (e == ZIP_OK) e = ZipRenameEntryInPlace(w, "d2", "d2-longer");
                  if (e == ZIP_OK) e = WriteEntries(w, {{"new", "n"}});
                  return e;
              }),
              ZIP_OK);
    ExpectToolsAccept();
    EXPECT_EQ(PythonRead(Host(), "d2-longer"), "second");
    std::string d3;
    // 40 runs of all 256 byte values, 10240 bytes, the same as the script writes for "d3".
    for (int i = 0; i < 40; ++i)
        for (int b = 0; b < 256; ++b) d3 += char(b);
    EXPECT_EQ(PythonRead(Host(), "d3"), d3);
}

// Adding never rewrites the old archive, and a failure at any write leaves it as it was.
TEST_F(ZipWriterTest, FailedWritesWhileAddingLeaveTheArchiveAsItWas) {
    Make({{"old1", Pattern(20000, 5)}, {"old2", "two"}}, "kept");
    const std::string original = Bytes();
    // Each round makes a later write fail, until n is past the last write and the session
    // succeeds. That covers every write without knowing how many there are.
    for (unsigned n = 1;; ++n) {
        // Stops the loop if the session never succeeds.
        ASSERT_LT(n, 200u);
        WinceInjectWriteFailure(n, ENOSPC, true);
        int e = Edit([](ZipWriter* w) { return WriteEntries(w, {{"new1", Pattern(70000, 6)}, {"new2", "n2"}}); });
        // The failure is switched off before anything else touches files, in both outcomes.
        WinceInjectWriteFailure(0, 0);
        if (e == ZIP_OK) {
            // The whole old file, its directory and end record included, must still be the start
            // of the new one, so new data was only put behind it.
            EXPECT_EQ(Bytes().substr(0, original.size()), original); // old bytes untouched
            break;
        }
        ASSERT_EQ(Bytes(), original) << "failure at write " << n;
    }
    ExpectToolsAccept();
    if (HaveZipTools()) {
        EXPECT_EQ(PythonRead(Host(), "new1"), Pattern(70000, 6));
    }
}

TEST_F(ZipWriterTest, AFailedEntryIsCutOutAgain) {
    ZipOnDevice z(u"\\Temp\\a.zip");
    ZipWriter* w = z.Open(APPEND_STATUS_CREATE);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(WriteEntries(w, {{"good", "data"}}), ZIP_OK);
    uint32_t before = 0;
    // Measured through the writer's own open file, before the bad entry writes its header. The
    // later comparison thus demands that header and data both disappear.
    ASSERT_EQ(z.file.GetSize(&before), kQelOk);
    ASSERT_EQ(zipOpenNewFileInZip(w, "bad", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), ZIP_OK);
    WinceInjectWriteFailure(1, EIO);
    std::string data = Pattern(50000);
    EXPECT_EQ(zipWriteInFileInZip(w, data.data(), uint32_t(data.size())), ZIP_ERRNO);
    WinceInjectWriteFailure(0, 0);
    uint32_t after = 0;
    ASSERT_EQ(z.file.GetSize(&after), kQelOk);
    // The writer itself has cut the file back by the time the failed write returns, before the
    // close.
    EXPECT_EQ(after, before);
    // One failed entry does not spoil the writer: the close succeeds and the directory lists the
    // earlier entry.
    ASSERT_EQ(zipClose(w, nullptr), ZIP_OK);
    ExpectToolsAccept();
    if (HaveZipTools()) {
        EXPECT_EQ(PythonListing(Host()).substr(0, 5), "good|");
    }
}

} // namespace
