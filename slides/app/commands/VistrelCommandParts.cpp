// Vistrel's window-free command rules.
#include "slides/app/commands/VistrelCommandParts.h"

#include "appshell/AppShellErrorWords.h"

#include "foundation/text/VString.h"
#include "wince/WideString.h"

#include <cstdio>

namespace vistrel {

namespace {

constexpr QelError kAccessDenied = 0x0737010B;
constexpr QelError kNotRecognized = 0x07372C01;
constexpr QelError kPasswordProtected = 0x07372C15;
constexpr QelError kSaveRefused = 0x07372C30;

bool InRange(UINT id, UINT first, uint32_t listed, uint32_t* index) {
    if (id < first || id - first >= listed)
        return false;
    if (index)
        *index = id - first;
    return true;
}

std::u16string Decimal(uint32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", unsigned(value));
    std::u16string out;
    for (const char* p = digits; *p; ++p)
        out.push_back(char16_t(*p));
    return out;
}

} // namespace

uint32_t VistrelListedZoomEntries(uint32_t zoomCount) {
    return zoomCount < kVistrelZoomEntryLimit ? zoomCount : kVistrelZoomEntryLimit;
}

uint32_t VistrelListedSlides(uint32_t slideCount) {
    return slideCount < kVistrelSlideEntryLimit ? slideCount : kVistrelSlideEntryLimit;
}

bool VistrelZoomCommand(UINT id, uint32_t zoomCount, uint32_t* index) {
    return InRange(id, kVistrelZoomFirst, VistrelListedZoomEntries(zoomCount), index);
}

bool VistrelSlideCommand(UINT id, uint32_t slideCount, uint32_t* index) {
    return InRange(id, kVistrelSlideFirst, VistrelListedSlides(slideCount), index);
}

std::u16string VistrelCleanSlideTitle(const std::u16string& title) {
    size_t end = 0;
    while (end < title.size() && title[end] >= 32)
        ++end;
    return title.substr(0, end);
}

std::u16string VistrelSlideMenuLabel(uint32_t index, const std::u16string& title, int deviceKind) {
    std::u16string label;
    if (deviceKind != 4) {
        label = Decimal(index + 1);
        label += u". ";
    }
    for (char16_t c : title) {
        const size_t need = c == u'&' ? 2 : 1;
        if (label.size() + need > kVistrelSlideLabelLimit)
            break;
        label.push_back(c);
        if (c == u'&')
            label.push_back(u'&');
    }
    // A lone high surrogate at the cut would show as a broken character.
    if (!label.empty() && label.back() >= 0xD800 && label.back() <= 0xDBFF)
        label.pop_back();
    return label;
}

bool VistrelUsesTextZoom(uint32_t viewCode) {
    return viewCode == kVistrelViewOutline || viewCode == kVistrelViewNotes;
}

bool VistrelIsKnownView(uint32_t viewCode) {
    return VistrelUsesTextZoom(viewCode) || viewCode == kVistrelViewSlide || viewCode == kVistrelViewShow;
}

uint32_t VistrelZoomEntry(uint32_t index, uint32_t count, uint32_t defaultEntry) {
    if (index < count)
        return index;
    return defaultEntry < count ? defaultEntry : 0;
}

uint32_t VistrelImageSizeClass(uint32_t zoomTenths) {
    if (zoomTenths != 0 && zoomTenths < 800)
        return 0;
    return zoomTenths > 1200 ? 2 : 1;
}

uint32_t VistrelNextView(uint32_t viewCode) {
    if (viewCode == kVistrelViewNotes)
        return kVistrelViewOutline;
    if (viewCode == kVistrelViewOutline)
        return kVistrelViewSlide;
    return kVistrelViewNotes;
}

UINT VistrelViewKeyText(uint32_t viewCode) {
    if (viewCode == kVistrelViewNotes)
        return 333;
    if (viewCode == kVistrelViewOutline)
        return 334;
    return 332;
}

bool VistrelChooseView(bool keep, uint32_t current, uint32_t target, uint32_t* chosen) {
    const bool next = target == kVistrelNoChoice || target == 0xFFFFFFFFu;
    uint32_t view = current;
    if (!keep) {
        view = next ? VistrelNextView(current) : target;
        if (!next && target == current)
            return false;
    } else {
        if (!next && target == current)
            return false;
        view = next ? current : target;
    }
    if (chosen)
        *chosen = view;
    return true;
}

bool VistrelGoToTarget(uint32_t value, uint32_t current, uint32_t count, uint32_t* target) {
    uint32_t to = 0;
    if (value == kVistrelNextSlide) {
        if (count == 0 || current >= count - 1)
            return false;
        to = current + 1;
    } else if (value == kVistrelPreviousSlide) {
        if (current == 0 || current >= count)
            return false;
        to = current - 1;
    } else {
        if (value >= count)
            return false;
        to = value;
    }
    if (target)
        *target = to;
    return true;
}

bool VistrelShowGoesOn(uint32_t current, uint32_t count, int32_t rangeLast) {
    const uint64_t next = uint64_t(current) + 1;
    return next < count && rangeLast >= 0 && next <= uint64_t(rangeLast);
}

QelError VistrelFillReplaceCount(VString* text, uint32_t count) {
    if (!text)
        return 0x07370004;
    VString pattern;
    if (QelError e = pattern.SetWideString(u"XX", kVStringUtf16LE))
        return e;
    if (QelError e = text->ConvertTo(kVStringUtf16LE))
        return e;
    uint32_t at = kQelUnknown;
    if (QelError e = text->Find(&pattern, true, &at))
        return e;
    if (at == kQelUnknown)
        return kQelOk;
    VString number;
    const std::u16string digits = Decimal(count);
    if (QelError e = number.SetWideString(digits.c_str(), kVStringUtf16LE))
        return e;
    return text->ReplaceRange(at, &number, at + 2);
}

namespace {

// Codes that say the file's content cannot be read: its structure, its compression or its text.
bool IsDamageCode(QelError code) {
    switch (code) {
    case vfileErrEOF:
    case ssdmErrInvalidSlideIndex:
    case ssdmErrInvalidFontIndex:
    case ssdmErrInvalidPictureIndex:
    case ssdmErrInvalidStyleIndex:
    case ssdmErrInvalidTextBlockIndex:
    case ssdmErrSlideNotFound:
    case ssdmErrTextBlockNotFound:
    case ssdmErrBadContainerLength:
    case ssdmErrInvalidTextLength:
    case ssdmErrNoSlidePersistInfo:
    case ssdmErrCorruptPersistDirectory:
    case ssdmErrNoteNotFound:
    case ssdmErrNoNotePersistInfo:
    case ssdmErrInvalidXml:
    case ssdmErrXmlRelationshipNotFound:
    case ssdmErrXmlNoShapeDimensions:
    case ssdmErrXmlShapeNotFound:
    case ssdmErrXmlMissingShapeProperties:
    case ssdmErrBadSnapshotsNotFound:
    case ssdmErrBadSnapshotLengths:
    case ssdmErrBadSnapshotData:
    case ssdmErrPartNotFound:
    case ssdmErrXmlOffsetBeyondText:
    case ssdmErrPackageOpenFailed:
    case ssdmErrBadNextSlideId:
    case ssdmErrNoLayoutForNewSlide:
        return true;
    default:
        break;
    }
    const uint32_t module = (code >> 8) & 0xFF;
    const bool suite = (code >> 16) == 0x0737;
    // The compound file, zlib and the text conversions meet only the file's bytes.
    return suite && (module == 0x02 || module == 0x1B || module == 0x06) && code != oleErrMemoryAllocationErr &&
           code != zlibErrMemoryError && code != vstringErrMemoryError && code != oleErrInternal &&
           code != oleErrNotImplemented;
}


} // namespace

VistrelErrorMessage VistrelMessageFor(QelError code, bool storageFull, bool memory, uint32_t context) {
    VistrelErrorMessage m;
    if (code == kAccessDenied || code == vfileErrFileAlreadyOpen)
        return {364, 646, 16};
    if (code == kNotRecognized)
        return {955, 954, 48};
    if (code == kPasswordProtected)
        return {957, 169, 48};
    if (code == ssdmErrOlderFileVersion)
        return {955, kVistrelOlderVersionText, 48};
    if (code == kSaveRefused)
        return {957, 677, 48};
    if (storageFull || code == vfileErrOutOfStorageSpace || code == ssdmErrLowStorageCannotSave ||
        code == presCtrlErrLowStorage)
        return {364, 594, 16};
    if (memory || AppShellIsMemoryError(code))
        return {364, 593, 16};
    // A file that fails while it is being opened is one Vistrel cannot open; later it is a damaged part.
    if (IsDamageCode(code))
        return context < 3 ? VistrelErrorMessage{955, 954, 48} : VistrelErrorMessage{364, kVistrelDamagedText, 16};
    if (code == vfileErrFileNotFound)
        return {364, kVistrelNotFoundText, 16};
    if (code == vfileErrReadOnly || code == vfileErrCantCreateFile || code == presCtrlErrCannotWrite)
        return {364, kVistrelCannotWriteText, 16};
    if (code == ssdmErrWorkingFileIsTooNew || code == ssdmErrSavedStateUnknownVersion)
        return {364, kVistrelTooNewText, 16};
    m.text = AppShellErrorWordsText(code);
    return m;
}

const WCHAR* VistrelPackageExtension(const WCHAR* name) {
    static const WCHAR* const kKinds[] = {u".pptx", u".pptm", u".ppsx", u".ppsm", u".potx", u".potm"};
    const WCHAR* dot = nullptr;
    for (const WCHAR* p = name ? name : u""; *p; ++p)
        if (*p == u'.')
            dot = p;
    if (dot)
        for (const WCHAR* kind : kKinds) {
            const WCHAR* a = dot;
            const WCHAR* b = kind;
            while (*a && *b && TowLower(*a) == *b) {
                ++a;
                ++b;
            }
            if (!*a && !*b)
                return kind;
        }
    return kKinds[0];
}

bool VistrelSamePath(const WCHAR* a, const WCHAR* b) {
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        const WCHAR x = *a == u'/' ? u'\\' : TowLower(*a);
        const WCHAR y = *b == u'/' ? u'\\' : TowLower(*b);
        if (x != y)
            return false;
    }
    return *a == *b;
}

QelError VistrelHandOver(IVistrelHandOverHost* host) {
    const bool errorBefore = host->TakeErrorOccurred();
    if (QelError e = host->SetupViews())
        return e;
    const bool pending = host->IsRecoveryPending();
    const bool dialog = host->IsOpenDialogShown();
    const bool startWithNew = host->StartsWithNew();
    bool restored = false;
    bool cancelled = false;
    bool endProgram = false;
    QelError e = kQelOk;
    if (host->IsDocumentOpen() || (dialog && !pending)) {
        e = host->CloseDocument(&cancelled);
        if (!e && cancelled && dialog)
            host->CloseOpenDialog();
    } else if (pending) {
        bool restore = true;
        if (!startWithNew)
            restore = host->Ask(147, 148);
        else if (errorBefore)
            restore = host->Ask(635, 634);
        if (restore) {
            uint32_t answer = 0;
            e = host->RestoreFromRecovery(&answer);
            if (!e && answer == 0) {
                restored = host->IsDocumentOpen();
                if (restored && dialog)
                    host->CloseOpenDialog();
            }
            // The missing presentation's question answered with OK ends the program.
            endProgram = !e && answer == 1;
        }
    }
    if (!e && !restored && !cancelled && !endProgram) {
        host->CleanTempFolder();
        if (host->StartsWithNew()) {
            host->ClearStartWithNew();
            e = host->NewPresentation();
        } else {
            e = host->OpenFileToOpen();
        }
    }
    host->ClearStartWithNew();
    if (endProgram)
        host->DestroyMainWindow();
    else if (host->IsDocumentOpen())
        host->Redraw();
    return e;
}

QelError VistrelShowTimerStep(IVistrelShowHost* host) {
    if (QelError e = host->StopShowTimer())
        return e;
    uint32_t current = 0, count = 0;
    int32_t first = 0, last = -1;
    const bool answered = host->GetCurrentSlide(&current) == kQelOk && host->GetSlideCount(&count) == kQelOk &&
                          host->GetShowRange(&first, &last) == kQelOk;
    if (answered && VistrelShowGoesOn(current, count, last)) {
        if (QelError e = host->GoToSlide(current + 1))
            return e;
        host->Redraw();
        return host->StartShowTimer();
    }
    host->ShowEndMessage();
    QelError e = host->GoToSlide(0);
    if (!e && host->IsFullScreen())
        e = host->ToggleFullScreen();
    host->EndShow();
    return e;
}

}  // namespace vistrel
