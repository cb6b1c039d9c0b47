// The file information block of a Word 97-2003 document: the 898-byte header of the "WordDocument"
// stream with the story lengths and the fc/lcb pairs that locate every structure in the table stream.
// It follows stream notices so that the FIB written back describes the streams as they are.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/messaging/DMessage.h"

#include <cstdint>

class IQelStream;
class IQelShiftStream;

namespace scribon {

constexpr uint32_t kFibSize = 898;
constexpr uint32_t kFibPairCount = 93;
constexpr uint32_t kFibMaxExtraPairs = 112; // what the 898-byte buffer holds: cfclcb up to 205
constexpr uint32_t kFibListPseudoPair = 95;  // kept in the fc fields of pairs 63 and 64
constexpr uint16_t kFibIdent = 0xA5EC;
constexpr uint16_t kFibRevisionStamp = 0x4432;
constexpr uint16_t kFibFlagComplex = 0x0004;

struct FibPair {
    uint32_t fc;
    uint32_t lcb;
};

struct FibData {
    uint16_t wIdent;
    uint16_t nFib;
    uint16_t nProduct;
    uint16_t lid;
    int16_t pnNext;
    uint16_t flags;
    uint16_t nFibBack;
    uint32_t lKey;
    uint8_t envr;
    uint8_t flagByte;
    uint16_t chs;
    uint16_t chsTables;
    uint32_t fcMin;
    uint32_t fcMac;
    uint16_t words[16]; // csw, rgsw[14], clw
    uint32_t rglw[22];  // cbMac, lProductCreated, lProductRevised, ccpText, ... as read
    uint16_t cfclcb;
    FibPair pairs[kFibPairCount];
    uint32_t extraCount;
    FibPair extra[kFibMaxExtraPairs];
};

// Indexes of the story lengths in rglw.
enum : uint32_t {
    kFibCcpText = 3,
    kFibCcpFtn = 4,
    kFibCcpHdd = 5,
    kFibCcpMcr = 6,
    kFibCcpAtn = 7,
    kFibCcpEdn = 8,
    kFibCcpTxbx = 9,
    kFibCcpHdrTxbx = 10,
};

// What every model's FIB offers (the .docx model has its own).
class IFib : public IListener {
public:
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override = 0;
    [[nodiscard]] virtual QelError Save() = 0;
    virtual uint32_t GetCcpText() const = 0;
    virtual uint32_t GetCcpFtn() const = 0;
    virtual uint32_t GetCcpEdn() const = 0;
    virtual uint32_t GetCcpAtn() const = 0;
    virtual uint32_t GetCcpTxbx() const = 0;
    virtual uint32_t GetCcpHdd() const = 0;
    virtual uint32_t GetCcpHdrTxbx() const = 0;
    virtual uint32_t GetCcpTotal() const = 0;
    virtual void AddCcpText(int32_t delta) = 0;
    virtual void AddCcpFtn(int32_t delta) = 0;
    virtual void AddCcpEdn(int32_t delta) = 0;
    virtual void AddCcpAtn(int32_t delta) = 0;
    virtual void AddCcpTxbx(int32_t delta) = 0;
    virtual void AddCcpHdd(int32_t delta) = 0;
    virtual void AddCcpHdrTxbx(int32_t delta) = 0;
    virtual uint32_t GetFc(uint32_t index) const = 0;
    virtual uint32_t GetLcb(uint32_t index) const = 0;
    virtual void SetFc(uint32_t index, uint32_t value) = 0;
    virtual void SetLcb(uint32_t index, uint32_t value) = 0;
    virtual bool HasSubdocuments() const = 0;
    ~IFib() override = default;
};

class DFib : public IFib {
public:
    DFib() = default;
    ~DFib() override;
    DFib(const DFib&) = delete;
    DFib& operator=(const DFib&) = delete;

    // Reads the FIB at offset of stream (borrowed; kept for Save). A cfclcb that the buffer cannot hold
    // (above 205) is refused with wordErrNotWordDocument.
    [[nodiscard]] QelError Read(IQelStream* stream, uint32_t offset);
    // Checks what was read against the real streams: every structure the model reads (and every extra
    // pair but the 26th) lies inside the table stream and the story lengths fit the text. wordErrNotWordDocument for a FIB that fails.
    [[nodiscard]] QelError CheckAgainstStreams(uint32_t wordDocumentSize, uint32_t tableSize) const;
    [[nodiscard]] QelError GetFcLcb(uint32_t index, uint32_t* fcOut, uint32_t* lcbOut) const;
    // The 898 bytes of a FIB record as they are stored (the extra pairs are not part of them).
    static void Encode(const FibData& fib, uint8_t* out);

    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;
    [[nodiscard]] QelError Save() override;
    uint32_t GetCcpText() const override { return Ccp(kFibCcpText); }
    uint32_t GetCcpFtn() const override { return Ccp(kFibCcpFtn); }
    uint32_t GetCcpEdn() const override { return Ccp(kFibCcpEdn); }
    uint32_t GetCcpAtn() const override { return Ccp(kFibCcpAtn); }
    uint32_t GetCcpTxbx() const override { return Ccp(kFibCcpTxbx); }
    uint32_t GetCcpHdd() const override { return Ccp(kFibCcpHdd); }
    uint32_t GetCcpHdrTxbx() const override { return Ccp(kFibCcpHdrTxbx); }
    uint32_t GetCcpTotal() const override;
    void AddCcpText(int32_t delta) override { AddCcp(kFibCcpText, delta); }
    void AddCcpFtn(int32_t delta) override { AddCcp(kFibCcpFtn, delta); }
    void AddCcpEdn(int32_t delta) override { AddCcp(kFibCcpEdn, delta); }
    void AddCcpAtn(int32_t delta) override { AddCcp(kFibCcpAtn, delta); }
    void AddCcpTxbx(int32_t delta) override { AddCcp(kFibCcpTxbx, delta); }
    void AddCcpHdd(int32_t delta) override { AddCcp(kFibCcpHdd, delta); }
    void AddCcpHdrTxbx(int32_t delta) override { AddCcp(kFibCcpHdrTxbx, delta); }
    uint32_t GetFc(uint32_t index) const override;
    uint32_t GetLcb(uint32_t index) const override;
    void SetFc(uint32_t index, uint32_t value) override;
    void SetLcb(uint32_t index, uint32_t value) override;
    bool HasSubdocuments() const override;

    // The reactions to the two stream notices. Shift moves the places after position that lie inside
    // the stream as it was (up to oldSize): a value past it names nothing there (a pair the file left
    // unused, say) and keeps its bytes.
    void Shift(uint32_t position, int32_t delta, uint32_t oldSize = 0xFFFFFFFFu);
    void Grow(uint32_t position, int32_t delta);

    IQelStream* stream = nullptr; // borrowed
    // The table stream (borrowed): when set, only its notices move the pairs, which all name places in it.
    IQelShiftStream* tableStream = nullptr;
    uint32_t offset = 0;
    FibData* data = nullptr;      // owned; null until read

private:
    uint32_t Ccp(uint32_t index) const { return data ? data->rglw[index] : 0; }
    void AddCcp(uint32_t index, int32_t delta) {
        if (data) data->rglw[index] += uint32_t(delta);
    }
};

}  // namespace scribon
