// Note and comment references: the footnote or endnote reference plex, and the comment reference plex
// that also owns the comments' bookmarks (start and end plexes and the tag table). Removing a reference
// posts a delete message for the note's or comment's text.
#pragma once

#include "word/model/bookmarks/DBkmk.h"
#include "word/model/plex/DPointPlex.h"

#include <cstdint>

namespace scribon {

class DRangePlex;
class DSttbfAtnbkmk;

class DFndRef : public DPointPlex {
public:
    DFndRef() = default;
    ~DFndRef() override = default;

    [[nodiscard]] QelError CompleteLoad() override;
    [[nodiscard]] QelError InsertEntry(uint32_t index, uint32_t cp, const void* element) override;
    // Posts the delete message first; a failed post keeps the reference.
    [[nodiscard]] QelError RemoveEntry(uint32_t index) override;

    // The story of the note text (1 footnotes, 4 endnotes, 5 the .docx model's text boxes).
    uint32_t TextStory() const;

    DRangePlex* textPlex = nullptr; // borrowed; linked by the model after Init

private:
    void MarkDataChange();
};

// The decoded ATRD of a comment, as the plex keeps it in memory.
struct Atrd {
    uint8_t initials[20];
    uint16_t authorIndex;
    uint16_t unused;
    uint16_t bookmarkFlags;
    uint16_t padding;
    int32_t bookmarkTag; // -1: no bookmark
};

class DAndRef : public DPointPlex {
public:
    DAndRef() = default;
    ~DAndRef() override;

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
    [[nodiscard]] QelError OnTextInserted(uint32_t cp, uint32_t length) override;
    [[nodiscard]] QelError OnTextDeleted(uint32_t start, uint32_t end) override;
    [[nodiscard]] QelError RemoveEntry(uint32_t index) override;

    // Creates and loads the reference plex and its three bookmark structures (the .docx kinds with
    // openXml).
    [[nodiscard]] QelError Init(const DataObjectContext* context, bool openXml);
    using DPointPlex::Init;

    // .docx reading: a start without end, its end, and the final pass that drops unmatched starts.
    [[nodiscard]] QelError AddBookmarkStart(uint32_t cp);
    [[nodiscard]] QelError AddBookmarkEnd(uint32_t cp, uint32_t startIndex);
    [[nodiscard]] QelError CompleteBookmarks(uint32_t finalCp);
    bool HasBookmarks(bool evenIfEmpty) const;
    // Removes the bookmark whose tag the ATRD names (journalled); none is no error.
    [[nodiscard]] QelError RemoveCommentBookmark(const Atrd& atrd);

    DBkmk* startPlex = nullptr;      // owned
    DBkmk* endPlex = nullptr;        // owned
    DSttbfAtnbkmk* names = nullptr;  // owned
    uint8_t* atrdBuffer = nullptr;   // owned, 32 bytes
    uint8_t* extraBuffer = nullptr;  // owned, 12 bytes
    DRangePlex* textPlex = nullptr;  // borrowed; linked by the model after Init

private:
    template <typename Call> QelError Forward(Call call, bool onlyWhileKept);
};

}  // namespace scribon
