// The floating drawings and text boxes of a .doc document: the two shape anchor plexes, the text-box
// story plexes and their break plexes (kept in step with text edits), and the drawing record tree. It
// answers what an anchor holds, where a text box's story and a picture's data lie and how large an
// anchored object is, and posts a text-box delete message when a text box's anchor goes.
#pragma once

#include "word/model/records/DDataObject.h"
#include "word/doc/drawing/DShape.h"
#include "word/model/plex/DPointPlex.h"

#include <cstdint>

namespace scribon {

class DataStream;
class DRangePlex;
class DShapeMgr;

// The text-box story descriptor (FTXBXS), as its plex keeps it in memory.
struct Ftxbxs {
    int32_t cTxbxOrNextReuse;
    int32_t cReusable;
    int16_t fReusable;
    int16_t padding;
    int32_t reserved;
    int32_t lid;
    int32_t txidUndo;
};

constexpr uint16_t kBkdTextBoxChanged = 0x0800;

class DSpa : public DPointPlex {
public:
    [[nodiscard]] QelError CompleteLoad() override { return kQelOk; }
    // Posts a text-box delete message first when the anchor holds a text box; a failed post keeps it.
    [[nodiscard]] QelError RemoveEntry(uint32_t index) override;

    DShapeMgr* manager = nullptr; // borrowed: the manager owns the plex
};

class DShapeMgr : public DDataObject {
public:
    DShapeMgr() = default;
    ~DShapeMgr() override;
    DShapeMgr(const DShapeMgr&) = delete;
    DShapeMgr& operator=(const DShapeMgr&) = delete;

    // Forwarded to the six plexes in array order; the first failure is returned.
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

    // The six plexes, then the drawing tree when the document has drawing data. Drawing data whose
    // records run past its end is left out (the document loads without its drawings).
    [[nodiscard]] QelError Init(const DataObjectContext* context);
    [[nodiscard]] QelError RefreshPlexes();

    // Called for every edit, in CPs of the mapper's current story.
    [[nodiscard]] QelError OnTextInserted(uint32_t cp, uint32_t length);
    [[nodiscard]] QelError OnTextDeleted(uint32_t start, uint32_t end);

    // Story types 0 and 5 use the main plexes, 2 and 6 the header ones; any other story has no anchors
    // (generalErrInvalidParameter).
    [[nodiscard]] QelError FindAnchor(uint32_t storyType, uint32_t cp, bool* found, uint32_t* index);
    [[nodiscard]] QelError GetAnchorKind(uint32_t storyType, uint32_t cp, uint32_t* kind, uint32_t* spid);
    [[nodiscard]] QelError GetAnchorPictureOffset(uint32_t storyType, uint32_t cp, uint32_t* offset);
    [[nodiscard]] QelError GetAnchorSize(uint32_t storyType, uint32_t cp, uint32_t* width, uint32_t* height);
    [[nodiscard]] QelError GetTextBoxRange(uint32_t storyType, uint32_t cp, uint32_t* start, uint32_t* end);
    [[nodiscard]] QelError GetTextBoxId(uint32_t storyType, uint32_t cp, int32_t* lid);
    [[nodiscard]] QelError FindTextBoxOfShape(uint32_t storyType, uint32_t spid, bool* found, uint32_t* index);
    // (start, end - 1) of the shape's text-box story, (0, 0) when it has none.
    [[nodiscard]] QelError GetShapeTextRange(uint32_t storyType, uint32_t spid, uint32_t* start, uint32_t* end);
    [[nodiscard]] QelError GetAnchorTextRange(uint32_t storyType, uint32_t anchorCp, uint32_t* start, uint32_t* end);
    [[nodiscard]] QelError FinishTextBoxes(uint32_t finalCp);
    [[nodiscard]] QelError HasLinkedTextBoxes(bool* yes);

    // The anchor at exactly cp.
    [[nodiscard]] QelError ReadFspa(uint32_t storyType, uint32_t cp, Fspa* out);

    DSpa* mainAnchors = nullptr;            // owned, kind 40
    DSpa* headerAnchors = nullptr;          // owned, kind 41
    DRangePlex* textBoxes = nullptr;        // owned, kind 56
    DRangePlex* headerTextBoxes = nullptr;  // owned, kind 58
    DRangePlex* textBoxBreaks = nullptr;    // owned, kind 75
    DRangePlex* headerTextBoxBreaks = nullptr; // owned, kind 76
    DDataObject* plexes[6] = {};            // the six above, in forwarding order
    DataStream* drawingWindow = nullptr;    // owned; null without drawing data
    DEscherLayer* layer = nullptr;          // owned; null without drawing data
    StoryCpMapper* storyMapper = nullptr;   // borrowed
    ListenerMap* listenerMap = nullptr;     // borrowed
    Fspa fspa{};                            // scratch
    Ftxbxs ftxbxs{};                        // scratch
    uint8_t textBoxChanged = 0;
    uint8_t headerTextBoxChanged = 0;

private:
    [[nodiscard]] QelError PlexesOf(uint32_t storyType, DSpa** anchors, DRangePlex** stories);
    template <typename Call> QelError Forward(Call call);
};

}  // namespace scribon
