// Tables and lists of the .doc model: rows and cells from the paragraph plex, the row's TAP from its
// row-end paragraph, and the list levels, managers and number formats from the list tables.
#include "word/doc/model/DWordModel.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/text/VString.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DTextObject.h"
#include "word/doc/lists/DLfo.h"
#include "word/doc/lists/DListManagerWord.h"
#include "word/doc/lists/DLst.h"
#include "word/doc/lists/DLvl.h"
#include "word/doc/runs/DChpx.h"
#include "word/doc/runs/DPapx.h"
#include "word/doc/sprm/ApplySprm.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/model/lists/IListInfoProvider.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/plex/DLvc.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace scribon {

namespace {

constexpr uint32_t kTablesNoEnd = 0x7ffe7ffe;

} // namespace

// ---- The list formats' provider ----

QelError DWordModelListInfoProvider::ParaFormatFromSprms(const uint8_t* bytes, uint32_t length, DParaFormat* format) {
    ParagraphProperties pap{};
    pap.widowControl = 1;
    pap.dyaLine = 240;
    pap.fMultLinespace = 1;
    QelError e = ApplyGrpprl(&model->sprmProvider, bytes, length, &pap, nullptr, nullptr);
    if (e == kQelOk) PapToParaFormat(&pap, format, false);
    return e;
}

QelError DWordModelListInfoProvider::CharFormatFromSprms(const uint8_t* bytes, uint32_t length, DCharFormat* format) {
    CharacterProperties chp = model->defaultCharacter ? *model->defaultCharacter : CharacterProperties{};
    QelError e = ApplyGrpprl(&model->sprmProvider, bytes, length, nullptr, &chp, nullptr);
    if (e == kQelOk) ChpToCharFormat(&chp, format, false);
    return e;
}

QelError DWordModelListInfoProvider::CharFormatToSprms(DCharFormat* format, uint8_t* buffer, uint32_t* length) {
    *length = 0;
    uint16_t removals[8];
    uint32_t n = 0;
    return CharFormatToGrpprl(format, &model->sprmProvider, buffer, length, kListCharSprmsCapacity, removals, &n);
}

QelError DWordModelListInfoProvider::ParaFormatToSprms(DParaFormat* format, uint8_t* buffer, uint32_t* length) {
    *length = 0;
    uint16_t removals[8];
    uint32_t n = 0;
    return ParaFormatToGrpprl(format, buffer, length, kListParaSprmsCapacity, removals, &n);
}

// ---- Lists ----

QelError DWordModel::CreateListManager(IListManager** managerOut) {
    if (!managerOut) return generalErrInvalidParameter;
    *managerOut = nullptr;
    if (!overrides || !lists || !levels || !paragraphLevels) return generalErrNotInitialized;
    auto* manager = new (std::nothrow) DListManagerWord();
    if (!manager) return wordErrMemoryError;
    QelError e = manager->Init(overrides, lists, levels, paragraphLevels, &listProvider);
    if (e != kQelOk) {
        delete manager;
        return e;
    }
    *managerOut = manager;
    return kQelOk;
}

QelError DWordModel::GetListLevelFormat(uint32_t listId, uint32_t level, ListLevelRecord* levelOut,
                                        uint16_t** templateOut, uint32_t* templateLengthOut, uint32_t* valueOut) {
    if (!levels) return generalErrNotInitialized;
    if (templateOut) *templateOut = nullptr;
    LvlRecord lvl{};
    std::u16string text;
    bool startGiven = false;
    QelError e = levels->ReadLevel(listId, level, &lvl, nullptr, nullptr, &text, &startGiven);
    if (e != kQelOk) return e;
    if (levelOut) {
        levelOut->startAt = lvl.start;
        levelOut->numberFormat = lvl.nfc;
        levelOut->alignment = uint8_t(lvl.flags & 3);
        levelOut->follower = lvl.follow;
        levelOut->startOverridden = startGiven ? 1 : 0;
        levelOut->restartLevel = lvl.restart;
    }
    if (templateLengthOut) *templateLengthOut = uint32_t(text.size());
    if (valueOut) *valueOut = uint32_t(lvl.start);
    if (templateOut) {
        auto* copy = static_cast<uint16_t*>(std::malloc(2 * (text.size() + 1)));
        if (!copy) return wordErrMemoryError;
        for (size_t i = 0; i < text.size(); ++i) copy[i] = uint16_t(text[i]);
        copy[text.size()] = 0;
        *templateOut = copy;
    }
    return kQelOk;
}

QelError DWordModel::GetListLevelStart(uint32_t listId, uint32_t level, ListLevelRecord* levelOut) {
    if (!levels || !levelOut) return generalErrInvalidParameter;
    ListLevelInfo info{};
    QelError e = levels->GetLevelInfo(listId, level, &info);
    if (e != kQelOk) return e;
    levelOut->startAt = info.start;
    levelOut->numberFormat = info.nfc;
    levelOut->alignment = uint8_t(info.flags & 3);
    levelOut->startOverridden = info.startGiven ? 1 : 0;
    levelOut->restartLevel = info.restart;
    return kQelOk;
}

uint32_t DWordModel::GetListDefinition(uint32_t level, ListLevelRecord* record) {
    if (!record) return 0;
    ListLevelInfo info{};
    info.restart = record->restartLevel;
    info.flags = record->alignment;
    return DLvl::GetRestartLevel(level, info);
}

QelError DWordModel::GetListInfoAt(uint32_t story, uint32_t position, uint32_t listId, uint32_t level,
                                   CharacterProperties* propertiesOut) {
    if (!propertiesOut) return generalErrInvalidParameter;
    uint32_t start = 0, end = 0;
    ParagraphProperties pap;
    QelError e = GetParagraphProperties(story, position, &start, &end, &pap);
    // The number is drawn in the paragraph mark's format, without its list field, then the level's own.
    if (e == kQelOk) e = GetCharacterProperties(story, end > start ? end - 1 : start, nullptr, nullptr, propertiesOut);
    if (e != kQelOk) return e;
    propertiesOut->flags = uint16_t(propertiesOut->flags & ~0x20u);
    if (!levels) return kQelOk;
    uint8_t bytes[256];
    uint32_t count = 0;
    if (levels->GetLevelChpx(listId, level, bytes, &count) != kQelOk || count == 0) return kQelOk;
    return ApplyGrpprl(&sprmProvider, bytes, count, nullptr, propertiesOut, nullptr);
}

// ---- Tables ----

// The character at a document position, read through its piece.
QelError DWordModel::CharacterAtGlobal(uint32_t cp, uint16_t* out) {
    *out = 0;
    uint32_t fc = 0, width = 1;
    QelError e = FcOfCp(cp, &fc, &width, nullptr, nullptr);
    VString one;
    if (e == kQelOk) e = text->GetText(fc, width, width == 2, &one);
    if (e != kQelOk) return e;
    if (one.GetByteLength() < width) return wpdmErrPositionOutOfRange;
    *out = width == 2 ? uint16_t(one.GetWideText()[0]) : uint16_t(uint8_t(one.GetNarrowText()[0]));
    return kQelOk;
}

QelError DWordModel::GetTableRowPropsAt(uint32_t position, uint32_t level, uint32_t* startOut, uint32_t* endOut,
                                        TableRowProperties* rowOut) {
    if (!paragraphLevels || !paragraphRuns) return generalErrNotInitialized;
    uint32_t start = 0, end = 0;
    QelError e = paragraphLevels->GetListRun(position, level, &start, &end);
    if (e != kQelOk) return e;
    if (start == kLvcNoBound || end == kLvcNoBound || end <= start) return wpdmErrIndexOutOfRange;
    if (rowOut) {
        std::memset(rowOut, 0, sizeof *rowOut);
        uint32_t fc = 0, run = 0, length = 0;
        e = FcOfCp(end - 1, &fc, nullptr, nullptr, nullptr);
        if (e == kQelOk) e = paragraphRuns->GetPropertiesAtFc(fc, &run, &length, papxScratch);
        if (e == kQelOk && length > 2) e = ApplyGrpprl(&sprmProvider, papxScratch + 2, length - 2, nullptr, nullptr, rowOut);
        if (e != kQelOk) return e;
    }
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return kQelOk;
}

// Whether paragraph index ends a cell at depth.
QelError DWordModel::ParagraphEndsCell(uint32_t index, uint32_t depth, bool* ends, uint32_t* levelOut) {
    *ends = false;
    uint32_t start = 0, end = 0;
    LvcElement element{};
    QelError e = paragraphLevels->GetRange(index, &start, &end, &element);
    if (e != kQelOk) return e;
    *levelOut = element.level;
    if (element.level != depth || end <= start) return kQelOk;
    uint16_t c = 0;
    e = CharacterAtGlobal(end - 1, &c);
    if (e != kQelOk) return e;
    if (c == 7) {
        *ends = true;
    } else if (c == 13 && depth >= 2) {
        ParagraphProperties pap;
        e = GetParagraphPropsAt(start, nullptr, nullptr, &pap);
        *ends = e == kQelOk && pap.innerTableCell;
    }
    return e;
}

QelError DWordModel::GetTableCellRangeAt(uint32_t position, uint32_t level, uint32_t* startOut, uint32_t* endOut) {
    if (!paragraphLevels) return generalErrNotInitialized;
    uint32_t index = 0;
    QelError e = paragraphLevels->FindRange(position, &index);
    if (e != kQelOk) return e;
    // Backwards: the earliest paragraph before a shallower one or the previous cell's end.
    uint32_t first = index, cellStart = 0, cellEnd = kTablesNoEnd, dummy = 0;
    while (first > 0) {
        bool ends = false;
        uint32_t depth = 0;
        if ((e = ParagraphEndsCell(first - 1, level, &ends, &depth)) != kQelOk) return e;
        if (depth < level || ends) break;
        --first;
    }
    if ((e = paragraphLevels->GetRange(first, &cellStart, &dummy, nullptr)) != kQelOk) return e;
    // Forwards: the first paragraph that ends a cell at this depth, or the last one.
    for (uint32_t i = index; i < paragraphLevels->count; ++i) {
        bool ends = false;
        uint32_t depth = 0, start = 0, end = 0;
        if ((e = ParagraphEndsCell(i, level, &ends, &depth)) != kQelOk) return e;
        if ((e = paragraphLevels->GetRange(i, &start, &end, nullptr)) != kQelOk) return e;
        if (ends || i + 1 == paragraphLevels->count) {
            cellEnd = end;
            break;
        }
    }
    if (startOut) *startOut = cellStart;
    if (endOut) *endOut = cellEnd;
    return kQelOk;
}

}  // namespace scribon
