// The dump of an opened Open XML presentation.
#include "slides/pptx/testing/PptxDump.h"

#include "foundation/io/VFile.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlTableStylePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/PresentationPackage.h"
#include "wince/Paths.h"
#include "word/workfiles/testing/TestModelExtender.h"

#include <cstdio>
#include <filesystem>

namespace {

std::string Hex(uint32_t v, int digits = 8) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

} // namespace

std::string PptxValueLines(DXmlPowerPointFile* m) {
    std::string out = "main " + m->MainPartName() + "\n";
    DXmlPresentationPart* p = m->GetPresentationPart();
    for (uint32_t i = 0; i < p->SlideCount(); ++i) {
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
    const std::string name = "dump.pptx";
    std::error_code ec;
    std::string folder, target;
    if (!WinceHostPath(u"\\My Documents", folder) || !WinceHostPath(u"\\My Documents\\dump.pptx", target)) {
        *out += "error no device\n";
        return vfileErrFileNotFound;
    }
    std::filesystem::create_directories(folder, ec);
    std::filesystem::copy_file(hostPath, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        *out += "error cannot copy\n";
        return vfileErrFileNotFound;
    }
    VFile document;
    (void)document.SetPath(u"\\My Documents\\dump.pptx");
    int32_t kind = 0;
    QelError e = ProbePresentationPackage(&document, &kind);
    *out += "package " +
            (e                               ? "error 0x" + Hex(e)
             : kind == kPackageKindEncrypted ? std::string("encrypted")
                                             : std::string("presentation")) +
            "\n";
    if (e || kind != kPackageKindPresentation)
        return e ? e : ssdmErrFileNotRecognized;
    auto* m = new DXmlPowerPointFile();
    e = m->OpenWithServices(&document, extender);
    if (e) {
        *out += "error 0x" + Hex(e) + "\n";
        (void)m->Close();
        m->Release();
        return e;
    }
    *out += PptxValueLines(m);
    DXmlPresentationPart* p = m->GetPresentationPart();
    for (uint32_t level = 0;
         level < kDefaultTextStyleLevels && p->DefaultTextStyleOffset() != kPresentationNoOffset; ++level) {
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
    for (size_t i = 0; i < m->GetFontList()->entries.size(); ++i)
        *out += "font " + std::to_string(i) + " " + Utf8(m->GetFontList()->entries[i].name) + "\n";
    for (size_t i = 0; i < m->GetPictureList()->items.size(); ++i)
        *out += "picture " + std::to_string(i) + " " + m->GetPictureList()->items[i] + "\n";
    e = m->Close();
    m->Release();
    return e;
}
