// The dump of an opened Open XML presentation.
#include "slides/pptx/testing/PptxDump.h"
#include "slides/pptx/testing/PptxDumpDrawing.h"
#include "slides/pptx/testing/PptxDumpShapes.h"
#include "slides/pptx/testing/PptxDumpText.h"
#include "slides/pptx/testing/PptxDumpCharts.h"
#include "slides/pptx/testing/PptxDumpTiming.h"

#include "foundation/io/VFile.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/DXmlTableStylePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/PresentationPackage.h"
#include "wince/Paths.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace vistrel {

namespace {

// digits is a minimum width: a shorter value gets leading zeros and a longer one prints in full,
// so Hex(0x1F, 1) gives "1F". A 32-bit value needs at most eight digits, which leaves room in the
// buffer for the widths used here.
std::string Hex(uint32_t v, int digits = 8) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

// Keeps ASCII and turns each other UTF-16 unit into one '?', so a surrogate pair prints as two.
// The result shows a name's length and ASCII part but cannot be turned back into the name.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// The sentinel prints as "-" so that it can't be mistaken for a real value; 0 still prints as "0".
std::string Unset(uint32_t v) { return v == kSlideShapeUnset ? std::string("-") : std::to_string(v); }

std::string EscapeUnits(const uint16_t* text, uint32_t length) {
    std::string out;
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t c = text[i];
        if (c == 13)
            out += '|';
        else if (c == 11)
            out += '^';
        else if (c >= 0x20 && c < 0x7F && c != '\\' && c != '|' && c != '^')
            out += char(c);
        else
            out += "\\u" + Hex(c, 4);
    }
    return out;
}

// ---- Slide part sections, one per area of the part ----

void DumpSlideShapes(DXmlSlidePart* part, std::string* out) {
    *out += "show-master " + std::to_string(part->showMasterShapes) + " layout-type " + Unset(part->layoutType) +
            " advance " + Unset(part->advanceTime) + " timing " + Unset(part->timingPosition) +
            " master-colours " + std::to_string(part->usesMasterColorMapping) + "\n";
    *out += "colour-map";
    // Slot 0 is left out, so the first number after the label belongs to slot 1.
    for (uint32_t slot = 1; slot < kColorMapEntries; ++slot)
        *out += " " + std::to_string(part->GetColorMap()[slot]);
    *out += "\n";
    for (const LayoutIdEntry& entry : part->layoutIds)
        *out += "layout-id " + std::to_string(entry.id) + " " + entry.relationshipId + "\n";
    for (uint32_t i = 0; i < part->ShapeCount(); ++i) {
        const SlideShape& s = *part->Shape(i);
        *out += "shape " + std::to_string(i) + " at " + std::to_string(s.elementPosition) + " kind " +
                std::to_string(s.kind) + " id " + std::to_string(s.id) + " flags " + Hex(s.flags, 1) + " ph " +
                Unset(s.placeholderType) + " idx " + std::to_string(s.placeholderIndex) + " sz " +
                std::to_string(s.placeholderSize) + " group " + Unset(s.parentGroup) + " order " + Unset(s.order);
        // Only graphic frames carry these four numbers, so shape lines differ in length and a
        // reader has to go by the labels rather than by column.
        if (s.kind == kShapeKindGraphicFrame)
            *out += " frame " + std::to_string(s.cell.left) + " " + std::to_string(s.cell.top) + " " +
                    std::to_string(s.cell.right) + " " + std::to_string(s.cell.bottom);
        *out += " body " + Unset(s.textBodyPosition) + "\n";
    }
}

void DumpShapeProperties(DXmlPowerPointFile* m, DXmlSlidePart* part, std::string* out) {
    PptxDumpShapeProperties(m, part, out);
}
void DumpBackground(DXmlPowerPointFile* m, DXmlSlidePart* part, std::string* out) { PptxDumpBackground(m, part, out); }
void DumpTables(DXmlPowerPointFile* m, DXmlSlidePart* part, std::string* out) { PptxDumpTables(m, part, out); }

// GetShapeText has to run before the loops over paragraphs and runs, because a part loaded without
// indexTexts gets its text index on the way through that call.
void DumpTextIndex(DXmlSlidePart* part, std::string* out) {
    for (uint32_t i = 0; i < part->ShapeCount(); ++i) {
        SlideShape* s = part->Shape(i);
        // Shapes without a text body are passed over but i still counts them, so the number on a
        // text line is the shape's own index and the sequence can have gaps.
        if (s->textBodyPosition == kSlideShapeUnset)
            continue;
        std::vector<uint16_t> text;
        uint32_t length = 0;
        if (QelError e = part->GetShapeText(s, &text, &length)) {
            *out += "text " + std::to_string(i) + " error 0x" + Hex(e) + "\n";
            // One unreadable text costs only its own paragraph and run lines; the shapes after it
            // are still dumped.
            continue;
        }
        *out += "text " + std::to_string(i) + " \"" + EscapeUnits(text.data(), length) + "\" list-style " +
                Unset(s->listStylePosition) + "\n";
        for (uint32_t p = 0; p < s->paragraphs.size(); ++p)
            *out += "  paragraph " + std::to_string(p) + " start " + std::to_string(s->paragraphs[p].start) +
                    " level " + std::to_string(s->paragraphs[p].level) + " pPr " +
                    Unset(s->paragraphs[p].position) + "\n";
        for (uint32_t r = 0; r < s->runs.size(); ++r)
            *out += "  run " + std::to_string(r) + " start " + std::to_string(s->runs[r].start) + " rPr " +
                    Unset(s->runs[r].position) + "\n";
    }
}

void DumpAnimationTargets(DXmlSlidePart* part, std::string* out) { PptxDumpAnimationTargets(part, out); }
void DumpChartFrames(DXmlSlidePart* part, std::string* out) { PptxDumpChartFrames(part, out); }
void DumpFlattenerBlocks(DXmlStream* stream, uint32_t kind, std::string* out) {
    PptxDumpFlattenerBlocks(stream, kind, out);
}

void DumpSlideParts(DXmlPowerPointFile* m, std::string* out) {
    for (const auto& [name, kind] : PptxSlidePartNames(m)) {
        // Declared inside the loop so that each part's objects and streams are released before the
        // next part is opened.
        PptxSlidePartHandle handle;
        const QelError e = PptxLoadSlidePart(m, name, kind, &handle);
        *out += "part " + name + " kind " + std::to_string(kind) + (e ? " error 0x" + Hex(e) : std::string()) + "\n";
        // No part object means opening or loading failed, and the error line is all there is.
        // After a Parse error the object is kept, so the sections below still print what was read
        // before it.
        if (!handle.part)
            continue;
        DXmlSlidePart* part = handle.part.get();
        DumpSlideShapes(part, out);
        DumpShapeProperties(m, part, out);
        DumpBackground(m, part, out);
        DumpTables(m, part, out);
        DumpTextIndex(part, out);
        DumpAnimationTargets(part, out);
        DumpChartFrames(part, out);
        DumpSlideCharts(m, part, out);
        DumpFlattenerBlocks(handle.stream, kind, out);
    }
}

} // namespace

// Lists the parts by walking the entries of the cache's own zip reader, which is borrowed and
// therefore not closed here. With no cache, or when the content types entry can't be located, the
// list comes back empty, with nothing to tell the caller why.
std::vector<std::pair<std::string, uint32_t>> PptxSlidePartNames(DXmlPowerPointFile* m) {
    std::vector<std::pair<std::string, uint32_t>> names;
    unzFile reader = nullptr;
    if (!m->Cache() || m->Cache()->LocateInPackage("[Content_Types].xml", &reader) != kQelOk)
        return names;
    const std::pair<const char*, uint32_t> folders[] = {{"ppt/slides/", kSlidePartSlide},
                                                        {"ppt/slideMasters/", kSlidePartMaster},
                                                        {"ppt/slideLayouts/", kSlidePartLayout},
                                                        {"ppt/notesSlides/", kSlidePartNotes}};
    // The walk moves the reader's current entry, so a caller can't count on the position it had
    // before.
    for (int r = unzGoToFirstFile(reader); r == UNZ_OK; r = unzGoToNextFile(reader)) {
        char entry[300] = {};
        unz_file_info info{};
        if (unzGetCurrentFileInfo(reader, &info, entry, sizeof entry, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        const std::string name = entry;
        for (const auto& [folder, kind] : folders) {
            const size_t n = strlen(folder);
            // Accepts only files directly in the folder: the search for a further '/' drops
            // "ppt/slides/_rels/slide1.xml.rels". The size test asks for at least one character
            // before ".xml"; for "ppt/slides/slide1.xml" n is 11 and the size 21, above the limit
            // of 15.
            if (name.compare(0, n, folder) == 0 && name.find('/', n) == std::string::npos && name.size() > n + 4 &&
                name.compare(name.size() - 4, 4, ".xml") == 0)
                names.emplace_back(name, kind);
        }
    }
    // Makes the order independent of the archive's. It is plain string order, so "slide10.xml"
    // comes before "slide2.xml", and notes come first, then layouts, masters and slides.
    std::sort(names.begin(), names.end());
    return names;
}

// Tears down in reverse of loading: the part was given the relationships and a request prepared
// from its stream, so it goes first and the streams last. The model is used here, so a handle must
// be destroyed before its model is released.
PptxSlidePartHandle::~PptxSlidePartHandle() {
    part.reset();
    delete relationships;
    if (model)
        model->ReleasePartStreams(&stream, &relationshipsStream);
}

// Expects a fresh handle, since the pointers are overwritten without releasing what they held. On
// an error nothing is undone here: whatever was already opened stays in the handle for its
// destructor.
QelError PptxLoadSlidePart(DXmlPowerPointFile* m, const std::string& name, uint32_t kind,
                           PptxSlidePartHandle* handle, bool indexTexts) {
    // Set before the first call that can fail, because the destructor releases streams only when
    // it has a model.
    handle->model = m;
    if (QelError e = m->OpenPartStreams(name.c_str(), false, 0, &handle->stream, &handle->relationshipsStream))
        return e;
    PartLoadRequest request;
    // A part may come without a relationships stream; LoadPart then receives a null relationships
    // pointer.
    if (handle->relationshipsStream) {
        m->PreparePartContext(&request, handle->relationshipsStream, name.c_str());
        if (QelError e = m->CreateRelationshipPart(request, name.c_str(), &handle->relationships))
            return e;
    }
    handle->part = std::make_unique<DXmlSlidePart>();
    // The request last described the relationships stream, so it is prepared again for the part's
    // own stream.
    m->PreparePartContext(&request, handle->stream, name.c_str());
    if (QelError e = handle->part->LoadPart(request, handle->relationships, m->GetFontList(), m->GetPictureList(),
                                            kind)) {
        // Clearing the part lets callers tell a failed load, with no part, from a failed Parse,
        // with a part holding what was read.
        handle->part.reset();
        return e;
    }
    // Must be set before Parse, which is the pass that reads the flag.
    handle->part->indexTextsWhileLoading = indexTexts;
    return handle->part->Parse();
}

// All shape lines come first and the text lines follow in a second pass. Despite being a printer
// it changes the part, since asking for a text also builds that shape's index.
std::string SlidePartValueLines(const std::string& name, DXmlSlidePart* part) {
    std::string out = "part " + name + " kind " + std::to_string(part->Kind()) + " shapes " +
                      std::to_string(part->ShapeCount()) + "\n";
    for (uint32_t i = 0; i < part->ShapeCount(); ++i) {
        const SlideShape& s = *part->Shape(i);
        // The mask limits the comparison to three flags, so other bits set in the model don't
        // alter the line. The value is decimal here, unlike the hexadecimal one in the full dump.
        out += "shape " + std::to_string(i) + " kind " + std::to_string(s.kind) + " id " + std::to_string(s.id) +
               " flags " + std::to_string(s.flags & (kShapeTextBox | kShapePlaceholder | kShapeCarriesText)) +
               " ph " + Unset(s.placeholderType) + " idx " + std::to_string(s.placeholderIndex) + " sz " +
               std::to_string(s.placeholderSize) + " group " + Unset(s.parentGroup);
        if (s.kind == kShapeKindGraphicFrame)
            out += " frame " + std::to_string(s.cell.left) + " " + std::to_string(s.cell.top) + " " +
                   std::to_string(s.cell.right) + " " + std::to_string(s.cell.bottom);
        out += "\n";
    }
    for (uint32_t i = 0; i < part->ShapeCount(); ++i) {
        SlideShape* s = part->Shape(i);
        if (s->textBodyPosition == kSlideShapeUnset)
            continue;
        std::vector<uint16_t> text;
        uint32_t length = 0;
        if (QelError e = part->GetShapeText(s, &text, &length)) {
            out += "text " + std::to_string(i) + " error 0x" + Hex(e) + "\n";
            continue;
        }
        out += "text " + std::to_string(i) + " " + EscapeUnits(text.data(), length) + "\n";
        out += "paragraphs " + std::to_string(i);
        // Pairs of start and level: a shape 2 with paragraphs starting at 0 on level 0 and at 6 on
        // level 1 gives "paragraphs 2 0:0 6:1".
        for (const SlideTextIndexEntry& p : s->paragraphs)
            out += " " + std::to_string(p.start) + ":" + std::to_string(p.level);
        out += "\nruns " + std::to_string(i);
        for (const SlideTextIndexEntry& r : s->runs)
            out += " " + std::to_string(r.start);
        out += "\n";
    }
    return out;
}

// Needs a model that has opened successfully, as the presentation part is used without a null
// check.
std::string PptxValueLines(DXmlPowerPointFile* m) {
    std::string out = "main " + m->MainPartName() + "\n";
    DXmlPresentationPart* p = m->GetPresentationPart();
    for (uint32_t i = 0; i < p->SlideCount(); ++i) {
        // The lookup's error is dropped and the line printed regardless, with "?" standing unless
        // the call sets a target.
        std::string target = "?";
        (void)p->GetSlidePartName(i, &target);
        out += "slide " + std::to_string(p->Slides()[i].id) + " " + target + "\n";
    }
    for (const auto& master : p->Masters()) {
        std::string target = "?";
        (void)p->GetMasterTarget(master.id, &target);
        out += "master " + std::to_string(master.id) + " " + target + "\n";
    }
    out += "size " + std::to_string(p->SlideWidth()) + " " + std::to_string(p->SlideHeight()) + "\n";
    // The range flag and the two ends are printed independently, so an end shows as "-" only when
    // it is itself unset, whatever the flag says.
    const uint32_t first = m->ShowFirst(), last = m->ShowLast();
    out += "show timings " + std::to_string(m->UsesSlideTimings() ? 1 : 0) + " range " +
           std::to_string((m->ShowFlags() & kShowHasRange) ? 1 : 0) + " " +
           (first == kPresNonePosition ? "-" : std::to_string(first)) + " " +
           (last == kPresNonePosition ? "-" : std::to_string(last)) + "\n";
    return out;
}

QelError PptxDumpFile(TestModelExtender* extender, const std::string& hostPath, const std::string& label,
                      std::string* out) {
    *out += "== " + label + "\n";
    // The device copy has one fixed name, so each call overwrites the file of the call before and
    // two dumps must not run at once on the same device.
    const std::string name = "dump.pptx";
    std::error_code ec;
    std::string folder, target;
    if (!WinceHostPath(u"\\My Documents", folder) || !WinceHostPath(u"\\My Documents\\dump.pptx", target)) {
        *out += "error no device\n";
        return vfileErrFileNotFound;
    }
    // The result is not checked here, as ec is set anew by the copy, which fails anyway if the
    // folder isn't there.
    std::filesystem::create_directories(folder, ec);
    std::filesystem::copy_file(hostPath, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        *out += "error cannot copy\n";
        return vfileErrFileNotFound;
    }
    // The model is opened on this local object, so it has to be closed and released before the
    // function returns.
    VFile document;
    (void)document.SetPath(u"\\My Documents\\dump.pptx");
    int32_t kind = 0;
    QelError e = ProbePresentationPackage(&document, &kind);
    *out += "package " +
            (e                               ? "error 0x" + Hex(e)
             : kind == kPackageKindEncrypted ? std::string("encrypted")
                                             : std::string("presentation")) +
            "\n";
    // An encrypted package passes the probe without an error, so it is given one here; the caller
    // never gets success for a file that was not dumped.
    if (e || kind != kPackageKindPresentation)
        return e ? e : ssdmErrFileNotRecognized;
    auto* m = new DXmlPowerPointFile();
    // From here on each way out calls Close and then Release. On this failure Close's own result
    // is ignored, so that the caller sees why the open failed.
    e = m->OpenWithServices(&document, extender);
    if (e) {
        *out += "error 0x" + Hex(e) + "\n";
        (void)m->Close();
        m->Release();
        return e;
    }
    *out += PptxValueLines(m);
    DXmlPresentationPart* p = m->GetPresentationPart();
    // Without a default text style in the presentation the loop doesn't run and no text-style
    // lines appear.
    for (uint32_t level = 0;
         level < kDefaultTextStyleLevels && p->DefaultTextStyleOffset() != kPresentationNoOffset; ++level) {
        // Cleared for every level, so flags from one level can't show up in the next.
        ParagraphProperties para{};
        CharacterProperties chars{};
        const QelError s = p->GetDefaultTextStyle(level, &para, &chars);
        *out +=
            "text-style " + std::to_string(level) +
            (s ? " error 0x" + Hex(s) : " paragraph " + Hex(para.flags) + " character " + Hex(chars.flags)) +
            "\n";
    }
    if (DXmlThemePart* t = m->PresentationTheme()) {
        *out += "theme dk1 " + Hex(t->dk1, 6) + " lt1 " + Hex(t->lt1, 6) + " dk2 " + Hex(t->dk2, 6) +
                " lt2 " + Hex(t->lt2, 6) + " accents";
        for (uint32_t a : t->accent)
            *out += " " + Hex(a, 6);
        *out += " hlink " + Hex(t->hlink, 6) + " folHlink " + Hex(t->folHlink, 6) + "\n";
        const FontTableEntry* font = nullptr;
        if (t->hasMajorFont && FontTableGet(m->GetFontList(), t->majorFont, &font) == kQelOk)
            *out += "theme major " + Utf8(font->name) + "\n";
        if (t->hasMinorFont && FontTableGet(m->GetFontList(), t->minorFont, &font) == kQelOk)
            *out += "theme minor " + Utf8(font->name) + "\n";
    }
    if (DXmlTableStylePart* styles = m->TableStyles())
        for (const TableStyle& style : styles->Styles())
            *out += std::string("table-style ") + style.styleId + "\n";
    // Fonts are listed before the slide parts are loaded and pictures after. Both lists are handed
    // to each part as it loads, so moving either loop across DumpSlideParts could change its
    // lines.
    for (size_t i = 0; i < m->GetFontList()->entries.size(); ++i)
        *out += "font " + std::to_string(i) + " " + Utf8(m->GetFontList()->entries[i].name) + "\n";
    DumpSlideParts(m, out);
    PptxDumpDrawing(m, out);
    PptxDumpText(m, out);
    for (size_t i = 0; i < m->GetPictureList()->items.size(); ++i)
        *out += "picture " + std::to_string(i) + " " + m->GetPictureList()->items[i] + "\n";
    // A failing Close is returned even though the dump in out is already complete.
    e = m->Close();
    m->Release();
    return e;
}

}  // namespace vistrel
