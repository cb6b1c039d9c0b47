// The harness's package reader: the story, formatting and relationship parts of a package on the host,
// taken through the suite's zip reader. Apart from the rest so that the fuzz target builds without it.
#include "word/docx/testing/DocxStoryHarness.h"

#include "foundation/io/VFile.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "wince/Paths.h"

#include <vector>

namespace {

const char* const kHarnessPackagePartNames[] = {
    "word/document.xml", "word/styles.xml", "word/fontTable.xml", "word/numbering.xml", "word/footnotes.xml",
    "word/endnotes.xml", "word/comments.xml", "word/theme/theme1.xml", "word/_rels/document.xml.rels",
    "word/_rels/footnotes.xml.rels", "word/_rels/endnotes.xml.rels", "word/_rels/comments.xml.rels",
};

} // namespace

QelError DocxStoryHarness::OpenPackage(const std::string& hostPath)
{
    VFile file;
    if (file.SetPath(WinceDevicePath(hostPath).c_str())) return wordErrNotWordDocument;
    ZipVFileContext zipContext{};
    ZipFileFuncs funcs{};
    zlib_filefunc_def mz{};
    ZipFileFuncsInitForVFile(&funcs, &zipContext);
    zipContext.file = &file;
    ZipFileFuncsFillMinizip(&funcs, &mz);
    unzFile reader = unzOpen2(kZipVFileMarker, &mz);
    if (!reader) return wordErrNotWordDocument;
    (void)UnzBuildNameIndex(reader);
    std::map<std::string, std::string> parts;
    for (const char* name : kHarnessPackagePartNames) {
        if (unzLocateFile(reader, name, kUnzIgnoreCase) != UNZ_OK || unzOpenCurrentFile(reader) != UNZ_OK) continue;
        std::string bytes;
        std::vector<char> buffer(65536);
        int n = 0;
        while ((n = unzReadCurrentFile(reader, buffer.data(), unsigned(buffer.size()))) > 0) bytes.append(buffer.data(), size_t(n));
        const bool whole = unzCloseCurrentFile(reader) == UNZ_OK && n == 0;
        if (whole) parts[name] = std::move(bytes);
    }
    (void)unzClose(reader);
    return OpenParts(parts);
}

