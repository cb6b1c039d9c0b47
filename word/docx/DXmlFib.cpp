// The .docx document information record.
#include "word/docx/DXmlFib.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "word/model/streams/StreamNotices.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace scribon {

namespace {

// Kinds in record order.
constexpr uint32_t kXmlFibKindOrder[kXmlFibKindCount] = {96,  97,  108, 109, 111, 104, 105, 110, 98,  99,  100,
                                                         101, 102, 103, 106, 107, 112, 114, 115, 116, 113, 117};
// Kinds in the order a new record places them, one byte apart from 204.
constexpr uint32_t kXmlFibNewPlaceOrder[kXmlFibKindCount] = {96,  97,  108, 109, 111, 104, 105, 110, 98,  99,  100,
                                                             101, 102, 103, 106, 107, 112, 113, 114, 115, 116, 117};

} // namespace

uint32_t XmlFibSlotOfKind(uint32_t kind)
{
    for (uint32_t i = 0; i < kXmlFibKindCount; ++i)
        if (kXmlFibKindOrder[i] == kind) return i;
    return kQelUnknown;
}

uint32_t DXmlFib::GetCcpTotal() const
{
    uint32_t total = 0;
    for (uint32_t s : stories) total += s;
    return total;
}

uint32_t DXmlFib::GetFc(uint32_t kind) const
{
    const uint32_t slot = XmlFibSlotOfKind(kind);
    return slot == kQelUnknown ? 0 : fc[slot];
}

uint32_t DXmlFib::GetLcb(uint32_t kind) const
{
    const uint32_t slot = XmlFibSlotOfKind(kind);
    return slot == kQelUnknown ? 0 : lcb[slot];
}

void DXmlFib::SetFc(uint32_t kind, uint32_t value)
{
    const uint32_t slot = XmlFibSlotOfKind(kind);
    if (slot != kQelUnknown) fc[slot] = value;
}

void DXmlFib::SetLcb(uint32_t kind, uint32_t value)
{
    const uint32_t slot = XmlFibSlotOfKind(kind);
    if (slot != kQelUnknown) lcb[slot] = value;
}

void DXmlFib::WriteRecord(uint8_t* bytes) const
{
    for (uint32_t i = 0; i < kXmlFibKindCount; ++i) {
        WriteU32LE(bytes + 8 * i, fc[i]);
        WriteU32LE(bytes + 8 * i + 4, lcb[i]);
    }
    for (uint32_t i = 0; i < 7; ++i) WriteU32LE(bytes + 176 + 4 * i, stories[i]);
}

void DXmlFib::ReadRecord(const uint8_t* bytes)
{
    for (uint32_t i = 0; i < kXmlFibKindCount; ++i) {
        fc[i] = ReadU32LE(bytes + 8 * i);
        lcb[i] = ReadU32LE(bytes + 8 * i + 4);
    }
    for (uint32_t i = 0; i < 7; ++i) stories[i] = ReadU32LE(bytes + 176 + 4 * i);
}

QelError DXmlFib::Load(IQelShiftStream* newStream)
{
    if (!newStream) return generalErrNULLPointer;
    stream = newStream;
    uint8_t bytes[kXmlFibSize];
    uint32_t size = 0;
    if (QelError e = stream->GetSize(&size)) return e;
    if (QelError e = stream->Seek(0, kStreamSeekStart)) return e;
    if (size >= kXmlFibSize) {
        uint32_t got = 0;
        if (QelError e = stream->Read(kXmlFibSize, bytes, &got)) return e;
        if (got != kXmlFibSize) return vfileErrEOF;
        ReadRecord(bytes);
        // The plexes trust these places: each must lie behind the record and inside the stream, and no
        // two kinds' data may overlap (an empty kind only has to stand inside).
        std::vector<std::pair<uint32_t, uint32_t>> used;
        for (uint32_t i = 0; i < kXmlFibKindCount; ++i) {
            if (fc[i] < kXmlFibSize || uint64_t(fc[i]) + lcb[i] > size) return wordErrCorruptJournal;
            if (lcb[i]) used.emplace_back(fc[i], fc[i] + lcb[i]);
        }
        std::sort(used.begin(), used.end());
        for (size_t i = 1; i < used.size(); ++i)
            if (used[i].first < used[i - 1].second) return wordErrCorruptJournal;
        for (uint32_t i = 0; i < kXmlFibKindCount; ++i)
            for (const auto& [start, end] : used)
                if (lcb[i] == 0 && start < fc[i] && fc[i] < end) return wordErrCorruptJournal;
        return kQelOk;
    }
    for (uint32_t i = 0; i < kXmlFibKindCount; ++i) fc[i] = lcb[i] = 0;
    for (uint32_t& s : stories) s = 0;
    WriteRecord(bytes);
    if (QelError e = stream->Write(kXmlFibSize, bytes, nullptr)) return e;
    for (uint32_t i = 0; i < kXmlFibKindCount; ++i) SetFc(kXmlFibNewPlaceOrder[i], kXmlFibSize + i);
    return stream->SetSize(kXmlFibNewStreamSize);
}

QelError DXmlFib::Save()
{
    if (!stream) return generalErrNotInitialized;
    uint8_t bytes[kXmlFibSize];
    WriteRecord(bytes);
    if (QelError e = stream->Seek(0, kStreamSeekStart)) return e;
    return stream->Write(kXmlFibSize, bytes, nullptr);
}

QelError DXmlFib::ReceiveMessage(uint32_t, IMessage* message)
{
    if (!message) return kQelOk;
    const uint32_t type = message->GetType();
    if (type != kShiftNotifyType && type != kSizeNotifyType) return kQelOk;
    auto* notice = static_cast<DStreamNotifyMessage*>(message);
    const uint32_t slot = XmlFibSlotOfKind(notice->streamId);
    if (slot == kQelUnknown) return kQelOk;
    if (type == kSizeNotifyType) {
        lcb[slot] += uint32_t(notice->delta);
        return kQelOk;
    }
    // The bytes that moved are those behind the window's base, as the notice names it. A plex's first
    // window is placed at the stream's end, away from its kind's place in the record, so the kind's
    // own place says nothing about what moved.
    for (uint32_t i = 0; i < kXmlFibKindCount; ++i)
        if (i != slot && fc[i] > notice->position) fc[i] += uint32_t(notice->delta);
    return kQelOk;
}

}  // namespace scribon
