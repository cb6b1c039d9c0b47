// Text record rewriting and the slide-level replacement that orders it.
#include "slides/ppt/PptTextEdit.h"
#include "slides/ppt/PptTextRecords.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "slides/model/PptRecordIO.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DPowerPointSlide.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vistrel {

namespace {

constexpr uint16_t kRecSwitchedOff = 8888;
constexpr uint32_t kNoBound = 0xFFFFFFFF;
constexpr uint32_t kMaxDrawingDepth = 64;

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

QelError Stream(const PptEditTarget& t, VFile** out) {
    return t.file->GetDocumentStream(out);
}

// The data of the record at offset, its header's length (records inside a text are never listed).
QelError ReadData(const PptEditTarget& t, uint32_t offset, std::vector<uint8_t>* data) {
    VFile* stream = nullptr;
    QelError e = Stream(t, &stream);
    if (e != kQelOk)
        return e;
    uint32_t length = 0, size = 0;
    if ((e = PptReadRecordHeader(stream, offset, nullptr, nullptr, &length)) != kQelOk)
        return e;
    if ((e = stream->GetSize(&size)) != kQelOk)
        return e;
    if (uint64_t(offset) + 8 + length > size)
        return oleErrCorruptFile;
    try {
        data->assign(length, 0);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (length == 0)
        return kQelOk;
    if ((e = stream->SeekTo(offset + 8)) != kQelOk)
        return e;
    return stream->Read(length, data->data(), nullptr);
}

QelError WriteAt(const PptEditTarget& t, uint32_t offset, const void* bytes, uint32_t count) {
    VFile* stream = nullptr;
    QelError e = Stream(t, &stream);
    if (e != kQelOk)
        return e;
    if ((e = stream->SeekTo(offset)) != kQelOk)
        return e;
    return stream->Write(count, bytes, nullptr);
}

QelError Track(const PptEditTarget& t, uint32_t offset, bool isNew) {
    if (!offset)
        return kQelOk;
    DPowerPointChange* journal = nullptr;
    if (t.file->GetChangeJournal(&journal) != kQelOk || !journal)
        return kQelOk; // no journal: nothing to keep
    return journal->TrackRecord(offset, isNew);
}

// Byte size of a paragraph run at pos, or 0 when it does not fit.
uint32_t ParagraphRunSize(const std::vector<uint8_t>& b, uint32_t pos) {
    const uint64_t n = b.size();
    uint64_t at = uint64_t(pos) + 10;
    if (at > n)
        return 0;
    const uint32_t m = ReadU32LE(b.data() + pos + 6);
    uint64_t fields = 0;
    if (m & 0xF)
        fields += 2;
    for (uint32_t bit : {0x80u, 0x10u, 0x40u})
        if (m & bit)
            fields += 2;
    if (m & 0x20)
        fields += 4;
    for (uint32_t bit : {0x800u, 0x1000u, 0x2000u, 0x4000u, 0x100u, 0x400u, 0x8000u})
        if (m & bit)
            fields += 2;
    at += fields;
    if (m & 0x100000) {
        if (at + 2 > n)
            return 0;
        const uint16_t tabs = ReadU16LE(b.data() + at);
        at += 2 + uint64_t(tabs) * 4;
    }
    if (m & 0x10000)
        at += 2;
    if (m & 0xE0000)
        at += 2;
    if (m & 0x200000)
        at += 2;
    return at > n ? 0 : uint32_t(at - pos);
}

uint32_t CharacterRunSize(const std::vector<uint8_t>& b, uint32_t pos) {
    const uint64_t n = b.size();
    uint64_t at = uint64_t(pos) + 8;
    if (at > n)
        return 0;
    const uint32_t m = ReadU32LE(b.data() + pos + 4);
    if (m & 0x3FFF)
        at += 2;
    for (uint32_t bit : {0x10000u, 0x200000u, 0x400000u, 0x800000u, 0x20000u})
        if (m & bit)
            at += 2;
    if (m & 0x40000)
        at += 4;
    for (uint32_t bit : {0x80000u, 0x100000u})
        if (m & bit)
            at += 2;
    return at > n ? 0 : uint32_t(at - pos);
}

QelError RecountBulletGroups(const PptEditTarget& target, std::vector<uint8_t>* style, uint32_t textLength);

bool IsHighSurrogate(uint16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(uint16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

PptTextEntry* PptEditTarget::Entry() const {
    return slide ? slide->EditableEntry(textObject) : nullptr;
}

// ---- Run lists ----

bool PptParseStyleRuns(const std::vector<uint8_t>& body, uint32_t textLength, std::vector<PptRunSpan>* paragraphs,
                       std::vector<PptRunSpan>* characters, uint32_t* tail) {
    paragraphs->clear();
    characters->clear();
    uint32_t pos = 0;
    uint64_t sum = 0;
    // Paragraph runs reach the text length or one more (the closing mark), as the slide reads them.
    // An empty text still has its runs (counting the closing mark): the first of each list is always read.
    while (!body.empty()) {
        if (sum >= textLength && !paragraphs->empty()) {
            const bool oneMore = sum == textLength && pos + 4 <= body.size() && ReadU32LE(body.data() + pos) == 1 &&
                                 !paragraphs->empty();
            if (!oneMore)
                break;
        }
        const uint32_t size = ParagraphRunSize(body, pos);
        if (size == 0)
            return false;
        const uint32_t count = ReadU32LE(body.data() + pos);
        paragraphs->push_back({pos, size, count});
        pos += size;
        sum += count;
        if (sum > uint64_t(textLength) + 1)
            return false;
    }
    sum = 0;
    while (sum < textLength || (characters->empty() && pos < body.size())) {
        const uint32_t size = CharacterRunSize(body, pos);
        if (size == 0)
            return false;
        const uint32_t count = ReadU32LE(body.data() + pos);
        characters->push_back({pos, size, count});
        pos += size;
        sum += count;
        if (sum > uint64_t(textLength) + 1)
            return false;
    }
    *tail = pos;
    return true;
}

bool PptParseSpecialRuns(const std::vector<uint8_t>& body, uint32_t textLength, std::vector<PptRunSpan>* runs,
                         uint32_t* tail) {
    runs->clear();
    uint32_t pos = 0;
    uint64_t sum = 0;
    while (sum < uint64_t(textLength) + 1 && uint64_t(pos) + 8 <= body.size()) {
        const uint32_t masks = ReadU32LE(body.data() + pos + 4);
        if (masks > 7)
            return false;
        uint32_t size = 8;
        for (uint32_t bit : {1u, 2u, 4u})
            if (masks & bit)
                size += 2;
        if (uint64_t(pos) + size > body.size())
            return false;
        const uint32_t count = ReadU32LE(body.data() + pos);
        runs->push_back({pos, size, count});
        pos += size;
        sum += count;
    }
    *tail = pos;
    return true;
}

uint32_t PptExtendRunAt(std::vector<PptRunSpan>* runs, std::vector<uint8_t>* body, uint32_t position,
                        uint32_t other, int32_t delta, const std::vector<uint16_t>& text) {
    if (runs->empty())
        return 0;
    const uint32_t length = uint32_t(text.size());
    uint64_t target = position;
    if (position != other)
        target = uint64_t(position) + 1;
    else if (position > 0 && position <= length && text[position - 1] == 13)
        // Behind a mark the caret stands in the next paragraph, the empty last one included: what is typed
        // there takes that paragraph's run (and so its level), not the run of the paragraph before.
        target = uint64_t(position) + 1;
    uint64_t sum = 0;
    uint32_t chosen = uint32_t(runs->size() - 1);
    for (uint32_t i = 0; i < runs->size(); ++i) {
        sum += (*runs)[i].count;
        if (sum >= target) {
            chosen = i;
            break;
        }
    }
    PptRunSpan& run = (*runs)[chosen];
    run.count = uint32_t(int64_t(run.count) + delta);
    PutU32(body->data() + run.at, run.count);
    return chosen;
}

void PptDeleteRunCounts(std::vector<PptRunSpan>* runs, PptRunKind kind, uint32_t start, uint32_t end) {
    if (start >= end || runs->empty())
        return;
    uint64_t runStart = 0;
    uint32_t position = start, remaining = end - start;
    int keeper = -1;
    int lastTouched = -1;
    uint64_t lastTouchedEnd = 0;
    for (uint32_t i = 0; i < runs->size() && remaining > 0; ++i) {
        PptRunSpan& run = (*runs)[i];
        const uint64_t runEnd = runStart + run.count;
        if (runEnd > position) {
            const uint32_t overlap = uint32_t(std::min<uint64_t>(remaining, runEnd - position));
            run.count -= overlap;
            remaining -= overlap;
            position += overlap;
            lastTouched = int(i);
            lastTouchedEnd = runEnd;
            if (keeper < 0) {
                if (run.count > 0)
                    keeper = int(i);
            } else {
                (*runs)[keeper].count += run.count;
                run.count = 0;
            }
        }
        runStart = runEnd;
    }
    // The paragraph mark at the end of the range is gone: the next paragraph joins the first one.
    if (kind == kPptRunParagraph && keeper >= 0 && lastTouched >= 0 && lastTouchedEnd == end &&
        uint32_t(lastTouched) + 1 < runs->size() && (*runs)[keeper].count > 0) {
        PptRunSpan& next = (*runs)[lastTouched + 1];
        (*runs)[keeper].count += next.count;
        next.count = 0;
    }
    // A list never ends up empty: the readers need one run to stand for the (possibly empty) text.
    if (std::none_of(runs->begin(), runs->end(), [](const PptRunSpan& r) { return r.count > 0; }))
        runs->back().count = 1;
}

std::vector<uint8_t> PptRebuildRunData(const std::vector<uint8_t>& body, const std::vector<PptRunSpan>& first,
                                       const std::vector<PptRunSpan>* second, uint32_t tail) {
    std::vector<uint8_t> out;
    out.reserve(body.size());
    auto put = [&](const std::vector<PptRunSpan>& runs) {
        for (const PptRunSpan& r : runs) {
            if (r.count == 0)
                continue;
            const size_t at = out.size();
            out.insert(out.end(), body.begin() + r.at, body.begin() + r.at + r.size);
            PutU32(out.data() + at, r.count);
        }
    };
    put(first);
    if (second)
        put(*second);
    if (tail < body.size())
        out.insert(out.end(), body.begin() + tail, body.end());
    return out;
}

// ---- Text ----

QelError PptReadEntryText(const PptEditTarget& target, std::vector<uint16_t>* text) {
    text->clear();
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    if (!entry->textOffset || entry->textByteLength == 0)
        return kQelOk;
    uint16_t* chars = nullptr;
    uint32_t n = 0;
    target.slide->DropTextCache();
    QelError e = target.slide->PptReadTextChars(entry->textRecordType, entry->textOffset, entry->textByteLength,
                                                &chars, &n);
    if (e != kQelOk)
        return e;
    try {
        text->assign(chars, chars + n);
    } catch (const std::bad_alloc&) {
        e = ssdmErrMemoryError;
    }
    std::free(chars);
    return e;
}

QelError PptJournalTextEntry(const PptEditTarget& target) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    std::vector<uint32_t> offsets{entry->textOffset, entry->styleOffset, entry->specialOffset, entry->style9Offset};
    for (const auto& link : entry->links)
        offsets.push_back(link.second);
    for (uint32_t o : entry->fieldOffsets)
        offsets.push_back(o);
    for (uint32_t o : offsets) {
        QelError e = Track(target, o, false);
        if (e != kQelOk)
            return e;
    }
    return kQelOk;
}

QelError PptEnsureTextRecord(const PptEditTarget& target) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    if (entry->textOffset)
        return kQelOk;
    if (!entry->headerOffset)
        return ssdmErrTextBlockNotFound;
    const uint32_t at = entry->headerOffset + 12;
    QelError e = target.file->InsertRecord(at, 0, kRecTextChars, 0, nullptr);
    if (e != kQelOk)
        return e;
    entry = target.Entry();
    entry->textOffset = at;
    entry->textRecordType = kRecTextChars;
    entry->textByteLength = 0;
    entry->textLength = 0;
    target.slide->DropTextCache();
    return Track(target, at, true);
}

QelError PptEnsureStyleRecord(const PptEditTarget& target) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    if (entry->styleOffset)
        return kQelOk;
    uint8_t body[18] = {};
    PutU32(body, entry->textLength + 1);
    PutU32(body + 10, entry->textLength + 1);
    const uint32_t at = entry->textOffset ? entry->textOffset + 8 + entry->textByteLength : entry->headerOffset + 12;
    QelError e = target.file->InsertRecord(at, 0, kRecStyleTextProp, sizeof body, body);
    if (e != kQelOk)
        return e;
    entry = target.Entry();
    entry->styleOffset = at;
    entry->styleLength = sizeof body;
    return Track(target, at, true);
}

QelError PptWidenTextRecord(const PptEditTarget& target) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    if (!entry->textOffset || entry->textRecordType != kRecTextBytes)
        return kQelOk;
    VFile* stream = nullptr;
    QelError e = Stream(target, &stream);
    if (e != kQelOk)
        return e;
    uint16_t vi = 0;
    if ((e = PptReadRecordHeader(stream, entry->textOffset, &vi, nullptr, nullptr)) != kQelOk)
        return e;
    std::vector<uint8_t> narrow;
    if ((e = ReadData(target, entry->textOffset, &narrow)) != kQelOk)
        return e;
    std::vector<uint8_t> wide(narrow.size() * 2, 0);
    for (size_t i = 0; i < narrow.size(); ++i)
        wide[2 * i] = narrow[i];
    const uint32_t count = uint32_t(narrow.size());
    // Growing from the data start posts +count there, behind the record's header.
    e = target.file->ReplaceRecordBytes(entry->textOffset, 0, count, 2 * count, wide.empty() ? nullptr : wide.data(),
                                        kRecTextChars, vi);
    if (e != kQelOk)
        return e;
    entry = target.Entry();
    entry->textRecordType = kRecTextChars;
    entry->textByteLength = 2 * count;
    entry->textLength = count;
    target.slide->DropTextCache();
    return kQelOk;
}

QelError PptInsertTextChars(const PptEditTarget& target, uint32_t position, const uint16_t* characters,
                            uint32_t count) {
    PptTextEntry* entry = target.Entry();
    if (!entry || !entry->textOffset || entry->textRecordType != kRecTextChars)
        return ssdmErrInvalidTextBlockIndex;
    if (count == 0)
        return kQelOk;
    if (position > entry->textLength)
        return generalErrInvalidParameter;
    std::vector<uint8_t> bytes(size_t(count) * 2);
    for (uint32_t i = 0; i < count; ++i)
        PutU16(bytes.data() + 2 * i, characters[i]);
    target.slide->DropTextCache();
    QelError e = target.file->ReplaceRecordBytes(entry->textOffset, 2 * position, 0, 2 * count, bytes.data(), 0, 0);
    if (e != kQelOk)
        return e;
    entry = target.Entry();
    entry->textByteLength += 2 * count;
    entry->textLength += count;
    return kQelOk;
}

QelError PptDeleteTextChars(const PptEditTarget& target, uint32_t from, uint32_t to) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    if (from >= to)
        return kQelOk;
    if (!entry->textOffset || to > entry->textLength)
        return generalErrInvalidParameter;
    const uint32_t unit = entry->textRecordType == kRecTextChars ? 2 : 1;
    target.slide->DropTextCache();
    QelError e = target.file->ReplaceRecordBytes(entry->textOffset, from * unit, (to - from) * unit, 0, nullptr, 0, 0);
    if (e != kQelOk)
        return e;
    entry = target.Entry();
    entry->textByteLength -= (to - from) * unit;
    entry->textLength -= to - from;
    return kQelOk;
}

// ---- Runs ----

QelError PptExtendStyleRuns(const PptEditTarget& target, uint32_t position, uint32_t other, int32_t delta,
                            const std::vector<uint16_t>& text) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    if (!entry->styleOffset)
        return kQelOk;
    std::vector<uint8_t> body;
    QelError e = ReadData(target, entry->styleOffset, &body);
    if (e != kQelOk)
        return e;
    std::vector<PptRunSpan> paragraphs, characters;
    uint32_t tail = 0;
    if (!PptParseStyleRuns(body, uint32_t(text.size()), &paragraphs, &characters, &tail))
        return ssdmErrInvalidTextLength;
    if (paragraphs.empty() && characters.empty())
        return kQelOk;
    std::vector<uint32_t> changed;
    if (!paragraphs.empty())
        changed.push_back(paragraphs[PptExtendRunAt(&paragraphs, &body, position, other, delta, text)].at);
    if (!characters.empty())
        changed.push_back(characters[PptExtendRunAt(&characters, &body, position, other, delta, text)].at);
    for (uint32_t at : changed)
        if ((e = WriteAt(target, entry->styleOffset + 8 + at, body.data() + at, 4)) != kQelOk)
            return e;
    return kQelOk;
}

QelError PptExtendSpecialInfoRuns(const PptEditTarget& target, uint32_t position, uint32_t other, int32_t delta,
                                  const std::vector<uint16_t>& text) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    if (!entry->specialOffset)
        return kQelOk;
    std::vector<uint8_t> body;
    QelError e = ReadData(target, entry->specialOffset, &body);
    if (e != kQelOk)
        return e;
    std::vector<PptRunSpan> runs;
    uint32_t tail = 0;
    if (!PptParseSpecialRuns(body, uint32_t(text.size()), &runs, &tail))
        return ssdmErrUnsupportedAttributeFlags;
    if (runs.empty())
        return kQelOk;
    const uint32_t at = runs[PptExtendRunAt(&runs, &body, position, other, delta, text)].at;
    return WriteAt(target, entry->specialOffset + 8 + at, body.data() + at, 4);
}

QelError PptDeleteRunRange(const PptEditTarget& target, PptRunKind kind, uint32_t start, uint32_t end) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    const bool special = kind == kPptRunSpecial;
    const uint32_t offset = special ? entry->specialOffset : entry->styleOffset;
    if (!offset || start >= end)
        return kQelOk;
    std::vector<uint8_t> body;
    QelError e = ReadData(target, offset, &body);
    if (e != kQelOk)
        return e;
    // The runs still count the characters being removed.
    const uint32_t textLength = entry->textLength;
    std::vector<uint8_t> rebuilt;
    if (special) {
        std::vector<PptRunSpan> runs;
        uint32_t tail = 0;
        if (!PptParseSpecialRuns(body, textLength, &runs, &tail))
            return ssdmErrUnsupportedAttributeFlags;
        PptDeleteRunCounts(&runs, kind, start, end);
        rebuilt = PptRebuildRunData(body, runs, nullptr, tail);
    } else {
        std::vector<PptRunSpan> paragraphs, characters;
        uint32_t tail = 0;
        if (!PptParseStyleRuns(body, textLength, &paragraphs, &characters, &tail))
            return ssdmErrInvalidTextLength;
        PptDeleteRunCounts(&paragraphs, kPptRunParagraph, start, end);
        PptDeleteRunCounts(&characters, kPptRunCharacter, start, end);
        const bool cut = std::any_of(characters.begin(), characters.end(), [](const PptRunSpan& r) { return !r.count; });
        rebuilt = PptRebuildRunData(body, paragraphs, &characters, tail);
        // Character runs that went may have been the last of their bullet groups.
        if (cut && (e = RecountBulletGroups(target, &rebuilt, textLength - (std::min(end, textLength + 1) - start))))
            return e;
    }
    if (rebuilt == body)
        return kQelOk;
    entry = target.Entry(); // the bullet record may lie before this one and have moved it
    const uint32_t current = special ? entry->specialOffset : entry->styleOffset;
    if ((e = target.file->ReplaceRecordBytes(current, 0, uint32_t(body.size()), uint32_t(rebuilt.size()),
                                             rebuilt.empty() ? nullptr : rebuilt.data(), 0, 0)) != kQelOk)
        return e;
    entry = target.Entry();
    (special ? entry->specialLength : entry->styleLength) = uint32_t(rebuilt.size());
    return kQelOk;
}

// ---- Hyperlinks and field markers ----

namespace {

template <typename Change>
QelError RewriteLinkRanges(const PptEditTarget& target, Change change) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    for (const auto& link : entry->links) {
        if (!link.second)
            continue;
        std::vector<uint8_t> data;
        QelError e = ReadData(target, link.second, &data);
        if (e != kQelOk)
            return e;
        if (data.size() < 8)
            continue; // a range atom too short to hold a range: nothing to move
        const uint32_t a = change(ReadU32LE(data.data())), b = change(ReadU32LE(data.data() + 4));
        if (a == ReadU32LE(data.data()) && b == ReadU32LE(data.data() + 4))
            continue;
        uint8_t bytes[8];
        PutU32(bytes, a);
        PutU32(bytes + 4, b);
        if ((e = Track(target, link.second, false)) != kQelOk || (e = WriteAt(target, link.second + 8, bytes, 8)))
            return e;
    }
    return kQelOk;
}

} // namespace

QelError PptShiftLinkRangesOnInsert(const PptEditTarget& target, uint32_t position, uint32_t count) {
    return RewriteLinkRanges(target, [&](uint32_t v) { return v > position ? v + count : v; });
}

QelError PptShiftLinkRangesOnDelete(const PptEditTarget& target, uint32_t from, uint32_t to) {
    return RewriteLinkRanges(target, [&](uint32_t v) { return v > from ? v - (std::min(v, to) - from) : v; });
}

QelError PptShiftFieldMarkersOnInsert(const PptEditTarget& target, uint32_t position, uint32_t count) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    for (uint32_t offset : entry->fieldOffsets) {
        std::vector<uint8_t> data;
        QelError e = ReadData(target, offset, &data);
        if (e != kQelOk)
            return e;
        if (data.size() < 4)
            continue;
        const uint32_t p = ReadU32LE(data.data());
        if (p < position)
            continue;
        uint8_t bytes[4];
        PutU32(bytes, p + count);
        if ((e = Track(target, offset, false)) != kQelOk || (e = WriteAt(target, offset + 8, bytes, 4)))
            return e;
    }
    return kQelOk;
}

QelError PptShiftFieldMarkersOnDelete(const PptEditTarget& target, uint32_t from, uint32_t to) {
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    // Highest first: deleting a marker moves the markers behind it.
    std::vector<uint32_t> offsets = entry->fieldOffsets;
    std::sort(offsets.rbegin(), offsets.rend());
    for (uint32_t offset : offsets) {
        std::vector<uint8_t> data;
        QelError e = ReadData(target, offset, &data);
        if (e != kQelOk)
            return e;
        if (data.size() < 4)
            continue;
        const uint32_t p = ReadU32LE(data.data());
        if (p >= from && p < to) {
            // Out of the list before the record goes: the removal's shift would move the stored offset
            // onto the record in front of it.
            entry = target.Entry();
            auto& list = entry->fieldOffsets;
            const auto it = std::find(list.begin(), list.end(), offset);
            if (it != list.end())
                list.erase(it);
            if ((e = Track(target, offset, false)) != kQelOk || (e = target.file->DeleteRecord(offset)) != kQelOk)
                return e;
        } else if (p >= to) {
            uint8_t bytes[4];
            PutU32(bytes, p - (to - from));
            if ((e = Track(target, offset, false)) != kQelOk || (e = WriteAt(target, offset + 8, bytes, 4)))
                return e;
        }
    }
    return kQelOk;
}

// ---- Animation ranges ----

namespace {

// The shape id of the text's shape: the text box holding it, or the shape referring to its outline text.
uint32_t ShapeOfText(const PptEditTarget& target) {
    PptTextEntry* entry = target.Entry();
    if (!entry || target.textObject == kPresNotesText)
        return 0;
    if (entry->owner)
        return entry->owner;
    for (const auto& ref : target.slide->OutlineTextReferences())
        if (ref.first == target.textObject)
            return ref.second;
    return 0;
}

} // namespace

QelError PptShiftVisualLinksOnInsert(const PptEditTarget& target, uint32_t position, uint32_t count) {
    const uint32_t shape = ShapeOfText(target);
    if (!shape)
        return kQelOk;
    for (const PptAnimationLink& link : target.slide->AnimationLinks()) {
        if (link.shapeId != shape)
            continue;
        std::vector<uint8_t> data;
        QelError e = ReadData(target, link.atomOffset, &data);
        if (e != kQelOk)
            return e;
        if (data.size() < 20)
            continue;
        bool changed = false;
        for (uint32_t at : {12u, 16u}) {
            const uint32_t b = ReadU32LE(data.data() + at);
            if (b != kNoBound && b > position) {
                PutU32(data.data() + at, b + count);
                changed = true;
            }
        }
        if (changed && ((e = Track(target, link.atomOffset, false)) != kQelOk ||
                        (e = WriteAt(target, link.atomOffset + 8 + 12, data.data() + 12, 8)) != kQelOk))
            return e;
    }
    return kQelOk;
}

QelError PptShiftVisualLinksOnDelete(const PptEditTarget& target, uint32_t from, uint32_t to) {
    const uint32_t shape = ShapeOfText(target);
    if (!shape || from >= to)
        return kQelOk;
    PptTextEntry* entry = target.Entry();
    const uint32_t n = entry ? entry->textLength - std::min(entry->textLength, to - from) : 0;
    std::vector<PptAnimationLink> links = target.slide->AnimationLinks();
    std::vector<bool> lost(links.size(), false);
    std::vector<uint32_t> ends(links.size(), kNoBound);
    bool lastCharacter = false;
    for (size_t i = 0; i < links.size(); ++i) {
        if (links[i].shapeId != shape)
            continue;
        std::vector<uint8_t> data;
        QelError e = ReadData(target, links[i].atomOffset, &data);
        if (e != kQelOk)
            return e;
        if (data.size() < 20)
            continue;
        uint32_t bounds[2] = {ReadU32LE(data.data() + 12), ReadU32LE(data.data() + 16)};
        for (uint32_t& b : bounds)
            if (b != kNoBound && b > from)
                b = b > to ? b - (to - from) : from;
        if (bounds[0] != ReadU32LE(data.data() + 12) || bounds[1] != ReadU32LE(data.data() + 16)) {
            uint8_t bytes[8];
            PutU32(bytes, bounds[0]);
            PutU32(bytes + 4, bounds[1]);
            if ((e = Track(target, links[i].atomOffset, false)) != kQelOk ||
                (e = WriteAt(target, links[i].atomOffset + 8 + 12, bytes, 8)) != kQelOk)
                return e;
        }
        ends[i] = bounds[1];
        const bool lastOnly = bounds[1] != kNoBound && bounds[0] != kNoBound && bounds[1] - bounds[0] == 1 &&
                              bounds[1] == n + 1;
        if (bounds[1] == 0 || bounds[1] == bounds[0] || (bounds[1] == kNoBound && n == 0) || lastOnly)
            lost[i] = true;
        if (lastOnly)
            lastCharacter = true;
    }
    if (lastCharacter) {
        for (size_t i = 0; i < links.size(); ++i) {
            if (links[i].shapeId != shape || lost[i] || ends[i] != n)
                continue;
            uint8_t bytes[4];
            PutU32(bytes, n + 1);
            QelError e = Track(target, links[i].atomOffset, false);
            if (e == kQelOk)
                e = WriteAt(target, links[i].atomOffset + 8 + 16, bytes, 4);
            if (e != kQelOk)
                return e;
        }
    }
    // Each build that lost its text is switched off once: its whole step when no live range shares it.
    std::vector<uint32_t> containers;
    for (size_t i = 0; i < links.size(); ++i) {
        if (!lost[i])
            continue;
        bool shared = false;
        for (size_t j = 0; j < links.size(); ++j)
            if (j != i && !lost[j] && links[j].depth2Offset == links[i].depth2Offset)
                shared = true;
        const uint32_t c = shared || !links[i].depth2Offset ? links[i].depth4Offset : links[i].depth2Offset;
        if (c && std::find(containers.begin(), containers.end(), c) == containers.end())
            containers.push_back(c);
    }
    VFile* stream = nullptr;
    QelError e = Stream(target, &stream);
    if (e != kQelOk)
        return e;
    for (uint32_t c : containers) {
        uint16_t vi = 0;
        uint32_t length = 0;
        if ((e = PptReadRecordHeader(stream, c, &vi, nullptr, &length)) != kQelOk)
            return e;
        std::vector<uint8_t> zeros(length, 0);
        if ((e = Track(target, c, false)) != kQelOk)
            return e;
        // It becomes an atom (version 0, instance kept): a reader that steps into containers would find
        // only zero headers in it, which some readers of other programs do not get past.
        if ((e = target.file->ReplaceRecordBytes(c, 0, length, length, zeros.empty() ? nullptr : zeros.data(),
                                                 kRecSwitchedOff, uint16_t(vi & 0xFFF0))) != kQelOk)
            return e;
    }
    // The switched-off links point at nothing any more.
    auto& live = target.slide->MutableAnimationLinks();
    live.erase(std::remove_if(live.begin(), live.end(),
                              [&](const PptAnimationLink& l) {
                                  for (size_t i = 0; i < links.size(); ++i)
                                      if (lost[i] && links[i].atomOffset == l.atomOffset)
                                          return true;
                                  for (uint32_t c : containers)
                                      if (l.depth2Offset == c || l.depth4Offset == c)
                                          return true;
                                  return false;
                              }),
               live.end());
    return kQelOk;
}

// ---- Placeholder flag ----

namespace {

struct PlaceholderSearch {
    const PptEditTarget* target;
    VFile* stream;
    uint32_t index;
    uint32_t tableOffset = 0;  // the property table of the shape found
    uint32_t valueOffset = 0;  // where the 0x01FF value lies
};

QelError FindPlaceholderProperty(PlaceholderSearch* s, uint32_t start, uint64_t end, uint32_t depth) {
    if (depth > kMaxDrawingDepth)
        return kQelOk;
    uint64_t at = start;
    while (at + 8 <= end && !s->valueOffset) {
        uint16_t vi = 0, type = 0;
        uint32_t length = 0;
        QelError e = PptReadRecordHeader(s->stream, uint32_t(at), &vi, &type, &length);
        if (e != kQelOk)
            return e;
        bool isListed = false;
        uint32_t listedLength = 0;
        (void)s->target->file->GetListedRecordLength(uint32_t(at), &listedLength, &isListed);
        if (isListed)
            length = listedLength;
        const uint64_t recordEnd = std::min<uint64_t>(end, at + 8 + length);
        if (type == 0xF004) {
            // A shape: its own property table and client data, and shapes nested in a group.
            uint32_t table = 0, value = 0;
            bool matches = false;
            uint64_t child = at + 8;
            while (child + 8 <= recordEnd) {
                uint16_t cvi = 0, ctype = 0;
                uint32_t clength = 0;
                if ((e = PptReadRecordHeader(s->stream, uint32_t(child), &cvi, &ctype, &clength)) != kQelOk)
                    return e;
                const uint64_t childEnd = std::min<uint64_t>(recordEnd, child + 8 + clength);
                if (ctype == 0xF00B) {
                    const uint32_t entries = cvi >> 4;
                    for (uint32_t k = 0; k < entries && child + 8 + uint64_t(k + 1) * 6 <= childEnd; ++k) {
                        uint8_t item[6];
                        if ((e = s->stream->SeekTo(uint32_t(child + 8 + k * 6))) ||
                            (e = s->stream->Read(6, item, nullptr)))
                            return e;
                        if ((ReadU16LE(item) & 0x3FFF) == 0x01FF) {
                            table = uint32_t(child);
                            value = uint32_t(child + 8 + k * 6 + 2);
                        }
                    }
                } else if (ctype == 0xF011) {
                    uint64_t inner = child + 8;
                    while (inner + 8 <= childEnd) {
                        uint16_t ivi = 0, itype = 0;
                        uint32_t ilength = 0;
                        if ((e = PptReadRecordHeader(s->stream, uint32_t(inner), &ivi, &itype, &ilength)))
                            return e;
                        if (itype == 0x0BC3 && ilength >= 4 && inner + 12 <= childEnd) {
                            uint32_t position = 0;
                            if ((e = s->stream->SeekTo(uint32_t(inner + 8))) || (e = s->stream->ReadU32(&position)))
                                return e;
                            matches = position == s->index;
                        }
                        inner += 8 + uint64_t(ilength);
                    }
                } else if (ctype == 0xF003) {
                    if ((e = FindPlaceholderProperty(s, uint32_t(child), childEnd, depth + 1)) != kQelOk)
                        return e;
                }
                child = childEnd > child + 8 ? childEnd : child + 8;
            }
            if (matches && value && !s->valueOffset) {
                s->tableOffset = table;
                s->valueOffset = value;
            }
        } else if ((vi & 0x0F) == 0x0F && (type == 1006 || type == 1036 || type == 0xF002 || type == 0xF003)) {
            if ((e = FindPlaceholderProperty(s, uint32_t(at + 8), recordEnd, depth + 1)) != kQelOk)
                return e;
        }
        at = recordEnd > at + 8 ? recordEnd : at + 8;
    }
    return kQelOk;
}

} // namespace

QelError PptSetPlaceholderTextFlag(const PptEditTarget& target, uint32_t index, bool on) {
    VFile* stream = nullptr;
    QelError e = Stream(target, &stream);
    if (e != kQelOk)
        return e;
    uint32_t container = 0;
    if ((e = target.file->FindPersistObject(ReadU32LE(target.slide->PersistAtomBytes()), &container, nullptr)) != kQelOk)
        return e;
    uint32_t length = 0;
    if ((e = PptReadRecordHeader(stream, container, nullptr, nullptr, &length)) != kQelOk)
        return e;
    bool isListed = false;
    uint32_t listedLength = 0;
    (void)target.file->GetListedRecordLength(container, &listedLength, &isListed);
    if (isListed)
        length = listedLength;
    PlaceholderSearch search{&target, stream, index};
    if ((e = FindPlaceholderProperty(&search, container, uint64_t(container) + 8 + length, 0)) != kQelOk)
        return e;
    if (!search.valueOffset)
        return kQelOk;
    uint8_t byte = 0;
    if ((e = stream->SeekTo(search.valueOffset)) || (e = stream->Read(1, &byte, nullptr)))
        return e;
    const uint8_t wanted = on ? uint8_t(byte | 1) : uint8_t(byte & ~1);
    if (wanted == byte)
        return kQelOk;
    if ((e = Track(target, search.tableOffset, false)) != kQelOk)
        return e;
    return WriteAt(target, search.valueOffset, &wanted, 1);
}

// ---- Bullet groups ----

std::vector<PptRunSpan> PptParseBulletEntries(const std::vector<uint8_t>& body) {
    std::vector<PptRunSpan> entries;
    const uint64_t n = body.size();
    uint64_t pos = 0;
    // The slide reads an entry as its masks and the fields they name, then skips 8 bytes when the record
    // still has them; an entry that does not fit ends the list.
    while (pos + 4 <= n) {
        const uint32_t masks = ReadU32LE(body.data() + pos);
        uint64_t at = pos + 4;
        if (masks & 0x800000)
            at += 2;
        if (masks & 0x1000000)
            at += 4;
        if (masks & 0x2000000)
            at += 2;
        if (at > n)
            break;
        if (at + 8 <= n)
            at += 8;
        entries.push_back({uint32_t(pos), uint32_t(at - pos), 0});
        pos = at;
    }
    return entries;
}

int32_t PptSetRunBulletGroup(std::vector<uint8_t>* body, uint32_t runAt, int32_t group) {
    if (uint64_t(runAt) + 8 > body->size())
        return 0;
    uint8_t* run = body->data() + runAt;
    uint32_t masks = ReadU32LE(run + 4);
    const bool hasStyle = masks & 0x3FFF;
    if (hasStyle && uint64_t(runAt) + 10 > body->size())
        return 0;
    if (group < 0) {
        if (!(masks & 0x3C00))
            return 0;
        masks &= ~0x3C00u;
        PutU32(run + 4, masks);
        PutU16(run + 8, uint16_t(ReadU16LE(run + 8) & ~0x3C00u));
        if (!(masks & 0x3FFF)) {
            // The style word went with the last bit that named it.
            body->erase(body->begin() + runAt + 8, body->begin() + runAt + 10);
            return -2;
        }
        return 0;
    }
    // All four mask bits name the group field, as the files written by others have it; the value is the
    // group modulo 16, which the readers count on past 15.
    const uint16_t bits = uint16_t((uint32_t(group) & 0xF) << 10);
    masks |= 0x3C00u;
    PutU32(run + 4, masks);
    if (hasStyle) {
        PutU16(run + 8, uint16_t((ReadU16LE(run + 8) & ~0x3C00u) | bits));
        return 0;
    }
    uint8_t word[2];
    PutU16(word, bits);
    body->insert(body->begin() + runAt + 8, word, word + 2);
    return 2;
}

namespace {

// The bullet group each character run reads, as the slide reads them: bits 10-13 of the style word,
// counted on by 16 each time they fall back; -1 for a run outside every group.
std::vector<int32_t> RunGroups(const std::vector<uint8_t>& body, const std::vector<PptRunSpan>& characters) {
    std::vector<int32_t> groups;
    uint32_t offset = 0, previous = 0;
    bool any = false;
    for (const PptRunSpan& run : characters) {
        const uint32_t masks = ReadU32LE(body.data() + run.at + 4);
        if (!(masks & 0x3C00)) {
            groups.push_back(-1);
            continue;
        }
        const uint32_t style = (masks & 0x3FFF) ? ReadU16LE(body.data() + run.at + 8) : 0;
        uint32_t group = ((style >> 10) & 0xF) + offset;
        if (any && group < previous) {
            offset += 16;
            group += 16;
        }
        groups.push_back(int32_t(group));
        previous = group;
        any = true;
    }
    return groups;
}

// Splits the run of a list (paragraph or character runs) that holds position strictly inside it.
bool SplitStyleRunAt(std::vector<uint8_t>* body, uint32_t textLength, PptRunKind kind, uint32_t position) {
    std::vector<PptRunSpan> paragraphs, characters;
    uint32_t tail = 0;
    if (!PptParseStyleRuns(*body, textLength, &paragraphs, &characters, &tail))
        return false;
    uint64_t runStart = 0;
    for (const PptRunSpan& run : kind == kPptRunParagraph ? paragraphs : characters) {
        const uint64_t runEnd = runStart + run.count;
        if (position > runStart && position < runEnd) {
            std::vector<uint8_t> copy(body->begin() + run.at, body->begin() + run.at + run.size);
            PutU32(copy.data(), uint32_t(runEnd - position));
            PutU32(body->data() + run.at, uint32_t(position - runStart));
            body->insert(body->begin() + run.at + run.size, copy.begin(), copy.end());
            return true;
        }
        runStart = runEnd;
    }
    return true;
}

// The index of the run holding position (the last run for a position at or past the end).
uint32_t RunAt(const std::vector<PptRunSpan>& runs, uint32_t position) {
    uint64_t start = 0;
    for (uint32_t i = 0; i < runs.size(); ++i) {
        if (start + runs[i].count > position)
            return i;
        start += runs[i].count;
    }
    return runs.empty() ? 0 : uint32_t(runs.size() - 1);
}

// Gives character run i the bullet entry that group sources[i] reads now (-1: no group) and renumbers the
// groups along the text: runs reading one source one after the other share a group, every other change of
// source starts the next group, and the extension record gets one entry per group in that order. Entries
// no run reads any more go; an entry needed twice is copied. A source past the entries present reads the
// last one, as the slide reads it; nothing is taken from beyond the record's data.
bool ApplyBulletSources(std::vector<uint8_t>* style, uint32_t textLength, const std::vector<int32_t>& sources,
                        const std::vector<uint8_t>& extension, std::vector<uint8_t>* extensionOut) {
    const std::vector<PptRunSpan> entries = PptParseBulletEntries(extension);
    if (entries.empty())
        return false;
    std::vector<PptRunSpan> paragraphs, characters;
    uint32_t tail = 0;
    if (!PptParseStyleRuns(*style, textLength, &paragraphs, &characters, &tail) || characters.size() != sources.size())
        return false;
    std::vector<int32_t> groups(sources.size(), -1);
    std::vector<uint8_t> out;
    int32_t next = -1;
    int32_t lastSource = -1;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i] < 0)
            continue;
        if (next < 0 || sources[i] != lastSource) {
            ++next;
            lastSource = sources[i];
            const PptRunSpan& entry = entries[std::min<size_t>(size_t(sources[i]), entries.size() - 1)];
            // Every entry is written whole, with the 8 bytes the readers skip, so the next one starts right.
            const size_t at = out.size();
            out.insert(out.end(), extension.begin() + entry.at, extension.begin() + entry.at + entry.size);
            uint32_t core = 4;
            const uint32_t masks = ReadU32LE(out.data() + at);
            core += (masks & 0x800000) ? 2 : 0;
            core += (masks & 0x1000000) ? 4 : 0;
            core += (masks & 0x2000000) ? 2 : 0;
            out.resize(at + core + 8, 0);
        }
        groups[i] = next;
    }
    // Back to front, so the offsets of the runs still to do stay right when a style word comes or goes.
    for (size_t i = characters.size(); i-- > 0;)
        (void)PptSetRunBulletGroup(style, characters[i].at, groups[i]);
    *extensionOut = std::move(out);
    return true;
}

// Reads the text's bullet extension record; false (and nothing read) when the text has none or the record
// does not lie inside the stream.
QelError ReadBulletRecord(const PptEditTarget& target, std::vector<uint8_t>* data, bool* present) {
    *present = false;
    PptTextEntry* entry = target.Entry();
    if (!entry || !entry->style9Offset)
        return kQelOk;
    QelError e = ReadData(target, entry->style9Offset, data);
    if (e != kQelOk)
        return e;
    *present = !PptParseBulletEntries(*data).empty();
    return kQelOk;
}

QelError WriteBulletRecord(const PptEditTarget& target, const std::vector<uint8_t>& before,
                           const std::vector<uint8_t>& after) {
    if (after == before)
        return kQelOk;
    PptTextEntry* entry = target.Entry();
    QelError e = Track(target, entry->style9Offset, false);
    if (e != kQelOk)
        return e;
    return target.file->ReplaceRecordBytes(entry->style9Offset, 0, uint32_t(before.size()), uint32_t(after.size()),
                                           after.empty() ? nullptr : after.data(), 0, 0);
}

} // namespace

QelError PptRebuildBulletRuns(const PptEditTarget& target, std::vector<uint8_t>* style, uint32_t from, uint32_t to) {
    std::vector<uint16_t> text;
    QelError e = PptReadEntryText(target, &text);
    if (e != kQelOk)
        return e;
    std::vector<uint8_t> extension;
    bool present = false;
    if ((e = ReadBulletRecord(target, &extension, &present)) != kQelOk || !present)
        return e;
    const uint32_t length = uint32_t(text.size());
    // The paragraphs and the level each has now.
    struct Paragraph {
        uint32_t start, end;
        uint16_t level;
    };
    std::vector<Paragraph> list;
    for (uint32_t s = 0; s <= length;) {
        uint32_t t = s;
        while (t < length && text[t] != 13)
            ++t;
        list.push_back({s, t < length ? t + 1 : length + 1, 0});
        s = t + 1;
    }
    // Each changed paragraph gets character runs of its own.
    for (const Paragraph& p : list)
        if (p.start >= from && p.start < to)
            for (uint32_t cut : {p.start, p.end})
                if (!SplitStyleRunAt(style, length, kPptRunCharacter, cut))
                    return ssdmErrInvalidTextLength;
    std::vector<PptRunSpan> paragraphs, characters;
    uint32_t tail = 0;
    if (!PptParseStyleRuns(*style, length, &paragraphs, &characters, &tail) || characters.empty())
        return ssdmErrInvalidTextLength;
    for (Paragraph& p : list)
        p.level = ReadU16LE(style->data() + paragraphs[RunAt(paragraphs, p.start)].at + 4);
    const std::vector<int32_t> groups = RunGroups(*style, characters);
    std::vector<int32_t> sources = groups;
    auto groupOf = [&](const Paragraph& p) { return groups[RunAt(characters, std::min(p.end - 1, length))]; };
    for (size_t i = 0; i < list.size(); ++i) {
        const Paragraph& p = list[i];
        if (p.start < from || p.start >= to)
            continue;
        // The list this paragraph continues: the nearest paragraph before the range at its new level, else
        // the next one behind the range.
        const Paragraph* model = nullptr;
        for (size_t j = i; j-- > 0 && !model;)
            if (list[j].start < from && list[j].level == p.level)
                model = &list[j];
        for (size_t j = i + 1; j < list.size() && !model; ++j)
            if (list[j].start >= to && list[j].level == p.level)
                model = &list[j];
        if (!model)
            continue;
        const int32_t source = groupOf(*model);
        uint64_t runStart = 0;
        for (size_t r = 0; r < characters.size(); ++r) {
            if (runStart >= p.start && runStart < p.end)
                sources[r] = source;
            runStart += characters[r].count;
        }
    }
    if (std::all_of(groups.begin(), groups.end(), [](int32_t g) { return g < 0; }) &&
        std::all_of(sources.begin(), sources.end(), [](int32_t g) { return g < 0; }))
        return kQelOk; // no run names a group: the entries are not read
    std::vector<uint8_t> rebuilt;
    if (!ApplyBulletSources(style, length, sources, extension, &rebuilt))
        return ssdmErrInvalidTextLength;
    return WriteBulletRecord(target, extension, rebuilt);
}

QelError PptAdjustBulletsOnDelete(const PptEditTarget& target, uint32_t from, uint32_t to) {
    PptTextEntry* entry = target.Entry();
    if (!entry || !entry->styleOffset || from >= to)
        return kQelOk;
    std::vector<uint8_t> extension;
    bool present = false;
    QelError e = ReadBulletRecord(target, &extension, &present);
    if (e != kQelOk || !present)
        return e;
    std::vector<uint16_t> text;
    if ((e = PptReadEntryText(target, &text)) != kQelOk)
        return e;
    const uint32_t length = uint32_t(text.size());
    to = std::min(to, length);
    uint32_t mark = from;
    while (mark < to && text[mark] != 13)
        ++mark;
    if (mark >= to)
        return kQelOk; // one paragraph: no mark goes
    // The paragraph that keeps the first one's place reads the first one's bullet: the runs from the end of
    // the range to the mark that survives take the group of the first paragraph's mark.
    uint32_t end = to;
    while (end < length && text[end] != 13)
        ++end;
    end = end < length ? end + 1 : length + 1;
    std::vector<uint8_t> style;
    if ((e = ReadData(target, entry->styleOffset, &style)) != kQelOk)
        return e;
    const std::vector<uint8_t> original = style;
    for (uint32_t cut : {to, end})
        if (!SplitStyleRunAt(&style, length, kPptRunCharacter, cut))
            return ssdmErrInvalidTextLength;
    std::vector<PptRunSpan> paragraphs, characters;
    uint32_t tail = 0;
    if (!PptParseStyleRuns(style, length, &paragraphs, &characters, &tail) || characters.empty())
        return ssdmErrInvalidTextLength;
    const std::vector<int32_t> groups = RunGroups(style, characters);
    if (std::all_of(groups.begin(), groups.end(), [](int32_t g) { return g < 0; }))
        return kQelOk;
    std::vector<int32_t> sources = groups;
    const int32_t first = groups[RunAt(characters, mark)];
    uint64_t runStart = 0;
    for (size_t r = 0; r < characters.size(); ++r) {
        if (runStart >= to && runStart < end)
            sources[r] = first;
        runStart += characters[r].count;
    }
    std::vector<uint8_t> rebuilt;
    if (!ApplyBulletSources(&style, length, sources, extension, &rebuilt))
        return ssdmErrInvalidTextLength;
    if ((e = WriteBulletRecord(target, extension, rebuilt)) != kQelOk)
        return e;
    if (style == original)
        return kQelOk;
    entry = target.Entry();
    if ((e = target.file->ReplaceRecordBytes(entry->styleOffset, 0, uint32_t(original.size()), uint32_t(style.size()),
                                             style.data(), 0, 0)) != kQelOk)
        return e;
    target.Entry()->styleLength = uint32_t(style.size());
    return kQelOk;
}

namespace {

// After character runs were cut: the groups are counted again from 0 and the entries no run reads go.
QelError RecountBulletGroups(const PptEditTarget& target, std::vector<uint8_t>* style, uint32_t textLength) {
    std::vector<uint8_t> extension;
    bool present = false;
    QelError e = ReadBulletRecord(target, &extension, &present);
    if (e != kQelOk || !present)
        return e;
    std::vector<PptRunSpan> paragraphs, characters;
    uint32_t tail = 0;
    if (!PptParseStyleRuns(*style, textLength, &paragraphs, &characters, &tail) || characters.empty())
        return ssdmErrInvalidTextLength;
    const std::vector<int32_t> groups = RunGroups(*style, characters);
    if (std::all_of(groups.begin(), groups.end(), [](int32_t g) { return g < 0; }))
        return kQelOk;
    std::vector<uint8_t> rebuilt;
    if (!ApplyBulletSources(style, textLength, groups, extension, &rebuilt))
        return ssdmErrInvalidTextLength;
    return WriteBulletRecord(target, extension, rebuilt);
}

} // namespace

// ---- Preparation ----

QelError PptPrepareTextEntryForEdit(const PptEditTarget& target, bool create) {
    DPowerPointSlide* slide = target.slide;
    QelError e = kQelOk;
    if (target.textObject == kPresNotesText) {
        // The notes page joins the edit (copied the first time it changes, made when there is none).
        bool changed = false;
        const uint32_t notesPersistId = ReadU32LE(slide->NotesPersistAtomBytes());
        if ((e = target.file->PrepareNotesForEdit(slide->HasNotesPage() ? &notesPersistId : nullptr,
                                                  slide->ListKey(), &changed)) != kQelOk)
            return e;
        if ((e = slide->RewalkNotes()) != kQelOk)
            return e;
    } else if (slide->TextsFromDrawing()) {
        bool copied = false;
        if ((e = slide->PptPrepareDrawingTextsForEdit(&copied)) != kQelOk)
            return e;
    } else {
        const uint32_t persistId = ReadU32LE(slide->PersistAtomBytes());
        uint32_t before = 0, length = 0;
        VFile* stream = nullptr;
        bool isListed = false;
        if ((e = target.file->FindPersistObject(persistId, &before, nullptr)) != kQelOk ||
            (e = Stream(target, &stream)) != kQelOk ||
            (e = PptReadRecordHeader(stream, before, nullptr, nullptr, &length)) != kQelOk)
            return e;
        (void)target.file->GetListedRecordLength(before, &length, &isListed);
        bool copied = false, journalled = false;
        if ((e = target.file->PrepareSlideForEdit(slide->PersistAtomBytes(), kPresNotFound, &copied, &journalled)))
            return e;
        uint32_t after = before;
        if (copied && (e = target.file->FindPersistObject(persistId, &after, nullptr)) != kQelOk)
            return e;
        // Text boxes of the drawing were indexed in the container that was copied: they follow it.
        const uint64_t end = uint64_t(before) + 8 + length;
        auto follow = [&](uint32_t& o) {
            if (o >= before && o < end)
                o = uint32_t(int64_t(o) + int64_t(after) - int64_t(before));
        };
        for (uint32_t i = 0; copied && after != before && i < slide->TextEntries().size(); ++i) {
            PptTextEntry* box = slide->EditableEntry(i);
            if (!box->owner)
                continue;
            for (uint32_t* o : {&box->headerOffset, &box->textOffset, &box->styleOffset, &box->rulerOffset,
                                &box->specialOffset})
                follow(*o);
            for (uint32_t& o : box->fieldOffsets)
                follow(o);
            for (auto& link : box->links) {
                follow(link.first);
                follow(link.second);
            }
        }
    }
    PptTextEntry* entry = target.Entry();
    if (!entry)
        return target.textObject == kPresNotesText ? ssdmErrTextBlockNotFound : ssdmErrInvalidTextBlockIndex;
    if (!entry->textOffset && create && (e = PptEnsureTextRecord(target)) != kQelOk)
        return e;
    if ((e = PptJournalTextEntry(target)) != kQelOk)
        return e;
    // The animation records of the text's shape may change with it.
    const uint32_t shape = ShapeOfText(target);
    for (const PptAnimationLink& link : slide->AnimationLinks())
        if (shape && link.shapeId == shape && (e = Track(target, link.atomOffset, false)) != kQelOk)
            return e;
    return kQelOk;
}

// ---- The edits ----

QelError PptSlideReplaceText(const PptEditTarget& target, uint32_t* startInOut, uint32_t* endInOut,
                             const uint16_t* characters, uint32_t count, uint32_t flags) {
    if (count && !characters)
        return ssdmErrNULLPointer;
    PptTextEntry* entry = target.Entry();
    DPowerPointChange* journal = nullptr;
    QelError e = kQelOk;
    bool prepared = false;
    if (!entry && target.textObject == kPresNotesText && count > 0) {
        // Notes typed into a slide without a notes page: the page is made first.
        if ((flags & 0x10) && target.file->GetChangeJournal(&journal) == kQelOk && journal &&
            (e = journal->StartGroup(kChangeText)) != kQelOk)
            return e;
        if ((e = PptPrepareTextEntryForEdit(target, true)) != kQelOk)
            return e;
        prepared = true;
        entry = target.Entry();
    }
    if (!entry && target.textObject == kPresNotesText && count == 0) {
        // Notes not made yet are empty: a deletion there has nothing to take.
        *startInOut = *endInOut = 0;
        return kQelOk;
    }
    if (!entry)
        return ssdmErrInvalidTextBlockIndex;
    if (entry->flags & kPptTextNotEditable)
        return ssdmErrSelectionOutOfRange;
    std::vector<uint16_t> text;
    if ((e = PptReadEntryText(target, &text)) != kQelOk)
        return e;
    const uint32_t length = uint32_t(text.size());
    uint32_t s = std::min(*startInOut, length), t = std::min(*endInOut, length);
    if (s > t)
        std::swap(s, t);
    // A range end between the two halves of a surrogate pair moves outside the pair.
    if (s > 0 && s < length && IsLowSurrogate(text[s]) && IsHighSurrogate(text[s - 1]))
        --s;
    if (t > 0 && t < length && IsLowSurrogate(text[t]) && IsHighSurrogate(text[t - 1]))
        ++t;
    if (count == 0 && s == t) {
        // One character, forward or backward; a surrogate pair goes whole.
        if (flags & 1) {
            if (s < length)
                t = s + (IsHighSurrogate(text[s]) && s + 1 < length && IsLowSurrogate(text[s + 1]) ? 2 : 1);
        } else if (t > 0) {
            s = t - (IsLowSurrogate(text[t - 1]) && t >= 2 && IsHighSurrogate(text[t - 2]) ? 2 : 1);
        }
        if (s == t) {
            *startInOut = *endInOut = s;
            return kQelOk;
        }
    }
    // Replacing a range that ends with a paragraph mark keeps the mark.
    if (count > 0 && s < t && text[t - 1] == 13 && !(t - s > 1 && text[t - 2] == 13))
        --t;
    *startInOut = s;
    *endInOut = t;
    if (!prepared && (flags & 0x10) && target.file->GetChangeJournal(&journal) == kQelOk && journal &&
        (e = journal->StartGroup(kChangeText)) != kQelOk)
        return e;
    // Every edit hands its records to the journal: tracking a record twice in one group costs nothing.
    if (!prepared && (e = PptPrepareTextEntryForEdit(target, count > 0)) != kQelOk)
        return e;
    if (target.Entry()->textOffset == 0 && count == 0)
        return kQelOk;
    const bool wasEmpty = length == 0;
    if (count > 0) {
        if ((e = PptWidenTextRecord(target)) != kQelOk || (e = PptExtendStyleRuns(target, s, t, int32_t(count), text)) ||
            (e = PptExtendSpecialInfoRuns(target, s, t, int32_t(count), text)) ||
            (e = PptShiftLinkRangesOnInsert(target, s, count)) || (e = PptShiftVisualLinksOnInsert(target, s, count)) ||
            (e = PptShiftFieldMarkersOnInsert(target, s, count)) || (e = PptInsertTextChars(target, s, characters, count)))
            return e;
    }
    if (s < t) {
        const uint32_t from = s + count, to = t + count;
        if ((e = PptWidenTextRecord(target)) != kQelOk ||
            (e = PptAdjustBulletsOnDelete(target, from, to)) != kQelOk ||
            (e = PptDeleteRunRange(target, kPptRunParagraph, from, to)) != kQelOk ||
            (e = PptDeleteRunRange(target, kPptRunSpecial, from, to)) != kQelOk ||
            (e = PptShiftLinkRangesOnDelete(target, from, to)) != kQelOk ||
            (e = PptShiftVisualLinksOnDelete(target, from, to)) != kQelOk ||
            (e = PptShiftFieldMarkersOnDelete(target, from, to)) != kQelOk ||
            (e = PptDeleteTextChars(target, from, to)) != kQelOk)
            return e;
    }
    if (target.textObject != kPresNotesText) {
        const bool isEmpty = target.Entry()->textLength == 0;
        if (wasEmpty != isEmpty && (e = PptSetPlaceholderTextFlag(target, target.textObject, !isEmpty)) != kQelOk)
            return e;
    }
    return kQelOk;
}

QelError PptChangeParagraphLevels(const PptEditTarget& target, uint32_t start, uint32_t end, int32_t delta) {
    std::vector<uint16_t> text;
    QelError e = PptReadEntryText(target, &text);
    if (e != kQelOk)
        return e;
    const uint32_t length = uint32_t(text.size());
    if (start > end)
        std::swap(start, end);
    start = std::min(start, length);
    end = std::min(end, length);
    // Whole paragraphs: from the start of the first to behind the mark of the last; a range ending just
    // behind a mark does not take in the next paragraph.
    uint32_t from = start;
    while (from > 0 && text[from - 1] != 13)
        --from;
    uint32_t to = end;
    if (!(end > start && text[end - 1] == 13)) {
        while (to < length && text[to] != 13)
            ++to;
        to = to < length ? to + 1 : length + 1;
    }
    if ((e = PptEnsureStyleRecord(target)) != kQelOk)
        return e;
    PptTextEntry* entry = target.Entry();
    std::vector<uint8_t> body;
    if ((e = ReadData(target, entry->styleOffset, &body)) != kQelOk)
        return e;
    const std::vector<uint8_t> original = body;
    // Split the paragraph runs at both ends of the range, so only whole runs inside it change.
    for (uint32_t cut : {from, to}) {
        std::vector<PptRunSpan> paragraphs, characters;
        uint32_t tail = 0;
        if (!PptParseStyleRuns(body, length, &paragraphs, &characters, &tail))
            return ssdmErrInvalidTextLength;
        uint64_t runStart = 0;
        for (const PptRunSpan& run : paragraphs) {
            const uint64_t runEnd = runStart + run.count;
            if (cut > runStart && cut < runEnd) {
                std::vector<uint8_t> copy(body.begin() + run.at, body.begin() + run.at + run.size);
                PutU32(copy.data(), uint32_t(runEnd - cut));
                PutU32(body.data() + run.at, uint32_t(cut - runStart));
                body.insert(body.begin() + run.at + run.size, copy.begin(), copy.end());
                break;
            }
            runStart = runEnd;
        }
    }
    std::vector<PptRunSpan> paragraphs, characters;
    uint32_t tail = 0;
    if (!PptParseStyleRuns(body, length, &paragraphs, &characters, &tail))
        return ssdmErrInvalidTextLength;
    uint64_t runStart = 0;
    for (const PptRunSpan& run : paragraphs) {
        if (runStart >= from && runStart < to) {
            uint16_t level = ReadU16LE(body.data() + run.at + 4);
            if (delta < 0 && level > 0)
                --level;
            else if (delta > 0 && level < 4)
                ++level;
            PutU16(body.data() + run.at + 4, level);
        }
        runStart += run.count;
    }
    if (body == original)
        return kQelOk;
    // The changed paragraphs continue the list of their new level.
    if ((e = PptRebuildBulletRuns(target, &body, from, to)) != kQelOk)
        return e;
    entry = target.Entry();
    if ((e = target.file->ReplaceRecordBytes(entry->styleOffset, 0, uint32_t(original.size()), uint32_t(body.size()),
                                             body.data(), 0, 0)) != kQelOk)
        return e;
    target.Entry()->styleLength = uint32_t(body.size());
    return kQelOk;
}

}  // namespace vistrel
