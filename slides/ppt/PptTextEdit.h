// Rewriting the records of one text object when its characters or paragraph levels change: the text
// record, the paragraph and character runs of its style record, its special-information runs, the ranges
// of its hyperlinks, its field markers, the animation ranges that point at its shape and the placeholder
// flag of its shape. Every change goes through the parent file (which posts the data shifts that keep all
// stored offsets right) after the record was handed to the change journal.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <vector>

namespace vistrel {

class DPowerPointFile;
class DPowerPointSlide;
struct PptTextEntry;

// One text object of one slide being edited. The entry is looked up again for every step, because
// preparing a slide for editing may walk its texts anew.
struct PptEditTarget {
    DPowerPointFile* file = nullptr;
    DPowerPointSlide* slide = nullptr;
    uint32_t textObject = 0; // an index, or kPresNotesText
    PptTextEntry* Entry() const;
};

// Run lists of the style and special-information records.
enum PptRunKind : uint32_t {
    kPptRunParagraph = 1,
    kPptRunCharacter = 2,
    kPptRunSpecial = 3,
};

// One run of a property record: where it starts in the record's data, its byte size and its count.
struct PptRunSpan {
    uint32_t at = 0;
    uint32_t size = 0;
    uint32_t count = 0;
};

// The paragraph runs, then the character runs of a style record's data, read with the lengths the
// readers of the slide use; *tail is where the data behind the last character run begins. False when a
// run does not fit in the data.
bool PptParseStyleRuns(const std::vector<uint8_t>& body, uint32_t textLength, std::vector<PptRunSpan>* paragraphs,
                       std::vector<PptRunSpan>* characters, uint32_t* tail);
// The runs of a special-information record (masks above 7 refused).
bool PptParseSpecialRuns(const std::vector<uint8_t>& body, uint32_t textLength, std::vector<PptRunSpan>* runs,
                         uint32_t* tail);

// The run whose characters an insertion of delta at position (other end: other) grows: the run of the
// character before a caret, except right behind a paragraph mark where the next paragraph's run grows.
// Counts are written into body. Returns the index of the run grown (the last when none reaches).
uint32_t PptExtendRunAt(std::vector<PptRunSpan>* runs, std::vector<uint8_t>* body, uint32_t position,
                        uint32_t other, int32_t delta, const std::vector<uint16_t>& text);
// Removes [start, end) from the counts of a run list: the first run keeping characters takes over what
// later touched runs keep; for paragraph runs, a range ending at a run's end joins the next run too.
// Runs left empty are marked by count 0 (at least one run always stays).
void PptDeleteRunCounts(std::vector<PptRunSpan>* runs, PptRunKind kind, uint32_t start, uint32_t end);
// Rebuilds a record's data from run lists (runs of count 0 left out) and the bytes behind them.
std::vector<uint8_t> PptRebuildRunData(const std::vector<uint8_t>& body, const std::vector<PptRunSpan>& first,
                                       const std::vector<PptRunSpan>* second, uint32_t tail);

// The entries of a bullet extension record's data (where each starts and its byte size); entry k belongs
// to bullet group k. The list ends at the first entry that does not fit in the data.
std::vector<PptRunSpan> PptParseBulletEntries(const std::vector<uint8_t>& body);
// Puts the character run at runAt into a bullet group (group < 0: into none), adding or cutting its
// style word as needed. Returns the change of the data's length (+2, -2 or 0).
int32_t PptSetRunBulletGroup(std::vector<uint8_t>* body, uint32_t runAt, int32_t group);

// ---- Primitives on the target's records ----

// Journals every record of the text that an edit may change (text, style, special information, the range
// atom of every hyperlink, every field marker) and the animation records pointing at its shape.
[[nodiscard]] QelError PptJournalTextEntry(const PptEditTarget& target);
// Makes the slide (or its notes page) part of the edit being built and gives the entry a text record when
// create is set and it has none.
[[nodiscard]] QelError PptPrepareTextEntryForEdit(const PptEditTarget& target, bool create);
// An empty UTF-16 text record right behind the text header.
[[nodiscard]] QelError PptEnsureTextRecord(const PptEditTarget& target);
// An 18-byte style record (one paragraph run, one character run) behind the text record.
[[nodiscard]] QelError PptEnsureStyleRecord(const PptEditTarget& target);
// 8-bit text becomes UTF-16 (type 4000); a shift of +count is posted at the data start.
[[nodiscard]] QelError PptWidenTextRecord(const PptEditTarget& target);
[[nodiscard]] QelError PptInsertTextChars(const PptEditTarget& target, uint32_t position, const uint16_t* characters,
                                          uint32_t count);
[[nodiscard]] QelError PptDeleteTextChars(const PptEditTarget& target, uint32_t from, uint32_t to);
// Both run lists of the style record, and the special-information runs, for an insertion of delta.
[[nodiscard]] QelError PptExtendStyleRuns(const PptEditTarget& target, uint32_t position, uint32_t other,
                                          int32_t delta, const std::vector<uint16_t>& text);
[[nodiscard]] QelError PptExtendSpecialInfoRuns(const PptEditTarget& target, uint32_t position, uint32_t other,
                                                int32_t delta, const std::vector<uint16_t>& text);
// Removes [start, end) from the style runs (both lists) or the special-information runs.
[[nodiscard]] QelError PptDeleteRunRange(const PptEditTarget& target, PptRunKind kind, uint32_t start, uint32_t end);
// Before [from, to) is deleted across a paragraph mark: the paragraph that remains reads the bullet of the
// first one, and the bullet extension record keeps one entry per group the runs name.
[[nodiscard]] QelError PptAdjustBulletsOnDelete(const PptEditTarget& target, uint32_t from, uint32_t to);
// After the levels of the paragraphs starting in [from, to) changed in style (a style record's data, not
// yet written back): each continues the list of the nearest paragraph before the range at its new level
// (else the next one behind it), and the bullet extension record is rebuilt to match.
[[nodiscard]] QelError PptRebuildBulletRuns(const PptEditTarget& target, std::vector<uint8_t>* style, uint32_t from,
                                            uint32_t to);
// Hyperlink ranges and field markers.
[[nodiscard]] QelError PptShiftLinkRangesOnInsert(const PptEditTarget& target, uint32_t position, uint32_t count);
[[nodiscard]] QelError PptShiftLinkRangesOnDelete(const PptEditTarget& target, uint32_t from, uint32_t to);
[[nodiscard]] QelError PptShiftFieldMarkersOnInsert(const PptEditTarget& target, uint32_t position, uint32_t count);
[[nodiscard]] QelError PptShiftFieldMarkersOnDelete(const PptEditTarget& target, uint32_t from, uint32_t to);
// Animation ranges of the text's shape; a range that lost its text switches its build off (type 8888).
[[nodiscard]] QelError PptShiftVisualLinksOnInsert(const PptEditTarget& target, uint32_t position, uint32_t count);
[[nodiscard]] QelError PptShiftVisualLinksOnDelete(const PptEditTarget& target, uint32_t from, uint32_t to);
// Sets or clears bit 0 of the 0x01FF property of the placeholder shape at position index.
[[nodiscard]] QelError PptSetPlaceholderTextFlag(const PptEditTarget& target, uint32_t index, bool on);

// ---- The edits ----

// Replaces [*start, *end) of the target's text by count characters. flags bit 0: a one-character deletion
// goes forward; 0x10: open a text group first. On return *start and *end hold the range actually
// replaced (a deletion next to a surrogate pair takes the whole pair).
[[nodiscard]] QelError PptSlideReplaceText(const PptEditTarget& target, uint32_t* start, uint32_t* end,
                                           const uint16_t* characters, uint32_t count, uint32_t flags);
// Raises (+1) or lowers (-1) the level of every paragraph touched by [start, end); *paragraphStart is the
// start of the first paragraph changed.
[[nodiscard]] QelError PptChangeParagraphLevels(const PptEditTarget& target, uint32_t start, uint32_t end,
                                                int32_t delta);
// The characters of the target's text as stored (field markers not blanked).
[[nodiscard]] QelError PptReadEntryText(const PptEditTarget& target, std::vector<uint16_t>* text);

}  // namespace vistrel
