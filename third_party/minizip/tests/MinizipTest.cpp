// Checks our minizip build against archives made by Info-ZIP's `zip`: encrypted entries decrypt
// (stored and deflated), a wrong password is caught, and the 64-bit calls give consistent answers.
#include "third_party/minizip/unzip.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool HaveZip() { return std::system("command -v zip >/dev/null 2>&1") == 0; }

// Text that deflates well, with a run of bytes that do not, so both paths through inflate are used.
std::string Payload() {
    std::string s;
    for (int i = 0; i < 4000; ++i) s += "line " + std::to_string(i) + " of the payload\n";
    unsigned x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(char(x >> 24));
    }
    return s;
}

class MinizipTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveZip()) GTEST_SKIP() << "zip is not installed";
        dir_ = ScratchDir() + "/minizip";
        std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str());
        payload_ = Payload();
        ASSERT_TRUE(WriteHostFile(dir_ + "/data.bin", payload_));
    }

    // Runs zip in the scratch folder with the given options; returns the archive's path.
    std::string MakeZip(const std::string& name, const std::string& options) {
        std::string cmd = "cd '" + dir_ + "' && rm -f " + name + " && zip -q " + options + " " + name + " data.bin";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return dir_ + "/" + name;
    }

    // Reads the first entry with the password; returns the unzip code of the first failure
    // (read or close, where the CRC is checked) and the bytes read.
    static int ReadFirst(const std::string& path, const char* password, std::string& out) {
        out.clear();
        unzFile zf = unzOpen64(path.c_str());
        if (!zf) return UNZ_ERRNO;
        int err = unzGoToFirstFile(zf);
        if (err == UNZ_OK) err = unzOpenCurrentFilePassword(zf, password);
        if (err == UNZ_OK) {
            std::vector<char> buf(7000);  // odd size: reads cross the zip's internal buffer edges
            int n;
            while ((n = unzReadCurrentFile(zf, buf.data(), unsigned(buf.size()))) > 0) out.append(buf.data(), n);
            // minizip checks the CRC only once the declared size is read: a wrong key that passes the
            // one-byte password check one time in 256 can make a stream that ends early, which only the
            // size shows (as the archive engine checks it).
            unz_file_info64 info{};
            const bool whole = unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
                               info.uncompressed_size == out.size();
            int closeErr = unzCloseCurrentFile(zf);
            err = n < 0 ? n : closeErr;
            if (err == UNZ_OK && !whole) err = UNZ_BADZIPFILE;
        }
        unzClose(zf);
        return err;
    }

    std::string dir_;
    std::string payload_;
};

TEST_F(MinizipTest, EncryptedEntriesDecryptAndWrongPasswordsFail) {
    struct Case {
        const char* name;
        const char* options;
        const char* password;
        bool ok;
    } cases[] = {
        {"stored.zip", "-0 -P secret", "secret", true},
        {"deflated.zip", "-9 -P secret", "secret", true},
        {"stored.zip", "-0 -P secret", "Secret", false},
        {"deflated.zip", "-9 -P secret", "wrong", false},
        {"plain.zip", "-6", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.password ? c.password : "(none)"));
        std::string path = MakeZip(c.name, c.options);
        std::string got;
        int err = ReadFirst(path, c.password, got);
        if (c.ok) {
            EXPECT_EQ(err, UNZ_OK);
            EXPECT_TRUE(got == payload_) << "decrypted bytes differ, size " << got.size();
        } else {
            EXPECT_NE(err, UNZ_OK);
            EXPECT_FALSE(got == payload_);
        }
    }
}

TEST_F(MinizipTest, EncryptedEntryIsFlagged) {
    std::string path = MakeZip("flag.zip", "-P secret");
    unzFile zf = unzOpen64(path.c_str());
    ASSERT_NE(zf, nullptr);
    ASSERT_EQ(unzGoToFirstFile(zf), UNZ_OK);
    unz_file_info64 info;
    ASSERT_EQ(unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.flag & 1u, 1u);
    unzClose(zf);
}

TEST_F(MinizipTest, SixtyFourBitCallsAgreeOnZip64Archive) {
    // -fz forces zip64 records, so sizes and offsets come from the 64-bit extra field.
    std::string path = MakeZip("z64.zip", "-fz -P secret");
    ASSERT_TRUE(WriteHostFile(dir_ + "/second.txt", "second entry\n"));
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && zip -q -fz -0 z64.zip second.txt").c_str()), 0);

    unzFile zf = unzOpen64(path.c_str());
    ASSERT_NE(zf, nullptr);
    unz_global_info64 global;
    ASSERT_EQ(unzGetGlobalInfo64(zf, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, 2u);

    ASSERT_EQ(unzLocateFile(zf, "second.txt", 0), UNZ_OK);
    unz64_file_pos secondPos;
    ASSERT_EQ(unzGetFilePos64(zf, &secondPos), UNZ_OK);
    ZPOS64_T secondOffset = unzGetOffset64(zf);
    EXPECT_GT(secondOffset, 0u);

    ASSERT_EQ(unzGoToFirstFile(zf), UNZ_OK);
    char name[64];
    unz_file_info64 info;
    ASSERT_EQ(unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_STREQ(name, "data.bin");
    EXPECT_EQ(info.uncompressed_size, payload_.size());
    EXPECT_EQ(info.crc, crc32(0, reinterpret_cast<const Bytef*>(payload_.data()), uInt(payload_.size())));

    ASSERT_EQ(unzOpenCurrentFilePassword(zf, "secret"), UNZ_OK);
    EXPECT_GT(unzGetCurrentFileZStreamPos64(zf), 0u);
    std::vector<char> buf(1000);
    ASSERT_EQ(unzReadCurrentFile(zf, buf.data(), 1000), 1000);
    EXPECT_EQ(unztell64(zf), 1000u);
    EXPECT_EQ(std::string(buf.data(), 1000), payload_.substr(0, 1000));
    EXPECT_EQ(unzCloseCurrentFile(zf), UNZ_OK);

    // Back to the second entry by both kinds of saved position.
    ASSERT_EQ(unzGoToFilePos64(zf, &secondPos), UNZ_OK);
    ASSERT_EQ(unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_STREQ(name, "second.txt");
    ASSERT_EQ(unzGoToFirstFile(zf), UNZ_OK);
    ASSERT_EQ(unzSetOffset64(zf, secondOffset), UNZ_OK);
    ASSERT_EQ(unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_STREQ(name, "second.txt");
    EXPECT_EQ(info.uncompressed_size, 13u);
    ASSERT_EQ(unzOpenCurrentFile(zf), UNZ_OK);
    ASSERT_EQ(unzReadCurrentFile(zf, buf.data(), 100), 13);
    EXPECT_EQ(std::string(buf.data(), 13), "second entry\n");
    EXPECT_EQ(unzCloseCurrentFile(zf), UNZ_OK);
    unzClose(zf);
}

TEST_F(MinizipTest, TruncatedArchiveNeverYieldsTheEntry) {
    // minizip reads past the end as zeros, so a cut end record may still open; what matters is that
    // the entry is never handed out as good data.
    std::string path = MakeZip("cut.zip", "-P secret");
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(path, bytes));
    for (size_t keep : {size_t(0), size_t(10), bytes.size() / 2, bytes.size() - 10}) {
        ASSERT_TRUE(WriteHostFile(dir_ + "/cut2.zip", bytes.substr(0, keep)));
        std::string got;
        int err = ReadFirst(dir_ + "/cut2.zip", "secret", got);
        EXPECT_TRUE(err != UNZ_OK || got != payload_) << "kept " << keep;
    }
}

} // namespace
