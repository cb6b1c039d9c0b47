// Field value descriptor.
#include "word/model/formats/DFieldValue.h"

namespace scribon {

// Stores one field's meaning as a kind plus its payload: address holds the text, and number serves
// both bookmark links and page references. Each setter switches kind, and a getter writes its
// output only when kind matches, returning 0 either way.
void DFieldValue::Reset() {
    kind = kFieldValueNone;
    address.Clear();
    number = 0;
    fieldStart = resultStart = resultEnd = fieldEnd = 0;
    nested = 0;
}

// The kind changes only after the text was copied, so a failed Assign leaves the previous kind in
// force.
QelError DFieldValue::SetAddress(const VString* text) {
    if (text == nullptr) return generalErrNULLPointer;
    const QelError error = address.Assign(text);
    if (error == 0) kind = kFieldValueAddress;
    return error;
}

QelError DFieldValue::GetAddress(VString* textOut) const {
    if (kind != kFieldValueAddress || textOut == nullptr) return 0;
    return textOut->Assign(&address);
}

QelError DFieldValue::SetBookmarkLink(uint32_t n) {
    kind = kFieldValueBookmarkLink;
    number = n;
    return 0;
}

QelError DFieldValue::GetBookmarkLink(uint32_t* out) const {
    if (kind == kFieldValueBookmarkLink && out) *out = number;
    return 0;
}

QelError DFieldValue::SetPageReference(uint32_t n) {
    kind = kFieldValuePageReference;
    number = n;
    return 0;
}

QelError DFieldValue::GetPageReference(uint32_t* out) const {
    if (kind == kFieldValuePageReference && out) *out = number;
    return 0;
}

QelError DFieldValue::SetTableOfContents() {
    kind = kFieldValueTableOfContents;
    return 0;
}

}  // namespace scribon
