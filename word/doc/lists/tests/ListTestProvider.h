// A stand-in for the model's list info provider: property bytes go through the sprm engine into
// property records and from there into descriptors, and descriptors back into sprms.
#pragma once

#include "word/model/records/PropertyRecords.h"
#include "word/doc/sprm/ApplySprm.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/lists/IListInfoProvider.h"
#include "word/model/model/ModelHelpers.h"

namespace scribon {

// Holds no state of its own: every call works on local records, so calls can come in any order and
// nothing carries over between levels.
class ListTestInfoProvider : public IListInfoProvider {
public:
    // The record starts zeroed, not from a style, so a property the bytes don't name reaches the
    // format as zero.
    QelError ParaFormatFromSprms(const uint8_t* bytes, uint32_t length, DParaFormat* format) override {
        ParagraphProperties pap{};
        QelError e = ApplyGrpprl(nullptr, bytes, length, &pap, nullptr, nullptr);
        // The format is filled only once the bytes have applied without error; on failure this
        // method leaves it as the caller passed it.
        if (e == kQelOk)
            PapToParaFormat(&pap, format, false);
        return e;
    }
    QelError CharFormatFromSprms(const uint8_t* bytes, uint32_t length, DCharFormat* format) override {
        CharacterProperties chp{};
        QelError e = ApplyGrpprl(nullptr, bytes, length, nullptr, &chp, nullptr);
        if (e == kQelOk)
            ChpToCharFormat(&chp, format, false);
        return e;
    }
    // The caller gives no buffer size, so buffer must have room for kListCharSprmsCapacity bytes,
    // the limit handed to the conversion.
    QelError CharFormatToSprms(DCharFormat* format, uint8_t* buffer, uint32_t* length) override {
        uint16_t removals[4];
        uint32_t n = 0;
        return CharFormatToGrpprl(format, nullptr, buffer, length, kListCharSprmsCapacity, removals, &n);
    }
    QelError ParaFormatToSprms(DParaFormat* format, uint8_t* buffer, uint32_t* length) override {
        uint16_t removals[4];
        uint32_t n = 0;
        // The removals and their count end with this call; the caller sees only the bytes, their
        // length and the error.
        return ParaFormatToGrpprl(format, buffer, length, kListParaSprmsCapacity, removals, &n);
    }
};

}  // namespace scribon
