// A package of the shared corpus opened through the suite's own zip reader, and one entry of it read
// whole: the .docx part tests take their corpus parts this way.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "wince/Paths.h"

#include <string>

namespace scribon {

// The entry's bytes; *found tells whether it was there and inflated whole.
inline std::string DocxReadPackageEntry(unzFile u, const std::string& name, bool* found)
{
    *found = false;
    if (!u || unzLocateFile(u, name.c_str(), kUnzIgnoreCase) != UNZ_OK || unzOpenCurrentFile(u) != UNZ_OK) return "";
    std::string out;
    char buf[65536];
    int n;
    while ((n = unzReadCurrentFile(u, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    *found = unzCloseCurrentFile(u) == UNZ_OK && n == 0;
    return out;
}

struct DocxCorpusPackage {
    VFile file;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    unzFile reader = nullptr;
    explicit DocxCorpusPackage(const std::string& host)
    {
        (void)file.SetPath(WinceDevicePath(host).c_str());
        reader = ZipOpenVFileReader(&file, &context, &funcs);
        if (reader) (void)UnzBuildNameIndex(reader);
    }
    ~DocxCorpusPackage()
    {
        if (reader) (void)unzClose(reader);
    }
    DocxCorpusPackage(const DocxCorpusPackage&) = delete;
    DocxCorpusPackage& operator=(const DocxCorpusPackage&) = delete;
    std::string Entry(const std::string& name, bool* found) { return DocxReadPackageEntry(reader, name, found); }
};

}  // namespace scribon
