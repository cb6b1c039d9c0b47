// Story text through the piece table.
#include "word/doc/testing/DocStoryText.h"

#include "foundation/text/VString.h"
#include "wince/WideString.h"
#include "word/model/records/DFib.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DTextObject.h"
#include "word/doc/testing/DocTestWorld.h"

namespace scribon {

namespace {

// Bytes asked of the text object at a time: its result is one string, so a long piece goes in slices.
constexpr uint32_t kDocStorySlice = 32768;

} // namespace

// Each story starts where the one before it ends, so the table's order is part of the result and
// must follow the CP sequence. Lengths 100, 20 and 0 give [0, 100), [100, 120) and [120, 120).
std::vector<DocStoryRange> DocStoryRanges(const DocTestWorld& world) {
    static const struct {
        const char* name;
        uint32_t index;
    } kStories[] = {{"main", kFibCcpText},      {"footnotes", kFibCcpFtn},          {"headers", kFibCcpHdd},
                    {"macros", kFibCcpMcr},     {"comments", kFibCcpAtn},           {"endnotes", kFibCcpEdn},
                    {"textboxes", kFibCcpTxbx}, {"headertextboxes", kFibCcpHdrTxbx}};
    std::vector<DocStoryRange> out;
    uint32_t at = 0;
    for (const auto& s : kStories) {
        // Without a loaded FIB, every story comes out as the empty range at 0.
        const uint32_t length = world.fib.data ? world.fib.data->rglw[s.index] : 0;
        out.push_back(DocStoryRange{s.name, at, at + length});
        at += length;
    }
    return out;
}

// The FIB must already be loaded, since the text object takes its bounds from fcMin and fcMac.
QelError DocOpenStoryText(DocTestWorld* world, DPieceTable** piecesOut, DTextObject** textOut) {
    auto* pieces = new DPieceTable();
    auto* text = new DTextObject();
    // Handed over before initialisation, so the world also destroys them when a step below fails.
    world->AddObject(pieces);
    world->AddObject(text);
    uint32_t size = 0;
    QelError e = world->document->GetSize(&size);
    if (e == kQelOk)
        e = pieces->Init(&world->context, size);
    if (e == kQelOk)
        e = text->Init(&world->context, world->document, world->fib.data->fcMin, world->fib.data->fcMac);
    // Set even on failure, so callers must check the returned code before using either object.
    if (piecesOut)
        *piecesOut = pieces;
    if (textOut)
        *textOut = text;
    return e;
}

// Finds the piece holding start, then reads on through the following pieces in slices until end.
// On an error, out keeps the text read up to that point.
QelError DocReadText(DPieceTable* pieces, DTextObject* text, uint32_t start, uint32_t end,
                     std::u16string* out) {
    out->clear();
    if (start >= end)
        return kQelOk;
    // One allocation for the story: growing by doubling would copy a long story's text again and again.
    out->reserve(end - start);
    uint32_t index = 0;
    QelError e = pieces->FindPieceAtCp(start, &index);
    VString chunk;
    uint32_t at = start;
    while (e == kQelOk && at < end && index < pieces->Count()) {
        uint32_t cpStart = 0, cpEnd = 0;
        PieceDescriptor pcd{};
        e = pieces->GetPiece(index, &cpStart, &cpEnd, nullptr, nullptr, &pcd);
        if (e != kQelOk)
            break;
        const uint32_t stop = cpEnd < end ? cpEnd : end;
        const bool wide = DPieceTable::IsWidePiece(pcd);
        while (e == kQelOk && at < stop) {
            const uint32_t width = wide ? 2 : 1;
            uint32_t n = stop - at;
            // The limit is in bytes, so a slice is at most 16384 characters of a wide piece or
            // 32768 of a narrow one.
            if (n > kDocStorySlice / width)
                n = kDocStorySlice / width;
            // The FC is worked out afresh for each slice from the piece's start and the current
            // CP.
            e = text->GetText(DPieceTable::FcOfCpInPiece(cpStart, pcd, at), n * width, wide, &chunk);
            if (e != kQelOk)
                break;
            if (wide) {
                const WCHAR* units = chunk.GetWideText();
                out->append(units, units + chunk.GetByteLength() / 2);
            } else {
                // Each byte becomes one UTF-16 unit, so narrow and wide pieces both add one unit
                // per CP.
                const char* bytes = chunk.GetNarrowText();
                for (uint32_t i = 0; i < chunk.GetByteLength(); ++i)
                    out->push_back(
                        char16_t(VString::MapCp1252ByteToUnicode(uint8_t(bytes[i]), kVStringCp1252)));
            }
            at += n;
        }
        // at now equals this piece's end, or the end asked for, so the next piece carries on
        // without another search.
        ++index;
    }
    // The pieces ran out before end. The short text is reported as an error rather than passed off
    // as complete.
    if (e == kQelOk && at < end)
        e = wpdmErrPieceNotFound;
    return e;
}

std::string DocUtf8(const std::u16string& text) { return WideToUtf8(text); }

}  // namespace scribon
