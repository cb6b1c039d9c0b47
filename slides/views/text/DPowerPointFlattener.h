// The flattened text of the outline and notes views: the text of a whole presentation as one run of
// characters, kept as an ordered list of pieces (one per slide text object, or per slide's notes) with the
// length each occupies. Only lengths are kept; the blocks fetch the characters from the model by (slide,
// text object). The outline lists each slide's title and body placeholders, the notes one item per slide.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/containers/LinkedList.h"
#include "slides/model/records/FlatTextItem.h"

#include <cstdint>

namespace vistrel {

class IModel;

enum : uint32_t { kFlattenerBase = 0, kFlattenerOutline = 1, kFlattenerNotes = 2 };

// Reference counted: created with one reference, deleted by the last Release.
class DPowerPointFlattener {
public:
    explicit DPowerPointFlattener(uint32_t flattenerKind = kFlattenerBase) : kind(flattenerKind) {}
    DPowerPointFlattener(const DPowerPointFlattener&) = delete;
    DPowerPointFlattener& operator=(const DPowerPointFlattener&) = delete;

    virtual uint32_t AddRef();                                                                      // 0
    virtual uint32_t Release();                                                                     // 1
    // Frees every item.
    [[nodiscard]] virtual QelError Clear();                                                         // 2
    // Reads one item's length from the model again after an edit; delta := new length - old length.
    [[nodiscard]] virtual QelError UpdateItemLength(IModel* model, uint16_t slideIndex, uint16_t textObject,
                                                    int32_t* delta);                                // 3
    // Lets the model fill the list; when it cannot, Build walks it.
    [[nodiscard]] virtual QelError Attach(IModel* model) = 0;                                       // 4
    [[nodiscard]] virtual QelError Build(IModel* model) = 0;                                        // 5
    // The item holding position; outputs not found stay 0x7fff, 0x7fff, 0x7fff7fff.
    [[nodiscard]] virtual QelError GetItemAt(uint32_t position, uint16_t* slideIndex, uint16_t* textObject,
                                             uint32_t* columnNumber);                               // 6
    [[nodiscard]] virtual QelError GetSlideRange(uint16_t slideIndex, uint32_t* start, uint32_t* end); // 7
    [[nodiscard]] virtual QelError GetObjectRange(uint16_t slideIndex, uint16_t textObject, uint32_t* start,
                                                  uint32_t* end);                                   // 8
    [[nodiscard]] virtual QelError GetParagraphStart(uint32_t position, uint32_t* start) = 0;       // 9
    [[nodiscard]] virtual QelError GetTotalLength(uint32_t* end);                                   // 10
    virtual ~DPowerPointFlattener();                                                                // 11

    // Appends an item of textLength + 1 characters.
    [[nodiscard]] QelError AddItem(uint32_t slideId, uint16_t slideIndex, uint16_t textObject, uint32_t columnNumber,
                                   uint32_t textLength);
    // The item at list index (borrowed), or null.
    FlatTextItem* ItemAt(uint32_t index);
    uint32_t ItemCount() const { return items.count; }

    uint32_t referenceCount = 1;
    uint32_t kind;
    LinkedList items; // FlatTextItem*, owned

    // Test hook: the n-th item allocation from now on fails (0: none).
    uint32_t failItemAllocationAt = 0;
    // A count shared by all flatteners, moved on at every change to a list or to the text it stands for (an
    // item added, a list cleared, an item's length read again after an edit): a line laid out at another
    // count may be stale, whichever view heard of the change (a notes edit can change an outline line's
    // note marker).
    static uint32_t ChangeStamp();

protected:
    static void NoteChange();

protected:
    // The item holding position with its start; null when the position is at or past the end.
    FlatTextItem* FindItem(uint32_t position, uint32_t* itemStart);
};

class DOutlineViewFlattener final : public DPowerPointFlattener {
public:
    DOutlineViewFlattener() : DPowerPointFlattener(kFlattenerOutline) {}
    QelError Attach(IModel* model) override;
    // Per slide: the title (an empty title item when there is none), then the body placeholders; half and
    // quarter bodies that share a slide are numbered.
    QelError Build(IModel* model) override;
    // The outline cannot tell: ssViewErrSourceCannotTell.
    QelError GetParagraphStart(uint32_t position, uint32_t* start) override;
};

class DNotesViewFlattener final : public DPowerPointFlattener {
public:
    DNotesViewFlattener() : DPowerPointFlattener(kFlattenerNotes) {}
    QelError Attach(IModel* model) override;
    // One item per slide: its notes text, of length 1 when it has none.
    QelError Build(IModel* model) override;
    QelError GetParagraphStart(uint32_t position, uint32_t* start) override;

    IModel* model = nullptr; // borrowed: the view manager keeps the model alive longer
};

}  // namespace vistrel
