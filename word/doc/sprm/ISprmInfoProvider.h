// What the sprm engine and the property application ask of the .doc model: its Data stream (where long
// paragraph and table properties are kept), the counts that bound style and list references, and font
// lookups by name. The engine keeps no state of its own and reaches the model only through this.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VString;

namespace scribon {

class DStream;

class ISprmInfoProvider {
public:
    virtual ~ISprmInfoProvider() = default;
    // The Data work stream, made empty ("Data.qel") when the document has none; null when it cannot be
    // made. Borrowed.
    virtual DStream* GetOrCreateDataStream() = 0;
    // The Data work stream when the document has one, else null. Borrowed.
    virtual DStream* GetDataStream() = 0;
    virtual uint32_t GetListOverrideCount() = 0;
    virtual uint32_t GetStyleCount() = 0;
    // The font table index of a font name.
    [[nodiscard]] virtual QelError FindFontIndex(const VString* name, uint16_t* indexOut) = 0;
};

}  // namespace scribon
