// Copying a named stream of a compound file into a working file: whole and byte for byte, from the mini
// stream and from big sectors alike, at the destination's position, through any buffer length.
#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Bytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return s;
}

std::u16string Dev(const std::string& name) {
    std::u16string p = u"\\Temp\\";
    for (char c : name)
        p += char16_t(c);
    return p;
}

class OleCopyStream : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(device.HostPath("/Temp")); }
    // A compound file holding the given streams, left closed.
    void Make(const std::vector<std::pair<std::string, std::string>>& streams) {
        VFile file;
        OleStorageState* storage = nullptr;
        ASSERT_EQ(file.SetPath(Dev("deck.ppt").c_str()), 0u);
        ASSERT_EQ(file.Create(), 0u);
        ASSERT_EQ(file.Open(kVFileReadWrite), 0u);
        ASSERT_EQ(OleCreateCompoundFile(&file, &storage), 0u);
        for (const auto& [name, content] : streams) {
            ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/src.bin"), content));
            VFile source;
            ASSERT_EQ(source.SetPath(Dev("src.bin").c_str()), 0u);
            ASSERT_EQ(source.Open(kVFileReadOnly), 0u);
            ASSERT_EQ(OleStorageAddStreamFromFile(storage, name.c_str(), &source), 0u);
            ASSERT_EQ(source.Close(), 0u);
        }
        ASSERT_EQ(OleStorageClose(storage), 0u);
    }
    // Copies name into "out.bin" behind a 3-byte prefix; the answer and what the file holds after.
    QelError Copy(const char* name, uint32_t bufferLength, std::string* out) {
        VFile file, destination;
        OleStorageState* storage = nullptr;
        QelError e = file.SetPath(Dev("deck.ppt").c_str());
        if (e == 0)
            e = OleStorageOpen(&file, 0, &storage);
        if (e == 0)
            e = destination.SetPath(Dev("out.bin").c_str());
        if (e == 0)
            e = destination.Create();
        if (e == 0)
            e = destination.Open(kVFileReadWrite);
        if (e == 0)
            e = destination.Write(3, "HDR", nullptr);
        std::vector<char> buffer(bufferLength);
        if (e == 0)
            e = OleStorageCopyStreamToFile(storage, &destination, name, buffer.data(), bufferLength);
        (void)destination.Close();
        if (storage)
            (void)OleStorageClose(storage);
        ReadHostFile(device.HostPath("/Temp/out.bin"), *out);
        return e;
    }
    TestDevice device;
};

TEST_F(OleCopyStream, CopiesEveryLengthWhole) {
    const struct {
        size_t size;
        uint32_t buffer;
    } cases[] = {
        {0, 61440},    // empty: nothing written
        {100, 61440},  // mini stream
        {4095, 4095},  // mini stream, exactly one buffer
        {4096, 4095},  // the first big-sector size, one byte over the buffer: a second pass of one byte
        {61440, 61440}, {61441, 61440}, {200000, 61440}, {70000, 7},
    };
    for (const auto& c : cases) {
        const std::string content = Bytes(c.size, uint32_t(c.size));
        Make({{"Current User", "cu"}, {"PowerPoint Document", content}});
        std::string out;
        ASSERT_EQ(Copy("PowerPoint Document", c.buffer, &out), 0u) << c.size;
        EXPECT_TRUE(out == "HDR" + content) << c.size << " bytes through " << c.buffer << ": got " << out.size();
    }
}

TEST_F(OleCopyStream, MissingStreamWritesNothing) {
    Make({{"Current User", "cu"}});
    std::string out;
    EXPECT_EQ(Copy("PowerPoint Document", 4096, &out), oleErrNotFound);
    EXPECT_EQ(out, "HDR");
}

} // namespace
