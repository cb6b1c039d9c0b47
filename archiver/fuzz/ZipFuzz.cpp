// libFuzzer target for the archive program's zip engine: the input is an archive file, opened, listed
// as a tree and every file of every folder extracted (an encrypted one with a wrong password first,
// then cancelled). Each call must answer a code; nothing may crash, hang, read outside the archive or
// write more of an entry than the listing declares.
#include "archiver/ZipEngine.h"
#include "foundation/io/VFile.h"
#include "wince/Device.h"
#include "wince/testing/FuzzDevice.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

// The device's folder set-up copies two shell pictures into a new device; this target's device needs
// none of them, and the generated file that holds them is the main build's.
extern const unsigned char kWinceQuestionPicture[] = {0};
extern const unsigned kWinceQuestionPictureSize = 0;
extern const unsigned char kWinceWarningPicture[] = {0};
extern const unsigned kWinceWarningPictureSize = 0;

namespace {

// Larger entries are listed but not extracted: a short input may declare gigabytes.
constexpr uint64_t kMaxExtracted = 4u << 20;
constexpr uint32_t kMaxFilesExtracted = 64;

const std::string& ZipFuzzDevice() {
    static const std::string root = FuzzDevice("zip-fuzz-").string();
    return root;
}

struct WrongPassword : IZipEngineCallback {
    QelError RequestPassword(const VString*, int retry, uint8_t* cancelled, char** password) override {
        if (retry > 0) {
            *cancelled = 1;
            return kQelOk;
        }
        *password = strdup("not the password");
        return *password ? kQelOk : generalErrMemoryError;
    }
    QelError ShowCurrentEntry(const VString*) override { return kQelOk; }
    QelError OnProgress(uint32_t percent) override { return percent > 100 ? generalErrUnknownError : kQelOk; }
};

uint64_t HostSize(const std::string& path) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

void ExtractAll(DZipEngine* engine, VFile* out, uint32_t* extracted, int depth) {
    uint32_t files = 0, folders = 0;
    if (engine->GetFileCount(&files) != kQelOk || engine->GetFolderCount(&folders) != kQelOk)
        abort();
    for (uint32_t i = 0; i < files && *extracted < kMaxFilesExtracted; ++i) {
        VString name;
        uint64_t packed = 0, declared = 0;
        if (engine->GetFileInfo(i, &name, &packed, &declared) != kQelOk)
            abort();
        if (declared > kMaxExtracted)
            continue;
        ++*extracted;
        if (engine->ExtractFile(i, out) == kQelOk) {
            (void)out->Close();
            if (HostSize(ZipFuzzDevice() + "/out.bin") > declared)
                abort();
        }
        (void)out->CloseAndDelete();
    }
    for (uint32_t i = 0; i < folders && depth < 64; ++i) {
        if (engine->EnterFolder(i) != kQelOk)
            abort();
        ExtractAll(engine, out, extracted, depth + 1);
        (void)engine->GoToParent();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string archive = ZipFuzzDevice() + "/in.zip";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!file)
            abort();
    }
    DZipEngine engine;
    WrongPassword callback;
    engine.SetCallback(&callback);
    if (engine.OpenArchive(u"/in.zip") == kQelOk) {
        (void)engine.ContainsEncryptedFiles();
        VFile out;
        if (out.SetPath(u"/out.bin") != kQelOk)
            abort();
        uint32_t extracted = 0;
        ExtractAll(&engine, &out, &extracted, 0);
    }
    (void)engine.CloseArchive();
    return 0;
}
