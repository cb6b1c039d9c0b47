// Large files in and out of the .doc model:
//   BM_ImportText/20: a 20 MB UTF-8 text file (generated paragraphs, made once, untimed) detected and
//   imported into a working .doc by the text converter, then opened and closed by the model. BM_LibreOfficeTextToDoc:
//   LibreOffice's headless conversion of the same file to .doc (skipped when soffice is absent); the goal
//   is the import as a process of its own ("process_ms": this program started again on it, the text
//   imported and opened) at most LibreOffice's time, a whole process against a whole process.
//   BM_OpenEncrypted/40 and BM_OpenPlainTwin/40: a document of some 40 MB of wide text past block 65535
//   of the cipher, opened with its password (every stream decrypted into the work files) and its plain
//   twin opened the same way; counters: the stream's size. Both made once by the tests' own maker
//   (the builder and word/doc/model/tools/encrypt_doc_streams.py; skipped without python's modules).
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/Paths.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/model/DWordModel.h"
#include "word/doc/model/tests/LargeEncryptedDoc.h"
#include "word/model/model/tests/ModelTestWorld.h"
#include "appshell/workfiles/testing/TestModelExtender.h"
#include "word/doc/text/DWordTextConverter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace scribon {

namespace {

const std::string& LargeTextFile(int megabytes) {
    static std::string path;
    if (!path.empty())
        return path;
    const std::string made = BinaryDir() + "/bench/large-text-" + std::to_string(megabytes) + "mb.txt";
    std::error_code ec;
    if (!std::filesystem::exists(made, ec)) {
        std::filesystem::create_directories(BinaryDir() + "/bench", ec);
        // Latin paragraphs with some accented words, so the file is real UTF-8.
        static const char* const words[] = {"piece", "table", "story", "text", "window",    "block",
                                            "café",  "naïve", "Größe", "über", "paragraph", "mark"};
        std::string text;
        text.reserve(size_t(megabytes) << 20);
        uint32_t seed = 2003;
        while (text.size() < (size_t(megabytes) << 20)) {
            const int count = 20 + int(seed % 100);
            for (int i = 0; i < count; ++i) {
                seed = seed * 1103515245u + 12345u;
                text += i ? " " : "";
                text += words[(seed >> 16) % (sizeof words / sizeof words[0])];
            }
            text += ".\n";
        }
        if (!WriteHostFile(made, text))
            return path;
    }
    path = made;
    return path;
}

struct Device {
    Device() {
        std::error_code ec;
        std::filesystem::create_directories(device.HostPath("/Temp"), ec);
        std::filesystem::create_directories(device.HostPath("/My Documents"), ec);
        (void)ListenerMapAdd(&extender.listeners, kChannelPassword, &recorder);
    }
    ~Device() { ListenerMapClear(&extender.listeners); }
    TestDevice device;
    ModelNoticeRecorder recorder;
    TestModelExtender extender;
};

// The text file detected, imported into a working .doc and opened by the model, as a process does it:
// its main text's length, or -1 when a step failed.
long ImportAndOpen(const std::string& path) {
    Device d;
    VFile source;
    uint32_t kind = 0, lineEnd = 0;
    auto model = std::make_unique<DWordModel>();
    ModelTextConverterHost host(model.get(), &d.extender);
    DWordTextConverter converter(&host);
    VFile* work = nullptr;
    QelError e = source.SetPath(WinceDevicePath(path).c_str());
    if (e == kQelOk)
        e = DetectTextFileType(&source, &kind, &lineEnd);
    if (e == kQelOk)
        e = converter.ImportText(&source, kind, lineEnd, &work);
    std::unique_ptr<VFile> owner(work);
    uint32_t flags = 0, start = 0, end = 0;
    if (e == kQelOk)
        e = model->LoadDocument(work, &d.extender, 0, 0, nullptr, &flags, 0);
    if (e == kQelOk)
        e = model->GetStoryRange(kStoryMain, &start, &end);
    if (e == kQelOk)
        e = model->CloseDocument();
    return e == kQelOk ? long(end - start) : -1;
}

void BM_ImportText(benchmark::State& state) {
    const std::string& path = LargeTextFile(int(state.range(0)));
    if (BenchWorkOnce())
        std::_Exit(!path.empty() && ImportAndOpen(path) >= 0 ? 0 : 1);
    if (path.empty()) {
        state.SkipWithError("cannot write the text file");
        return;
    }
    long characters = 0;
    for (auto _ : state) {
        if ((characters = ImportAndOpen(path)) < 0) {
            state.SkipWithError("the import failed");
            return;
        }
    }
    state.counters["characters"] = double(characters);
    double seconds = 0;
    long peakKb = 0;
    if (RunBenchmarkOnce(std::string(__func__) + "/" + std::to_string(state.range(0)), &seconds, &peakKb))
        state.counters["process_ms"] = seconds * 1000;
}
BENCHMARK(BM_ImportText)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LibreOfficeTextToDoc(benchmark::State& state) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0 || LibreOfficeProfileArgument().empty()) {
        state.SkipWithError("no soffice");
        return;
    }
    const std::string& path = LargeTextFile(int(state.range(0)));
    const std::string out = BinaryDir() + "/bench/lo-text-doc";
    const std::string command = "soffice --headless --invisible --nologo --norestore " + LibreOfficeProfileArgument() +
                                " --convert-to doc:\"MS Word 97\" --outdir '" + out + "' '" + path +
                                "' > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("LibreOffice failed");
}
BENCHMARK(BM_LibreOfficeTextToDoc)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

// The two documents in the bench folder, made once; empty when they cannot be made.
const std::string& LargeEncryptedFolder(int megabytes) {
    static std::string folder;
    static bool tried = false;
    if (tried)
        return folder;
    tried = true;
    const std::string made = BinaryDir() + "/bench/large-encrypted-" + std::to_string(megabytes) + "mb";
    std::error_code ec;
    if (!std::filesystem::exists(made + "/encrypted.doc", ec)) {
        std::string why;
        if (!MakeLargeEncryptedDoc(made, LargeDocText(size_t(megabytes) << 19), "bench secret", &why)) {
            fprintf(stderr, "%s\n", why.c_str());
            return folder;
        }
    }
    folder = made;
    return folder;
}

void OpenLarge(benchmark::State& state, const char* name, bool password) {
    const std::string& folder = LargeEncryptedFolder(int(state.range(0)));
    if (folder.empty()) {
        state.SkipWithError("the large documents could not be made");
        return;
    }
    const std::string path = folder + "/" + name;
    for (auto _ : state) {
        Device d;
        if (password)
            d.recorder.answers.push_back({u"bench secret", 1, 0});
        auto model = std::make_unique<DWordModel>();
        VFile source;
        uint32_t flags = 0, start = 0, end = 0;
        QelError e = source.SetPath(WinceDevicePath(path).c_str());
        if (e == kQelOk)
            e = model->LoadDocument(&source, &d.extender, 0, 0, nullptr, &flags, 0);
        if (e == kQelOk)
            e = model->GetStoryRange(kStoryMain, &start, &end);
        if (e != kQelOk) {
            state.SkipWithError(("the document does not open: " + std::to_string(e)).c_str());
            return;
        }
        state.PauseTiming();
        (void)model->CloseDocument();
        model.reset();
        state.ResumeTiming();
    }
    std::error_code ec;
    state.counters["fileMB"] = double(std::filesystem::file_size(path, ec)) / 1048576.0;
}

void BM_OpenEncrypted(benchmark::State& state) {
    OpenLarge(state, "encrypted.doc", true);
}
void BM_OpenPlainTwin(benchmark::State& state) {
    OpenLarge(state, "plain.doc", false);
}
BENCHMARK(BM_OpenEncrypted)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenPlainTwin)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

}  // namespace scribon
