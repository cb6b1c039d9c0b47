// The text converter: text files in and out of the word model.
#include "word/doc/text/DWordTextConverter.h"

#include "foundation/base/RandomSeed.h"
#include "foundation/text/VString.h"
#include "word/doc/builder/DocBuilder.h"
#include "word/model/interface/IModel.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/doc/text/TextSniff.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace scribon {

namespace {

// Ends a paragraph in the story text. The three line writers replace it with the chosen line end,
// and SaveAsText looks for it at the end of the story.
constexpr uint32_t kParagraphMark = 13;
constexpr uint32_t kReplacement = 0xFFFD;
constexpr char kWorkFileSuffix[] = "Txt.qel";
// Fresh names are drawn until one is free; a folder that refuses this many is not usable.
constexpr int kMaxNameDraws = 1000;

// The buffer must hold 32 bytes. The longest name, 4294967295Txt.qel, needs 18 with its
// terminating zero.
void FormatWorkFileName(uint32_t number, char* out) {
    snprintf(out, 32, "%u%s", number, kWorkFileSuffix);
}

// The length test comes first, so path + n - 4 never points before the string. A null path answers
// false.
bool EndsWithTxt(const WCHAR* path) {
    if (!path)
        return false;
    const uint32_t n = VString::WideStringLength(path);
    return n >= 4 && VString::CompareWideN(path + n - 4, u".txt", 4, false) == 0;
}

// Compares the paths as text, so two spellings of one file count as different. The lengths are
// compared first because CompareWideN looks at no more than n characters.
bool SamePath(const WCHAR* a, const WCHAR* b) {
    if (!a || !b)
        return false;
    const uint32_t n = VString::WideStringLength(a);
    return n == VString::WideStringLength(b) && VString::CompareWideN(a, b, n, false) == 0;
}

// The code points of a text: surrogate pairs whole, a lone surrogate as U+FFFD.
QelError CodePoints(const VString* text, std::vector<uint32_t>* out) {
    // Works on a copy, so the conversion leaves the caller's text in its own encoding.
    VString wide;
    QelError e = wide.Assign(text);
    if (e == kQelOk)
        e = wide.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    const WCHAR* units = wide.GetWideText();
    const uint32_t count = wide.GetByteLength() / 2;
    out->clear();
    out->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        // The bound on i + 1 keeps a high surrogate at the very end from reading past the text; it
        // then falls to the replacement below.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        out->push_back(c);
    }
    return kQelOk;
}

// The line end's characters: 1 LF, 2 CR, anything else CR LF.
void LineEndChars(uint32_t lineEnd, uint32_t* chars, uint32_t* count) {
    // The array passed in needs room for two characters, since the last case fills both.
    if (lineEnd == kLineEndLF) {
        chars[0] = 0x0A, *count = 1;
    } else if (lineEnd == kLineEndCR) {
        chars[0] = 0x0D, *count = 1;
    } else {
        chars[0] = 0x0D, chars[1] = 0x0A, *count = 2;
    }
}

// Nothing to write is success without touching the file, and data may then be null, as it can be
// for an empty vector. A write that reports no error but falls short is turned into an
// out-of-space error, so callers need only check the result.
QelError WriteAll(VFile* file, const void* data, size_t count) {
    if (count == 0)
        return kQelOk;
    uint32_t put = 0;
    QelError e = file->Write(uint32_t(count), data, &put);
    if (e == kQelOk && put != count)
        e = vfileErrOutOfStorageSpace;
    return e;
}

} // namespace

// Tries UTF-16, then UTF-8, then plain text, and stops at the first that names a kind. Both
// results start as none, and a file that no test recognises is not an error: it returns success
// with the kind still none.
QelError DetectTextFileType(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut) {
    if (!file || !kindOut || !lineEndOut)
        return generalErrNULLPointer;
    *kindOut = kTextKindNone;
    *lineEndOut = kLineEndNone;
    // The file is left as it was found: opened and closed here only if the caller had not opened
    // it already.
    const bool wasOpen = file->isOpen != 0;
    QelError e = wasOpen ? kQelOk : file->Open(kVFileReadOnly);
    if (e != kQelOk)
        return e;
    e = SniffUtf16Text(file, kindOut, lineEndOut);
    if (e == kQelOk && *kindOut == kTextKindNone)
        e = SniffUtf8Text(file, kindOut, lineEndOut);
    // The plain-text test comes last and is also told whether the name ends in .txt.
    if (e == kQelOk && *kindOut == kTextKindNone)
        e = SniffPlainText(file, kindOut, lineEndOut, EndsWithTxt(file->Path()));
    if (!wasOpen) {
        const QelError closed = file->Close();
        // An error from the tests is kept in preference to one from closing.
        if (e == kQelOk)
            e = closed;
    }
    return e;
}

QelError ModelTextConverterHost::GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) {
    return model->GetStoryRange(story, startOut, endOut);
}

QelError ModelTextConverterHost::GetTextRun(uint32_t story, uint32_t position, uint32_t* runStartOut,
                                            uint32_t* runEndOut, uint8_t* isTextOut) {
    // The model wants somewhere to put the run's flags; the converter has no use for them.
    uint32_t flags = 0;
    return model->GetTextRun(story, position, runStartOut, runEndOut, isTextOut, &flags);
}

QelError ModelTextConverterHost::GetText(uint32_t story, uint32_t position, uint32_t count,
                                         VString* textOut) {
    return model->GetText(story, position, count, textOut);
}

QelError ModelTextConverterHost::GetDocumentId(uint32_t* idOut) {
    // Zeroed because the id is copied out even when the model fails, so callers must check the
    // result before using it.
    DocumentId id{};
    const QelError e = model->GetDocumentId(&id);
    *idOut = id.id;
    return e;
}

QelError ModelTextConverterHost::CopyFileTo(VFile* file) {
    return model->CopyFileTo(file);
}

// Builds a Word work file from a text file, under a temporary name that RenameWorkFile later
// replaces. The VFile is handed out before the steps that can fail, and is not deleted on an
// error, so the caller has it to dispose of even then. It is null only when memory ran out; the
// argument checks return before setting it.
QelError DWordTextConverter::ImportText(VFile* source, uint32_t kind, uint32_t lineEnd, VFile** workFileOut) {
    (void)lineEnd;
    if (!source || !workFileOut || !controller || !controller->GetPlatform())
        return generalErrNULLPointer;
    IPlatformModelExtender* platform = controller->GetPlatform();
    VFile* work = new (std::nothrow) VFile();
    *workFileOut = work;
    if (!work)
        return generalErrMemoryError;
    QelError e = kQelOk;
    // Leaves only with a free name or an error. The limit is tested before each draw, so exactly
    // 1000 names are tried.
    for (int draw = 0;; ++draw) {
        if (draw == kMaxNameDraws)
            return vfileErrCantCreateFile;
        // Written straight into the member, because RenameWorkFile needs it as the old name.
        FormatWorkFileName(uint32_t(RandomSeedFromClock()), workFileName);
        uint8_t exists = 0;
        if ((e = platform->SetTempFilePath(work, workFileName)) != kQelOk)
            return e;
        if ((e = platform->FileExists(work, &exists)) != kQelOk)
            return e;
        if (!exists)
            break;
    }
    // Opened only once a name is found, so the returns above have no source to close.
    if ((e = source->Open(kVFileReadOnly)) != kQelOk)
        return e;
    {
        // The inner block destroys the builder before the source it read from is closed.
        DocBuilder builder;
        e = builder.WriteDocFile(work, source, kind, platform->GetSystemEncoding());
    }
    const QelError closed = source->Close();
    if (e == kQelOk)
        e = closed;
    // The path is remembered only after a complete import. SaveAsText compares its target with it
    // to decide whether to keep the file's own encoding.
    if (e == kQelOk)
        e = sourceFile.CopyPathFrom(*source);
    if (e == kQelOk)
        sourceIsText = 1;
    return e;
}

// Takes up an existing work file instead of importing again. The name is formed from the document
// id just as RenameWorkFile forms it, so the same id leads back to the same file. The text source
// is recorded as after an import.
QelError DWordTextConverter::OpenTextWorkFile(VFile* source, uint32_t documentId, VFile* workFile) {
    if (!source || !workFile || !controller || !controller->GetPlatform())
        return generalErrNULLPointer;
    FormatWorkFileName(documentId, workFileName);
    QelError e = controller->GetPlatform()->SetTempFilePath(workFile, workFileName);
    if (e == kQelOk)
        e = sourceFile.CopyPathFrom(*source);
    if (e == kQelOk)
        sourceIsText = 1;
    return e;
}

// Moves the work file from its drawn name to one made from the document id. It needs workFileName
// as ImportText left it.
QelError DWordTextConverter::RenameWorkFile(VFile* workFile) {
    if (!workFile || !controller || !controller->GetPlatform())
        return generalErrNULLPointer;
    IPlatformModelExtender* platform = controller->GetPlatform();
    uint32_t id = 0;
    QelError e = controller->GetDocumentId(&id);
    if (e != kQelOk)
        return e;
    // Built apart from workFileName, which is still needed as the name to rename from.
    char newName[32];
    FormatWorkFileName(id, newName);
    if ((e = platform->RenameTempFile(workFileName, newName)) != kQelOk)
        return e;
    // Taken over only after the rename has succeeded; until then the member goes on naming the
    // file that is on disk.
    memcpy(workFileName, newName, sizeof workFileName);
    if ((e = platform->SetTempFilePath(workFile, workFileName)) != kQelOk)
        return e;
    // Comes last, when workFile already carries the new path.
    return controller->CopyFileTo(workFile);
}

// Writes the main story to a new file beside the target and puts it in the target's place only
// when all of it has been written, so an error on the way leaves the old text as it was. Kind and
// line end are settled in order: the original file's own, the caller's, the platform's default.
QelError DWordTextConverter::SaveAsText(VFile* target, uint32_t kind, uint32_t lineEnd) {
    if (!target || !controller || !controller->GetPlatform())
        return generalErrNULLPointer;
    IPlatformModelExtender* platform = controller->GetPlatform();
    QelError e = kQelOk;
    // Only a save back into the text file the document came from keeps that file's own encoding; a
    // save under another name writes what the user chose.
    if (sourceIsText && SamePath(sourceFile.Path(), target->Path())) {
        uint32_t foundKind = 0, foundLineEnd = 0;
        if ((e = controller->DetectFileType(&sourceFile, &foundKind, &foundLineEnd)) != kQelOk) {
            (void)target->Close();
            return e;
        }
        // Relies on the text kinds being numbered in sequence from plain to UTF-16BE. Anything
        // outside that range leaves the caller's choice.
        if (foundKind >= kTextKindPlain && foundKind <= kTextKindUtf16BE)
            kind = foundKind;
        if (foundLineEnd)
            lineEnd = foundLineEnd;
    }
    if (kind == kTextKindNone)
        kind = platform->GetDefaultTextEncoding();
    if (lineEnd == kLineEndNone)
        lineEnd = platform->GetDefaultLineEnd();

    VFile sibling;
    // From here on errors are carried in e instead of returned, so that the clean-up at the end is
    // always reached.
    e = SiblingFileCreate(target, &sibling);
    if (e == kQelOk)
        e = sibling.Create();
    if (e == kQelOk)
        e = sibling.Open(kVFileReadWrite);
    if (e == kQelOk) {
        // The byte order mark is written once, ahead of all pieces, so even an empty document gets
        // one. Plain text has none.
        static const uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF}, kLeMark[] = {0xFF, 0xFE},
                             kBeMark[] = {0xFE, 0xFF};
        if (kind == kTextKindUtf8)
            e = WriteAll(&sibling, kUtf8Mark, 3);
        if (kind == kTextKindUtf16LE)
            e = WriteAll(&sibling, kLeMark, 2);
        if (kind == kTextKindUtf16BE)
            e = WriteAll(&sibling, kBeMark, 2);
    }
    uint32_t position = 0, end = 0;
    if (e == kQelOk)
        e = controller->GetStoryRange(0, &position, &end);
    VString piece;
    // The closing paragraph mark belongs to the document, not to the text: the import adds one, so
    // writing it back would grow the file by a line end at every save.
    if (e == kQelOk && end > position && (e = controller->GetText(0, end - 1, 1, &piece)) == kQelOk &&
        piece.GetLength() == 1 && piece.GetCharAt(0) == kParagraphMark)
        --end;
    // Walks the story run by run, and long runs in pieces of at most kTextSavePieceLength, so the
    // whole text is never held at once.
    while (e == kQelOk && position < end) {
        uint32_t runStart = 0, runEnd = 0;
        uint8_t isText = 0;
        if ((e = controller->GetTextRun(0, position, &runStart, &runEnd, &isText)) != kQelOk)
            break;
        // The run may have begun before the position, when an earlier round wrote only part of it.
        const uint32_t start = runStart > position ? runStart : position;
        if (runEnd > end)
            runEnd = end;
        uint32_t pieceEnd = runEnd < start + kTextSavePieceLength ? runEnd : start + kTextSavePieceLength;
        if (pieceEnd <= start) {
            e = generalErrIndexOutOfRange; // a run that does not move on would never end the walk
            break;
        }
        // A run that is not text writes nothing, but the position still moves past it.
        if (isText) {
            if ((e = controller->GetText(0, start, pieceEnd - start, &piece)) != kQelOk)
                break;
            // A surrogate pair cut by the piece's end is written whole with the next unit.
            if (pieceEnd < runEnd && piece.encoding == kVStringUtf16LE && piece.GetByteLength() >= 2) {
                const WCHAR last = piece.GetWideText()[piece.GetByteLength() / 2 - 1];
                if (last >= 0xD800 && last < 0xDC00) {
                    // Stays inside the run, as pieceEnd was below runEnd. The piece is fetched
                    // again one unit longer; otherwise CodePoints would see each half alone and
                    // write two U+FFFD in place of one character.
                    ++pieceEnd;
                    if ((e = controller->GetText(0, start, pieceEnd - start, &piece)) != kQelOk)
                        break;
                }
            }
            if (kind == kTextKindUtf8)
                e = WriteTextLines(&piece, &sibling, kind, lineEnd);
            else if (kind == kTextKindUtf16LE || kind == kTextKindUtf16BE)
                e = WriteUtf16TextLines(&piece, &sibling, kind, lineEnd);
            else
                e = WriteEncodedTextLines(&piece, &sibling, kind, lineEnd);
        }
        // Uses the lengthened end, so the second half of a pair is not written again.
        position = pieceEnd;
    }
    // The path is empty when no sibling could be set up, and then there is nothing to replace or
    // delete.
    if (e == kQelOk && sibling.Path()) {
        e = SiblingFileReplace(&sibling, target);
    } else if (sibling.Path()) {
        // Drops what is still buffered, since the file is about to be deleted.
        sibling.bufferDirty = 0;
        (void)sibling.CloseAndDelete();
    }
    // The target is closed after success and failure alike, and an earlier error takes precedence
    // over one from closing.
    const QelError closed = target->Close();
    if (e == kQelOk)
        e = closed;
    return e;
}

// Writes one piece as UTF-8. With CR LF chosen, "a", a paragraph mark and "b" become 61 0D 0A 62.
QelError DWordTextConverter::WriteTextLines(VString* text, VFile* target, uint32_t, uint32_t lineEnd) {
    if (!text || !target)
        return generalErrNULLPointer;
    std::vector<uint32_t> chars;
    QelError e = CodePoints(text, &chars);
    if (e != kQelOk)
        return e;
    uint32_t ends[2], endCount = 0;
    LineEndChars(lineEnd, ends, &endCount);
    std::string bytes;
    // Only a first guess; characters outside ASCII and two-character line ends make the string
    // grow.
    bytes.reserve(chars.size() + 8);
    char encoded[4];
    for (uint32_t c : chars) {
        if (c == kParagraphMark) {
            for (uint32_t k = 0; k < endCount; ++k)
                bytes.push_back(char(ends[k]));
            continue;
        }
        bytes.append(encoded, VString::EncodeUtf8Char(c, encoded));
    }
    return WriteAll(target, bytes.data(), bytes.size());
}

// Writes one piece as UTF-16, in big-endian order for that kind and little-endian for any other.
// The byte order mark is not written here but once by SaveAsText.
QelError DWordTextConverter::WriteUtf16TextLines(VString* text, VFile* target, uint32_t kind,
                                                 uint32_t lineEnd) {
    if (!text || !target)
        return generalErrNULLPointer;
    std::vector<uint32_t> chars;
    QelError e = CodePoints(text, &chars);
    if (e != kQelOk)
        return e;
    uint32_t ends[2], endCount = 0;
    LineEndChars(lineEnd, ends, &endCount);
    std::vector<uint8_t> bytes;
    bytes.reserve(chars.size() * 2 + 8);
    // 0x0416 goes out as 16 04 in little-endian order and as 04 16 in big-endian.
    auto putUnit = [&bytes, kind](uint32_t unit) {
        const uint8_t low = uint8_t(unit), high = uint8_t(unit >> 8);
        bytes.push_back(kind == kTextKindUtf16BE ? high : low);
        bytes.push_back(kind == kTextKindUtf16BE ? low : high);
    };
    for (uint32_t c : chars) {
        if (c == kParagraphMark) {
            for (uint32_t k = 0; k < endCount; ++k)
                putUnit(ends[k]);
        } else if (c >= 0x10000) {
            // Undoes the joining in CodePoints: 0x1F600 less 0x10000 is 0xF600, whose upper bits
            // 0x3D give D83D and lower ten bits 0x200 give DE00.
            putUnit(0xD800 + ((c - 0x10000) >> 10));
            putUnit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            putUnit(c);
        }
    }
    return WriteAll(target, bytes.data(), bytes.size());
}

// Writes one piece in the platform's system encoding, which is why it needs the controller where
// the other two writers do not. The text is put together as UTF-16 first, line ends included, and
// converted in one step.
QelError DWordTextConverter::WriteEncodedTextLines(VString* text, VFile* target, uint32_t, uint32_t lineEnd) {
    if (!text || !target || !controller || !controller->GetPlatform())
        return generalErrNULLPointer;
    std::vector<uint32_t> chars;
    QelError e = CodePoints(text, &chars);
    if (e != kQelOk)
        return e;
    uint32_t ends[2], endCount = 0;
    LineEndChars(lineEnd, ends, &endCount);
    std::u16string units;
    units.reserve(chars.size() + 8);
    for (uint32_t c : chars) {
        if (c == kParagraphMark) {
            for (uint32_t k = 0; k < endCount; ++k)
                units.push_back(char16_t(ends[k]));
        } else if (c >= 0x10000) {
            units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(c));
        }
    }
    // An empty piece is done before any string is built or converted.
    if (units.empty())
        return kQelOk;
    VString encoded;
    // The length is in UTF-16 units, not bytes.
    e = encoded.SetWide(units.data(), uint32_t(units.size()), kVStringUtf16LE);
    if (e == kQelOk)
        e = encoded.ConvertTo(controller->GetPlatform()->GetSystemEncoding());
    if (e != kQelOk)
        return e;
    // Counts bytes, not characters, as the system encoding may use several bytes for one.
    return WriteAll(target, encoded.GetNarrowText(), encoded.GetByteLength());
}

}  // namespace scribon
