// Saving a .docx: the base hands over a fresh file beside the document; it becomes a byte copy of the
// package, and the edited parts are written into it in two phases (every part under a temporary name
// first, then each old entry removed and its temporary one renamed), so that every entry the model does
// not edit keeps its bytes. The base then puts the new package in the document's place. Before that, a
// stamp of the document as it was lets a later open tell whether a save stopped before or after the
// replace.
#include "word/docx/model/DXmlWordModel.h"

#include "foundation/io/VFile.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipWriter.h"
#include "word/docx/model/DocxPackageXml.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/DocumentStamp.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/streams/DStream.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include <zlib.h>

namespace scribon {

namespace {

const char kNumberingContentType[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";
const char kFontTableContentType[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml";

struct SaveRow {
    std::string name; // as the zip stores it, or as the model names a new part
    std::string temporary;
    IQelStream* stream; // borrowed
};

bool SamePath(const VFile* a, const VFile* b) {
    const WCHAR* p = a->Path();
    const WCHAR* q = b->Path();
    if (!p || !q)
        return false;
    for (; *p && *q; ++p, ++q) {
        WCHAR x = *p, y = *q;
        if (x >= u'A' && x <= u'Z')
            x = WCHAR(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = WCHAR(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return *p == *q;
}

// Digits then underscores only: the form of the save's temporary entry names.
bool IsTemporaryName(const char* name) {
    size_t i = 0;
    while (name[i] >= '0' && name[i] <= '9')
        ++i;
    if (i == 0 || name[i] != '_')
        return false;
    while (name[i] == '_')
        ++i;
    return name[i] == 0;
}

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// The writer's file table over the VFile one, keeping the first file error: the VFile table keeps only
// the last call's, and a seek after a failed write would hide why the write failed.
struct StickyFileFuncs {
    ZipFileFuncs inner;
    ZipVFileContext* context;
    int64_t firstError;
    void Note() {
        if (firstError <= 0 && context->lastError > 0)
            firstError = context->lastError;
    }
};

StickyFileFuncs* Sticky(void* c) {
    return static_cast<StickyFileFuncs*>(c);
}

void FillSticky(StickyFileFuncs* sticky, ZipVFileContext* context, ZipFileFuncs* out) {
    sticky->context = context;
    sticky->firstError = 0;
    ZipFileFuncsInitForVFile(&sticky->inner, context);
    out->open = [](void* c, const char* name, int mode) {
        void* r = Sticky(c)->inner.open(Sticky(c)->inner.context, name, mode);
        Sticky(c)->Note();
        return r;
    };
    out->read = [](void* c, void* s, void* b, uint32_t n) {
        const uint32_t r = Sticky(c)->inner.read(Sticky(c)->inner.context, s, b, n);
        Sticky(c)->Note();
        return r;
    };
    out->write = [](void* c, void* s, const void* b, uint32_t n) {
        const uint32_t r = Sticky(c)->inner.write(Sticky(c)->inner.context, s, b, n);
        Sticky(c)->Note();
        return r;
    };
    out->tell = [](void* c, void* s) {
        const long r = Sticky(c)->inner.tell(Sticky(c)->inner.context, s);
        Sticky(c)->Note();
        return r;
    };
    out->seek = [](void* c, void* s, long o, int origin) {
        const long r = Sticky(c)->inner.seek(Sticky(c)->inner.context, s, o, origin);
        Sticky(c)->Note();
        return r;
    };
    out->close = [](void* c, void* s) {
        const int r = Sticky(c)->inner.close(Sticky(c)->inner.context, s);
        Sticky(c)->Note();
        return r;
    };
    out->testError = [](void* c, void* s) { return Sticky(c)->inner.testError(Sticky(c)->inner.context, s); };
    out->truncate = [](void* c, void* s, uint32_t size) {
        const int r = Sticky(c)->inner.truncate(Sticky(c)->inner.context, s, size);
        Sticky(c)->Note();
        return r;
    };
    out->context = sticky;
}

// A zip result as the model's code: -1 is the first file error the callbacks met, -102 a bad parameter.
QelError ZipWriteError(int code, const StickyFileFuncs& context) {
    if (code == ZIP_OK)
        return kQelOk;
    if (code == ZIP_ERRNO)
        return context.firstError > 0 ? QelError(context.firstError) : vfileErrUnknown;
    if (code == ZIP_PARAMERROR)
        return generalErrInvalidParameter;
    return wordErrCorruptData;
}

QelError WriteStreamEntry(ZipWriter* writer, const StickyFileFuncs& context, IQelStream* stream,
                          const std::string& name, const std::string& partName) {
    if (!writer || !stream || name.empty())
        return generalErrInvalidParameter;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[16384]);
    if (!buffer)
        return wordErrMemoryError;
    ZipFileInfo info{};
    // The temporary name is ASCII, but it becomes the part's name in place: the flag goes with the part.
    info.flag = IsAscii(partName) ? 0 : kZipFlagUtf8;
    int z = zipOpenNewFileInZip(writer, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1);
    QelError e = ZipWriteError(z, context);
    if (e == kQelOk)
        e = stream->Seek(0, 0);
    while (e == kQelOk) {
        uint32_t got = 0;
        e = stream->Read(16384, buffer.get(), &got);
        if (e == vfileErrEOF)
            e = kQelOk;
        if (e != kQelOk || got == 0)
            break;
        e = ZipWriteError(zipWriteInFileInZip(writer, buffer.get(), got), context);
    }
    const QelError closed = ZipWriteError(zipCloseFileInZip(writer), context);
    return e ? e : closed;
}

} // namespace

std::string DXmlWordModel::MakeTemporaryEntryName(const std::string& name, uint32_t row) {
    const std::string digits = std::to_string(row);
    size_t length = name.size();
    if (length < digits.size() + 1)
        length = digits.size() + 1;
    return digits + std::string(length - digits.size(), '_');
}

QelError DXmlWordModel::RemoveSaveStamp() {
    VFile old;
    char full[64];
    std::snprintf(full, sizeof full, "%s%s", documentIdText, kSaveStampName);
    bool exists = false;
    QelError e = platform->SetTempFilePath(&old, full);
    if (e == kQelOk)
        e = old.Exists(&exists);
    if (e == kQelOk && exists)
        e = old.DeleteFromDisk();
    return e;
}

QelError DXmlWordModel::WriteStamp(const char* stampName) {
    return ::WriteStamp(platform, file, stampName, documentIdText);
}

QelError DXmlWordModel::StampMatches(const char* stampName, bool* matches, bool* present) {
    return ::StampMatches(platform, file, stampName, documentIdText, matches, present);
}

QelError DXmlWordModel::WriteDocument(VFile* target, uint32_t, uint32_t* checksumOut) {
    if (!target || !file || !platform)
        return generalErrInvalidParameter;
    // PrepareSave removed an earlier save's stamp before the save was marked under way; a stamp here was
    // written after that (a save copy), and describes a package that is gone as well.
    QelError e = RemoveSaveStamp();
    if (e != kQelOk)
        return e;
    if (!SamePath(target, file))
        e = file->CopyTo(target);
    if (e == vfileErrOutOfStorageSpace)
        e = vfileErrOutOfStorageSpace;
    if (e == kQelOk)
        e = WritePackage(target);
    // Pictures are read from the document's own file again, never from the file just written.
    packageContext = ZipVFileContext{file, 0};
    if (e == kQelOk && SamePath(target, file) == false)
        e = WriteStamp(kSaveStampName);
    if (e == kQelOk && checksumOut)
        *checksumOut = 1;
    return e;
}

QelError DXmlWordModel::WritePackage(VFile* target) {
    // The rows, with each part's name as the zip stores it.
    QelError e = OpenPackageReader(target);
    std::vector<SaveRow> rows;
    auto addRow = [&](const std::string& name, IQelStream* stream) {
        if (!stream || name.empty() || e != kQelOk)
            return;
        std::string stored = name;
        e = StoredEntryName(name, &stored);
        rows.push_back(SaveRow{stored, MakeTemporaryEntryName(stored, uint32_t(rows.size())), stream});
    };
    addRow(partNames[kDocxNameMain], mainStream);
    addRow(GetRelationshipsName(partNames[kDocxNameMain]), partStreams[kDocxStreamMainRels]);
    addRow(partNames[kDocxNameFootnotes], partStreams[kDocxStreamFootnotes]);
    if (!partNames[kDocxNameFootnotes].empty())
        addRow(GetRelationshipsName(partNames[kDocxNameFootnotes]), partStreams[kDocxStreamFootnoteRels]);
    addRow(partNames[kDocxNameEndnotes], partStreams[kDocxStreamEndnotes]);
    if (!partNames[kDocxNameEndnotes].empty())
        addRow(GetRelationshipsName(partNames[kDocxNameEndnotes]), partStreams[kDocxStreamEndnoteRels]);
    addRow(partNames[kDocxNameComments], partStreams[kDocxStreamComments]);
    if (!partNames[kDocxNameComments].empty())
        addRow(GetRelationshipsName(partNames[kDocxNameComments]), partStreams[kDocxStreamCommentRels]);
    addRow(partNames[kDocxNameStyles], partStreams[kDocxStreamStyles]);
    addRow(partNames[kDocxNameFonts], partStreams[kDocxStreamFonts]);
    addRow(partNames[kDocxNameNumbering], partStreams[kDocxStreamNumbering]);

    // The content types, with an Override for a numbering or font table part the model made.
    std::string types, typesName;
    if (e == kQelOk)
        e = DocxReadEntry(packageReader, "[Content_Types].xml", &types, &typesName);
    bool hasNumbering = false, hasFonts = false;
    uint32_t typesEnd = 0;
    bool sawEnd = false;
    auto samePart = [](const std::string& value, const std::string& name) {
        if (value.size() != name.size() + 1 || value[0] != '/')
            return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (std::tolower(uint8_t(value[i + 1])) != std::tolower(uint8_t(name[i])))
                return false;
        return true;
    };
    if (e == kQelOk) {
        e = DocxScanElements(types, [&](const DocxElement& el) {
            if (el.name == "Override" && !el.end) {
                const std::string* part = el.Attribute("PartName");
                if (part && samePart(DocxDecodeEntities(*part), partNames[kDocxNameNumbering]))
                    hasNumbering = true;
                if (part && samePart(DocxDecodeEntities(*part), partNames[kDocxNameFonts]))
                    hasFonts = true;
            }
            if (el.name == "Types" && el.end) {
                sawEnd = true;
                typesEnd = el.start;
                return false;
            }
            return true;
        });
    }
    if (e == kQelOk && !sawEnd)
        e = wordErrCorruptData;
    if (e == kQelOk) {
        std::string added;
        if (!hasNumbering && partStreams[kDocxStreamNumbering])
            added += "<Override PartName=\"/" + partNames[kDocxNameNumbering] + "\" ContentType=\"" +
                     kNumberingContentType + "\"/>";
        if (!hasFonts && partStreams[kDocxStreamFonts])
            added += "<Override PartName=\"/" + partNames[kDocxNameFonts] + "\" ContentType=\"" +
                     kFontTableContentType + "\"/>";
        types.insert(typesEnd, added);
    }
    // Entries named like the save's temporary ones are what an earlier failed save left: the renaming
    // finds entries by name, and an old one would be taken for the new.
    std::vector<std::string> stale;
    for (int r = e == kQelOk ? unzGoToFirstFile(packageReader) : UNZ_END_OF_LIST_OF_FILE; r == UNZ_OK;
         r = unzGoToNextFile(packageReader)) {
        char name[kUnzMaxNameLength + 1] = {};
        unz_file_info info{};
        if (unzGetCurrentFileInfo(packageReader, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        if (IsTemporaryName(name))
            stale.push_back(name);
    }
    ClosePackageReader();
    IQelShiftStream* typesStream = nullptr;
    if (e == kQelOk)
        e = OpenWorkStream("XMLContentTypes.xml", true, &typesStream);
    if (e == kQelOk) {
        uint32_t written = 0;
        e = typesStream->Write(uint32_t(types.size()), types.data(), &written);
        if (e == kQelOk && written != types.size())
            e = vfileErrOutOfStorageSpace;
    }
    if (e == kQelOk)
        rows.push_back(
            SaveRow{typesName, MakeTemporaryEntryName(typesName, uint32_t(rows.size())), typesStream});

    // First phase: every row under its temporary name. Temporary entries an earlier failed save left
    // go first: the renaming finds entries by name, and an old one would be taken for the new.
    ZipVFileContext fileContext{target, 0};
    StickyFileFuncs writerContext{};
    ZipFileFuncs writerFuncs{};
    FillSticky(&writerContext, &fileContext, &writerFuncs);
    ZipWriter* writer = nullptr;
    if (e == kQelOk) {
        writer = zipOpen2(kZipVFileMarker, APPEND_STATUS_ADDINZIP, nullptr, &writerFuncs);
        if (!writer)
            e = writerContext.firstError > 0 ? QelError(writerContext.firstError) : vfileErrFileNotFound;
    }
    auto removeTemporaries = [&]() {
        QelError first = kQelOk;
        for (const SaveRow& row : rows) {
            const QelError r = ZipWriteError(ZipRemoveEntry(writer, row.temporary.c_str()), writerContext);
            if (first == kQelOk)
                first = r;
        }
        return first;
    };
    for (size_t i = 0; e == kQelOk && i < stale.size(); ++i)
        e = ZipWriteError(ZipRemoveEntry(writer, stale[i].c_str()), writerContext);
    if (e == kQelOk)
        e = removeTemporaries();
    for (size_t i = 0; e == kQelOk && i < rows.size(); ++i)
        e = WriteStreamEntry(writer, writerContext, rows[i].stream, rows[i].temporary, rows[i].name);
    if (e == kQelOk) {
        // The directory written makes the temporary entries whole entries of the archive.
        const int closed = zipClose(writer, nullptr);
        writer = nullptr;
        e = ZipWriteError(closed, writerContext);
        if (e == kQelOk) {
            writer = zipOpen2(kZipVFileMarker, APPEND_STATUS_ADDINZIP, nullptr, &writerFuncs);
            if (!writer)
                e = writerContext.firstError > 0 ? QelError(writerContext.firstError) : vfileErrFileNotFound;
        }
    }
    // Second phase: each old entry out, its temporary one renamed in place.
    for (size_t i = 0; e == kQelOk && i < rows.size(); ++i) {
        e = ZipWriteError(ZipRemoveEntry(writer, rows[i].name.c_str()), writerContext);
        if (e == kQelOk)
            e = ZipWriteError(ZipRenameEntryInPlace(writer, rows[i].temporary.c_str(), rows[i].name.c_str()),
                              writerContext);
    }
    if (e != kQelOk && writer)
        (void)removeTemporaries();
    if (writer) {
        const QelError closed = ZipWriteError(zipClose(writer, nullptr), writerContext);
        if (e == kQelOk)
            e = closed;
    }
    if (typesStream) {
        auto* d = static_cast<DStream*>(typesStream);
        (void)TempFileClose(platform, &d->file, true);
        typesStream->Release();
    }
    return e;
}

}  // namespace scribon
