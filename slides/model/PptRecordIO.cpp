// The record access and the small containers of the .ppt model.
#include "slides/model/PptRecordIO.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "appshell/workfiles/IPlatformModelExtender.h"

#include <cstdlib>
#include <cstring>

namespace vistrel {

namespace {

// Whether count bytes from offset lie inside the file; the sum is taken in 64 bits.
QelError CheckSpan(VFile* file, uint32_t offset, uint64_t count, QelError beyond) {
    uint32_t size = 0;
    if (QelError e = file->GetSize(&size))
        return e;
    return uint64_t(offset) + count > size ? beyond : kQelOk;
}

} // namespace

QelError PptReadRecordHeader(VFile* file, uint32_t offset, uint16_t* versionInstance, uint16_t* type,
                             uint32_t* length) {
    if (!file)
        return generalErrNULLPointer;
    uint8_t header[8];
    QelError e = CheckSpan(file, offset, sizeof header, vfileErrEOF);
    if (e == kQelOk)
        e = file->SeekTo(offset);
    if (e == kQelOk)
        e = file->Read(sizeof header, header, nullptr);
    if (e != kQelOk)
        return e;
    if (versionInstance)
        *versionInstance = ReadU16LE(header);
    if (type)
        *type = ReadU16LE(header + 2);
    if (length)
        *length = ReadU32LE(header + 4);
    return kQelOk;
}

QelError PptWriteRecordHeader(VFile* file, uint32_t offset, const uint16_t* versionInstance,
                              const uint16_t* type, const uint32_t* length) {
    if (!file)
        return generalErrNULLPointer;
    QelError e = kQelOk;
    if (versionInstance && e == kQelOk) {
        e = file->SeekTo(offset);
        if (e == kQelOk)
            e = file->WriteU16(*versionInstance);
    }
    if (type && e == kQelOk) {
        e = file->SeekTo(offset + 2);
        if (e == kQelOk)
            e = file->WriteU16(*type);
    }
    if (length && e == kQelOk) {
        e = file->SeekTo(offset + 4);
        if (e == kQelOk)
            e = file->WriteU32(*length);
    }
    return e;
}

QelError PptReadStreamRecordHeader(OleStreamState* stream, uint32_t offset, int16_t* versionInstance,
                                   int16_t* type, int32_t* length) {
    if (!stream)
        return generalErrNULLPointer;
    if (uint64_t(offset) + 8 > OleStreamGetSize(stream))
        return oleErrUnexpectedEOF;
    uint8_t header[8];
    uint32_t got = 0;
    QelError e = OleStreamSeek(stream, 0, int32_t(offset));
    if (e == kQelOk)
        e = OleStreamRead(stream, sizeof header, header, &got);
    if (e == kQelOk && got != sizeof header)
        e = oleErrUnexpectedEOF;
    if (e != kQelOk)
        return e;
    if (versionInstance)
        *versionInstance = int16_t(ReadU16LE(header));
    if (type)
        *type = int16_t(ReadU16LE(header + 2));
    if (length)
        *length = int32_t(ReadU32LE(header + 4));
    return kQelOk;
}

QelError PptReadRecord(VFile* file, uint32_t offset, uint8_t** body, uint32_t* length) {
    uint32_t n = 0;
    QelError e = PptReadRecordHeader(file, offset, nullptr, nullptr, &n);
    if (e != kQelOk)
        return e;
    // The length comes from the file: it must fit behind the header before a byte is allocated for it.
    if ((e = CheckSpan(file, offset, uint64_t(n) + 8, oleErrCorruptFile)))
        return e;
    if (body && n) {
        auto* data = static_cast<uint8_t*>(std::malloc(n));
        if (!data)
            return ssdmErrMemoryError;
        e = file->Read(n, data, nullptr); // the file stands right behind the header
        if (e != kQelOk) {
            std::free(data);
            return e;
        }
        *body = data;
    }
    if (length)
        *length = n;
    return kQelOk;
}

QelError TempNameCompose(char* destination, uint32_t destinationSize, const char* prefix, const char* name) {
    if (!destination || !prefix || !name)
        return generalErrNULLPointer;
    const size_t a = std::strlen(prefix), b = std::strlen(name);
    if (a + b + 1 > destinationSize)
        return generalErrBufferTooSmall;
    std::memcpy(destination, prefix, a);
    std::memcpy(destination + a, name, b + 1);
    return kQelOk;
}

QelError TempFileAssignName(IPlatformModelExtender* extender, VFile* file, const char* name) {
    if (!extender || !file || !name)
        return generalErrNULLPointer;
    return extender->SetTempFilePath(file, name);
}

namespace {

uint32_t NextCapacity(uint32_t capacity, uint32_t initial, uint32_t step) {
    if (capacity == 0)
        return initial ? initial : 1;
    return step ? capacity + step : capacity * 2;
}

template <typename Array, typename Item> QelError GrowArray(Array* array, Item** items) {
    if (!array)
        return generalErrNULLPointer;
    const uint32_t capacity = NextCapacity(array->capacity, array->initialCapacity, array->growthStep);
    if (capacity <= array->capacity || capacity > 0x7FFFFFFF / sizeof(Item))
        return generalErrMemoryError;
    void* grown = std::realloc(*items, size_t(capacity) * sizeof(Item));
    if (!grown)
        return generalErrMemoryError; // the old block and its items stay
    *items = static_cast<Item*>(grown);
    array->capacity = capacity;
    return kQelOk;
}

} // namespace

QelError PptPairArrayGrow(PptPairArray* array) {
    using Pair = uint32_t[2];
    return array ? GrowArray<PptPairArray, Pair>(array, &array->items) : generalErrNULLPointer;
}

QelError PptIndexArrayGrow(PptIndexArray* array) {
    return array ? GrowArray<PptIndexArray, uint32_t>(array, &array->items) : generalErrNULLPointer;
}

QelError PptPairArrayAppend(PptPairArray* array, uint32_t first, uint32_t second) {
    if (!array)
        return generalErrNULLPointer;
    if (array->count == array->capacity)
        if (QelError e = PptPairArrayGrow(array))
            return e;
    array->items[array->count][0] = first;
    array->items[array->count][1] = second;
    ++array->count;
    return kQelOk;
}

QelError PptIndexArrayAppend(PptIndexArray* array, uint32_t value) {
    if (!array)
        return generalErrNULLPointer;
    if (array->count == array->capacity)
        if (QelError e = PptIndexArrayGrow(array))
            return e;
    array->items[array->count++] = value;
    return kQelOk;
}

QelError PptPairArrayGet(const PptPairArray* array, uint32_t index, uint32_t out[2]) {
    if (!array || !out || index >= array->count)
        return generalErrInvalidParameter;
    out[0] = array->items[index][0];
    out[1] = array->items[index][1];
    return kQelOk;
}

void PptPairArrayFree(PptPairArray* array) {
    std::free(array->items);
    array->items = nullptr;
    array->count = array->capacity = 0;
}

void PptIndexArrayFree(PptIndexArray* array) {
    std::free(array->items);
    array->items = nullptr;
    array->count = array->capacity = 0;
}

QelError PptRecordListAppend(PptRecordList* list, const void* payload) {
    if (!list || (!payload && list->payloadSize))
        return generalErrNULLPointer;
    auto* node = static_cast<PptRecordListNode*>(std::malloc(sizeof(PptRecordListNode) + list->payloadSize));
    if (!node)
        return generalErrMemoryError;
    node->next = nullptr;
    node->previous = list->tail;
    if (list->payloadSize)
        std::memcpy(node->Payload(), payload, list->payloadSize);
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    ++list->count;
    return kQelOk;
}

QelError PptRecordListAt(PptRecordList* list, uint32_t index, PptRecordListNode** out) {
    if (!list)
        return generalErrNULLPointer;
    if (index >= list->count)
        return generalErrIndexOutOfRange;
    if (!out)
        return generalErrInvalidParameter;
    PptRecordListNode* node = list->head;
    uint32_t at = 0;
    if (list->cursorNode && index >= list->cursorIndex) {
        node = list->cursorNode;
        at = list->cursorIndex;
    }
    if (!node)
        return generalErrNULLPointer;
    for (; at < index && node->next; ++at) {
        node = node->next;
        ++list->stepsTaken;
    }
    list->cursorNode = node;
    list->cursorIndex = at;
    if (at != index)
        return generalErrNULLPointer;
    *out = node;
    return kQelOk;
}

void PptRecordListClear(PptRecordList* list) {
    for (PptRecordListNode* node = list->head; node;) {
        PptRecordListNode* next = node->next;
        std::free(node);
        node = next;
    }
    list->head = list->tail = list->cursorNode = nullptr;
    list->count = list->cursorIndex = 0;
}

}  // namespace vistrel
