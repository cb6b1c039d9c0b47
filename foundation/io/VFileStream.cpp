// VFileStream: a stream over a VFile. A range stream is read-only and never
// reads or moves outside its bytes; a whole-file stream follows the file.
#include "foundation/io/VFileStream.h"

#include "foundation/io/VFile.h"

#include <new>

// Turns stream calls into calls on an attached VFile, whose position is the stream's only
// position. Attach picks the file, opens it if needed and sets rangeStart and rangeEnd; the other
// calls need that state and refuse to work without a file. Positions cross the boundary shifted by
// rangeStart, which is 0 for a whole file. Calls that can change a whole file refresh rangeEnd
// afterwards, while a range refuses them. The last Release destroys the stream, and Detach then
// undoes what Attach opened or allocated.
void IQelStream::DeletingDestructor(uint32_t flags) {
    this->~IQelStream();
    if (flags & 1) ::operator delete(this);
}

VFileStream::VFileStream()
    : refCount(1), file(nullptr), rangeStart(0), rangeEnd(0), wasOpen(0), ownsFile(0), isRange(0) {}

VFileStream::~VFileStream() { Detach(); }

// Bit 0 of flags decides whether the memory is freed too; without it only the destructor runs and
// the storage stays with the caller.
void VFileStream::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~VFileStream();
}

uint32_t VFileStream::AddRef() { return ++refCount; }

// The count is returned before the last reference goes; after DeletingDestructor no member may be
// touched, hence the literal 0.
uint32_t VFileStream::Release() {
    if (refCount > 1) return --refCount;
    refCount = 0;
    DeletingDestructor(1);
    return 0;
}

// Closes the file only if Attach had to open it, so a file the caller had open stays open. The
// close comes before the delete because both use the same object.
void VFileStream::Detach() {
    if (!file) return;
    if (!wasOpen) (void)file->Close();
    if (ownsFile) delete file;
    file = nullptr;
    ownsFile = 0;
    wasOpen = 0;
}

void VFileStream::FollowFileSize() {
    if (file && !isRange) (void)file->GetSize(&rangeEnd);
}

// A range read is cut to what is left: in [100, 300) with the file at 280, a request for 300 bytes
// becomes 20. At the end it becomes 0.
QelError VFileStream::Read(uint32_t count, void* destination, uint32_t* countOut) {
    if (countOut) *countOut = 0;
    if (!file) return generalErrInvalidParameter;
    if (count && !destination) return generalErrInvalidParameter;
    if (isRange) {
        uint32_t at = 0;
        (void)file->Tell(&at);
        // Another user of a shared VFile may have moved it: come back inside.
        if (at < rangeStart || at > rangeEnd) {
            QelError e = file->SeekTo(at < rangeStart ? rangeStart : rangeEnd);
            if (e != kQelOk) return e;
            (void)file->Tell(&at);
        }
        uint32_t left = rangeEnd - at;
        if (count > left) count = left;
    }
    QelError e = file->Read(count, destination, countOut);
    // Running into the end counts as success for a stream; the caller learns of it from countOut.
    return e == vfileErrEOF ? kQelOk : e;
}

QelError VFileStream::Write(uint32_t count, const void* source, uint32_t* countOut) {
    if (countOut) *countOut = 0;
    if (!file) return generalErrInvalidParameter;
    if (isRange) return fileStreamErrReadOnlyRange;
    if (count && !source) return generalErrInvalidParameter;
    QelError e = file->Write(count, source, countOut);
    FollowFileSize();
    return e;
}

// An origin that is neither current nor end counts as start. The sum is made in 64 bits so that a
// negative or oversized target is refused before the cast could wrap it.
QelError VFileStream::Seek(int32_t offset, uint32_t origin) {
    if (!file) return generalErrInvalidParameter;
    int64_t target;
    if (origin == kStreamSeekCurrent) {
        uint32_t at = 0;
        (void)file->Tell(&at);
        target = int64_t(at) + offset;
    } else if (origin == kStreamSeekEnd) {
        target = int64_t(rangeEnd) + offset;
    } else {
        target = int64_t(rangeStart) + offset;
    }
    if (target < 0 || target > 0xFFFFFFFFll) return vfileErrEOF;
    // The range's end itself is a valid target, where reads give 0 bytes; a refused seek leaves
    // the file's position alone.
    if (isRange && (target < rangeStart || target > rangeEnd)) return vfileErrEOF;
    QelError e = file->SeekTo(uint32_t(target));
    FollowFileSize();
    return e;
}

QelError VFileStream::Tell(uint32_t* positionOut) {
    if (!positionOut) return generalErrInvalidParameter;
    if (!file) return generalErrInvalidParameter;
    uint32_t at = 0;
    QelError e = file->Tell(&at);
    *positionOut = at - rangeStart;
    return e;
}

// Answers from the stored bounds without asking the file, so growth made directly on a shared
// VFile shows only after a call here that refreshes rangeEnd.
QelError VFileStream::GetSize(uint32_t* sizeOut) {
    if (!sizeOut) return generalErrInvalidParameter;
    if (!file) return generalErrInvalidParameter;
    *sizeOut = rangeEnd - rangeStart;
    return kQelOk;
}

QelError VFileStream::SetSize(uint32_t newSize) {
    if (!file) return generalErrInvalidParameter;
    if (isRange) return fileStreamErrReadOnlyRange;
    QelError e = file->SetSize(newSize);
    FollowFileSize();
    return e;
}

QelError VFileStream::InsertBytes(uint32_t count, const void* source) {
    if (!file) return generalErrInvalidParameter;
    if (isRange) return fileStreamErrReadOnlyRange;
    // The VFile takes source and count in the opposite order.
    QelError e = file->InsertBytes(source, count);
    FollowFileSize();
    return e;
}

QelError VFileStream::DeleteBytes(uint32_t count) {
    if (!file) return generalErrInvalidParameter;
    if (isRange) return fileStreamErrReadOnlyRange;
    QelError e = file->DeleteBytes(count);
    FollowFileSize();
    return e;
}

QelError VFileStream::AttachFile(VFile* newFile, uint32_t ownCopy) {
    return Attach(newFile, 0, 0xFFFFFFFF, ownCopy, false);
}

QelError VFileStream::AttachFileRange(VFile* newFile, uint32_t start, uint32_t end, uint32_t ownCopy) {
    return Attach(newFile, start, end, ownCopy, true);
}

// An end of 0xFFFFFFFF means the file's end. The checks before Detach leave the former attachment
// intact; a failure after it leaves the stream with no file.
QelError VFileStream::Attach(VFile* newFile, uint32_t start, uint32_t end, uint32_t ownCopy, bool range) {
    if (!newFile) return generalErrInvalidParameter;
    if (end != 0xFFFFFFFF && start > end) return generalErrInvalidParameter;
    // Detaching could close or even delete the very object about to be attached.
    if (newFile == file) return generalErrInvalidParameter;
    // The former file is let go exactly as destruction would.
    Detach();
    isRange = range ? 1 : 0;

    VFile* target = newFile;
    if (ownCopy) {
        target = new (std::nothrow) VFile;
        if (!target) return generalErrMemoryError;
        QelError e = target->CopyPathFrom(*newFile);
        if (e != kQelOk) {
            delete target;
            return e;
        }
    }
    // Remembered before opening, because both the failure path and Detach must close only what was
    // opened here. A file already open keeps its mode.
    bool open = false;
    (void)target->IsOpen(&open);
    QelError e = open ? kQelOk : target->Open(range ? kVFileReadOnly : kVFileReadWrite);
    uint32_t fileSize = 0;
    if (e == kQelOk) e = target->GetSize(&fileSize);
    if (e == kQelOk && end == 0xFFFFFFFF) end = fileSize;
    // The order is checked again because an open end is only now known: start 500 in a 400-byte
    // file gives end 400 and is refused.
    if (e == kQelOk && range && (start > end || end > fileSize)) e = generalErrInvalidParameter;
    if (e == kQelOk && !range) start = 0, end = fileSize;
    if (e != kQelOk) {
        if (!open) (void)target->Close();
        if (ownCopy) delete target;
        return e;
    }
    file = target;
    ownsFile = ownCopy ? 1 : 0;
    wasOpen = open ? 1 : 0;
    rangeStart = start;
    rangeEnd = end;
    return Seek(0, kStreamSeekStart);
}

// The new bounds are offsets in the file, not in the old range, so a range may also widen. The
// position is not moved; the next Read brings it inside.
QelError VFileStream::SetRange(uint32_t start, uint32_t end) {
    if (!isRange || !file) return fileStreamErrNotRange;
    uint32_t fileSize = 0;
    (void)file->GetSize(&fileSize);
    if (start > end || end > fileSize) return generalErrInvalidParameter;
    rangeStart = start;
    rangeEnd = end;
    return kQelOk;
}

QelError VFileStream::CopyFilePathTo(VFile* targetFile) {
    if (!targetFile || !file) return generalErrInvalidParameter;
    return targetFile->CopyPathFrom(*file);
}
