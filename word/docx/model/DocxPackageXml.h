// Small XML reading for the package-level parts the .docx model reads whole and only once (the package
// relationships, the content types, settings, theme, the main relationships): an entry or stream read
// into memory under a size cap, and a walk over its start tags and empty elements.
#pragma once

#include "foundation/ErrorCodes.h"
#include "third_party/minizip/unzip.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class IQelStream;

namespace scribon {

// Every relationship type of the transitional schemas starts so.
constexpr const char kDocxRelTypePrefix[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// The package-level parts read whole are refused beyond this size.
constexpr uint32_t kDocxMaxSmallPart = 16u * 1024u * 1024u;

struct DocxElement {
    std::string name;
    bool empty = false; // an empty element (no end tag follows)
    bool end = false;   // an end tag (no attributes)
    int32_t depth = 0;
    uint32_t start = 0;                                          // offset of the tag's '<' in the text
    std::vector<std::pair<std::string, std::string>> attributes; // raw values, entities not decoded
    const std::string* Attribute(const char* attribute) const {
        for (const auto& a : attributes)
            if (a.first == attribute)
                return &a.second;
        return nullptr;
    }
};

// The entry's bytes (located without regard to case). wordErrNotWordDocument when missing,
// wordErrCorruptData when damaged, encrypted, of another method or larger than the cap. storedName (may
// be null) gets the name as the zip stores it.
[[nodiscard]] QelError DocxReadEntry(unzFile reader, const std::string& name, std::string* out,
                                     std::string* storedName, uint32_t cap = kDocxMaxSmallPart);
// A whole stream from its start (at most the cap).
[[nodiscard]] QelError DocxReadStream(IQelStream* stream, std::string* out);
// Calls visit for each start tag, empty element and end tag in order until it answers false. Damaged XML
// is wordErrCorruptData.
[[nodiscard]] QelError DocxScanElements(const std::string& xml,
                                        const std::function<bool(const DocxElement&)>& visit);
// The five predefined entities and character references decoded.
std::string DocxDecodeEntities(const std::string& raw);

}  // namespace scribon
