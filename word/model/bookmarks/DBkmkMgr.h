// The bookmarks of a document: the start and end plexes and the name table, kept in step when bookmarks
// are added, renamed or deleted and when text is deleted. The .doc model reads the three structures from
// its table stream; the .docx model builds them while it reads the bookmark elements (the import calls).
#pragma once

#include "word/model/records/DDataObject.h"
#include "word/model/bookmarks/DBkmk.h"

#include <cstdint>

class VString;

namespace scribon {

class DSttbfBkmk;
class ITextBoxBoundsHelper;

// Plex and table kinds: starts, ends, names.
enum : int32_t {
    kBkmkDocStarts = 22,
    kBkmkDocEnds = 23,
    kBkmkDocNames = 21,
    kBkmkXmlStarts = 108,
    kBkmkXmlEnds = 109,
    kBkmkXmlNames = 111,
};

class DBkmkMgr : public DDataObject {
public:
    DBkmkMgr() = default;
    ~DBkmkMgr() override;
    DBkmkMgr(const DBkmkMgr&) = delete;
    DBkmkMgr& operator=(const DBkmkMgr&) = delete;

    // Data-object slots: start plex, end plex and names in this order; the first failure is returned.
    [[nodiscard]] QelError CloseFiles(bool discard) override;
    [[nodiscard]] QelError Flush() override;
    [[nodiscard]] QelError CompleteLoad() override;
    [[nodiscard]] QelError StartChange() override;
    [[nodiscard]] QelError EndChange() override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError FlushJournal() override;
    [[nodiscard]] QelError ClearJournal() override;
    [[nodiscard]] QelError DiscardRedo() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;
    [[nodiscard]] QelError Refresh() override { return kQelOk; }

    // Creates and loads the three structures (the .docx kinds with openXml). A start whose end index
    // names no end entry, or a name table whose count differs from the starts', is refused
    // (wordErrNotWordDocument). The helper is borrowed and may be null (no text boxes).
    [[nodiscard]] QelError Init(const DataObjectContext* context, ITextBoxBoundsHelper* textBoxes, bool openXml);

    uint32_t GetCount() const;
    [[nodiscard]] QelError GetName(uint32_t index, VString* name);
    [[nodiscard]] QelError FindByName(const VString* name, uint32_t* index);
    [[nodiscard]] QelError GetRange(uint32_t index, uint32_t* start, uint32_t* end);
    // Each of the three edits either completes or leaves starts, ends and names as they were.
    [[nodiscard]] QelError Add(uint32_t start, uint32_t end, const VString* name);
    [[nodiscard]] QelError Rename(uint32_t index, const VString* name);
    [[nodiscard]] QelError Delete(uint32_t index);
    [[nodiscard]] QelError OnTextInserted(uint32_t cp, uint32_t length);
    [[nodiscard]] QelError OnTextDeleted(uint32_t start, uint32_t end);

    // .docx reading. A start beyond the 32,767th is dropped (answering 0); an end must name a start that
    // still waits for its end (generalErrInvalidParameter otherwise).
    [[nodiscard]] QelError ImportStart(uint32_t cp, const VString* name);
    [[nodiscard]] QelError ImportEnd(uint32_t cp, uint32_t startIndex);
    [[nodiscard]] QelError FinishImport(uint32_t finalCp);

    // Binary search of an ascending array: true and the index when found, else false and the index
    // after the last element not above value.
    static bool FindInSortedIndices(const uint32_t* sorted, uint32_t count, uint32_t value, uint32_t* indexOut);

    // Fields, in order.
    GChangeJournal* generalJournal = nullptr;   // borrowed
    DBkmk* startPlex = nullptr;                 // owned
    DBkmk* endPlex = nullptr;                   // owned
    DSttbfBkmk* names = nullptr;                // owned
    StoryCpMapper* storyMapper = nullptr;       // borrowed
    ITextBoxBoundsHelper* textBoxHelper = nullptr; // borrowed

private:
    template <typename Call> QelError Forward(Call call);
    [[nodiscard]] QelError EnsureStoredForms();
    [[nodiscard]] QelError ReadBookmark(uint32_t index, uint32_t* start, BkmkStartData* data, uint32_t* end);
    bool EmptyAtStoryStart(uint32_t cp);
    [[nodiscard]] QelError ValidateLoaded();
};

}  // namespace scribon
