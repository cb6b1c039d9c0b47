// Record access of the .ppt model: reading and writing the 8-byte record headers of the working document
// stream, reading a record's body, the working-file names, and the growable arrays and linked lists the
// file and slide objects keep their tables in. Every length read here is checked against the stream's
// real size before anything is allocated, so a hostile length costs an error, not memory.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VFile;
class IPlatformModelExtender;
struct OleStreamState;

namespace vistrel {

// Record types the model meets (u16, compared unsigned).
enum PptRecordType : uint16_t {
    kPptDocument = 1000,
    kPptDocumentAtom = 1001,
    kPptSlide = 1006,
    kPptNotes = 1008,
    kPptEnvironment = 1010,
    kPptSlidePersistAtom = 1011,
    kPptMainMaster = 1016,
    kPptSlideShowInfoAtom = 1025,
    kPptExternalObjectList = 1033,
    kPptDrawingGroup = 1035,
    kPptDrawing = 1036,
    kPptList = 2000,
    kPptFontCollection = 2005,
    kPptTextMasterStyleAtom = 4003,
    kPptStyleTextProp9Atom = 4012,
    kPptTextMasterStyle9Atom = 4013,
    kPptOutlineTextProps9 = 4014,
    kPptOutlineTextPropsHeader9Atom = 4015,
    kPptFontEntityAtom = 4023,
    kPptHeadersFooters = 4057,
    kPptSlideListWithText = 4080,
    kPptUserEditAtom = 4085,
    kPptCurrentUserAtom = 4086,
    kPptProgTags = 5000,
    kPptProgStringTag = 5002,
    kPptProgBinaryTag = 5003,
    kPptPersistDirectoryAtom = 6002,
};

// The stream PowerPoint 4.0 and 95 kept a presentation in: a file that holds it, and no "PowerPoint
// Document", is of a version before 97.
constexpr const char kPptOlderDocumentStream[] = "PP40";

// Reads the fields asked for (null pointers are skipped) of the header at offset; the whole header must
// lie inside the stream (vfileErrEOF otherwise).
[[nodiscard]] QelError PptReadRecordHeader(VFile* file, uint32_t offset, uint16_t* versionInstance,
                                           uint16_t* type, uint32_t* length);
// Writes the fields that are given at the same places.
[[nodiscard]] QelError PptWriteRecordHeader(VFile* file, uint32_t offset, const uint16_t* versionInstance,
                                            const uint16_t* type, const uint32_t* length);
// The same read on an open compound-file stream (the "Pictures" stream is read in place).
[[nodiscard]] QelError PptReadStreamRecordHeader(OleStreamState* stream, uint32_t offset,
                                                 int16_t* versionInstance, int16_t* type, int32_t* length);
// Reads the header and, when body is given and the length is not 0, a new malloc'd body the caller
// frees (left untouched for a length of 0). A length running past the stream's end is oleErrCorruptFile,
// refused before anything is allocated.
[[nodiscard]] QelError PptReadRecord(VFile* file, uint32_t offset, uint8_t** body, uint32_t* length);

// destination := prefix followed by name; destinationSize bytes at most, terminator included
// (generalErrBufferTooSmall when it does not fit).
[[nodiscard]] QelError TempNameCompose(char* destination, uint32_t destinationSize, const char* prefix,
                                       const char* name);
// Gives file the path "<temp folder>\<name>".
[[nodiscard]] QelError TempFileAssignName(IPlatformModelExtender* extender, VFile* file, const char* name);

// ---- Growable arrays ----

// Grows to the initial capacity from 0, then by the growth step, or doubles with a step of 0. A failed
// growth keeps the items and the capacity as they were (generalErrMemoryError).
struct PptPairArray {
    uint32_t (*items)[2] = nullptr; // malloc'd, owned
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t initialCapacity = 8;
    uint32_t growthStep = 0;
};
struct PptIndexArray {
    uint32_t* items = nullptr; // malloc'd, owned
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t initialCapacity = 8;
    uint32_t growthStep = 0;
};

[[nodiscard]] QelError PptPairArrayGrow(PptPairArray* array);
[[nodiscard]] QelError PptIndexArrayGrow(PptIndexArray* array);
// Appends, growing first when full.
[[nodiscard]] QelError PptPairArrayAppend(PptPairArray* array, uint32_t first, uint32_t second);
[[nodiscard]] QelError PptIndexArrayAppend(PptIndexArray* array, uint32_t value);
// generalErrInvalidParameter when index is not below the count or out is null.
[[nodiscard]] QelError PptPairArrayGet(const PptPairArray* array, uint32_t index, uint32_t out[2]);
void PptPairArrayFree(PptPairArray* array);
void PptIndexArrayFree(PptIndexArray* array);

// ---- Linked lists ----

struct PptRecordListNode {
    PptRecordListNode* next;
    PptRecordListNode* previous;
    // payloadSize bytes follow the node
    uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// A list of nodes with a fixed payload size. The cursor makes a walk in index order one step per entry.
struct PptRecordList {
    PptRecordListNode* head = nullptr;
    uint32_t count = 0;
    PptRecordListNode* tail = nullptr;
    PptRecordListNode* cursorNode = nullptr;
    uint32_t cursorIndex = 0;
    uint32_t payloadSize = 0;
    uint32_t stepsTaken = 0; // links followed by lookups, for the walk-cost checks
};

// Appends a node with a copy of payloadSize bytes of payload.
[[nodiscard]] QelError PptRecordListAppend(PptRecordList* list, const void* payload);
// generalErrIndexOutOfRange past the count, generalErrInvalidParameter without out, generalErrNULLPointer
// when the walk runs off the list.
[[nodiscard]] QelError PptRecordListAt(PptRecordList* list, uint32_t index, PptRecordListNode** out);
void PptRecordListClear(PptRecordList* list);

}  // namespace vistrel
