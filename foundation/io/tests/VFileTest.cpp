// VFile: the documented edge cases, a randomized comparison against an
// in-memory model for several buffer sizes, and injected write failures.
#include "foundation/io/VFile.h"

#include <cerrno>
#include <functional>

#include "foundation/text/VString.h"
#include "wince/DiskFull.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/WinError.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Turns a host-style path into a device path: "/Temp/a.bin" becomes "\Temp\a.bin". Each byte is
// widened on its own with no decoding, so the names passed in must be plain ASCII.
std::u16string Dev(const std::string& path) {
    std::u16string out;
    for (char c : path) out += c == '/' ? u'\\' : char16_t(c);
    return out;
}

// Googletest builds a new fixture for each test, so no test sees files left by another one. Within
// a test the folder is shared, and loops that reuse a name rely on Put writing its content again.
class VFileTest : public ::testing::Test {
protected:
    // Writes a device file and returns its device path.
    std::u16string Put(const std::string& name, const std::string& content) {
        // Creating a folder that already exists is no error, so Put can be called any number of
        // times in one test.
        std::filesystem::create_directories(device.HostPath("/Temp"));
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so can't
        // be used in a function that returns a string.
        EXPECT_TRUE(WriteHostFile(device.HostPath("/Temp/" + name), content));
        return Dev("/Temp/" + name);
    }
    // Reads the host file directly, not through VFile. Bytes still waiting in an object's buffer
    // are therefore not seen, and tests close or flush first when they want to compare everything
    // written.
    std::string Get(const std::string& name) {
        std::string s;
        EXPECT_TRUE(ReadHostFile(device.HostPath("/Temp/" + name), s));
        return s;
    }
    // Writes the content afresh, then opens it through f and sets the buffer size. An ASSERT
    // failing in here returns only from this helper; the calling test is marked failed but runs
    // on.
    void OpenFile(VFile& f, const std::string& name, const std::string& content, uint32_t mode,
                  uint32_t buffer = 0) {
        ASSERT_EQ(f.SetPath(Put(name, content).c_str()), kQelOk);
        ASSERT_EQ(f.Open(mode), kQelOk);
        ASSERT_EQ(f.SetBufferSize(buffer), kQelOk);
    }
    // Belongs to the fixture, so it outlives the VFile objects local to a test body; their
    // destructors still find the device there.
    TestDevice device;
};

// One object goes through all the refusals in turn, which also shows that a failed Open leaves it
// usable for the next attempt.
TEST_F(VFileTest, OpeningErrors) {
    VFile f;
    ASSERT_EQ(f.SetPath(u"\\Temp\\missing.bin"), kQelOk);
    EXPECT_EQ(f.Open(kVFileReadOnly), vfileErrFileNotFound);
    ASSERT_EQ(f.SetPath(Put("ro.bin", "abc").c_str()), kQelOk);
    // The file exists here, so the error can only be about the mode and not about a missing file.
    EXPECT_EQ(f.Open(3), vfileErrInvalidOpenMode);
    chmod(device.HostPath("/Temp/ro.bin").c_str(), 0444);
    // Root is not bound by the permission bits, so the read-write open would succeed for it and
    // the check would fail for no reason.
    if (getuid() != 0) {
        EXPECT_EQ(f.Open(kVFileReadWrite), vfileErrInvalidOpenMode);
        // Starts as true so that the false expected below has to be written by IsOpen.
        bool open = true;
        EXPECT_EQ(f.IsOpen(&open), kQelOk);
        EXPECT_FALSE(open);
    }
    ASSERT_EQ(f.Open(kVFileReadOnly), kQelOk);
    EXPECT_EQ(f.Open(kVFileReadOnly), vfileErrFileAlreadyOpen);
    // Writing and resizing are tried while the file is open read-only, so the answer is about the
    // mode and not about a closed file.
    EXPECT_EQ(f.Write(1, "x", nullptr), vfileErrReadOnly);
    EXPECT_EQ(f.SetSize(1), vfileErrReadOnly);
    // The first argument picks the origin: elsewhere in these tests 0 counts from the start, 1
    // from the current position and 2 from the end.
    EXPECT_EQ(f.Seek(7, 0), vfileErrInvalidSeekMode);
}

// Made anew and written through the handle that made it: an old file (read-only too) is replaced, the
// file is the object's alone while open, and a name another program takes between the deletion and the
// making is left to it.
TEST_F(VFileTest, CreateAndOpenWritesThroughTheHandleThatMadeTheFile) {
    // The empty string still makes a file, of length zero, so both rounds replace an existing one.
    // Only the second round also makes it read-only.
    for (const std::string& before : {std::string(), std::string("old content, read-only")}) {
        SCOPED_TRACE(before);
        VFile f;
        ASSERT_EQ(f.SetPath(Put("made.bin", before).c_str()), kQelOk);
        if (!before.empty()) chmod(device.HostPath("/Temp/made.bin").c_str(), 0444);
        ASSERT_EQ(f.CreateAndOpen(), kQelOk);
        // Both start at 1 so that the zeros expected below must come from GetSize and Tell.
        uint32_t size = 1, at = 1;
        ASSERT_EQ(f.GetSize(&size), kQelOk);
        ASSERT_EQ(f.Tell(&at), kQelOk);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(at, 0u);
        // This open offers to share both reading and writing and is still refused, so the refusal
        // comes from the handle f holds, which shares nothing.
        EXPECT_EQ(CreateFileW(u"\\Temp\\made.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        ASSERT_EQ(f.Write(5, "fresh", nullptr), kQelOk);
        ASSERT_EQ(f.Close(), kQelOk);
        EXPECT_EQ(Get("made.bin"), "fresh");
    }
    VFile f;
    ASSERT_EQ(f.SetPath(u"\\Temp\\theirs.bin"), kQelOk);
    // Lives to the end of the test, so it covers the Exists call, the host write and the creation
    // alike.
    WinceFolderNamesHold hold;
    bool exists = true;
    ASSERT_EQ(f.Exists(&exists), kQelOk);
    ASSERT_FALSE(exists);
    // Written on the host behind the object's back, after Exists has answered no. CreateAndOpen
    // must notice the newcomer by itself and not rely on the earlier answer.
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/theirs.bin"), "theirs"));
    EXPECT_EQ(f.CreateAndOpen(), vfileErrCantCreateFile);
    EXPECT_EQ(Get("theirs.bin"), "theirs");
}

// An unnamed file: its folder is never deleted with it, a taken name is refused with the file there
// kept, and what was written (buffered too) is under the name it is given.
TEST_F(VFileTest, AnUnnamedFileIsNamedWholeOrLeavesNothing) {
    // Present during all three cases, so it serves as the name that is refused and as proof that
    // the folder's other content is left alone.
    Put("taken.bin", "theirs");
    const struct {
        const char* what;
        const char16_t* name; // nullptr: given up unnamed
        QelError linked;
        const char* listing;
    } cases[] = {
        {"given up", nullptr, kQelOk, "taken.bin\n"},
        {"taken name", u"\\Temp\\taken.bin", vfileErrFileAccesDenied, "taken.bin\n"},
        {"free name", u"\\Temp\\made.bin", kQelOk, "made.bin\ntaken.bin\n"},
    };
    // The order matters: made.bin stays in the folder once linked, so the case that creates it
    // comes last and the listings before it hold only taken.bin.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VFile f;
        ASSERT_EQ(f.SetUnnamedIn(u"\\Temp"), kQelOk);
        ASSERT_EQ(f.CreateAndOpen(), kQelOk);
        // The five bytes written next fit in this buffer, so LinkAs has to deal with data that
        // need not have reached the disk yet.
        ASSERT_EQ(f.SetBufferSize(64), kQelOk);
        ASSERT_EQ(f.Write(5, "fresh", nullptr), kQelOk);
        if (c.name)
            EXPECT_EQ(f.LinkAs(c.name), c.linked);
        // Called after a successful LinkAs as well. The listing then shows that the name given to
        // the file survives a CloseAndDelete.
        EXPECT_EQ(f.CloseAndDelete(), kQelOk);
        std::string listing;
        // The -A option also lists names that begin with a dot, so a leftover under a hidden name
        // would show. Output that goes to a pipe has one sorted name per line, which is the form
        // the expected strings use.
        RunHostCommand("ls -A '" + device.HostPath("/Temp") + "'", &listing);
        EXPECT_EQ(listing, c.listing);
    }
    EXPECT_EQ(Get("made.bin"), "fresh");
    EXPECT_EQ(Get("taken.bin"), "theirs");
    VFile closed;
    ASSERT_EQ(closed.SetUnnamedIn(u"\\Temp"), kQelOk);
    // This object has its folder set but was never opened, so there is no file to give a name to.
    EXPECT_EQ(closed.LinkAs(u"\\Temp\\never.bin"), vfileErrFileNotFound);
    // The check that follows is an EXPECT on purpose: an ASSERT that failed would return before
    // the injection is switched off again.
    WinceInjectNoUnnamedFiles(true);
    EXPECT_EQ(closed.CreateAndOpen(), vfileErrCantCreateFile);
    WinceInjectNoUnnamedFiles(false);
}

// Uses a 20-byte file, once with buffer size 0 and once with a buffer smaller than the file,
// because the results at the edges must not depend on buffering.
TEST_F(VFileTest, ReadsAndSeeksAtTheEdges) {
    for (uint32_t buffer : {0u, 16u}) {
        VFile f;
        OpenFile(f, "edge.bin", "0123456789ABCDEFGHIJ", kVFileReadOnly, buffer);
        // Reading 10 bytes 4 before the end.
        ASSERT_EQ(f.SeekTo(16), kQelOk);
        char buf[10] = {};
        uint32_t got = 0;
        // A short read is an error and a delivery at once: the 4 bytes from 16 to 19 arrive, the
        // count says 4, and the result is still vfileErrEOF.
        EXPECT_EQ(f.Read(10, buf, &got), vfileErrEOF);
        EXPECT_EQ(got, 4u);
        EXPECT_EQ(std::string(buf, 4), "GHIJ");
        uint32_t at = 0;
        EXPECT_EQ(f.Tell(&at), kQelOk);
        // The position moves by what was delivered, 16 + 4 = 20, not by the 10 bytes asked for.
        EXPECT_EQ(at, 20u);
        // Seeks before the start and (read-only) past the end.
        EXPECT_EQ(f.Seek(1, -21), vfileErrEOF);
        // Only a read-only file refuses this. The same seek on a read-write file extends it, as
        // the growing and shrinking test shows.
        EXPECT_EQ(f.Seek(2, 100), vfileErrEOF);
        // Counted from the end, 20 - 3 = 17, so the result doesn't depend on where the refused
        // seeks left the position.
        EXPECT_EQ(f.Seek(2, -3), kQelOk);
        EXPECT_EQ(f.Tell(&at), kQelOk);
        EXPECT_EQ(at, 17u);
    }
}

// Writes each value in both byte orders, checks the raw bytes on disk, then reads them back
// through the same object. The 13 bytes don't fit in the 7-byte buffer, so the typed calls also
// have to work across its limits.
TEST_F(VFileTest, TypedAccessInBothByteOrdersAndShortReads) {
    VFile f;
    OpenFile(f, "typed.bin", "", kVFileReadWrite, 7);
    ASSERT_EQ(f.WriteU32(0x01020304), kQelOk);
    ASSERT_EQ(f.WriteU16(0xFFFE), kQelOk);
    // A plain field that takes effect from the next typed call on. It can change while the file is
    // open, and the bytes already written keep their order.
    f.bigEndian = 1;
    ASSERT_EQ(f.WriteU32(0x01020304), kQelOk);
    ASSERT_EQ(f.WriteS16(-2), kQelOk);
    ASSERT_EQ(f.WriteByte(0x80), kQelOk);
    ASSERT_EQ(f.Close(), kQelOk);
    // The first six bytes are little-endian, the next six big-endian. The value -2 is 0xFFFE in 16
    // bits and so appears as FF FE; the single byte 80 has no order.
    EXPECT_EQ(Get("typed.bin"), std::string("\x04\x03\x02\x01\xFE\xFF\x01\x02\x03\x04\xFF\xFE\x80", 13));

    // No new SetPath is needed: the path stays with the object after Close.
    ASSERT_EQ(f.Open(kVFileReadOnly), kQelOk);
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    uint8_t v8 = 0;
    // Set explicitly because the writing half left it at 1.
    f.bigEndian = 0;
    EXPECT_EQ(f.ReadU32(&v32), kQelOk);
    EXPECT_EQ(v32, 0x01020304u);
    EXPECT_EQ(f.ReadU16(&v16), kQelOk);
    EXPECT_EQ(v16, 0xFFFEu);
    f.bigEndian = 1;
    EXPECT_EQ(f.ReadU32(&v32), kQelOk);
    EXPECT_EQ(v32, 0x01020304u);
    EXPECT_EQ(f.ReadU16(&v16), kQelOk); // big-endian 0xFFFE, zero-extended
    EXPECT_EQ(v16, 0xFFFEu);
    // One byte left: a 32-bit read keeps it, zeroes the rest and says so.
    EXPECT_EQ(f.ReadU32(&v32), vfileErrEOF);
    // The reads so far used 4 + 2 + 4 + 2 = 12 of 13 bytes. The last one, 0x80, is the first and
    // so highest byte of a big-endian value, and the three missing bytes count as zero.
    EXPECT_EQ(v32, 0x80000000u);
    // The short 32-bit read consumed the last byte, so from here on there is nothing left and the
    // outputs are set to zero.
    EXPECT_EQ(f.ReadByte(&v8), vfileErrEOF);
    EXPECT_EQ(v8, 0u);
    EXPECT_EQ(f.ReadU16(&v16), vfileErrEOF);
    EXPECT_EQ(v16, 0u);
}

TEST_F(VFileTest, GrowingShrinkingInsertingAndDeleting) {
    // No buffer, a one-byte buffer, one that the operations keep crossing, and one far larger than
    // the file: the results must be the same for all four.
    for (uint32_t buffer : {0u, 1u, 7u, 4096u}) {
        SCOPED_TRACE(buffer);
        VFile f;
        OpenFile(f, "ops.bin", "ABCDE", kVFileReadWrite, buffer);
        // Insert 3 bytes at 2.
        ASSERT_EQ(f.SeekTo(2), kQelOk);
        // The file now reads "ABxyzCDE", and the position has moved behind the inserted bytes, 2 +
        // 3 = 5.
        ASSERT_EQ(f.InsertBytes("xyz", 3), kQelOk);
        uint32_t at = 0, size = 0;
        EXPECT_EQ(f.Tell(&at), kQelOk);
        EXPECT_EQ(at, 5u);
        EXPECT_EQ(f.GetSize(&size), kQelOk);
        EXPECT_EQ(size, 8u);
        // Delete them again, then 2 bytes at 1 of "ABCDE".
        ASSERT_EQ(f.SeekTo(2), kQelOk);
        ASSERT_EQ(f.DeleteBytes(3), kQelOk);
        ASSERT_EQ(f.SeekTo(1), kQelOk);
        // Removes "BC" and leaves "ADE". Unlike an insertion, a deletion doesn't move the
        // position.
        ASSERT_EQ(f.DeleteBytes(2), kQelOk);
        EXPECT_EQ(f.Tell(&at), kQelOk);
        EXPECT_EQ(at, 1u);
        // Only two bytes follow position 1, so the request is refused whole and not cut down to
        // two; the final content still begins with "ADE".
        EXPECT_EQ(f.DeleteBytes(3), vfileErrEOF);
        // Seeking past the end of a read-write file extends it with zeros.
        ASSERT_EQ(f.Seek(2, 100), kQelOk);
        // The seek counts from the end of the three remaining bytes, so the new size is 3 + 100 =
        // 103.
        EXPECT_EQ(f.GetSize(&size), kQelOk);
        EXPECT_EQ(size, 103u);
        ASSERT_EQ(f.Close(), kQelOk);
        EXPECT_EQ(Get("ops.bin"), "ADE" + std::string(100, '\0'));
    }
}

// Bytes beyond a new, smaller end must be gone both from the file and from the buffer, or they
// would come back when the file grows or the buffer is written out.
TEST_F(VFileTest, AShrinkNeverLetsStaleBufferedBytesBack) {
    VFile f;
    OpenFile(f, "shrink.bin", std::string(100, 'a'), kVFileReadWrite, 64);
    ASSERT_EQ(f.SeekTo(80), kQelOk);
    ASSERT_EQ(f.Write(10, "BBBBBBBBBB", nullptr), kQelOk); // dirty window at 80
    ASSERT_EQ(f.SetSize(50), kQelOk);                        // below the window: dropped
    ASSERT_EQ(f.SeekTo(50), kQelOk);
    ASSERT_EQ(f.Write(2, "cc", nullptr), kQelOk);
    // Grows the file again from 52 to 60 bytes. The eight new bytes must be zeros, not the 'a'
    // characters that stood there before the shrink.
    ASSERT_EQ(f.SetSize(60), kQelOk);
    ASSERT_EQ(f.Close(), kQelOk);
    EXPECT_EQ(Get("shrink.bin"), std::string(50, 'a') + "cc" + std::string(8, '\0'));

    // A delete that shrinks under a dirty window that straddles the new end.
    OpenFile(f, "shrink2.bin", "0123456789", kVFileReadWrite, 8);
    ASSERT_EQ(f.SeekTo(6), kQelOk);
    ASSERT_EQ(f.Write(2, "xy", nullptr), kQelOk);
    ASSERT_EQ(f.SeekTo(2), kQelOk);
    // The content is "012345xy89" at this point. Deleting five bytes at 2 removes "2345x", so the
    // 'y' that may exist only in the buffer has to be moved along with the "89" after it.
    ASSERT_EQ(f.DeleteBytes(5), kQelOk);
    ASSERT_EQ(f.Close(), kQelOk);
    EXPECT_EQ(Get("shrink2.bin"), "01y89");
}

// Every operation is applied to the file and to a byte array; they must agree
// after each step and once more on disk after Close.
TEST_F(VFileTest, RandomizedAgainstAModel) {
    for (uint32_t buffer : {0u, 1u, 7u, 4096u}) {
        SCOPED_TRACE(buffer);
        // The seed is fixed, so a failing step comes back on each run, and it differs per buffer
        // size so that the sizes see different sequences.
        std::mt19937 rng(1234 + buffer);
        std::string model;
        // The model's position. It never passes the model's end, because each operation that goes
        // further also extends the model; the subtractions size - pos below depend on that.
        uint32_t pos = 0;
        VFile f;
        OpenFile(f, "model.bin", "", kVFileReadWrite, buffer);
        // Gives 0 to n - 1, and 0 for n = 0, where the remainder would be undefined.
        auto rnd = [&](uint32_t n) { return n ? uint32_t(rng() % n) : 0u; };
        auto bytes = [&](uint32_t n) {
            std::string s(n, '\0');
            for (auto& c : s) c = char('a' + rnd(26));
            return s;
        };
        for (int step = 0; step < 600; ++step) {
            SCOPED_TRACE(step);
            const uint32_t size = uint32_t(model.size());
            switch (rnd(8)) {
            case 0: { // write
                // On steps divisible by 50 a write can be up to 9000 bytes long, more than the
                // largest buffer used here; other writes stay at 40 or less.
                std::string s = bytes(1 + rnd(step % 50 == 0 ? 9000 : 40));
                ASSERT_EQ(f.Write(uint32_t(s.size()), s.data(), nullptr), kQelOk);
                if (pos + s.size() > model.size()) model.resize(pos + s.size());
                model.replace(pos, s.size(), s);
                pos += uint32_t(s.size());
                break;
            }
            case 1: { // read
                uint32_t n = 1 + rnd(step % 40 == 0 ? 9000 : 30);
                std::string buf(n, '\0');
                uint32_t got = 0;
                QelError e = f.Read(n, buf.data(), &got);
                // With 10 bytes in the file, the position at 8 and 5 requested, 2 are expected,
                // and the result must be vfileErrEOF because 2 < 5.
                uint32_t expect = pos < size ? std::min(n, size - pos) : 0;
                ASSERT_EQ(e, expect < n ? vfileErrEOF : kQelOk);
                ASSERT_EQ(got, expect);
                ASSERT_EQ(buf.substr(0, got), model.substr(pos, got));
                pos += got;
                break;
            }
            case 2: { // seek, sometimes past the end
                uint32_t target = rnd(size + 20);
                ASSERT_EQ(f.Seek(0, int32_t(target)), kQelOk);
                // A read-write file grows with zeros as soon as the seek passes its end, not at
                // the next write, so the model grows here too.
                if (target > model.size()) model.resize(target, '\0');
                pos = target;
                break;
            }
            case 3: { // shift a piece either way
                uint32_t len = rnd(size - pos + 1);
                // The distance is never below -pos, so the target can't lie before the start of
                // the file. With pos at 10 it ranges from -10 to 49.
                int32_t dist = int32_t(rnd(60)) - int32_t(std::min<uint32_t>(pos, 30));
                if (len == 0 || dist == 0) break;
                ASSERT_EQ(f.ShiftContent(dist, len), kQelOk);
                // Copied out first because source and target may overlap. The source bytes that
                // the piece doesn't cover keep their value, and the position stays put.
                std::string piece = model.substr(pos, len);
                uint32_t to = uint32_t(int32_t(pos) + dist);
                // The piece may land beyond the end. With size 12, pos 10, len 2 and dist 20 the
                // file grows to 32, with zeros from 12 to 29 and the piece at 30.
                if (to + len > model.size()) model.resize(to + len, '\0');
                model.replace(to, len, piece);
                break;
            }
            case 4: { // insert
                std::string s = bytes(1 + rnd(30));
                ASSERT_EQ(f.InsertBytes(s.data(), uint32_t(s.size())), kQelOk);
                model.insert(pos, s);
                pos += uint32_t(s.size());
                break;
            }
            case 5: { // delete
                // At most the bytes that remain, so the call must succeed; zero is a valid count.
                uint32_t n = rnd(size - pos + 1);
                ASSERT_EQ(f.DeleteBytes(n), kQelOk);
                model.erase(pos, n);
                break;
            }
            case 6: { // resize
                uint32_t n = rnd(size + 50);
                ASSERT_EQ(f.SetSize(n), kQelOk);
                model.resize(n, '\0');
                // Cutting the file below the position pulls the position back to the new end;
                // growing leaves it alone.
                pos = std::min(pos, n);
                break;
            }
            case 7: { // typed access
                ASSERT_EQ(f.WriteU16(0x4142), kQelOk);
                if (pos + 2 > model.size()) model.resize(pos + 2);
                // In the default little-endian order the low byte, 0x42 or 'B', is stored first.
                model[pos] = 'B';
                model[pos + 1] = 'A';
                pos += 2;
                break;
            }
            }
            uint32_t fsize = 0, fpos = 0;
            ASSERT_EQ(f.GetSize(&fsize), kQelOk);
            ASSERT_EQ(f.Tell(&fpos), kQelOk);
            ASSERT_EQ(fsize, model.size());
            ASSERT_EQ(fpos, pos);
            if (step % 25 == 0) { // the whole content, read back through the object
                std::string all(model.size(), '\0');
                ASSERT_EQ(f.SeekTo(0), kQelOk);
                uint32_t got = 0;
                // An empty file is skipped, as there is nothing to read or compare.
                if (!all.empty()) {
                    ASSERT_EQ(f.Read(uint32_t(all.size()), all.data(), &got), kQelOk);
                }
                ASSERT_EQ(all, model);
                // Puts the position back where the model has it, since the check itself moved it.
                ASSERT_EQ(f.SeekTo(pos), kQelOk);
            }
        }
        ASSERT_EQ(f.Close(), kQelOk);
        ASSERT_EQ(Get("model.bin"), model);
    }
}

// The tail is far larger than the 4096-byte buffer, so this covers the block-wise move toward the
// end, where source and target overlap.
TEST_F(VFileTest, ShiftMovesLargeTailsInBlocks) {
    std::string content(700 * 1024, '\0');
    // The first term repeats every 256 bytes; the second changes the pattern from one kilobyte to
    // the next, so a block that lands in the wrong place shows up.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 1024);
    VFile f;
    OpenFile(f, "big.bin", content, kVFileReadWrite, 4096);
    ASSERT_EQ(f.SeekTo(100), kQelOk);
    ASSERT_EQ(f.ShiftContent(1000, kVFileToEnd), kQelOk); // 600+ KB tail toward the end
    ASSERT_EQ(f.Close(), kQelOk);
    std::string got = Get("big.bin");
    ASSERT_EQ(got.size(), content.size() + 1000);
    EXPECT_EQ(got.substr(1100), content.substr(100));
    // Nothing before the position may change. The gap from 100 to 1099 is not compared here.
    EXPECT_EQ(got.substr(0, 100), content.substr(0, 100));
}

// Inserting shifts the rest of the file toward its end in blocks. A disk that cannot take the new bytes
// refuses before any byte moves; once there is room the same insertion gives the bytes of one that
// never failed.
TEST_F(VFileTest, AnInsertionTheDiskCannotTakeMovesNothing) {
    // Longer than three chunks, so the tail can't be moved in a single step and a refusal halfway
    // would be visible.
    std::string content(3 * kVFileMaxChunk + 5000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 11 + i / 4096);
    const std::string inserted(100, '+');
    const std::string edited = content.substr(0, 50) + inserted + content.substr(50);
    const struct {
        uint64_t room;
        // The insertion makes the file 100 bytes longer, so 99 is the largest room that must be
        // refused and 100 the smallest that must do.
        bool fits;
    } rooms[] = {{0, false}, {1, false}, {50, false}, {99, false}, {100, true}};
    for (uint32_t buffer : {0u, 4096u}) {
        for (const auto& r : rooms) {
            SCOPED_TRACE(testing::Message() << "buffer " << buffer << " room " << r.room);
            VFile f;
            OpenFile(f, "shift.bin", content, kVFileReadWrite, buffer);
            ASSERT_EQ(f.SeekTo(50), kQelOk);
            WinceInjectDiskFull(r.room);
            // The result is kept and checked only after the limit is lifted, so that no failing
            // check can leave the limit in place.
            const QelError first = f.InsertBytes(inserted.data(), uint32_t(inserted.size()));
            WinceInjectDiskFull(kWinceDiskUnlimited);
            if (r.fits) {
                EXPECT_EQ(first, kQelOk);
            } else {
                EXPECT_EQ(first, vfileErrOutOfStorageSpace);
                uint32_t size = 0;
                ASSERT_EQ(f.GetSize(&size), kQelOk);
                EXPECT_EQ(size, content.size());
                // Brings out anything still buffered, so that the host file compared next shows
                // the object's whole state.
                ASSERT_EQ(f.FlushBuffer(), kQelOk);
                // Compared with == inside EXPECT_TRUE so that a mismatch prints the short message
                // and not the two whole contents.
                EXPECT_TRUE(Get("shift.bin") == content) << "bytes moved before the refusal";
                // Sets the position again so that the retry doesn't depend on where the refused
                // call left it.
                ASSERT_EQ(f.SeekTo(50), kQelOk);
                ASSERT_EQ(f.InsertBytes(inserted.data(), uint32_t(inserted.size())), kQelOk);
            }
            ASSERT_EQ(f.Close(), kQelOk);
            EXPECT_TRUE(Get("shift.bin") == edited);
        }
    }
}

// An I/O error (not a full disk: the room is there) at any write of an insertion or a deletion that
// moves the rest of the file in blocks: the call answers the error and the file holds its old bytes and
// length, never a half-moved tail; the same call then succeeds as if nothing had failed.
TEST_F(VFileTest, AShiftFailingAtAnyWriteIsTakenBackWhole) {
    std::string content(3 * kVFileMaxChunk + 5000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 13 + i / 4096);
    const std::string inserted(300, '+');
    // Each edit carries the content it should give and the call itself, because the call is made
    // twice: once with the fault armed and once again after a failure.
    struct Edit {
        const char* what;
        uint32_t at;
        std::string edited;
        std::function<QelError(VFile&)> apply;
    } edits[] = {
        {"insert", 70, content.substr(0, 70) + inserted + content.substr(70),
         [&](VFile& f) { return f.InsertBytes(inserted.data(), uint32_t(inserted.size())); }},
        {"delete", 70, content.substr(0, 70) + content.substr(70 + 4000),
         [](VFile& f) { return f.DeleteBytes(4000); }},
        {"delete more than a block", 10, content.substr(0, 10) + content.substr(10 + kVFileMaxChunk + 7),
         [](VFile& f) { return f.DeleteBytes(kVFileMaxChunk + 7); }},
    };
    for (uint32_t buffer : {0u, 4096u}) {
        for (const Edit& edit : edits) {
            bool succeeded = false;
            // The failing write moves one further each round until the edit makes fewer writes
            // than that and succeeds. The limit of 40 only keeps a call that never succeeds from
            // looping forever.
            for (unsigned nth = 1; nth < 40 && !succeeded; ++nth) {
                SCOPED_TRACE(testing::Message() << edit.what << " buffer " << buffer << " failing write " << nth);
                VFile f;
                // Each round starts from the original content, so what an earlier round did to the
                // file has no influence.
                OpenFile(f, "io.bin", content, kVFileReadWrite, buffer);
                ASSERT_EQ(f.SeekTo(edit.at), kQelOk);
                WinceInjectWriteFailure(nth, EIO);
                const QelError e = edit.apply(f);
                // Also needed when the edit succeeded: the fault may not have been reached yet and
                // would otherwise strike the flush or the close.
                WinceInjectWriteFailure(0, 0);
                succeeded = e == kQelOk;
                if (!succeeded) {
                    uint32_t size = 0;
                    ASSERT_EQ(f.GetSize(&size), kQelOk);
                    EXPECT_EQ(size, content.size());
                    ASSERT_EQ(f.FlushBuffer(), kQelOk);
                    ASSERT_TRUE(Get("io.bin") == content) << "the failed call left the file changed";
                    ASSERT_EQ(f.SeekTo(edit.at), kQelOk);
                    ASSERT_EQ(edit.apply(f), kQelOk);
                }
                ASSERT_EQ(f.Close(), kQelOk);
                EXPECT_TRUE(Get("io.bin") == edit.edited);
            }
            // Without this check, running out of rounds would pass unnoticed, and the success path
            // would never have been tested.
            EXPECT_TRUE(succeeded) << edit.what << ": no write count let the call succeed";
        }
    }
}

TEST_F(VFileTest, AFailedFlushKeepsTheDataAndTheFileOpen) {
    VFile f;
    OpenFile(f, "full.bin", "stored", kVFileReadWrite, 64);
    ASSERT_EQ(f.Seek(2, 0), kQelOk);
    // Fits in the 64-byte buffer and is written before the fault is armed, so the first write to
    // meet the fault is the one Close makes.
    ASSERT_EQ(f.Write(6, " extra", nullptr), kQelOk);
    WinceInjectWriteFailure(1, ENOSPC, true);
    EXPECT_EQ(f.Close(), vfileErrOutOfStorageSpace);
    bool open = false;
    EXPECT_EQ(f.IsOpen(&open), kQelOk);
    EXPECT_TRUE(open);
    // The host file still has its old content, so the six new bytes exist only in the object until
    // the second Close.
    EXPECT_EQ(Get("full.bin"), "stored");
    WinceInjectWriteFailure(0, 0);
    EXPECT_EQ(f.Close(), kQelOk);
    EXPECT_EQ(Get("full.bin"), "stored extra");
}

TEST_F(VFileTest, WriteFailuresLoseNothingAlreadyStored) {
    // Fail write number n of a mixed run, for each n until the run succeeds.
    const std::string base(3000, 'k');
    unsigned failures = 0;
    for (unsigned n = 1; n < 60; ++n) {
        SCOPED_TRACE(n);
        VFile f;
        // Odd rounds run with buffer size 0, even ones with 512 bytes, so the two ways of writing
        // take turns as n grows.
        OpenFile(f, "inject.bin", base, kVFileReadWrite, n % 2 ? 0 : 512);
        WinceInjectWriteFailure(n, ENOSPC, true);
        // Each step runs only while this is still kQelOk, so the first error ends the run and is
        // the one checked below.
        QelError e = kQelOk;
        std::string big(2000, 'z');
        if (e == kQelOk) e = f.SeekTo(1500);
        if (e == kQelOk) e = f.InsertBytes("INSERTED", 8);
        if (e == kQelOk) e = f.Write(uint32_t(big.size()), big.data(), nullptr);
        if (e == kQelOk) e = f.Seek(2, 500);
        if (e == kQelOk) e = f.Close();
        // Lifted before the checks because the Close after a failed run must be able to write what
        // is still buffered.
        WinceInjectWriteFailure(0, 0);
        if (e == kQelOk) {
            // The insertion at 1500 puts eight bytes there, so the first 1508 bytes are fixed
            // whatever the later steps wrote.
            EXPECT_EQ(Get("inject.bin").substr(0, 1508), base.substr(0, 1500) + "INSERTED");
            break;
        }
        ++failures;
        EXPECT_EQ(e, vfileErrOutOfStorageSpace);
        // What was stored before the failing run is still there, byte for byte,
        // wherever the run did not reach.
        ASSERT_EQ(f.Close(), kQelOk);
        std::string got = Get("inject.bin");
        // Checked before the substr calls below, so that a file cut short is reported as such.
        ASSERT_GE(got.size(), 1500u);
        EXPECT_EQ(got.substr(0, 1500), base.substr(0, 1500));
    }
    // Shows that the injected fault really struck: a run that succeeded at once would otherwise
    // pass without testing anything.
    EXPECT_GE(failures, 3u);
}

// A work file (keepOnFailure) never fails an operation part way on a full disk: what the disk refuses
// stays in memory, reads see it, FlushBuffer and Close answer the disk's error while any of it is left,
// and once the disk takes writes again the file holds exactly what was written. Each write of a mixed
// run fails in turn, once and for good, for every buffer size; the run is mirrored in a string.
TEST_F(VFileTest, AWorkFileKeepsWhatTheDiskRefuses) {
    const std::string base(5000, 'b');
    for (const uint32_t buffer : {0u, 64u, 512u}) {
        for (const bool persistent : {true, false}) {
            bool completed = false;
            for (unsigned n = 1; n < 200 && !completed; ++n) {
                SCOPED_TRACE(testing::Message()
                             << "buffer " << buffer << ", write " << n << (persistent ? " on" : " once"));
                VFile f;
                OpenFile(f, "work.bin", base, kVFileReadWrite, buffer);
                // Set after the file is open and before the first fault, so all of the run's own
                // writes are covered by it.
                f.keepOnFailure = 1;
                std::string model = base;
                // The same seed for each n gives the same 60 operations, so only the write that
                // fails differs between rounds.
                std::mt19937 random(7);
                WinceInjectWriteFailure(n, ENOSPC, persistent);
                for (int step = 0; step < 60; ++step) {
                    const uint32_t at = uint32_t(random() % (model.size() + 1));
                    const uint32_t kind = uint32_t(random() % 5);
                    if (kind == 0 || kind == 1) {
                        // Kind 0 writes 1 to 40 bytes and kind 1 up to 900, which is more than the
                        // largest buffer used here.
                        const std::string bytes(1 + random() % (kind ? 900 : 40), char('a' + step % 26));
                        ASSERT_EQ(f.SeekTo(at), kQelOk);
                        ASSERT_EQ(f.Write(uint32_t(bytes.size()), bytes.data(), nullptr), kQelOk);
                        if (model.size() < at + bytes.size())
                            model.resize(at + bytes.size());
                        model.replace(at, bytes.size(), bytes);
                    } else if (kind == 2) {
                        ASSERT_EQ(f.SeekTo(at), kQelOk);
                        ASSERT_EQ(f.InsertBytes("INS", 3), kQelOk);
                        model.insert(at, "INS");
                    } else if (kind == 3) {
                        // Ranges from 199 bytes shorter to 200 bytes longer than the file is now.
                        const uint32_t newSize = uint32_t(model.size()) + 200 - uint32_t(random() % 400);
                        ASSERT_EQ(f.SetSize(newSize), kQelOk);
                        model.resize(newSize, '\0');
                    } else {
                        const uint32_t count = uint32_t(random() % 700);
                        std::string got(count, '?');
                        uint32_t read = 0;
                        ASSERT_EQ(f.SeekTo(at), kQelOk);
                        (void)f.Read(count, got.data(), &read);
                        // The substr on the model stops at its end, so this checks the number of
                        // bytes read as well as their values. The result code is ignored because a
                        // read may run past the end.
                        ASSERT_EQ(got.substr(0, read), model.substr(at, count));
                    }
                }
                uint32_t size = 0;
                ASSERT_EQ(f.GetSize(&size), kQelOk);
                ASSERT_EQ(size, model.size());
                // Both calls are made while the fault is still armed: a failed flush must keep the
                // data, so that Close has something left to report.
                const QelError flushed = f.FlushBuffer();
                const QelError closed = f.Close();
                WinceInjectWriteFailure(0, 0);
                if (flushed == kQelOk && closed == kQelOk) {
                    completed = true;
                } else {
                    EXPECT_TRUE(persistent) << "a write refused once is stored at the next try";
                    EXPECT_EQ(flushed, vfileErrOutOfStorageSpace);
                    EXPECT_EQ(closed, vfileErrOutOfStorageSpace);
                    bool open = false;
                    EXPECT_EQ(f.IsOpen(&open), kQelOk);
                    EXPECT_TRUE(open);
                    // With the fault lifted, this Close must store what was held back, or the
                    // comparison below fails.
                    ASSERT_EQ(f.Close(), kQelOk);
                }
                EXPECT_TRUE(Get("work.bin") == model) << "the file differs from what was written";
            }
            EXPECT_TRUE(completed);
        }
    }
}

// The target is open read-only while it is replaced, which shows that the copy doesn't write
// through the target's own handle and gives it back in the state it had.
TEST_F(VFileTest, CopyReplacesTheTargetOnlyWhenComplete) {
    VFile source, target;
    ASSERT_EQ(source.SetPath(Put("src.bin", std::string(300000, 's')).c_str()), kQelOk);
    OpenFile(target, "dst.bin", "old target", kVFileReadOnly);

    EXPECT_EQ(source.CopyTo(&source), generalErrInvalidParameter);
    // A second object with the same path: the refusal must go by the file and not just by the
    // object's address.
    VFile alias;
    ASSERT_EQ(alias.SetPath(source.Path()), kQelOk);
    EXPECT_EQ(source.CopyTo(&alias), generalErrInvalidParameter);

    WinceInjectWriteFailure(1, ENOSPC, true);
    EXPECT_NE(source.CopyTo(&target), kQelOk);
    WinceInjectWriteFailure(0, 0);
    // The failed copy must leave the old content whole, and the target still open in its old mode.
    EXPECT_EQ(Get("dst.bin"), "old target");
    bool open = false;
    EXPECT_EQ(target.IsOpen(&open), kQelOk);
    EXPECT_TRUE(open);
    EXPECT_EQ(target.openMode, kVFileReadOnly);

    ASSERT_EQ(source.CopyTo(&target), kQelOk);
    EXPECT_EQ(Get("dst.bin"), std::string(300000, 's'));
    EXPECT_EQ(target.openMode, kVFileReadOnly); // reopened in its former mode
    uint32_t size = 0;
    EXPECT_EQ(target.GetSize(&size), kQelOk);
    EXPECT_EQ(size, 300000u);
    // The test never opened the source, so CopyTo had to open it itself.
    EXPECT_EQ(source.IsOpen(&open), kQelOk);
    EXPECT_FALSE(open); // closed again, as it was
    ASSERT_EQ(target.Close(), kQelOk);
    // No temporary file is left beside the target.
    int files = 0;
    // Each entry adds 1 if it is a regular file and 0 if not. Only src.bin and dst.bin should be
    // there.
    for (auto& e : std::filesystem::directory_iterator(device.HostPath("/Temp"))) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST_F(VFileTest, TemporaryFilesAndNames) {
    // Declared outside the block so that the path is still known after the temporary object has
    // been destroyed.
    std::string host;
    {
        VFile t;
        ASSERT_EQ(t.CreateTemporary(), kQelOk);
        WCHAR full[MAX_PATH], name[MAX_PATH];
        ASSERT_EQ(t.GetPathAndName(full, name), kQelOk);
        std::u16string n(name);
        EXPECT_EQ(n.substr(0, 3), u"$QL");
        VString asText;
        // The caller chooses the encoding beforehand, and GetFileName converts the name into it
        // and leaves the choice unchanged.
        asText.encoding = kVStringUtf8;
        ASSERT_EQ(t.GetFileName(&asText), kQelOk);
        EXPECT_EQ(asText.encoding, uint32_t(kVStringUtf8));
        EXPECT_EQ(std::string(asText.text, 3), "$QL");
        EXPECT_EQ(t.GetFileName(nullptr), generalErrInvalidParameter);
        ASSERT_EQ(t.Write(3, "tmp", nullptr), kQelOk);
        bool exists = false;
        EXPECT_EQ(t.Exists(&exists), kQelOk);
        EXPECT_TRUE(exists);
        VFileCalendar when{};
        EXPECT_EQ(t.GetModificationTime(&when), kQelOk);
        // Counted from 1900, so 120 stands for the year 2020.
        EXPECT_GE(when.yearSince1900, 120);
        // The struct starts out zeroed, so the -1 is written by the call, which gives no weekday.
        EXPECT_EQ(when.dayOfWeek, -1);
        EXPECT_EQ(t.GetModificationTime(nullptr), generalErrInvalidParameter);
        // The reverse of Dev, back to a host-style path; it has to happen while the temporary
        // object still exists.
        for (char16_t c : std::u16string(full)) host += c == u'\\' ? '/' : char(c);
    }
    EXPECT_FALSE(std::filesystem::exists(device.HostPath(host))); // gone with its object
    {
        // An ordinary path set with SetPath stays on disk when its object goes; only the file made
        // by CreateTemporary is deleted with its object.
        VFile kept;
        ASSERT_EQ(kept.SetPath(Put("kept.bin", "k").c_str()), kQelOk);
    }
    EXPECT_EQ(Get("kept.bin"), "k");
}

} // namespace

namespace {

// Replacing bytes at the position: growing, shrinking, equal counts, the end of the file, and old counts
// that run past it (also ones that would wrap round in 32 bits), which change nothing.
TEST_F(VFileTest, ReplaceBytesAtThePosition) {
    const std::string base = "ABCDEFGHIJKLMNOPQRST"; // 20 bytes
    // The request is refused when at + oldCount passes 20: 16 + 5 = 21 is one too many. In 32 bits
    // 10 + 0xFFFFFFFF wraps round to 9 and would look valid, hence the last two cases.
    struct Case {
        uint32_t at, oldCount;
        std::string data;
        QelError expected;
        std::string result;
    } cases[] = {
        {10, 3, "vwxyz", kQelOk, "ABCDEFGHIJvwxyzNOPQRST"}, // old bytes 13-19 now at 15-21
        {16, 5, "xy", vfileErrEOF, base},
        {10, 5, "xy", kQelOk, "ABCDEFGHIJxyPQRST"},
        {0, 20, "", kQelOk, ""},
        {4, 2, "12", kQelOk, "ABCD12GHIJKLMNOPQRST"},
        {20, 0, "end", kQelOk, base + "end"},
        {18, 2, "", kQelOk, "ABCDEFGHIJKLMNOPQR"},
        {0, 0, "<", kQelOk, "<" + base},
        {10, 0xFFFFFFFFu, "x", vfileErrEOF, base},
        {1, 0xFFFFFFFFu, "x", vfileErrEOF, base},
    };
    for (uint32_t buffer : {0u, 8u, 512u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.at) + "+" + std::to_string(c.oldCount) + " buffer " + std::to_string(buffer));
            VFile f;
            OpenFile(f, "replace.bin", base, kVFileReadWrite, buffer);
            ASSERT_EQ(f.SeekTo(c.at), kQelOk);
            EXPECT_EQ(f.ReplaceBytes(c.oldCount, c.data.data(), uint32_t(c.data.size())), c.expected);
            uint32_t position = 0, size = 0;
            ASSERT_EQ(f.Tell(&position), kQelOk);
            // After success the position is behind the new bytes, 10 + 5 = 15 in the first case;
            // after a refusal it has not moved.
            EXPECT_EQ(position, c.expected == kQelOk ? c.at + c.data.size() : c.at);
            ASSERT_EQ(f.GetSize(&size), kQelOk);
            EXPECT_EQ(size, c.result.size());
            ASSERT_EQ(f.Close(), kQelOk);
            EXPECT_EQ(Get("replace.bin"), c.result);
        }
    }
    VFile readOnly;
    OpenFile(readOnly, "replace.bin", base, kVFileReadOnly);
    EXPECT_EQ(readOnly.ReplaceBytes(1, "x", 1), vfileErrReadOnly);
    VFile closed;
    // This object has neither a path nor an open file.
    EXPECT_EQ(closed.ReplaceBytes(0, "x", 1), vfileErrFileNotFound);
}

// A write the disk refuses at any step of a replacement is answered, and never touches the bytes before
// the position; once the disk takes every write, the replacement is whole.
TEST_F(VFileTest, ReplaceBytesWithEachWriteFailing) {
    // The letters change at 1200, after the replacement position 1000, so bytes moved by the wrong
    // distance show up in the comparison.
    const std::string base = std::string(1200, 'a') + std::string(1300, 'b');
    const std::string grow(700, 'G'), shrink(40, 'S');
    // The three cases grow the file by 600 bytes, shrink it by 560 and leave its length as it is.
    struct Case {
        uint32_t oldCount;
        const std::string* data;
    } cases[] = {{100, &grow}, {600, &shrink}, {40, &shrink}};
    for (const Case& c : cases) {
        // For the first case the length comes to 2500 - 100 + 700 = 3100.
        const std::string expected = base.substr(0, 1000) + *c.data + base.substr(1000 + c.oldCount);
        bool succeeded = false;
        unsigned failures = 0;
        for (unsigned n = 1; n < 40 && !succeeded; ++n) {
            SCOPED_TRACE(std::to_string(c.oldCount) + " -> " + std::to_string(c.data->size()) + ", write " +
                         std::to_string(n));
            VFile f;
            OpenFile(f, "replace.bin", base, kVFileReadWrite, n % 2 ? 0 : 256);
            WinceInjectWriteFailure(n, ENOSPC, true);
            QelError e = f.SeekTo(1000);
            if (e == kQelOk) e = f.ReplaceBytes(c.oldCount, c.data->data(), uint32_t(c.data->size()));
            // Brings buffered bytes out while the fault is armed, so a refusal that buffering only
            // delayed still counts as a failure of this round.
            if (e == kQelOk) e = f.FlushBuffer();
            WinceInjectWriteFailure(0, 0);
            if (e == kQelOk) {
                ASSERT_EQ(f.Close(), kQelOk);
                EXPECT_EQ(Get("replace.bin"), expected);
                succeeded = true;
                break;
            }
            ++failures;
            EXPECT_EQ(e, vfileErrOutOfStorageSpace);
            (void)f.Close();
            const std::string got = Get("replace.bin");
            ASSERT_GE(got.size(), 1000u);
            // Only the part before the position is promised after a failure, so nothing from 1000
            // on is compared.
            EXPECT_EQ(got.substr(0, 1000), base.substr(0, 1000));
        }
        EXPECT_TRUE(succeeded);
        // At least one round must fail in each case, or the fault never reached the replacement.
        EXPECT_GE(failures, 1u);
    }
}

} // namespace
