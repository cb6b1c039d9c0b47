// Helpers for the zip tests: archives on the test device written through the
// VFile table, and the outside tools (Info-ZIP, python's zipfile) that check them.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/zip/ZipWriter.h"
#include "wince/testing/TestSupport.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// A writer over a device file; the VFile and its context live here.
struct ZipOnDevice {
    explicit ZipOnDevice(const char16_t* path) {
        (void)file.SetPath(path);
        ZipFileFuncsInitForVFile(&funcs, &context);
        context.file = &file;
    }
    ZipWriter* Open(int mode, const char** comment = nullptr) {
        return zipOpen2(kZipVFileMarker, mode, comment, &funcs);
    }
    VFile file;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
};

// Output (stdout and stderr) and exit status of a shell command.
inline std::pair<int, std::string> RunToolCommand(const std::string& command) {
    std::string out;
    // Errors join the output unless the command sends them elsewhere itself.
    std::string full = command.find("2>") == std::string::npos ? command + " 2>&1" : command;
    const int code = RunHostCommand(full, &out);
    return {code, out};
}

inline bool HaveTool(const char* path) {
    return HostCanRun(path);
}
inline bool HaveZipTools() {
    return HaveTool("/usr/bin/unzip") && HaveTool("/usr/bin/zipinfo") && HaveTool("/usr/bin/python3") &&
           HaveTool("/usr/bin/zip");
}

// python's view of an archive: one line per entry "name|flag|crc|size|date", then "OK" or the error.
inline std::string PythonListing(const std::string& hostPath) {
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    print('%s|%04x|%08x|%d|%s' % (i.filename, i.flag_bits, i.CRC, i.file_size, '-'.join(map(str, "
        "i.date_time))))\n"
        "bad = z.testzip()\n"
        "print('OK' if bad is None else 'BAD ' + bad)\n";
    std::string scriptPath = ScratchDir() + "/ziplisting.py";
    if (!WriteHostFile(scriptPath, script)) return "no script";
    auto r = RunToolCommand("/usr/bin/python3 '" + scriptPath + "' '" + hostPath + "'");
    return r.second;
}

// The content of one entry, read by python.
inline std::string PythonRead(const std::string& hostPath, const std::string& name) {
    auto r = RunToolCommand("/usr/bin/python3 -c 'import sys,zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1])"
                        ".read(sys.argv[2]))' '" + hostPath + "' '" + name + "'");
    return r.second;
}

// Writes entries (name, content) deflated at level 1 through the writer; ZIP_OK or the first error.
inline int WriteEntries(ZipWriter* w, const std::vector<std::pair<std::string, std::string>>& entries,
                        const ZipFileInfo* info = nullptr, int method = 8) {
    for (auto& [name, content] : entries) {
        if (int e = zipOpenNewFileInZip(w, name.c_str(), info, nullptr, 0, nullptr, 0, nullptr, method, 1)) return e;
        if (int e = zipWriteInFileInZip(w, content.data(), uint32_t(content.size()))) return e;
        if (int e = zipCloseFileInZip(w)) return e;
    }
    return ZIP_OK;
}

inline std::string Pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(i % 7 == 0 ? (x >> 16) : 'a' + (i / 13) % 26); // compressible, not trivial
    }
    return s;
}
