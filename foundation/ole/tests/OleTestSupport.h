// Helpers for the compound-file tests: reading every root-level stream through
// the Ole* functions, an in-memory container, and the olefile and gsf peers.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "foundation/ole/OleCompound.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct OleDump {
    QelError status = kQelOk;
    std::vector<std::pair<std::u16string, std::string>> streams; // root-level streams
};

// Opens a host file read-only and reads every root-level stream whole, in
// pieces of `piece` bytes, through the Ole* functions.
inline OleDump DumpCompoundFile(const std::string& hostPath, uint32_t piece = 65536) {
    OleDump d;
    VFile file;
    std::u16string path = WinceDevicePath(hostPath);
    if ((d.status = file.SetPath(path.c_str())) != kQelOk) return d;
    OleStorageState* storage = nullptr;
    if ((d.status = OleStorageOpen(&file, 0, &storage)) != kQelOk) return d;
    std::vector<OleDirEntry> entries;
    d.status = OleStorageListEntries(storage, &entries);
    std::vector<char> buf(piece);
    for (const OleDirEntry& e : entries) {
        if (d.status != kQelOk) break;
        if (e.type != 2) continue;
        OleStreamState* s = nullptr;
        if ((d.status = OleStorageOpenEntryStream(storage, 0, &e, &s)) != kQelOk) break;
        std::string bytes;
        for (;;) {
            uint32_t got = 0;
            d.status = OleStreamRead(s, piece, buf.data(), &got);
            if (d.status != kQelOk || got == 0) break;
            bytes.append(buf.data(), got);
        }
        if (d.status == kQelOk && bytes.size() != OleStreamGetSize(s)) d.status = oleErrInternal;
        (void)OleStreamClose(s);
        d.streams.emplace_back(storage->fileState->engine->Entry(e.index).name, bytes);
    }
    QelError c = OleStorageClose(storage);
    if (d.status == kQelOk) d.status = c;
    return d;
}

inline bool PeerAvailable() {
    static int available = -1;
    if (available < 0)
        available = std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") == 0 ? 1 : 0;
    return available == 1;
}

inline bool GsfAvailable() { return std::system("gsf --version >/dev/null 2>&1") == 0; }

inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

inline std::string HexUtf16(const std::u16string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char16_t c : s) {
        for (int b : {c & 0xFF, c >> 8}) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

// Writes a manifest of what the engine read from `files` and runs the olefile
// peer over it; returns its output lines.
inline std::vector<std::string> CompareWithOlefile(const std::vector<std::pair<std::string, OleDump>>& files,
                                                   bool strict) {
    namespace fs = std::filesystem;
    static int run = 0;
    fs::path dir = fs::path(ScratchDir()) / ("olepeer" + std::to_string(run++));
    fs::create_directories(dir);
    std::string manifest;
    int n = 0;
    for (const auto& [path, dump] : files) {
        manifest += "FILE\t" + path + "\t" + (dump.status == kQelOk ? "OK" : "ERR") + "\n";
        for (const auto& [name, bytes] : dump.streams) {
            std::string dumpPath = (dir / (std::to_string(n++) + ".bin")).string();
            WriteHostFile(dumpPath, bytes);
            manifest += "STREAM\t" + HexUtf16(name) + "\t" + dumpPath + "\n";
        }
    }
    std::string manifestPath = (dir / "manifest.tsv").string();
    WriteHostFile(manifestPath, manifest);
    std::string out = RunCommand("/usr/bin/python3 '" + SourceDir() + "/foundation/ole/tests/olefile_peer.py' '" +
                                 manifestPath + "'" + (strict ? " strict" : "") + " 2>&1");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    fs::remove_all(dir);
    return lines;
}

// A container held in memory, for tests and the fuzzer.
class MemoryByteIO final : public IOleByteIO {
public:
    explicit MemoryByteIO(std::string data = {}) : data_(std::move(data)) {}
    QelError ReadAt(uint64_t offset, void* out, uint32_t count) override {
        if (offset > data_.size() || data_.size() - offset < count) return oleErrUnexpectedEOF;
        memcpy(out, data_.data() + offset, count);
        return kQelOk;
    }
    QelError WriteAt(uint64_t offset, const void* in, uint32_t count) override {
        if (offset + count > data_.size()) data_.resize(offset + count, '\0');
        memcpy(data_.data() + offset, in, count);
        return kQelOk;
    }
    QelError GetSize(uint64_t* out) override {
        *out = data_.size();
        return kQelOk;
    }
    std::string& Data() { return data_; }

private:
    std::string data_;
};
