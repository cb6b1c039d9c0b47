// View-state record: row and entry bookkeeping and the stored form (all 32-bit words).
#include "word/model/model/DWordViewState.h"

#include "foundation/io/VFile.h"

#include <cstdlib>
#include <cstring>

namespace scribon {

namespace {

// Holds a view layout as a header, an array of rows and an array of entries for each row, and
// copies it to and from a file as a flat run of 32-bit words. Sizes come first: SetRowCount
// allocates the rows and SetEntryCount the entries of one row, and only then do the index setters
// and SetEntry accept a position. SetRowCount begins with Clear, so the header has to be set after
// it. Save and Load walk the words in the same order, so a change to one must be matched in the
// other and in these byte sizes.
constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kRowHeaderBytes = 8;
// Seven words of four bytes. A record with one row of two entries takes 44 + 8 + 2 * 28 = 108
// bytes.
constexpr uint32_t kEntryBytes = 28;

} // namespace

// rows has to be null before Clear runs, or Clear would free through an unset pointer and an unset
// count.
DWordViewState::DWordViewState() : rows(nullptr) { Clear(); }

DWordViewState::~DWordViewState() { Clear(); }

void DWordViewState::Clear() {
    if (rows != nullptr) {
        // Relies on rowCount matching the allocated array. Rows come from calloc, so one that was
        // given no entries holds a null pointer, which free ignores.
        for (uint32_t i = 0; i < rowCount; ++i) free(rows[i].entries);
        free(rows);
    }
    rows = nullptr;
    memset(viewWords, 0, sizeof viewWords);
    viewFlag = extraFlag = 0;
    rowCount = activePaneRow = otherPaneRow = 0;
}

void DWordViewState::SetHeader(const DWordViewStateHeader* source) {
    if (source == nullptr) return;
    memcpy(viewWords, source->viewWords, sizeof viewWords);
    viewFlag = source->viewFlag;
    extraFlag = source->extraFlag;
}

void DWordViewState::GetHeader(DWordViewStateHeader* destination) const {
    if (destination == nullptr) return;
    memcpy(destination->viewWords, viewWords, sizeof viewWords);
    destination->viewFlag = viewFlag;
    destination->extraFlag = extraFlag;
}

QelError DWordViewState::SetRowCount(uint32_t count) {
    Clear();
    if (count == 0) return 0;
    rows = static_cast<DWordViewStateRow*>(calloc(count, sizeof(DWordViewStateRow)));
    // The count is still 0 here, so a failed allocation leaves an empty record.
    if (rows == nullptr) return wordViewErrMemoryError;
    rowCount = count;
    return 0;
}

QelError DWordViewState::SetActivePaneRow(uint32_t row) {
    // With no rows, even row 0 is refused.
    if (row >= rowCount) return wordViewErrIndexOutOfRange;
    activePaneRow = row;
    return 0;
}

QelError DWordViewState::SetOtherPaneRow(uint32_t row) {
    if (row >= rowCount) return wordViewErrIndexOutOfRange;
    otherPaneRow = row;
    return 0;
}

QelError DWordViewState::SetEntryCount(uint32_t row, uint32_t count) {
    if (row >= rowCount) return wordViewErrIndexOutOfRange;
    DWordViewStateRow& r = rows[row];
    // The old entries go first and the row is reset to empty, so a failed allocation leaves a row
    // with no entries, not a count without an array. The old contents are not carried over to the
    // new size.
    free(r.entries);
    r.entries = nullptr;
    r.entryCount = 0;
    r.currentEntry = 0;
    if (count == 0) return 0;
    r.entries = static_cast<DWordViewStateEntry*>(calloc(count, sizeof(DWordViewStateEntry)));
    if (r.entries == nullptr) return wordViewErrMemoryError;
    r.entryCount = count;
    return 0;
}

QelError DWordViewState::SetCurrentEntry(uint32_t row, uint32_t index) {
    if (row >= rowCount || index >= rows[row].entryCount) return wordViewErrIndexOutOfRange;
    rows[row].currentEntry = index;
    return 0;
}

QelError DWordViewState::SetEntry(uint32_t row, uint32_t column, const int32_t* sevenWords) {
    if (row >= rowCount || column >= rows[row].entryCount) return wordViewErrIndexOutOfRange;
    if (sevenWords == nullptr) return generalErrNULLPointer;
    memcpy(rows[row].entries[column].words, sevenWords, kEntryBytes);
    return 0;
}

void DWordViewState::GetRowCount(uint32_t* out) const {
    if (out) *out = rowCount;
}

void DWordViewState::GetActivePaneRow(uint32_t* out) const {
    if (out) *out = activePaneRow;
}

void DWordViewState::GetOtherPaneRow(uint32_t* out) const {
    if (out) *out = otherPaneRow;
}

QelError DWordViewState::GetEntryCount(uint32_t row, uint32_t* out) const {
    if (row >= rowCount) return wordViewErrIndexOutOfRange;
    if (out) *out = rows[row].entryCount;
    return 0;
}

QelError DWordViewState::GetCurrentEntry(uint32_t row, uint32_t* out) const {
    if (row >= rowCount) return wordViewErrIndexOutOfRange;
    if (out) *out = rows[row].currentEntry;
    return 0;
}

QelError DWordViewState::GetEntry(uint32_t row, uint32_t column, int32_t* sevenWordsOut) const {
    if (row >= rowCount || column >= rows[row].entryCount) return wordViewErrIndexOutOfRange;
    if (sevenWordsOut) memcpy(sevenWordsOut, rows[row].entries[column].words, kEntryBytes);
    return 0;
}

QelError DWordViewState::Save(VFile* file, uint32_t offset) const {
    if (file == nullptr) return wordViewErrIndexOutOfRange;
    if (QelError e = file->SeekTo(offset)) return e;
    for (int32_t word : viewWords)
        if (QelError e = file->WriteU32(uint32_t(word))) return e;
    // The flag is stored as 0 or 1 whatever its value in memory; together with the seven view
    // words this makes the eleven header words.
    const uint32_t header[4] = {viewFlag ? 1u : 0u, rowCount, activePaneRow, otherPaneRow};
    for (uint32_t word : header)
        if (QelError e = file->WriteU32(word)) return e;
    for (uint32_t i = 0; i < rowCount; ++i) {
        const DWordViewStateRow& r = rows[i];
        if (QelError e = file->WriteU32(r.entryCount)) return e;
        if (QelError e = file->WriteU32(r.currentEntry)) return e;
        for (uint32_t j = 0; j < r.entryCount; ++j)
            for (int32_t word : r.entries[j].words)
                if (QelError e = file->WriteU32(uint32_t(word))) return e;
    }
    return 0;
}

QelError DWordViewState::Load(VFile* file, uint32_t offset) {
    if (file == nullptr) return wordViewErrIndexOutOfRange;
    Clear();
    uint32_t size = 0;
    if (QelError e = file->GetSize(&size)) return e;
    // The offset is tested first because the unsigned subtraction would wrap for an offset beyond
    // the end.
    if (offset > size || size - offset < kHeaderBytes) return wordViewErrIndexOutOfRange;
    // Counts the bytes after the header that rows and entries may still claim; each row lowers it
    // before the next one is checked.
    uint32_t remaining = size - offset - kHeaderBytes;
    if (QelError e = file->SeekTo(offset)) return e;
    uint32_t words[11];
    for (uint32_t& word : words)
        if (QelError e = file->ReadU32(&word)) return e;
    for (int i = 0; i < 7; ++i) viewWords[i] = int32_t(words[i]);
    viewFlag = words[7] != 0;
    const uint32_t storedRows = words[8];
    // Every row takes at least its two words, so a count the file cannot hold is damage.
    if (storedRows > remaining / kRowHeaderBytes) return wordViewErrIndexOutOfRange;
    // An empty record must have both row indexes 0; otherwise each must name a stored row.
    if (storedRows == 0 ? (words[9] != 0 || words[10] != 0) : (words[9] >= storedRows || words[10] >= storedRows))
        return wordViewErrIndexOutOfRange;
    if (storedRows != 0) {
        rows = static_cast<DWordViewStateRow*>(calloc(storedRows, sizeof(DWordViewStateRow)));
        if (rows == nullptr) return wordViewErrMemoryError;
        // Set as soon as the array exists, so that Clear can release the rows if a later read
        // fails.
        rowCount = storedRows;
    }
    activePaneRow = words[9];
    otherPaneRow = words[10];
    for (uint32_t i = 0; i < rowCount; ++i) {
        uint32_t count = 0;
        uint32_t current = 0;
        if (QelError e = file->ReadU32(&count)) return e;
        if (QelError e = file->ReadU32(&current)) return e;
        // The check on the row count allowed for row headers only, so entries of earlier rows may
        // have used up the space this row needs.
        if (remaining < kRowHeaderBytes) return wordViewErrIndexOutOfRange;
        remaining -= kRowHeaderBytes;
        // Dividing avoids the overflow that count * kEntryBytes could have. In the 108-byte
        // record, 64 bytes remain after the header and 56 after the row's two words, so at most 2
        // entries pass.
        if (count > remaining / kEntryBytes) return wordViewErrIndexOutOfRange;
        if (count == 0 ? current != 0 : current >= count) return wordViewErrIndexOutOfRange;
        DWordViewStateRow& r = rows[i];
        if (count != 0) {
            r.entries = static_cast<DWordViewStateEntry*>(calloc(count, sizeof(DWordViewStateEntry)));
            if (r.entries == nullptr) return wordViewErrMemoryError;
            r.entryCount = count;
        }
        r.currentEntry = current;
        remaining -= count * kEntryBytes;
        for (uint32_t j = 0; j < count; ++j)
            for (int32_t& word : r.entries[j].words) {
                uint32_t value = 0;
                if (QelError e = file->ReadU32(&value)) return e;
                word = int32_t(value);
            }
    }
    return 0;
}

}  // namespace scribon
