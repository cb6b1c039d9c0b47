// What a list format asks of its model: conversions between stored property bytes and the format
// descriptors of a level's paragraphs and numbers. No bytes give the default descriptors.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

namespace scribon {

class DCharFormat;
class DParaFormat;

constexpr uint32_t kListCharSprmsCapacity = 255;
constexpr uint32_t kListParaSprmsCapacity = 488;

class IListInfoProvider {
public:
    virtual ~IListInfoProvider() = default;
    [[nodiscard]] virtual QelError ParaFormatFromSprms(const uint8_t* bytes, uint32_t length, DParaFormat* format) = 0;
    [[nodiscard]] virtual QelError CharFormatFromSprms(const uint8_t* bytes, uint32_t length, DCharFormat* format) = 0;
    // buffer holds kListCharSprmsCapacity bytes.
    [[nodiscard]] virtual QelError CharFormatToSprms(DCharFormat* format, uint8_t* buffer, uint32_t* length) = 0;
    // buffer holds kListParaSprmsCapacity bytes.
    [[nodiscard]] virtual QelError ParaFormatToSprms(DParaFormat* format, uint8_t* buffer, uint32_t* length) = 0;
};

}  // namespace scribon
