// The probe and the package check.
#include "slides/pptx/PresentationPackage.h"

#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "foundation/xml/XmlTokenizer.h"
#include "foundation/zip/OpcPartName.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "third_party/minizip/ioapi.h"

#include <cstring>

namespace vistrel {

namespace {

// Every kind of presentation package: decks, slide shows and templates, each with and without macros. They
// share their parts; the kind lives only in this content type, which the saves keep.
const char* const kPresentationContentTypes[] = {
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
    "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
    "application/vnd.ms-powerpoint.template.macroEnabled.main+xml",
};

// Compares byte for byte, case included, and by length first, so the 9-byte "Overrides" does not
// pass for the 8-byte "Override".
bool PackageNamed(const XmlToken& token, const char* name) {
    const size_t n = strlen(name);
    return token.textLength == n && memcmp(token.text, name, n) == 0;
}

// The answer points into the token's own attribute array, so the visitors use it before ScanEntry
// fetches the next token into the same object. With a repeated name the first attribute wins.
const XmlAttribute* PackageAttribute(const XmlToken& token, const char* name) {
    const size_t n = strlen(name);
    for (uint32_t i = 0; i < token.attributeCount; ++i)
        if (token.attributes[i].nameLength == n && memcmp(token.attributes[i].name, name, n) == 0)
            return &token.attributes[i];
    return nullptr;
}

// Reads the reader's current entry for the tokenizer, never past the cap.
struct EntryReader {
    unzFile reader;
    // Bytes handed out so far. ScanEntry starts it at 0 for each entry, so the cap counts per
    // entry and not over both scans.
    uint32_t total;
};

uint32_t ReadEntry(void* context, uint32_t count, uint8_t* buffer, uint32_t* countOut) {
    auto* r = static_cast<EntryReader*>(context);
    if (countOut)
        *countOut = 0;
    // Tested before the read and against what was really inflated, not the size the entry states:
    // once 16 << 20 = 16777216 bytes are out, the next call fails.
    if (r->total >= kPackageCheckReadCap)
        return ssdmErrFileNotRecognized;
    const int got = unzReadCurrentFile(r->reader, buffer, count);
    if (got < 0)
        return ssdmErrFileNotRecognized; // minizip's own codes stay inside
    // Added after the sign check, since a negative minizip code cast to unsigned would wreck the
    // total. A count of 0 is minizip's end of entry and goes out as success.
    r->total += uint32_t(got);
    if (countOut)
        *countOut = uint32_t(got);
    return 0;
}

// Locating the entry makes it the reader's current one, which the info and open calls then work
// on. On success the entry is left open and the caller has to close it.
QelError OpenEntry(unzFile reader, const char* name) {
    if (unzLocateFile(reader, name, kUnzIgnoreCase) != UNZ_OK)
        return ssdmErrFileNotRecognized;
    unz_file_info info{};
    if (unzGetCurrentFileInfo(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return ssdmErrFileNotRecognized;
    // Has to come before the open, so that an encrypted entry or one with an unfit method or size
    // is refused before a byte is inflated.
    if (QelError e = PartEntryCheck(info))
        return e;
    return unzOpenCurrentFile(reader) == UNZ_OK ? kQelOk : ssdmErrFileNotRecognized;
}

// Scans the entry's elements; visit answers true to stop. The end of the entry is "not found".
template <typename Visit> QelError ScanEntry(unzFile reader, const char* name, Visit visit) {
    // Nothing has been set up or left open here, so this return needs no cleanup.
    if (QelError e = OpenEntry(reader, name))
        return e;
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    EntryReader context{reader, 0};
    // Stays the answer when the entry ends without a match; a visit that answers true turns it
    // into kQelOk.
    QelError result = ssdmErrFileNotRecognized;
    if (XmlTokenizerStart(&tokenizer, ReadEntry, &context) != 0) {
        result = ssdmErrMemoryError;
    } else {
        XmlToken token{};
        for (;;) {
            const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
            if (r == kXmlResultEnd)
                break;
            if (r) {
                // Tokenizer codes up to kXmlResultInvalid become suite errors; a code above it
                // goes out unchanged.
                result = r == kXmlResultNoMemory  ? ssdmErrMemoryError
                         : r <= kXmlResultInvalid ? ssdmErrInvalidXml
                                                  : QelError(r);
                break;
            }
            if (XmlTokenRefused(token)) {
                result = ssdmErrInvalidXml;
                break;
            }
            // An element counts in both spellings, with its own end tag or closed in itself. The
            // scan stops at the first match, so damage further on in the entry goes unnoticed.
            if ((token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) && visit(token)) {
                result = kQelOk;
                break;
            }
        }
    }
    // Each way out of the loop ends up here, so the entry is closed before the next scan opens
    // another one on the same reader.
    XmlTokenizerFree(&tokenizer);
    (void)unzCloseCurrentFile(reader);
    return result;
}

} // namespace

// Works in two scans: the package relationships give the main part's name, then the content types
// must hold an Override that gives this part one of the accepted types. The second scan needs the
// name from the first, so the order is fixed. The name is handed out only when both succeed, and
// the caller may pass null for it.
QelError CheckPresentationPackage(unzFile reader, std::string* mainPartName) {
    if (!reader)
        return ssdmErrFileNotRecognized;
    std::string main;
    QelError e = ScanEntry(reader, "_rels/.rels", [&](const XmlToken& token) {
        if (!PackageNamed(token, "Relationship"))
            return false;
        const XmlAttribute* type = PackageAttribute(token, "Type");
        const XmlAttribute* target = PackageAttribute(token, "Target");
        // Relationships of other types, or without a target, are passed over and the scan goes on.
        if (!type || !target || XmlAttributeText(type->value, type->valueLength) != kRelTypeOfficeDocument)
            return false;
        // A missing TargetMode counts as internal. If the resolver refuses the target, the scan
        // looks for a later relationship of the same type.
        const XmlAttribute* mode = PackageAttribute(token, "TargetMode");
        const bool external = mode && XmlAttributeText(mode->value, mode->valueLength) == "External";
        // Written relative ("ppt/presentation.xml") or absolute ("/ppt/presentation.xml"): one resolver.
        return OpcResolveRelationshipTarget("", XmlAttributeText(target->value, target->valueLength),
                                            external, &main);
    });
    if (e)
        return e;
    e = ScanEntry(reader, "[Content_Types].xml", [&](const XmlToken& token) {
        if (!PackageNamed(token, "Override"))
            return false;
        const XmlAttribute* partName = PackageAttribute(token, "PartName");
        const XmlAttribute* contentType = PackageAttribute(token, "ContentType");
        if (!partName || !contentType)
            return false;
        // The part name goes through the same resolver as the relationship target, so both have
        // the same form when compared: "/ppt/presentation.xml" here matches a target written
        // "ppt/presentation.xml".
        std::string name;
        if (!OpcResolveRelationshipTarget("", XmlAttributeText(partName->value, partName->valueLength), false,
                                          &name) ||
            !OpcNamesEqual(name, main))
            return false;
        // Compared exactly, case included. Another type for the main part does not end the scan;
        // without a further match the entry runs out and the package is not recognized.
        const std::string type = XmlAttributeText(contentType->value, contentType->valueLength);
        for (const char* accepted : kPresentationContentTypes)
            if (type == accepted)
                return true;
        return false;
    });
    if (e)
        return e;
    if (mainPartName)
        *mainPartName = main;
    return kQelOk;
}

QelError ProbePresentationPackage(VFile* file, int32_t* kind) {
    if (!file || !kind)
        return wordErrNotWordDocument; // the suite's answer for no file at all
    *kind = 0;
    // Remembered so that the close below applies just to a file this call caused to be opened.
    bool wasOpen = false;
    (void)file->IsOpen(&wasOpen);
    // Both structs are handed to the reader by address, so they are declared outside the block
    // that uses it and outlive unzClose.
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    unzFile reader = ZipOpenVFileReader(file, &context, &funcs);
    QelError e = ssdmErrFileNotRecognized;
    if (reader) {
        (void)file->SetBufferSize(4096);
        (void)UnzBuildNameIndex(reader);
        e = CheckPresentationPackage(reader, nullptr);
        unzClose(reader);
    }
    // Asks again whether the file is open, since closing the reader may already have closed it.
    // This comes before the encryption test, which gets the file as the caller left it.
    if (!wasOpen) {
        bool open = false;
        if (file->IsOpen(&open) == kQelOk && open)
            (void)file->Close();
    }
    if (e == kQelOk) {
        *kind = kPackageKindPresentation;
        return kQelOk;
    }
    // Damaged XML or lack of memory is answered as it is, with *kind still 0. Just "not
    // recognized" leads on to the encryption test, because an encrypted package is a compound file
    // and cannot be opened as a zip.
    if (e != ssdmErrFileNotRecognized)
        return e;
    uint32_t encrypted = 0;
    // A failing test counts as not encrypted, so its own error is not passed on.
    if (OleIsEncryptedPackage(file, &encrypted) == kQelOk && encrypted) {
        *kind = kPackageKindEncrypted;
        return kQelOk;
    }
    return ssdmErrFileNotRecognized;
}

}  // namespace vistrel
