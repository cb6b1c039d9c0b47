// The structure of a .ppt as text, one fact a line, as pptdump prints it and the structure tests compare
// with an independent walker: the two streams are copied into work files as an open copies them, then
// read by the model's structure reader. Needs a device root with a "\\Temp" folder.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "slides/model/PptRecordIO.h"
#include "slides/ppt/PptStructure.h"
#include "wince/Paths.h"
#include "appshell/workfiles/TempFiles.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace vistrel {

inline void PptAppendF(std::string* out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *out += line;
}

inline std::string PptErrorText(QelError e) {
    const char* name = QelErrorName(e);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", unsigned(e));
    return name ? name : hex;
}

inline int32_t PptI32(const uint8_t* p) {
    return int32_t(ReadU32LE(p));
}

// Copies the two streams the model works on into work files, as an open does.
inline QelError PptCopyStreams(TestModelExtender* extender, const char* path, VFile* user, VFile* document) {
    VFile source;
    QelError e = source.SetPath(WinceDevicePath(path).c_str());
    if (e != kQelOk)
        return e;
    if ((e = source.Open(kVFileReadOnly)))
        return e;
    const bool compound = OleIsCompoundFile(&source);
    (void)source.Close();
    if (!compound)
        return ssdmErrFileNotRecognized;
    OleStorageState* storage = nullptr;
    if ((e = OleStorageOpen(&source, 0, &storage)))
        return e;
    std::vector<uint8_t> buffer(61440);
    e = TempFileOpen(extender, user, "UserStream.qel", "1", true);
    if (e == kQelOk)
        e = OleStorageCopyStreamToFile(storage, user, "Current User", buffer.data(), uint32_t(buffer.size()));
    // Without a current user the file is from before PowerPoint 97.
    if (e == oleErrNotFound)
        e = ssdmErrFileNotRecognized;
    if (e == kQelOk)
        e = TempFileOpen(extender, document, "PptStream.qel", "1", true);
    if (e == kQelOk)
        e = OleStorageCopyStreamToFile(storage, document, "PowerPoint Document", buffer.data(),
                                       uint32_t(buffer.size()));
    if (e == oleErrNotFound)
        e = ssdmErrFileNotRecognized;
    const QelError closed = OleStorageClose(storage);
    return e ? e : closed;
}

inline void PptPrintList(std::string* out, const char* name, const PptSlideList& list) {
    PptAppendF(out, "%s list=%u count=%zu\n", name, list.offset, list.entries.size());
    for (const PptSlideEntry& s : list.entries)
        PptAppendF(out, "%s atom=%u persist=%u id=%u texts=%d record=%u\n", name, s.atomOffset,
                   s.persistIdRef, s.slideId, s.textCount, s.recordType);
}

// Appends the block of one file; 0 when it was read, else the refusal (also in the block).
inline QelError PptDumpFile(const char* path, const char* label, std::string* out) {
    TestModelExtender extender;
    VFile user, document;
    PptDocumentStructure s;
    QelError e = PptCopyStreams(&extender, path, &user, &document);
    if (e == kQelOk)
        e = PptReadStructure(&user, &document, &s);
    (void)TempFileClose(&extender, &user, true);
    (void)TempFileClose(&extender, &document, true);
    PptAppendF(out, "== %s\n", label);
    if (e != kQelOk) {
        PptAppendF(out, "error %s\n", PptErrorText(e).c_str());
        return e;
    }
    const PptCurrentUser& u = s.currentUser;
    PptAppendF(out, "user token=0x%08X edit=%u docversion=%u version=%u.%u\n", unsigned(u.headerToken),
               u.currentEditOffset, u.documentFileVersion, u.majorVersion, u.minorVersion);
    for (const PptUserEdit& ed : s.edits)
        PptAppendF(out, "edit at=%u previous=%u directory=%u document=%u seed=%u lastslide=%u view=%u\n",
                   ed.offset, ed.previousEditOffset, ed.persistDirectoryOffset, ed.documentPersistId,
                   ed.persistIdSeed, ed.lastSlideIdRef, ed.lastView);
    for (const PptPersistEntry& p : s.directory)
        PptAppendF(out, "persist %u %u\n", p.persistId, p.offset);
    PptAppendF(out, "document at=%u\n", s.documentOffset);
    if (s.hasDocumentAtom) {
        const uint8_t* a = s.documentAtom;
        PptAppendF(out,
                   "docatom slide=%dx%d notes=%dx%d zoom=%d/%d notesmaster=%d handoutmaster=%d first=%u "
                   "sizetype=%u\n",
                   PptI32(a), PptI32(a + 4), PptI32(a + 8), PptI32(a + 12), PptI32(a + 16), PptI32(a + 20),
                   PptI32(a + 24), PptI32(a + 28), ReadU16LE(a + 32), ReadU16LE(a + 34));
    }
    if (s.hasSlideShowInfo) {
        const uint8_t* a = s.slideShowInfo;
        PptAppendF(out, "show start=%u end=%u flags=%u\n", ReadU16LE(a + 8), ReadU16LE(a + 10), ReadU16LE(a + 76));
    }
    PptPrintList(out, "master", s.masters);
    PptPrintList(out, "slide", s.slides);
    PptPrintList(out, "notes", s.notes);
    return kQelOk;
}

}  // namespace vistrel
