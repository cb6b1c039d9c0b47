// What a field stands for, as the hyperlink and reference dialogs edit it: an address, a bookmark link,
// a page reference or a table of contents.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"

#include <cstdint>

namespace scribon {

enum : uint32_t {
    kFieldValueAddress = 0,
    kFieldValueBookmarkLink = 1,
    kFieldValuePageReference = 2,
    kFieldValueTableOfContents = 3,
    kFieldValueNone = 4,
};

class DFieldValue {
public:
    DFieldValue() { Reset(); }
    DFieldValue(const DFieldValue&) = delete;
    DFieldValue& operator=(const DFieldValue&) = delete;

    void Reset();
    [[nodiscard]] QelError SetAddress(const VString* text);
    // Copies the address only for an address field; any other kind leaves textOut as it is.
    [[nodiscard]] QelError GetAddress(VString* textOut) const;
    [[nodiscard]] QelError SetBookmarkLink(uint32_t n);
    [[nodiscard]] QelError GetBookmarkLink(uint32_t* out) const;
    [[nodiscard]] QelError SetPageReference(uint32_t n);
    [[nodiscard]] QelError GetPageReference(uint32_t* out) const;
    [[nodiscard]] QelError SetTableOfContents();

    uint32_t kind;
    VString address;
    uint32_t number;
    // Where the field lies: its begin mark, the first position of its result (after the separator), the
    // position after its result, and one past its end mark; nested when it lies inside another field.
    uint32_t fieldStart;
    uint32_t resultStart;
    uint32_t resultEnd;
    uint32_t fieldEnd;
    uint8_t nested;
};

}  // namespace scribon
