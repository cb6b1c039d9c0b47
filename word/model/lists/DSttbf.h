// The string tables of the table stream (bookmark names, comment bookmarks, list names and their Open
// XML counterparts; the font table derives from it in DSttbfffn.h), edited in place through a window.
// Stored form, little-endian: 0xFFFF in extended tables (UTF-16 strings), the entry count, the bytes of
// extra data after each string, then the entries: a 16-bit character count and that many UTF-16 units
// (extended), or a length byte and that many cp1252 bytes, each followed by the extra data.
#pragma once

#include "word/model/lists/DListObject.h"

#include <cstdint>

namespace scribon {

class DataStream;
class DDataChangeMessage;
class IFib;

constexpr uint16_t kSttbfExtendedMarker = 0xFFFF;
constexpr uint32_t kSttbfWindowBuffer = 4096;
constexpr uint32_t kSttbfBookmarksChanged = 0x20; // bit of the change-flags record
constexpr uint32_t kSttbfCommentExtraSize = 10;

// The extra data of a comment bookmark entry, as the model reads it.
struct CommentBookmarkData {
    uint16_t kind;
    uint32_t tag;
    uint16_t oldTag;
};

class DSttbf : public DListObject {
public:
    DSttbf();
    ~DSttbf() override;

    // The window, then the journal.
    [[nodiscard]] QelError Flush() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;

    // A list-name table (kind 91) of lcb 6 or less is dropped. A stored table whose header or entries
    // do not fit its lcb is refused (wordErrNotWordDocument).
    [[nodiscard]] QelError Init(const DataObjectContext* context, uint32_t kind) override;
    uint16_t GetCount() const override { return count; }
    [[nodiscard]] QelError Clear() override;
    // Only a table that has no stored form is made again: an empty one stays where it is.
    [[nodiscard]] QelError RecreateEmpty(uint8_t recordType) override;
    // The stored count and the count in memory change together, only when the header was written.
    [[nodiscard]] QelError InsertEntryBytes(uint32_t offset, uint32_t length, const uint8_t* bytes) override;
    [[nodiscard]] QelError RemoveEntryBytes(uint32_t offset, uint32_t length) override;

    // Reads marker, count and extra-data size, and checks that every entry fits the window.
    [[nodiscard]] QelError ReadHeader();
    // The window offset of entry index's length prefix; wpdmErrIndexOutOfRange at or past the count.
    [[nodiscard]] QelError SeekEntry(uint32_t index, uint32_t* offsetOut);
    // The entry's string, whatever its length: UTF-16LE (extended) or cp1252.
    [[nodiscard]] QelError GetString(uint32_t index, VString* out);
    // The first entry equal to value (compared as UTF-16, case-sensitive); wpdmErrNotFound for none.
    [[nodiscard]] QelError FindString(const VString* value, uint32_t* indexOut);
    // length counts the string's bytes and the extra data that follow them in bytes. A string longer
    // than a length byte can say in a table that is not extended is refused (generalErrInvalidParameter).
    [[nodiscard]] QelError InsertString(uint32_t index, uint32_t length, const uint8_t* bytes, bool journal);
    // The string converted to the table's encoding, followed by zero bytes of extra data.
    [[nodiscard]] QelError InsertStringValue(uint32_t index, const VString* value, bool journal);
    [[nodiscard]] QelError RemoveString(uint32_t index, bool journal);
    // Removes n entries from index first on, each journalled as its own record, moving the table once.
    [[nodiscard]] virtual QelError RemoveStrings(uint32_t first, uint32_t n, bool journal);
    // Kinds 21, 37, 91, 110 and 111 only; a new block of the table stream becomes the table.
    [[nodiscard]] QelError CreateEmpty(bool extendedTable);
    [[nodiscard]] QelError ReadCommentBookmarkData(uint32_t index, CommentBookmarkData* out);

    // The header's size in bytes.
    uint32_t HeaderSize() const { return extended ? 6 : 4; }

    // Fields.
    DataStream* window = nullptr;       // owned
    IFib* fib = nullptr;                // borrowed
    DStream* tableStream = nullptr;     // borrowed
    ListenerMap* listenerMap = nullptr; // borrowed
    uint16_t extraSize = 0;
    uint8_t extended = 0;
    uint16_t count = 0;
    // As for plexes: a stored table an edit made goes when its last entry goes, back to where the table
    // stood before; one the load left stays, empty, when keepLoadedForm is set.
    uint32_t placeBeforeForm = 0;
    uint8_t formFromEdit = 0;
    uint8_t keepLoadedForm = 0;

protected:
    [[nodiscard]] QelError WriteCount(uint16_t newCount);
    // Takes length bytes at offset out, entries records less.
    [[nodiscard]] QelError RemoveEntryRun(uint32_t offset, uint32_t length, uint32_t entries);
    // Reads an entry's length prefix at offset: the entry's whole size in bytes and its characters.
    [[nodiscard]] QelError ReadEntrySize(uint32_t offset, uint32_t* entryBytes, uint32_t* characters);
};

// The bookmark names: every change of the table marks the document's bookmarks as changed.
class DSttbfBkmk : public DSttbf {
public:
    // generalErrInvalidParameter without a context.
    [[nodiscard]] QelError Init(const DataObjectContext* context, uint32_t kind) override;
    [[nodiscard]] QelError InsertEntryBytes(uint32_t offset, uint32_t length, const uint8_t* bytes) override;
    [[nodiscard]] QelError RemoveEntryBytes(uint32_t offset, uint32_t length) override;
    [[nodiscard]] QelError RemoveStrings(uint32_t first, uint32_t n, bool journal) override;

    DDataChangeMessage* changeFlags = nullptr; // borrowed
};

// The comment bookmarks (kind 37): empty strings with 10 bytes of extra data each.
class DSttbfAtnbkmk : public DSttbf {};

}  // namespace scribon
