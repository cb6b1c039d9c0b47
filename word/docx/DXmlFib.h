// The .docx model's document information record: where each of its 22 plex kinds (96 to 117) lies in
// the table work stream, and the lengths of the seven stories. A 204-byte record of 32-bit
// little-endian values at the start of the table stream; a new record places the kinds one byte apart
// behind it, so each kind has a place of its own and data that grows stays in front of the next kind.
#pragma once

#include "word/model/records/DFib.h"

#include <cstdint>

class IQelShiftStream;

namespace scribon {

constexpr uint32_t kXmlFibSize = 204;
constexpr uint32_t kXmlFibFirstKind = 96;
constexpr uint32_t kXmlFibLastKind = 117;
constexpr uint32_t kXmlFibKindCount = 22;
constexpr uint32_t kXmlFibValueCount = 51;
constexpr uint32_t kXmlFibNewStreamSize = 226;

// The index of a kind's pair in the record (0 to 21), or kQelUnknown outside 96-117.
uint32_t XmlFibSlotOfKind(uint32_t kind);

class DXmlFib : public IFib {
public:
    DXmlFib() = default;
    ~DXmlFib() override = default;

    // Keeps the stream (borrowed). A stream shorter than the record gets a new record. Each kind's
    // place must lie inside the stream, after the record, without overlapping another kind's data:
    // otherwise wordErrCorruptJournal.
    [[nodiscard]] QelError Load(IQelShiftStream* stream);
    void WriteRecord(uint8_t* bytes) const;
    void ReadRecord(const uint8_t* bytes);

    // Shift notices move every other kind placed after the notice's position; size notices change
    // the named kind's length. Other messages and kinds change nothing.
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;
    // Writes the record at offset 0 of the stream.
    [[nodiscard]] QelError Save() override;
    uint32_t GetCcpText() const override { return stories[0]; }
    uint32_t GetCcpFtn() const override { return stories[1]; }
    uint32_t GetCcpEdn() const override { return stories[2]; }
    uint32_t GetCcpAtn() const override { return stories[3]; }
    uint32_t GetCcpTxbx() const override { return stories[4]; }
    uint32_t GetCcpHdd() const override { return stories[5]; }
    uint32_t GetCcpHdrTxbx() const override { return stories[6]; }
    uint32_t GetCcpTotal() const override;
    void AddCcpText(int32_t delta) override { stories[0] += uint32_t(delta); }
    void AddCcpFtn(int32_t delta) override { stories[1] += uint32_t(delta); }
    void AddCcpEdn(int32_t delta) override { stories[2] += uint32_t(delta); }
    void AddCcpAtn(int32_t delta) override { stories[3] += uint32_t(delta); }
    void AddCcpTxbx(int32_t delta) override { stories[4] += uint32_t(delta); }
    void AddCcpHdd(int32_t delta) override { stories[5] += uint32_t(delta); }
    void AddCcpHdrTxbx(int32_t delta) override { stories[6] += uint32_t(delta); }
    uint32_t GetFc(uint32_t kind) const override;
    uint32_t GetLcb(uint32_t kind) const override;
    void SetFc(uint32_t kind, uint32_t value) override;
    void SetLcb(uint32_t kind, uint32_t value) override;
    bool HasSubdocuments() const override { return stories[0] < GetCcpTotal(); }

    uint32_t fc[kXmlFibKindCount] = {};  // in record order
    uint32_t lcb[kXmlFibKindCount] = {};
    uint32_t stories[7] = {};            // main, footnotes, endnotes, comments, text boxes, headers, header text boxes
    IQelShiftStream* stream = nullptr;   // borrowed
};

}  // namespace scribon
