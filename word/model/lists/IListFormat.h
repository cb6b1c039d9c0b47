// A list format: one complete list of nine levels in memory (start values, number formats, number
// texts with level placeholders, and the formatting of each level's paragraphs and numbers), as the
// list managers hand it to the bullets-and-numbering gallery and the models write it into a document.
// Shared by the .doc and .docx formats; reference counted.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VString;

namespace scribon {

class DCharFormat;
class DParaFormat;

// Kinds of a list format.
enum : uint32_t {
    kListFormatBullets = 0,
    kListFormatNumbering = 1,
    kListFormatOutline = 2,
    kListFormatDocument = 3,
};

constexpr uint8_t kListNfcBullet = 23;
constexpr uint8_t kListNfcNone = 255;

class IListFormat {
public:
    // Returns the object with one more reference.
    virtual IListFormat* AddRef() = 0;
    // One reference less; at 0 the format deletes itself. Returns the new count.
    virtual uint32_t Release() = 0;
    // generalErrIndexOutOfRange for a level at or past the level count.
    [[nodiscard]] virtual QelError GetLevelNumberFormat(uint32_t level, uint8_t* nfc) = 0;
    // Same levels: start values, number formats, alignments, follows, texts and property bytes.
    virtual bool IsSameFormat(IListFormat* other) = 0;
    // The text of item number count of level, every placeholder counted with the same count.
    [[nodiscard]] virtual QelError BuildNumberText(uint32_t level, uint32_t count, VString* text) = 0;
    // The level's descriptors, owned by the level.
    [[nodiscard]] virtual QelError GetLevelParagraphFormat(uint32_t level, DParaFormat** format) = 0;
    [[nodiscard]] virtual QelError GetLevelCharacterFormat(uint32_t level, DCharFormat** format) = 0;
    virtual uint32_t GetKind() const = 0;

protected:
    virtual ~IListFormat() = default;
};

}  // namespace scribon
