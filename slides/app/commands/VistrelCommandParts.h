// The rules of Vistrel's commands, menus, zoom, views, documents and error messages that need no window:
// the main view asks them and the tests check them in-process.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>
#include <string>

class VString;

namespace vistrel {

// View codes: four characters, the first in the most significant byte.
constexpr uint32_t kVistrelViewSlide = 0x736C6964;   // 'slid'
constexpr uint32_t kVistrelViewOutline = 0x6F75746C; // 'outl'
constexpr uint32_t kVistrelViewNotes = 0x6E6F7465;   // 'note'
constexpr uint32_t kVistrelViewShow = 0x73686F77;    // 'show'
constexpr uint32_t kVistrelNoChoice = 0x7fff7fff;

// Menu ids the dispatcher and the menus share. Zoom entries take 50000 + i, slides 50100 + i; both ranges
// are capped so that neither reaches the next one nor the program's own commands (57600 and up).
constexpr UINT kVistrelMenuPopup = 32781;
constexpr UINT kVistrelZoomFirst = 50000;
constexpr UINT kVistrelSlideFirst = 50100;
constexpr uint32_t kVistrelZoomEntryLimit = 100;
constexpr uint32_t kVistrelSlideEntryLimit = 7500;
// The longest slide-list label, in UTF-16 units.
constexpr size_t kVistrelSlideLabelLimit = 259;

// The entry a command id selects: true with its index when the id lies in the listed part of the range.
bool VistrelZoomCommand(UINT id, uint32_t zoomCount, uint32_t* index);
bool VistrelSlideCommand(UINT id, uint32_t slideCount, uint32_t* index);
// How many entries a list of that length shows.
uint32_t VistrelListedZoomEntries(uint32_t zoomCount);
uint32_t VistrelListedSlides(uint32_t slideCount);

// A slide title as the slide list shows it: cut before its first control character (below 32). An empty
// answer means the caller shows string 30 instead.
std::u16string VistrelCleanSlideTitle(const std::u16string& title);
// The label of slide index (0-based) with a cleaned title: "n. title", or the title alone on devices of
// kind 4; ampersands doubled so that none becomes an accelerator; at most 259 units, never ending in half
// of a doubled ampersand.
std::u16string VistrelSlideMenuLabel(uint32_t index, const std::u16string& title, int deviceKind);

// Zoom lists of the registry and their defaults.
constexpr WCHAR kVistrelSlideZoomDefaults[] = u"0,200,150,125,100,75,50,25";
constexpr uint32_t kVistrelSlideZoomDefaultEntry = 0;
constexpr WCHAR kVistrelTextZoomDefaults[] = u"150,100,50";
constexpr uint32_t kVistrelTextZoomDefaultEntry = 1;
// Whether a view code uses the outline and notes zoom list (else the slide list; 'show' counts as slide).
bool VistrelUsesTextZoom(uint32_t viewCode);
bool VistrelIsKnownView(uint32_t viewCode);
// The entry actually used: the index when it lies in the list, else the list's default entry when that
// does, else 0.
uint32_t VistrelZoomEntry(uint32_t index, uint32_t count, uint32_t defaultEntry);
// The resource manager's image-size class for a text view's zoom in tenths of a percent: 0 below 80 %
// (automatic, 0, excepted), 2 above 120 %, else 1.
uint32_t VistrelImageSizeClass(uint32_t zoomTenths);

// The view after the current one when the view key cycles: slide -> notes -> outline -> slide.
uint32_t VistrelNextView(uint32_t viewCode);
// The view key's text: 332 slide (and show), 333 notes, 334 outline.
UINT VistrelViewKeyText(uint32_t viewCode);
// The view a switch goes to (keep: only refresh what depends on it; target kVistrelNoChoice or -1: the next
// in turn). False when the call ends without anything to do.
bool VistrelChooseView(bool keep, uint32_t current, uint32_t target, uint32_t* chosen);

// Go to slide: 0xFFFE the next, 0xFFFC the previous, else an index. True with the slide to go to.
constexpr uint32_t kVistrelNextSlide = 0xFFFE;
constexpr uint32_t kVistrelPreviousSlide = 0xFFFC;
bool VistrelGoToTarget(uint32_t value, uint32_t current, uint32_t count, uint32_t* target);
// Whether the timed show goes on from current: the next slide exists and lies within the show's range.
bool VistrelShowGoesOn(uint32_t current, uint32_t count, int32_t rangeLast);

// The replace count: the first "XX" of the text becomes the count in decimal; a text without one stays
// as it is.
[[nodiscard]] QelError VistrelFillReplaceCount(VString* text, uint32_t count);

// What ShowError shows for a code: caption and text strings and the box's style; text 0 shows nothing.
// A code without a row of its own has the suite's words for its kind of failure, never a bare number.
// context: the file kind after a failed open (0 .ppt, 1 .pptx, 2 encrypted), 3 anywhere else.
constexpr UINT kVistrelDamagedText = 2701;     // a part of the presentation cannot be read
constexpr UINT kVistrelNotFoundText = 2702;    // the file is gone
constexpr UINT kVistrelCannotWriteText = 2703; // the file or its folder refuses writing
constexpr UINT kVistrelTooNewText = 2704;      // the work files come from a newer version
constexpr UINT kVistrelOlderVersionText = 2705; // a presentation of a PowerPoint before 97
struct VistrelErrorMessage {
    UINT caption = 364;
    UINT text = 0;
    UINT style = 16;
};
VistrelErrorMessage VistrelMessageFor(QelError code, bool storageFull, bool memory, uint32_t context = 3);

// The extension a package presentation named name is saved under by Save As: its own when it is one of the
// presentation package kinds (.pptx, .pptm, .ppsx, .ppsm, .potx, .potm, in any case, given back in lower
// case), else ".pptx".
const WCHAR* VistrelPackageExtension(const WCHAR* name);

// Whether two paths name the same file on the device: names match without case and either slash.
bool VistrelSamePath(const WCHAR* a, const WCHAR* b);

// The hand-over of a document to the running program, with the restore of interrupted work: the main view
// answers for the program, the tests answer with a table.
class IVistrelHandOverHost {
public:
    virtual ~IVistrelHandOverHost() = default;
    // "ErrorOccurred" as it was; it is 0 afterwards.
    virtual bool TakeErrorOccurred() = 0;
    [[nodiscard]] virtual QelError SetupViews() = 0;
    virtual bool IsDocumentOpen() = 0;
    virtual bool IsOpenDialogShown() = 0;
    virtual bool IsRecoveryPending() = 0;
    virtual bool StartsWithNew() = 0;
    virtual void ClearStartWithNew() = 0;
    // The close with the save question.
    [[nodiscard]] virtual QelError CloseDocument(bool* cancelled) = 0;
    // OK and Cancel with the question icon; true for OK.
    virtual bool Ask(UINT caption, UINT text) = 0;
    // answer: 0 when no question was asked, 1 or 2 after the missing-file or encrypted-file answer.
    [[nodiscard]] virtual QelError RestoreFromRecovery(uint32_t* answer) = 0;
    virtual void CloseOpenDialog() = 0;
    virtual void CleanTempFolder() = 0;
    [[nodiscard]] virtual QelError NewPresentation() = 0;
    [[nodiscard]] virtual QelError OpenFileToOpen() = 0;
    virtual void DestroyMainWindow() = 0;
    virtual void Redraw() = 0;
};
[[nodiscard]] QelError VistrelHandOver(IVistrelHandOverHost* host);

// The timed show's step when its timer expires, over the program's answers.
class IVistrelShowHost {
public:
    virtual ~IVistrelShowHost() = default;
    [[nodiscard]] virtual QelError StopShowTimer() = 0;
    [[nodiscard]] virtual QelError GetCurrentSlide(uint32_t* index) = 0;
    [[nodiscard]] virtual QelError GetSlideCount(uint32_t* count) = 0;
    [[nodiscard]] virtual QelError GetShowRange(int32_t* first, int32_t* last) = 0;
    [[nodiscard]] virtual QelError GoToSlide(uint32_t index) = 0;
    virtual void Redraw() = 0;
    // The next one-shot timer for the current slide's advance time (or none when it has none).
    [[nodiscard]] virtual QelError StartShowTimer() = 0;
    // Text 23 of the resource manager.
    virtual void ShowEndMessage() = 0;
    virtual bool IsFullScreen() = 0;
    [[nodiscard]] virtual QelError ToggleFullScreen() = 0;
    virtual void EndShow() = 0;
};
[[nodiscard]] QelError VistrelShowTimerStep(IVistrelShowHost* host);

}  // namespace vistrel
