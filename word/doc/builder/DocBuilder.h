// Writes a complete, minimal Word 97-2003 document: an empty one for a new document, or one holding the
// text of a plain-text file so that the .doc model can edit that file. Every structure gets fixed
// defaults, so the same text always gives the same bytes.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VFile;

namespace scribon {

struct FibData;

// Source encodings besides the narrow ones: UTF-8 after EF BB BF, UTF-16 after FF FE or FE FF.
constexpr uint32_t kDocBuilderUtf8 = 8;
constexpr uint32_t kDocBuilderUtf16LE = 9;
constexpr uint32_t kDocBuilderUtf16BE = 10;
// The source is read in chunks of this size.
constexpr uint32_t kDocBuilderChunkSize = 10240;
// Paragraphs per paragraph property page.
constexpr uint32_t kDocBuilderParagraphsPerPage = 25;

class DocBuilder {
public:
    DocBuilder() = default;
    // Deletes both temporary stream files.
    ~DocBuilder();
    DocBuilder(const DocBuilder&) = delete;
    DocBuilder& operator=(const DocBuilder&) = delete;

    // Writes the document to target (borrowed; its path is used). source (borrowed, open for reading, may
    // be null for an empty document) is read from its start in sourceEncoding (8, 9, 10 above, any other
    // value: 8-bit text in the VString encoding narrowEncoding). The document is built beside the target
    // and replaces it only once complete, so a failure leaves an existing target as it was.
    [[nodiscard]] QelError WriteDocFile(VFile* target, VFile* source, uint32_t sourceEncoding,
                                        uint32_t narrowEncoding);

    VFile* wordDocument = nullptr; // owned: the "WordDocument" stream being built
    VFile* table = nullptr;        // owned: the "1Table" stream being built
    FibData* fib = nullptr;        // owned

private:
    void ReleaseFiles();
};

}  // namespace scribon
