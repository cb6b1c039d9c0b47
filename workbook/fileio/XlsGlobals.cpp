// The workbook globals of an .xls file, read once at open: sheets, fonts, formats, XFs, styles,
// palette, external sheets, defined names, the date system and protection, and the positions of
// what is read later (SST, WINDOW1, each sheet's BOF). Every field is checked against its body.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/BiffString.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/XlsRecordFields.h"
#include "workbook/engine/formula/Formula.h"

namespace {

// The position in this table is the one-character code a built-in NAME record stores instead of
// its text, so the order must not change: code 6 gives Print_Area. ReadName tests the code against
// 14, which has to stay equal to the size here.
const char16_t* const kXlsBuiltinNames[14] = {
    u"Consolidate_Area", u"Auto_Open",    u"Auto_Close", u"Extract",       u"Database",
    u"Criteria",         u"Print_Area",   u"Print_Titles", u"Recorder",    u"Data_Form",
    u"Auto_Activate",    u"Auto_Deactivate", u"Sheet_Title", u"FilterDatabase",
};

// The cast lets one untyped push serve every table of the document. The vector and the data
// pointer must be the pair that belongs together, since the type of the element comes from the
// data pointer alone.
template <typename T> QelError XlsTablePush(SmallVec* vec, T** data, const T& element) {
    return SmallVecPush(vec, reinterpret_cast<void**>(data), &element);
}

// The table holds pointers, not the sheets themselves, so a sheet's address stays the same while
// the table grows; ReadExternSheet and ReadName store those addresses. A failed init also goes
// through XlsSheetRelease, which therefore has to cope with a sheet that was only partly set up.
// The out pointer is written on success alone.
QelError AddSheet(XlsDocument* doc, XlsSheet** out) {
    auto* sheet = static_cast<XlsSheet*>(EngineAlloc(sizeof(XlsSheet)));
    if (!sheet) return generalErrMemoryError;
    QelError e = XlsSheetInit(doc, sheet);
    if (e == kQelOk) e = XlsTablePush(&doc->sheetVec, &doc->sheets, sheet);
    if (e != kQelOk) {
        XlsSheetRelease(doc, sheet);
        EngineFree(sheet);
        return e;
    }
    *out = sheet;
    return kQelOk;
}

// The running count boundSheets pairs the nth BOUNDSHEET with the nth sheet. That sheet may
// already exist, because ReadSupBook can create sheets ahead of their records; otherwise it is
// added here. The least length of 8 is a 4-byte BOF position, visibility, type, and the length and
// flags of the name.
QelError ReadBoundSheet(XlsDocument* doc, uint32_t position, const uint8_t* body, uint32_t length,
                        uint32_t* boundSheets) {
    if (length < 8) return generalErrUnknownError;
    XlsSheet* sheet = nullptr;
    QelError e = kQelOk;
    if (*boundSheets < doc->sheetVec.count) sheet = doc->sheets[*boundSheets];
    else if ((e = AddSheet(doc, &sheet)) != kQelOk) return e;
    ++*boundSheets;
    sheet->boundSheetPosition = position;
    // The BOF position is stored in the clear even in an encrypted workbook, so the first four
    // bytes of the body cannot be used once decryption is on, and the field is read again from the
    // stream in raw mode. Raw mode is switched off before the error is tested, or every later
    // record would be read undecrypted.
    BiffSetRawRead(doc->stream, 1);
    e = StreamReadU32(doc->stream, position + 4, &sheet->bofPosition);
    BiffSetRawRead(doc->stream, 0);
    if (e != kQelOk) return e;
    sheet->visibility = body[4];
    sheet->type = body[5];
    sheet->nameSize = BiffStringSize(body + 6, length - 6, true);
    // The name starts after the 4-byte record header and the 6 fixed bytes of the body.
    sheet->namePosition = position + 10;
    EngineFree(sheet->name);
    // Cleared before decoding, so that a failed decode does not leave the sheet pointing at freed
    // text.
    sheet->name = nullptr;
    return BiffStringToText(body + 6, length - 6, true, &sheet->name);
}

QelError ReadFont(XlsDocument* doc, uint32_t position, const uint8_t* body, uint32_t length) {
    if (length < 15) return generalErrUnknownError;
    XlsFont font{};
    font.cell.height = uint16_t(ReadU16LE(body));
    font.cell.options = uint16_t(ReadU16LE(body + 2));
    font.cell.colorIndex = uint16_t(ReadU16LE(body + 4));
    font.cell.weight = uint16_t(ReadU16LE(body + 6));
    font.cell.escapement = uint16_t(ReadU16LE(body + 8));
    font.cell.underline = body[10];
    font.cell.family = body[11];
    font.cell.charSet = body[12];
    font.reserved = body[13];
    font.nameSize = BiffStringSize(body + 14, length - 14, true);
    // 18 is the 4-byte record header plus the 14 fixed bytes in front of the name.
    font.namePosition = position + 18;
    WCHAR* name = nullptr;
    QelError e = BiffStringToText(body + 14, length - 14, true, &name);
    if (e != kQelOk) return e;
    if (!name && !(name = static_cast<WCHAR*>(EngineAlloc(sizeof(WCHAR))))) return generalErrMemoryError;
    if (!font.nameSize) name[0] = 0;
    font.cell.faceName = name;
    // Until the push succeeds the name belongs to this function; afterwards the font table holds
    // it.
    if ((e = XlsTablePush(&doc->fontVec, &doc->fonts, font)) != kQelOk) EngineFree(name);
    return e;
}

QelError ReadFormat(XlsDocument* doc, const uint8_t* body, uint32_t length) {
    // Two bytes of format number, two of string length and one of string flags are the least a
    // FORMAT body can have.
    if (length < 5) return generalErrUnknownError;
    XlsNumberFormat format{uint16_t(ReadU16LE(body)), nullptr};
    QelError e = BiffStringToText(body + 2, length - 2, false, &format.code);
    if (e != kQelOk) return e;
    if ((e = XlsTablePush(&doc->formatVec, &doc->formats, format)) != kQelOk) EngineFree(format.code);
    return e;
}

// Cells name an XF by its place in the file's list, so every record must add exactly one entry, in
// order. That is why a short XF fails the open, while a bad style or number format is merely
// dropped.
QelError ReadXf(XlsDocument* doc, const uint8_t* body, uint32_t length) {
    if (length < 20) return generalErrUnknownError;
    XlsXf xf{uint16_t(ReadU16LE(body)), uint16_t(ReadU16LE(body + 2)), uint16_t(ReadU16LE(body + 4)),
             body[6], body[7], body[8], body[9], {ReadU32LE(body + 10), ReadU32LE(body + 14)},
             uint16_t(ReadU16LE(body + 18))};
    return XlsTablePush(&doc->xfVec, &doc->xfs, xf);
}

QelError ReadStyle(XlsDocument* doc, const uint8_t* body, uint32_t length) {
    if (length < 4) return generalErrUnknownError;
    XlsStyle style{};
    uint16_t xf = uint16_t(ReadU16LE(body));
    style.xf = xf & 0x7FFF;
    // The top bit tells a built-in style from a named one. 0x8003 is built-in with XF 3, its
    // number and outline level in the next two bytes; 0x0010 is XF 16, followed by a string with a
    // 16-bit length.
    if (xf & 0x8000) {
        style.flags = 1;
        style.builtin = body[2];
        style.level = body[3];
    } else {
        QelError e = BiffStringToText(body + 2, length - 2, false, &style.name);
        if (e != kQelOk) return e;
    }
    QelError e = XlsTablePush(&doc->styleVec, &doc->styles, style);
    if (e != kQelOk) EngineFree(style.name);
    return e;
}

QelError ReadPalette(XlsDocument* doc, const uint8_t* body, uint32_t length) {
    if (length < 2) return generalErrUnknownError;
    // The stored count is only a claim. With 56 claimed in a 10-byte body, (10 - 2) / 4 leaves 2
    // colours.
    uint32_t count = ReadU16LE(body);
    // Only the colours the body holds.
    if (count > (length - 2) / 4) count = (length - 2) / 4;
    const EngineAllocator& a = doc->host.allocator;
    // At least one entry is requested even for an empty palette, so a null result can only mean
    // that memory ran out.
    auto* palette = static_cast<CellColor*>(a.alloc(a.user, (count ? count : 1) * sizeof(CellColor)));
    if (!palette) return generalErrMemoryError;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* c = body + 2 + 4 * i;
        // The file stores red, green, blue and an unused byte; the colour here begins with 255 for
        // opaque alpha.
        palette[i] = CellColor{{255, c[0], c[1], c[2]}};
    }
    // A later PALETTE replaces an earlier one. The old array goes only once the new one is filled,
    // so a failed allocation leaves the document's palette as it was.
    if (doc->palette) a.free(a.user, doc->palette);
    doc->palette = palette;
    doc->paletteCount = count;
    return kQelOk;
}

// Another workbook's SUPBOOK: the sheet count, the book's encoded path, then the sheet names.
// What does not fit in the record stays unnamed; formulas then show #REF! for those sheets.
QelError ReadOtherBookNames(const uint8_t* body, uint32_t length, XlsSupBook* book) {
    // The caller has made sure of at least 4 bytes, so the count and the start of the path can be
    // read.
    const uint16_t count = ReadU16LE(body);
    uint32_t at = 2;
    const uint32_t path = BiffStringSize(body + at, length - at, false);
    if (count == 0 || path == 0) return kQelOk;
    at += path;
    book->sheetNames = static_cast<WCHAR**>(EngineAlloc(sizeof(WCHAR*) * count));
    if (!book->sheetNames) return generalErrMemoryError;
    book->sheetCount = count;
    // All slots are nulled before any name is read, because the walk below may stop early and
    // FreeSupBook goes over the full count.
    for (uint32_t i = 0; i < count; ++i) book->sheetNames[i] = nullptr;
    for (uint32_t i = 0; i < count && at < length; ++i) {
        const uint32_t size = BiffStringSize(body + at, length - at, false);
        if (size == 0) break;
        const QelError e = BiffStringToText(body + at, length - at, false, &book->sheetNames[i]);
        // Only lack of memory ends the read. Any other decoding error is passed over, and the walk
        // steps on by the string's size to the next name.
        if (e == generalErrMemoryError) return e;
        at += size;
    }
    return kQelOk;
}

void FreeSupBook(XlsSupBook* book) {
    for (uint32_t n = 0; book->sheetNames && n < book->sheetCount; ++n) EngineFree(book->sheetNames[n]);
    EngineFree(book->sheetNames);
}

QelError ReadSupBook(XlsDocument* doc, const uint8_t* body, uint32_t length) {
    // The index is taken before the record is looked at, and every kind of SUPBOOK pushes an
    // entry, even one too short to use. EXTERNSHEET names books by this number, so a skipped entry
    // would shift all that follow.
    const uint16_t index = doc->supBookCount++;
    XlsSupBook book{};
    QelError e = kQelOk;
    // A 4-byte body with one of these two marks in place of a path is this workbook itself or the
    // add-in functions. The length test comes first, so a shorter body is never read at offset 2.
    const bool own = length == 4 && ReadU16LE(body + 2) == 0x0401;
    const bool addIn = length == 4 && ReadU16LE(body + 2) == 0x3A01;
    if (!own && !addIn && length >= 4) {
        // Other books are numbered from 1, so 0 in an entry means it is not another workbook.
        book.book = ++doc->otherBookCount;
        e = ReadOtherBookNames(body, length, &book);
    }
    if (e == kQelOk) e = XlsTablePush(&doc->supBookVec, &doc->supBooks, book);
    if (e != kQelOk) {
        FreeSupBook(&book);
        return e;
    }
    if (!own) return kQelOk;
    doc->ownSupBook = index;
    const uint32_t sheetCount = ReadU16LE(body);
    // Makes sure the sheets that EXTERNSHEET and NAME records refer to exist, even if their
    // BOUNDSHEET records have not come yet. With a count of 3 and one sheet present, two are
    // added, and ReadBoundSheet fills them later; if all are present, nothing happens.
    while (doc->sheetVec.count < sheetCount) {
        XlsSheet* sheet = nullptr;
        QelError e = AddSheet(doc, &sheet);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

// Relies on the SUPBOOK records having been read, since ownSupBook decides how an entry is filled.
// Formulas name an entry by its index, so each reference pushes one, deleted sheets included.
QelError ReadExternSheet(XlsDocument* doc, const uint8_t* body, uint32_t length) {
    uint16_t count = 0;
    QelError e = XlsExternSheetCount(body, length, &count);
    if (e != kQelOk) return e;
    for (uint32_t i = 0; i < count; ++i) {
        ExternSheetRef ref;
        if ((e = XlsExternSheetRefAt(body, length, i, &ref)) != kQelOk) return e;
        XlsExternSheet entry{ref.supportingBook, nullptr, nullptr};
        if (ref.supportingBook == doc->ownSupBook) {
            if (ref.firstSheet == 0xFFFE) {
                entry.first = entry.last = kExternSheetWorkbook;
            } else if (ref.firstSheet >= doc->sheetVec.count || ref.lastSheet >= doc->sheetVec.count) {
                // Reached when either end lies outside the sheet table, such as the 0xFFFF the
                // format uses for a deleted sheet.
                entry.first = entry.last = kExternSheetDeleted;
            } else {
                entry.first = doc->sheets[ref.firstSheet];
                entry.last = doc->sheets[ref.lastSheet];
            }
        } else {
            // There is no sheet object for another book, so the pointer field carries both
            // indexes: first 1 and last 2 become 0x00020001. It must not be dereferenced unless
            // the entry's book is ownSupBook.
            entry.first = reinterpret_cast<void*>(uintptr_t(ref.firstSheet) | uintptr_t(ref.lastSheet) << 16);
        }
        if ((e = XlsTablePush(&doc->externVec, &doc->externs, entry)) != kQelOk) return e;
    }
    return kQelOk;
}

// The scope field has two meanings. While parsed is 0 it is the position of the NAME record in the
// stream; when parsed is 1 it is the address of the sheet the name is local to, or 0 for the whole
// workbook.
QelError ReadName(XlsDocument* doc, uint32_t position, const uint8_t* body, uint32_t length) {
    NameRecordFields f;
    QelError e = XlsParseNameRecord(body, length, &f);
    if (e != kQelOk) return e;
    XlsName entry{};
    entry.options = f.options;
    entry.scope = position;
    if (f.nameLength == 0 || f.formulaLength == 0) return XlsTablePush(&doc->nameVec, &doc->names, entry);
    const EngineAllocator& a = doc->host.allocator;
    WCHAR* text = nullptr;
    if (f.options & 0x0020) {
        if (f.nameLength != 1) return generalErrUnknownError;
        uint32_t code = f.wideText ? ReadU16LE(body + f.textOffset) : body[f.textOffset];
        // A code beyond the table leaves the text null, which is why the frees below test it
        // first.
        if (code < 14) {
            const char16_t* builtin = kXlsBuiltinNames[code];
            uint32_t n = 0;
            while (builtin[n]) ++n;
            if (!(text = static_cast<WCHAR*>(a.alloc(a.user, (n + 1) * sizeof(WCHAR))))) return generalErrMemoryError;
            // Copies the terminator too, and relies on WCHAR being as wide as char16_t.
            memcpy(text, builtin, (n + 1) * sizeof(WCHAR));
        }
    } else {
        if (!(text = static_cast<WCHAR*>(a.alloc(a.user, (size_t(f.nameLength) + 1) * sizeof(WCHAR)))))
            return generalErrMemoryError;
        (void)BiffStringToWide(body + f.textOffset, length - f.textOffset, f.nameLength, f.wideText, text);
    }
    entry.parsed = 1;
    // The sheet number counts from 1, with 0 for the whole workbook. With three sheets, 2 gives
    // doc->sheets[1], while 5 is out of range and is treated as workbook scope.
    entry.scope = f.sheet && f.sheet - 1u < doc->sheetVec.count ? uintptr_t(doc->sheets[f.sheet - 1]) : 0;
    entry.name.scopeSheet = reinterpret_cast<void*>(entry.scope);
    entry.name.text = text;
    int notComputable = 0;
    // The bytes left after the tokens are passed as well, because array constants keep their
    // values there.
    e = FormulaFromBiff(DocumentFromXls(doc), nullptr, body + f.formulaOffset, f.formulaLength,
                        length - f.formulaOffset - f.formulaLength, 0, 0, &doc->formulaScratch, &entry.name.formula,
                        &notComputable);
    if (e == sheetErrCircularReadOnly || (e == kQelOk && notComputable)) {
        // Kept as a reference to its record, which a save copies as it stands.
        FormulaFree(&entry.name.formula, 1);
        if (text) a.free(a.user, text);
        // Resetting the entry also sets parsed to 0, so if the push below fails, its cleanup does
        // not free the formula and text a second time.
        entry = XlsName{};
        entry.options = f.options;
        entry.scope = position;
        e = kQelOk;
    }
    if (e == kQelOk) e = XlsTablePush(&doc->nameVec, &doc->names, entry);
    if (e != kQelOk && entry.parsed) {
        FormulaFree(&entry.name.formula, 1);
        if (text) a.free(a.user, text);
    }
    return e;
}

QelError ReadFilePass(XlsDocument* doc, uint32_t position, const uint8_t* body, uint32_t length) {
    if (length < 2) return generalErrUnknownError;
    const uint16_t type = uint16_t(ReadU16LE(body));
    // Only the standard RC4 form (type 1, version 1.1, a 54-byte body) is ours to decrypt; XOR
    // obfuscation and the CryptoAPI forms are refused by name.
    if (type != 1 || length != 54 || ReadU16LE(body + 2) != 1 || ReadU16LE(body + 4) != 1)
        return sheetErrUnsupportedEncryption;
    if (doc->encrypted) return kQelOk; // a second FILEPASS changes nothing
    BiffStream* layer = BiffGetCryptLayer(doc->stream);
    if (!layer) return generalErrUnknownError;
    auto* crypt = static_cast<XlsCryptLayer*>(layer->user);
    // Without a password the format's default one is tried: workbooks protected only against
    // changes open without a prompt.
    const WCHAR* password = doc->password ? doc->password : reinterpret_cast<const WCHAR*>(kXlsDefaultPassword);
    // The body holds three 16-byte fields after its 6 leading bytes: salt at 6, verifier at 22 and
    // verifier hash at 38, ending at the 54 checked above.
    QelError e = XlsCryptVerifyPassword(crypt, password, body + 6, body + 22, body + 38, position, length);
    if (e != kQelOk) return e;
    doc->encrypted = 1;
    return kQelOk;
}

} // namespace

// Takes a whole record, header included, and checks only its stored length; the record type and
// encryption type are for the caller to test. The outputs are untouched on failure.
QelError BiffParseFilePass(const uint8_t* record, uint16_t* minor, uint8_t salt[16], uint8_t verifier[16],
                           uint8_t verifierHash[16]) {
    const uint8_t* body = record + 4;
    if (ReadU16LE(record + 2) < 54) return generalErrUnknownError;
    *minor = uint16_t(ReadU16LE(body + 4));
    memcpy(salt, body + 6, 16);
    memcpy(verifier, body + 22, 16);
    memcpy(verifierHash, body + 38, 16);
    return kQelOk;
}

// Walks the records from header to header and reads a body only for the types it uses. All bodies
// share the buffer doc->record, so each reader must copy what it wants to keep before the next
// record overwrites it. The EOF record is the only successful way out.
QelError XlsDocReadGlobals(XlsDocument* doc) {
    BiffStream* stream = doc->stream;
    uint8_t* record = doc->record;
    const uint8_t* body = record + 4;
    QelError e = BiffReadRecord(stream, 0, record, kBiffWholeBody);
    // A stream too short for its first record is reported as a bad file, not as an end of stream.
    if (e != kQelOk) return e == vfileErrEOF ? generalErrUnknownError : e;
    if (ReadU16LE(record) != kBiffRecBof || ReadU16LE(record + 2) != 16) return generalErrUnknownError;
    doc->bof.version = uint16_t(ReadU16LE(body));
    doc->bof.type = uint16_t(ReadU16LE(body + 2));
    // BIFF5 and older workbooks are not read.
    if (doc->bof.version != 0x0600 || doc->bof.type != 5) return generalErrUnknownError;
    const uint64_t size = stream->getSize(stream->user);
    uint32_t boundSheets = 0;
    // The walk starts at 20, just past the BOF: a 4-byte header and the 16-byte body checked
    // above. The position has 64 bits so that adding a record's length cannot wrap.
    for (uint64_t position = 20;;) {
        // The walk ends at the stream's end whatever the records claim.
        if (position + 4 > size) return vfileErrEOF;
        uint16_t type = 0, length = 0;
        if ((e = BiffReadRecordHeader(stream, uint32_t(position), &type, &length)) != kQelOk) return e;
        const uint32_t at = uint32_t(position);
        // Advanced before the switch, so that each continue below goes on to the next record; at
        // keeps this record's own start.
        position += 4 + uint64_t(length);
        switch (type) {
        case kBiffRecEof:
            return kQelOk;
        case kBiffRecWindow1:
            // The first WINDOW1 wins. Zero can stand for none found, since the BOF occupies
            // position 0.
            if (!doc->window1Position) doc->window1Position = at;
            continue;
        case kBiffRecWriteProt:
            doc->writeProtected = 1;
            continue;
        case kBiffRecBoundSheet: case kBiffRecFont: case kBiffRecFilePass: case kBiffRecDateMode:
        case kBiffRecName: case kBiffRecExternSheet: case kBiffRecPalette: case kBiffRecXf: case kBiffRecSst:
        case kBiffRecSupBook: case kBiffRecStyle: case kBiffRecFormat:
            break;
        default:
            continue;
        }
        if ((e = BiffReadRecord(stream, at, record, kBiffWholeBody)) != kQelOk) return e;
        switch (type) {
        case kBiffRecBoundSheet: e = ReadBoundSheet(doc, at, body, length, &boundSheets); break;
        case kBiffRecFont: e = ReadFont(doc, at, body, length); break;
        case kBiffRecFilePass: e = ReadFilePass(doc, at, body, length); break;
        case kBiffRecDateMode: doc->date1904 = length >= 2 && ReadU16LE(body) != 0; break;
        case kBiffRecName: e = ReadName(doc, at, body, length); break;
        case kBiffRecExternSheet: e = ReadExternSheet(doc, body, length); break;
        case kBiffRecPalette: e = ReadPalette(doc, body, length); break;
        case kBiffRecXf: e = ReadXf(doc, body, length); break;
        case kBiffRecSst:
            if (length < 8) return generalErrUnknownError;
            // The strings are left for later; here only the place of the table and its number of
            // distinct strings, which follows the total at offset 4, are noted.
            doc->sstPosition = at;
            doc->sstCount = ReadU32LE(body + 4);
            break;
        case kBiffRecSupBook: e = ReadSupBook(doc, body, length); break;
        case kBiffRecStyle: e = ReadStyle(doc, body, length); break;
        case kBiffRecFormat: e = ReadFormat(doc, body, length); break;
        }
        // A style, number format or name record that cannot be read costs that record, not the
        // workbook: its cells show General, and a name kept unread is copied by a save as it stands.
        if (e != kQelOk && e != generalErrMemoryError &&
            (type == kBiffRecStyle || type == kBiffRecFormat || type == kBiffRecName)) {
            if (type == kBiffRecName) {
                // Formulas refer to names by their number in the list, so an unreadable one still
                // needs its entry. With parsed at 0, its scope is the record's position, as in
                // ReadName. Styles and formats are simply left out.
                XlsName kept{};
                kept.scope = at;
                e = XlsTablePush(&doc->nameVec, &doc->names, kept);
            } else {
                e = kQelOk;
            }
        }
        if (e != kQelOk) return e;
    }
}
