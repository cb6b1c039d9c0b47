// DXmlPowerPointFile: opening (fresh, resumed, recovered), the choice between them, the document-level
// queries opening prepares, and the two faces the part objects reach the document through.
#include "slides/pptx/DXmlPowerPointFile.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "foundation/zip/OpcPartName.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipWriter.h"
#include "slides/model/PptMessages.h"
#include "slides/model/PptRecordIO.h"
#include "slides/model/PresModelServices.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/DXmlTableStylePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/PptxWorkNumber.h"
#include "slides/pptx/PresentationPackage.h"
#include "slides/pptx/SlidePartCreate.h"
#include "third_party/minizip/ioapi.h"
#include "wince/Files.h"
#include "appshell/workfiles/DocumentStamp.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vistrel {

namespace {

constexpr uint32_t kLowStorageUnits = 25000;
constexpr uint32_t kDocumentBufferBytes = 4096;
constexpr uint32_t kArchiveCopyBytes = 60000;

ChangeArchiveStepHook gStepHook = nullptr;

// A part object with nothing of its own: recover mode replays the changes of parts no object of the
// model holds yet (slides, notes) through these.
class ReplayObject : public DXmlDataObject {
public:
    QelError Flush() override { return FlushBuffer(); }
};

bool TagNamed(const XmlToken& token, const char* name) {
    const size_t n = strlen(name);
    return token.textLength == n && memcmp(token.text, name, n) == 0;
}

const XmlAttribute* TagAttribute(const XmlToken& token, const char* name) {
    const size_t n = strlen(name);
    for (uint32_t i = 0; i < token.attributeCount; ++i)
        if (token.attributes[i].nameLength == n && memcmp(token.attributes[i].name, name, n) == 0)
            return &token.attributes[i];
    return nullptr;
}

// xsd:boolean: "true"/"1" and "false"/"0"; anything else reads as the default.
bool XsdBoolean(const std::string& value, bool fallback) {
    if (value == "true" || value == "1")
        return true;
    if (value == "false" || value == "0")
        return false;
    return fallback;
}

std::string WorkName(const char* prefix, const std::string& name) {
    return std::string(prefix) + name;
}

QelError WorkFileExists(IPlatformModelExtender* services, const std::string& name, bool* exists) {
    VFile file;
    *exists = false;
    if (QelError e = services->SetTempFilePath(&file, name.c_str()))
        return e;
    uint8_t there = 0;
    if (QelError e = services->FileExists(&file, &there))
        return e;
    *exists = there != 0;
    return kQelOk;
}

QelError DiscardWork(IPlatformModelExtender* services, const std::string& name) {
    VFile file;
    if (QelError e = services->SetTempFilePath(&file, name.c_str()))
        return e;
    uint8_t there = 0;
    if (QelError e = services->FileExists(&file, &there))
        return e;
    return there ? TempFileClose(services, &file, true) : kQelOk;
}

// The part files of prefix ("xmltmp<n>.qel" and ".chg") that stand in the work folder, as number and
// name without the prefix. The folder is read once, so a number list or a counter the file damaged costs
// nothing more than the files there are.
QelError FindPartFiles(IPlatformModelExtender* services, const char* prefix,
                       std::vector<std::pair<uint32_t, std::string>>* out) {
    out->clear();
    VFile probe;
    if (QelError e = services->SetTempFilePath(&probe, WorkName(prefix, PartWorkFileName(0)).c_str()))
        return e;
    if (!probe.Path())
        return kQelOk;
    std::u16string pattern(probe.Path());
    const size_t slash = pattern.find_last_of(u'\\');
    pattern.erase(slash == std::u16string::npos ? 0 : slash + 1);
    const std::string start = std::string(prefix) + "xmltmp";
    pattern.append(start.begin(), start.end());
    pattern += u'*';
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return kQelOk;
    do {
        std::string name;
        for (const WCHAR* c = found.cFileName; *c; ++c)
            name += *c < 0x80 ? char(*c) : '?';
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.size() <= start.size() + 4 ||
            name.compare(0, start.size(), start) != 0)
            continue;
        const std::string digits = name.substr(start.size(), name.size() - start.size() - 4);
        const std::string tail = name.substr(name.size() - 4);
        if ((tail != ".qel" && tail != ".chg") || digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        out->emplace_back(uint32_t(std::strtoul(digits.c_str(), nullptr, 10)),
                          name.substr(std::strlen(prefix)));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return kQelOk;
}

void Step(uint32_t* step) {
    ++*step;
    if (gStepHook)
        gStepHook(*step);
}

// The zip writer's file table with a step before every write and every size change, so that a test can
// stop the process at each of them.
struct SteppingFuncs {
    ZipFileFuncs inner;
    uint32_t* step;
};

void* SteppingOpen(void* c, const char* name, int mode) {
    auto* s = static_cast<SteppingFuncs*>(c);
    return s->inner.open(s->inner.context, name, mode);
}
uint32_t SteppingRead(void* c, void* stream, void* buffer, uint32_t count) {
    auto* s = static_cast<SteppingFuncs*>(c);
    return s->inner.read(s->inner.context, stream, buffer, count);
}
uint32_t SteppingWrite(void* c, void* stream, const void* buffer, uint32_t count) {
    auto* s = static_cast<SteppingFuncs*>(c);
    Step(s->step);
    return s->inner.write(s->inner.context, stream, buffer, count);
}
long SteppingTell(void* c, void* stream) {
    auto* s = static_cast<SteppingFuncs*>(c);
    return s->inner.tell(s->inner.context, stream);
}
long SteppingSeek(void* c, void* stream, long offset, int origin) {
    auto* s = static_cast<SteppingFuncs*>(c);
    return s->inner.seek(s->inner.context, stream, offset, origin);
}
int SteppingClose(void* c, void* stream) {
    auto* s = static_cast<SteppingFuncs*>(c);
    return s->inner.close(s->inner.context, stream);
}
int SteppingTestError(void* c, void* stream) {
    auto* s = static_cast<SteppingFuncs*>(c);
    return s->inner.testError(s->inner.context, stream);
}
int SteppingTruncate(void* c, void* stream, uint32_t size) {
    auto* s = static_cast<SteppingFuncs*>(c);
    Step(s->step);
    return s->inner.truncate(s->inner.context, stream, size);
}

void SteppingFuncsInit(SteppingFuncs* s, const ZipFileFuncs& inner, uint32_t* step, ZipFileFuncs* out) {
    s->inner = inner;
    s->step = step;
    *out = ZipFileFuncs{SteppingOpen,      SteppingRead,     SteppingWrite,
                        SteppingTell,      SteppingSeek,     SteppingClose,
                        SteppingTestError, SteppingTruncate, s};
}

// Whether file is a zip whose directory reads.
bool ReadableZip(VFile* file) {
    ZipVFileContext context{};
    ZipFileFuncs zf{};
    unzFile r = ZipOpenVFileReader(file, &context, &zf);
    if (!r)
        return false;
    unzClose(r);
    return true;
}

} // namespace

void SetChangeArchiveStepHook(ChangeArchiveStepHook hook) {
    gStepHook = hook;
}

DXmlPowerPointFile::DXmlPowerPointFile() {
    PresSelectionReset(&selection);
}

DXmlPowerPointFile::~DXmlPowerPointFile() {
    FreeMembers();
}

void DXmlPowerPointFile::FreeMembers() {
    ReleaseSlideObjects();
    ReleaseReplayParts();
    for (ThemeEntry& t : themes) {
        ReleasePartStreams(&t.stream, nullptr);
        delete t.part;
    }
    themes.clear();
    delete tableStyles;
    tableStyles = nullptr;
    ReleasePartStreams(&mainStream, &mainRelsStream);
    ReleasePartStreams(&viewPropsStream, &viewPropsRelsStream);
    ReleasePartStreams(&contentTypesStream, nullptr);
    delete presentation;
    presentation = nullptr;
    delete presentationRels;
    presentationRels = nullptr;
    delete contentTypes;
    contentTypes = nullptr;
    delete viewProps;
    viewProps = nullptr;
    delete viewPropsRels;
    viewPropsRels = nullptr;
    if (cache) {
        (void)cache->Destroy();
        delete cache;
        cache = nullptr;
    }
    if (journal) {
        if (journal->IsOpen())
            (void)journal->Close(false);
        delete journal;
        journal = nullptr;
    }
    if (changeMessage)
        changeMessage->Release();
    changeMessage = nullptr;
    if (redrawMessage)
        redrawMessage->Release();
    redrawMessage = nullptr;
    for (auto*& m : modelMessages) {
        if (m)
            m->Release();
        m = nullptr;
    }
    if (ownListeners) {
        (void)ListenerMapRemove(ownListeners, kPresKeyModelChange, this);
        ListenerMapClear(ownListeners);
        delete ownListeners;
        ownListeners = nullptr;
    }
    ClosePackageZip();
    if (savedStateOpen && services)
        (void)SavedStateFileClose(&savedState, services, false);
    savedStateOpen = false;
    FontTableFree(&fonts);
    StringListFree(&pictures);
    titles.clear();
}

// ---- Reference counting ----

IModel* DXmlPowerPointFile::AddRef() {
    ++refCount;
    return this;
}

uint32_t DXmlPowerPointFile::Release() {
    if (refCount > 1)
        return --refCount;
    refCount = 0;
    DeletingDestructor(1);
    return 0;
}

void DXmlPowerPointFile::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        FreeMembers();
}

// ---- Opening ----

QelError DXmlPowerPointFile::ShowNotice(uint32_t notice, uint32_t* answer) {
    *answer = 0;
    IModelResourceManager* resources = services ? services->GetResourceManager(0) : nullptr;
    if (!resources)
        return generalErrNULLPointer;
    return resources->ShowMessage(notice, answer);
}

QelError DXmlPowerPointFile::ChooseTempPrefix(uint32_t mode) {
    uint32_t free = 0xFFFFFFFF;
    if (services->GetFreeStorage(nullptr, &free) == kQelOk && free < kLowStorageUnits) {
        uint32_t answer = 0;
        (void)ShowNotice(kNoticeXmlLowStorage, &answer);
    }
    if (mode != kOpenFresh)
        return kQelOk;
    // Programs sharing the device's temp folder each take a number of their own (1 where it is free).
    return PptxClaimWorkNumber(services, prefix, sizeof prefix);
}

QelError DXmlPowerPointFile::MeasureDocument(VFile* file, uint32_t* size) {
    bool open = false;
    (void)file->IsOpen(&open);
    if (!open)
        if (QelError e = file->Open(kVFileReadOnly))
            return e;
    QelError e = file->GetSize(size);
    if (!open) {
        const QelError c = file->Close();
        if (!e)
            e = c;
    }
    return e;
}

QelError DXmlPowerPointFile::OpenPackageZip() {
    if (reader)
        return ssdmErrPackageOpenFailed;
    (void)document.SetBufferSize(kDocumentBufferBytes);
    reader = ZipOpenVFileReader(&document, &holder, &funcs);
    if (!reader) {
        // A file that cannot be opened at all keeps its own error (not found, access denied).
        bool exists = true;
        if (document.Exists(&exists) == kQelOk && !exists)
            return vfileErrFileNotFound;
        return holder.lastError && holder.lastError != vfileErrEOF ? QelError(holder.lastError)
                                                                   : ssdmErrPackageOpenFailed;
    }
    (void)UnzBuildNameIndex(reader);
    if (cache)
        if (QelError e = cache->ReattachPackage(&document, reader))
            return e;
    return kQelOk;
}

void DXmlPowerPointFile::ClosePackageZip() {
    if (reader)
        unzClose(reader);
    reader = nullptr;
    bool open = false;
    if (document.IsOpen(&open) == kQelOk && open)
        (void)document.Close();
}

QelError DXmlPowerPointFile::CreateMessages() {
    programListeners = services->GetListenerMap();
    if (!programListeners)
        return ssdmErrMemoryError;
    changeMessage = new (std::nothrow) DPowerPointDataChangeMessage();
    redrawMessage = new (std::nothrow) DPowerPointDataRedrawMessage();
    ownListeners = new (std::nothrow) ListenerMap();
    if (!changeMessage || !redrawMessage || !ownListeners)
        return ssdmErrMemoryError;
    ListenerMapInit(ownListeners);
    if (QelError e = ListenerMapAdd(ownListeners, kPresKeyModelChange, this))
        return e;
    for (uint32_t i = 0; i < 7; ++i) {
        modelMessages[i] = new (std::nothrow) DXmlModelChangeMessage(kModelChangeStart + i);
        if (!modelMessages[i])
            return ssdmErrMemoryError;
    }
    return kQelOk;
}

// What opening met, as the model's own codes: the tokenizer's results and the zip reader's (negative)
// codes never reach the caller; a damaged entry is a package the model does not recognise.
static QelError ModelOpenError(QelError e) {
    if (e == kXmlResultNoMemory)
        return ssdmErrMemoryError;
    if (e >= kXmlResultEnd && e <= kXmlResultInvalid)
        return ssdmErrInvalidXml;
    if (int32_t(e) < 0 && int32_t(e) >= -1000)
        return ssdmErrFileNotRecognized;
    return e;
}

QelError DXmlPowerPointFile::OpenModel(VFile* caller, IPlatformModelExtender* extender, uint32_t mode) {
    // Only a fresh open of a closed model takes a number (in ChooseTempPrefix).
    const bool claims = caller && extender && mode == kOpenFresh && !reader && !presentation;
    if (claims)
        prefix[0] = 0;
    const QelError e = OpenModelSteps(caller, extender, mode);
    // A document that did not open leaves its number to the next one.
    if (e != kQelOk && claims && prefix[0])
        (void)PptxReleaseWorkNumber(extender, prefix);
    return ModelOpenError(e);
}

QelError DXmlPowerPointFile::OpenModelSteps(VFile* caller, IPlatformModelExtender* extender, uint32_t mode) {
    if (!caller || !extender)
        return ssdmErrNULLPointer;
    if (reader || presentation || mode > kOpenRecover)
        return generalErrInvalidParameter;
    services = extender;
    openedMode = mode;
    if (QelError e = ChooseTempPrefix(mode))
        return e;
    if (QelError e = document.CopyPathFrom(*caller))
        return e;
    if (QelError e = OpenPackageZip())
        return e;
    if (QelError e = CheckPresentationPackage(reader, &mainPart))
        return e;
    if (mode == kOpenFresh)
        if (QelError e = MeasureDocument(&document, &documentSize))
            return e;
    if (QelError e = CreateMessages())
        return e;
    if (QelError e = SavedStateFileOpen(&savedState, services, prefix, mode == kOpenFresh))
        return e;
    savedStateOpen = true;
    const uint16_t state = mode == kOpenFresh    ? kDocStateOpening
                           : mode == kOpenResume ? kDocStateResuming
                                                 : kDocStateRebuilding;
    if (QelError e = SavedStateFileSetDocState(&savedState, state))
        return e;
    VFile changeArchive;
    if (mode == kOpenRecover)
        if (QelError e = BuildChangeArchive(&changeArchive))
            return e;
    journal = new (std::nothrow) DXmlGenericChange();
    if (!journal)
        return ssdmErrMemoryError;
    if (QelError e = journal->Open(&savedState, services, this, prefix, mode == kOpenFresh))
        return e;
    cache = new (std::nothrow) PackagePartCache();
    if (!cache)
        return ssdmErrMemoryError;
    QelError e = mode == kOpenResume
                     ? cache->InitFromSavedState(services, &document, reader, &savedState, prefix)
                     : cache->Init(services, &document, reader, &savedState, prefix);
    if (e)
        return e;
    uint32_t index = 0;
    if ((e = FontTableAdd(&fonts, "Arial", 0, 0, &index)))
        return e;
    if (mode == kOpenRecover)
        if ((e = cache->RestoreFromChangeArchive(&changeArchive)))
            return e;
    if ((e = OpenPartStreams(mainPart.c_str(), true, 1, &mainStream, &mainRelsStream)))
        return e == ssdmErrXmlRelationshipNotFound ? ssdmErrFileNotRecognized : e;
    if ((e = OpenPartStreams("[Content_Types].xml", false, 1, &contentTypesStream, nullptr)))
        return e;
    // A resumed session's work files hold the blank slide its first open made.
    if (mode != kOpenResume && (e = AddBlankSlideIfNone()))
        return e;
    if ((e = LoadPresentationParts()))
        return e;
    if (mode == kOpenRecover) {
        if ((e = ReplayJournal()))
            return e;
    }
    if ((e = SavedStateFileSetDocState(&savedState, kDocStateOpen)))
        return e;
    if (mode == kOpenFresh)
        return WriteStamp(services, &document, kXmlWorkStamp, prefix);
    return kQelOk;
}

QelError DXmlPowerPointFile::LoadPresentationParts() {
    PartLoadRequest relsRequest;
    PreparePartContext(&relsRequest, mainRelsStream, nullptr);
    const std::string relsName = RelsPartName(mainPart);
    relsRequest.partName = relsName.c_str();
    presentationRels = new (std::nothrow) DXmlRelationshipPart();
    if (!presentationRels)
        return ssdmErrMemoryError;
    if (QelError e = presentationRels->LoadPart(relsRequest, OpcPartFolder(mainPart)))
        return e;
    PartLoadRequest request;
    PreparePartContext(&request, mainStream, mainPart.c_str());
    presentation = new (std::nothrow) DXmlPresentationPart();
    if (!presentation)
        return ssdmErrMemoryError;
    if (QelError e =
            presentation->LoadPresentation(request, presentationRels, &fonts, &pictures, &savedState))
        return e;
    // The theme: an override first.
    std::string target;
    if (presentationRels->FindTargetByType(kRelTypeThemeOverride, &target, true) != kQelOk || target.empty())
        if (presentationRels->FindTargetByType(kRelTypeTheme, &target, true) != kQelOk)
            target.clear();
    if (!target.empty()) {
        DXmlThemePart* theme = nullptr;
        if (QelError e = GetThemePart(target, &theme))
            return e;
        presentation->SetTheme(theme);
        presentationTheme = theme;
    }
    target.clear();
    if (presentationRels->FindTargetByType(kRelTypeTableStyles, &target, true) == kQelOk && !target.empty()) {
        DXmlTableStylePart* styles = nullptr;
        if (QelError e = GetTableStylePart(target, &styles))
            return e;
    }
    contentTypes = new (std::nothrow) DXmlContentTypesPart();
    if (!contentTypes)
        return ssdmErrMemoryError;
    PartLoadRequest typesRequest;
    PreparePartContext(&typesRequest, contentTypesStream, "[Content_Types].xml");
    if (QelError e = contentTypes->Load(typesRequest))
        return e;
    target.clear();
    if (presentation->GetViewPropsTarget(&target) == kQelOk && !target.empty()) {
        QelError e = OpenPartStreams(target.c_str(), true, 1, &viewPropsStream, &viewPropsRelsStream);
        if (e == kQelOk) {
            PartLoadRequest vr;
            const std::string vrName = RelsPartName(target);
            PreparePartContext(&vr, viewPropsRelsStream, vrName.c_str());
            if ((e = CreateRelationshipPart(vr, target.c_str(), &viewPropsRels)))
                return e;
            viewProps = new (std::nothrow) DXmlViewPropsPart();
            if (!viewProps)
                return ssdmErrMemoryError;
            PartLoadRequest vp;
            PreparePartContext(&vp, viewPropsStream, target.c_str());
            if ((e = viewProps->Open(vp, viewPropsRels, presentation, &fonts, &pictures)))
                return e;
        } else if (e != ssdmErrXmlRelationshipNotFound && e != ssdmErrFileNotRecognized) {
            return e;
        }
        // No view properties (or none without their relationships): opening goes on without them.
    }
    showFlags = kShowUsesTimings;
    showFirst = showLast = kPresNonePosition;
    target.clear();
    if (presentation->GetPresPropsTarget(&target) == kQelOk && !target.empty())
        return ReadPresentationProperties(target);
    return kQelOk;
}

QelError DXmlPowerPointFile::ReadPresentationProperties(const std::string& partName) {
    DXmlStream* stream = nullptr;
    QelError e = OpenPartStreams(partName.c_str(), false, 0, &stream, nullptr);
    if (e == ssdmErrFileNotRecognized)
        return kQelOk; // a relationship to a part the package lacks: the defaults stand
    if (e)
        return e;
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    e = stream->Seek(0, kStreamSeekStart);
    if (!e && XmlTokenizerStart(&tokenizer, StreamDataCallback, static_cast<IQelStream*>(stream)) != 0)
        e = ssdmErrMemoryError;
    XmlToken token{};
    while (!e) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd)
            break;
        if (r) {
            e = r == kXmlResultNoMemory  ? ssdmErrMemoryError
                : r <= kXmlResultInvalid ? ssdmErrInvalidXml
                                         : QelError(r);
            break;
        }
        if (XmlTokenRefused(token)) {
            e = ssdmErrInvalidXml;
            break;
        }
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement)
            continue;
        if (TagNamed(token, "p:showPr")) {
            if (const XmlAttribute* a = TagAttribute(token, "useTimings")) {
                const bool uses = XsdBoolean(XmlAttributeText(a->value, a->valueLength), true);
                showFlags = uses ? (showFlags | kShowUsesTimings) : (showFlags & ~kShowUsesTimings);
            }
        } else if (TagNamed(token, "p:sldRg")) {
            showFlags |= kShowHasRange;
            uint32_t v = 0;
            if (const XmlAttribute* a = TagAttribute(token, "st"))
                if (ReadStrictDecimal(a->value, a->valueLength, &v))
                    showFirst = v;
            if (const XmlAttribute* a = TagAttribute(token, "end"))
                if (ReadStrictDecimal(a->value, a->valueLength, &v))
                    showLast = v;
        }
    }
    XmlTokenizerFree(&tokenizer);
    ReleasePartStreams(&stream, nullptr);
    return e;
}

// ---- The change archive of a crashed run ----

QelError DXmlPowerPointFile::BuildChangeArchive(VFile* changeArchive) {
    uint32_t step = 0;
    std::vector<uint32_t> numbers;
    if (QelError e = SavedStateFileGetNumbers(&savedState, &numbers))
        return e;
    // The starting point: the parked parts of the crashed run, or, once an earlier attempt replaced them,
    // that attempt's complete change archive.
    VFile parked, previous, building;
    if (QelError e = services->SetTempFilePath(&parked, WorkName(prefix, kArchiveFileName).c_str()))
        return e;
    if (QelError e = services->SetTempFilePath(&previous, WorkName(prefix, kXmlWorkChangeArchive).c_str()))
        return e;
    if (QelError e = services->SetTempFilePath(&building, WorkName(prefix, kXmlWorkChangeArchiveNew).c_str()))
        return e;
    bool parkedThere = false, previousThere = false;
    (void)parked.Exists(&parkedThere);
    (void)previous.Exists(&previousThere);
    // An earlier attempt's complete archive was made from the crashed run's parked parts, which went once
    // it stood; a parked archive beside it is the earlier attempt's own (emptied as it began), not the run's.
    VFile* source = previousThere && ReadableZip(&previous) ? &previous : parkedThere ? &parked : nullptr;
    uint32_t sourceSize = 0;
    if (source)
        if (QelError e = MeasureDocument(source, &sourceSize))
            return e;
    Step(&step);
    if (QelError e = building.Create())
        return e;
    if (source && sourceSize) {
        Step(&step);
        if (QelError e = source->CopyTo(&building))
            return e;
    }
    // The loose change files are newer than an archive entry of the same name (a part taken back and
    // changed again, not parked since). One shorter than its header holds nothing the journal counted.
    std::vector<std::pair<std::string, std::string>> loose;
    std::set<uint32_t> seen;
    for (uint32_t n : numbers) {
        if (!seen.insert(n).second)
            continue;
        const std::string name = PartChangeFileName(n);
        VFile file;
        bool exists = false;
        if (services->SetTempFilePath(&file, WorkName(prefix, name).c_str()) || file.Exists(&exists) ||
            !exists)
            continue;
        uint32_t size = 0;
        if (QelError e = MeasureDocument(&file, &size))
            return e;
        if (size < kChangeFileHeaderSize)
            continue;
        loose.emplace_back(name, WorkName(prefix, name));
    }
    ZipVFileContext context{};
    ZipFileFuncs plain{}, zf{};
    ZipFileFuncsForFile(&building, &context, &plain);
    SteppingFuncs stepping{};
    SteppingFuncsInit(&stepping, plain, &step, &zf);
    Step(&step);
    const bool hasEntries = source && sourceSize;
    ZipWriter* w =
        zipOpen2(kZipVFileMarker, hasEntries ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr, &zf);
    if (!w && hasEntries)
        w = zipOpen2(kZipVFileMarker, APPEND_STATUS_CREATE, nullptr, &zf);
    if (!w)
        return ssdmErrFileNotRecognized;
    QelError result = kQelOk;
    // Entries of those names go first: the writer removes entries only before it adds any.
    if (hasEntries)
        for (const auto& item : loose)
            (void)ZipRemoveEntry(w, item.first.c_str());
    std::vector<uint8_t> copy(kArchiveCopyBytes);
    for (const auto& [entry, work] : loose) {
        VFile file;
        if ((result = services->SetTempFilePath(&file, work.c_str())) || (result = file.Open(kVFileReadOnly)))
            break;
        Step(&step);
        ZipFileInfo info{};
        if (zipOpenNewFileInZip(w, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, 1) != ZIP_OK) {
            (void)file.Close();
            result = ssdmErrFileNotRecognized;
            break;
        }
        for (;;) {
            uint32_t got = 0;
            QelError r = file.Read(kArchiveCopyBytes, copy.data(), &got);
            if (r == vfileErrEOF)
                r = kQelOk;
            if (r) {
                result = r;
                break;
            }
            if (got == 0)
                break;
            if (zipWriteInFileInZip(w, copy.data(), got) != ZIP_OK) {
                result = ssdmErrFileNotRecognized;
                break;
            }
            if (got < kArchiveCopyBytes)
                break;
        }
        (void)file.Close();
        if (zipCloseFileInZip(w) != ZIP_OK && !result)
            result = ssdmErrFileNotRecognized;
        if (result) {
            (void)ZipRemoveEntry(w, entry.c_str());
            break;
        }
    }
    Step(&step);
    const int closed = zipClose(w, nullptr);
    if (result)
        return result;
    if (closed != ZIP_OK)
        return ssdmErrFileNotRecognized;
    // Only a complete archive replaces anything, and only then do the files it holds go.
    Step(&step);
    if (QelError e = services->RenameTempFile(WorkName(prefix, kXmlWorkChangeArchiveNew).c_str(),
                                              WorkName(prefix, kXmlWorkChangeArchive).c_str()))
        return e;
    if (parkedThere) {
        Step(&step);
        if (QelError e = DiscardWork(services, WorkName(prefix, kArchiveFileName)))
            return e;
    }
    for (const auto& item : loose) {
        Step(&step);
        if (QelError e = DiscardWork(services, item.second))
            return e;
    }
    Step(&step);
    if (QelError e = SavedStateFileClearNumbers(&savedState))
        return e;
    return changeArchive->CopyPathFrom(previous);
}

QelError DXmlPowerPointFile::OpenReplayParts() {
    std::set<std::string> own = {mainPart, RelsPartName(mainPart), "[Content_Types].xml"};
    std::string target;
    if (presentation && presentation->GetViewPropsTarget(&target) == kQelOk && viewProps)
        own.insert(target);
    for (const std::string& name : cache->ChangeRecordParts()) {
        if (own.count(name))
            continue;
        ReplayPart part;
        if (QelError e = cache->OpenPart(name.c_str(), 1, &part.stream))
            return e;
        auto* object = new (std::nothrow) ReplayObject();
        if (!object) {
            cache->ReleasePart(part.stream);
            return ssdmErrMemoryError;
        }
        part.object = object;
        replayParts.push_back(part);
        PartLoadRequest request;
        PreparePartContext(&request, part.stream, name.c_str());
        if (QelError e = object->Load(request))
            return e;
        own.insert(name);
    }
    return kQelOk;
}

void DXmlPowerPointFile::ReleaseReplayParts() {
    for (ReplayPart& part : replayParts) {
        if (part.object)
            (void)part.object->Flush();
        delete part.object;
        if (cache && part.stream)
            cache->ReleasePart(part.stream);
    }
    replayParts.clear();
}

QelError DXmlPowerPointFile::ReplayJournal() {
    if (QelError e = OpenReplayParts())
        return e;
    if (QelError e = journal->HoldLength(true))
        return e;
    while (journal->CanRedo()) {
        if (QelError e = journal->StepForward())
            return e;
        if (QelError e = Post(kModelChangeRedo))
            return e;
        if (QelError e = journal->ResetAfterReplay())
            return e;
        selection = journal->SelectionAfter();
    }
    if (QelError e = Post(kModelChangeFlushJournal))
        return e;
    if (QelError e = Post(kModelChangeDiscardRedo))
        return e;
    if (QelError e = journal->TrimAfterReplay())
        return e;
    if (QelError e = journal->HoldLength(false))
        return e;
    PresSelectionReset(&selection);
    cache->ForgetChangeArchive();
    ReleaseReplayParts();
    return kQelOk;
}

// ---- Choosing how to open ----

QelError DXmlPowerPointFile::Open(VFile* caller, IPlatformExtender* extender, uint32_t) {
    return OpenWithServices(caller, PresModelServices(extender));
}

QelError DXmlPowerPointFile::OpenWithServices(VFile* caller, IPlatformModelExtender* extender) {
    return OpenModel(caller, extender, kOpenFresh);
}

QelError DXmlPowerPointFile::OpenFromSavedState(VFile* caller, IPlatformExtender* extender,
                                                const uint32_t ids[2], ViewState* viewState, bool* handled) {
    return OpenFromSavedStateWithServices(caller, PresModelServices(extender), ids, viewState, handled);
}

QelError DXmlPowerPointFile::DeleteWorkFiles(IPlatformModelExtender* extender, uint32_t highestNumber) {
    for (const char* name :
         {kPartTableFileName, kXmlWorkSavedState, kGenericChangeFileName, kArchiveFileName,
          kInsertArchiveFileName, kXmlWorkChangeArchive, kXmlWorkChangeArchiveNew, kXmlWorkStamp, kPptxWorkClaim})
        if (QelError e = DiscardWork(extender, WorkName(prefix, name)))
            return e;
    std::vector<std::pair<uint32_t, std::string>> parts;
    if (QelError e = FindPartFiles(extender, prefix, &parts))
        return e;
    for (const auto& [n, name] : parts)
        if (n <= highestNumber)
            if (QelError e = DiscardWork(extender, WorkName(prefix, name)))
                return e;
    return kQelOk;
}

QelError DXmlPowerPointFile::OpenFromSavedStateWithServices(VFile* caller, IPlatformModelExtender* extender,
                                                            const uint32_t ids[2], ViewState* viewState,
                                                            bool* handled) {
    if (!caller || !extender || !ids || !handled)
        return ssdmErrNULLPointer;
    if (reader || presentation)
        return generalErrInvalidParameter;
    services = extender;
    *handled = false;
    std::snprintf(prefix, sizeof prefix, "%u", unsigned(ids[0] % 100000u));
    documentSize = ids[1];

    int32_t kind = 0;
    if (QelError e = ProbePresentationPackage(caller, &kind))
        return e;
    uint32_t currentSize = 0;
    bool stampMatches = true, stampPresent = false;
    if (kind == kPackageKindPresentation) {
        if (QelError e = MeasureDocument(caller, &currentSize))
            return e;
        if (QelError e = StampMatches(services, caller, kXmlWorkStamp, prefix, &stampMatches, &stampPresent))
            return e;
    }

    bool savedThere = false, journalThere = false;
    if (QelError e = WorkFileExists(services, WorkName(prefix, kXmlWorkSavedState), &savedThere))
        return e;
    if (QelError e = WorkFileExists(services, WorkName(prefix, kGenericChangeFileName), &journalThere))
        return e;
    const bool workFiles = kind == kPackageKindPresentation && savedThere && journalThere;
    uint16_t state = 0;
    uint32_t journalLength = 0;
    uint32_t counter = 256;
    std::vector<uint32_t> listed;
    if (workFiles) {
        VFile file;
        if (QelError e = services->SetTempFilePath(&file, WorkName(prefix, kXmlWorkSavedState).c_str()))
            return e;
        if (QelError e = file.Open(kVFileReadOnly))
            return e;
        // The header, and behind it the last number handed out to part files.
        uint8_t header[kSavedStateHeaderBytes + 4] = {};
        uint32_t got = 0;
        QelError e = file.Read(sizeof header, header, &got);
        (void)file.Close();
        if (e && e != vfileErrEOF)
            return e;
        if (got >= 10) {
            if (ReadU32LE(header) > kSavedStateVersion)
                return ssdmErrWorkingFileIsTooNew;
            state = ReadU16LE(header + 4);
            journalLength = ReadU32LE(header + 6);
            if (got >= kSavedStateHeaderBytes + 4)
                counter = ReadU32LE(header + kSavedStateHeaderBytes);
        }
        SavedStateFile peek;
        if (SavedStateFileOpen(&peek, services, prefix, false) == kQelOk) {
            (void)SavedStateFileGetNumbers(&peek, &listed);
            (void)SavedStateFileClose(&peek, services, false);
        }
    }
    // Part files are deleted only as far as the work of the earlier run can have made them: up to the last
    // number it handed out, listed or not (a save clears the list while open parts keep their files).
    uint32_t highest = counter;
    for (uint32_t n : listed)
        highest = std::max(highest, n);

    const bool changed = currentSize != ids[1] || (stampPresent && !stampMatches);
    // A save killed after it replaced the package (the only change a saving state lets the package see):
    // the package holds everything the work files do, and is opened without a question.
    const bool savedThrough = workFiles && state == kDocStateSaving && changed;
    uint32_t answer = 0;
    auto fresh = [&]() -> QelError {
        if (QelError e = DeleteWorkFiles(services, highest))
            return e;
        return OpenModel(caller, services, kOpenFresh);
    };
    if (savedThrough)
        return fresh();
    if (changed) {
        if (!services->GetResourceManager(0)) {
            *handled = true;
            return generalErrNULLPointer;
        }
        const QelError e = ShowNotice(kNoticeXmlDocumentChanged, &answer);
        if (e || answer != 1) {
            *handled = true;
            return e;
        }
        return fresh();
    }
    if (!workFiles) {
        if (!services->GetResourceManager(0)) {
            *handled = true;
            return generalErrNULLPointer;
        }
        (void)ShowNotice(kNoticeXmlCannotResume, &answer);
        return fresh();
    }
    if (state == kDocStateSuspended) {
        QelError e = OpenModel(caller, services, kOpenResume);
        if (e == kQelOk && viewState && uint32_t(std::strtoul(prefix, nullptr, 10)) == ids[0]) {
            uint32_t at = 0;
            if (SavedStateFileViewStateOffset(&savedState, &at) == kQelOk &&
                viewState->Read(&savedState.file, at) == kQelOk)
                (void)ViewStateValidate(viewState, this);
        }
        return e;
    }
    if (journalLength == 0)
        return fresh();
    if (!services->GetResourceManager(0)) {
        *handled = true;
        return generalErrNULLPointer;
    }
    const QelError e = ShowNotice(kNoticeXmlRestoreChanges, &answer);
    if (e || (answer != 1 && answer != 2)) {
        *handled = true;
        return e;
    }
    if (answer == 2)
        return fresh();
    if (QelError r = OpenModel(caller, services, kOpenRecover))
        return r;
    // The rescued changes are in the parts now: the earlier run's part files go (its working copies and
    // change files, listed or not), never a file this open made (its numbers lie above the counter read
    // before it) or one the restored parts use.
    if (QelError r = DiscardWork(services, WorkName(prefix, kXmlWorkChangeArchive)))
        return r;
    std::set<uint32_t> inUse;
    for (const PartTableEntry& entry : cache->Table())
        if (!entry.name.empty())
            inUse.insert(entry.number);
    std::vector<std::pair<uint32_t, std::string>> parts;
    if (QelError r = FindPartFiles(services, prefix, &parts))
        return r;
    for (const auto& [n, name] : parts)
        if (n <= highest && !inUse.count(n))
            if (QelError r = DiscardWork(services, WorkName(prefix, name)))
                return r;
    return kQelOk;
}

// ---- Document queries ----

QelError DXmlPowerPointFile::GetTempId(uint32_t out[2]) {
    if (!out)
        return kQelOk;
    out[0] = uint32_t(std::strtoul(prefix, nullptr, 10));
    out[1] = documentSize;
    return kQelOk;
}

QelError DXmlPowerPointFile::GetFont(uint32_t index, uint16_t* charset, uint16_t* pitch, uint16_t* family,
                                     uint16_t* nameBuffer, uint16_t bufferBytes) {
    const FontTableEntry* entry = nullptr;
    if (index >= fonts.entries.size() || FontTableGet(&fonts, index, &entry) != kQelOk || !entry)
        return ssdmErrInvalidFontIndex;
    if (charset)
        *charset = uint16_t(entry->charset);
    if (pitch)
        *pitch = uint16_t(entry->pitchAndFamily & 3);
    if (family)
        *family = uint16_t((entry->pitchAndFamily >> 4) & 0x1F);
    if (!nameBuffer)
        return kQelOk;
    const size_t need = (entry->name.size() + 1) * 2;
    std::u16string withEnd = entry->name;
    withEnd.push_back(u'\0');
    const size_t copy = std::min<size_t>(need, bufferBytes) / 2;
    for (size_t i = 0; i < copy; ++i)
        nameBuffer[i] = uint16_t(withEnd[i]);
    return need <= bufferBytes ? kQelOk : ssdmErrBufferTooSmall;
}

QelError DXmlPowerPointFile::GetPicture(uint32_t index, uint16_t* kind, IQelStream** out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = nullptr;
    // The renderer asks for picture number - 1 and the first picture is number 0: the index wraps.
    const uint32_t entryIndex = index + 1;
    if (entryIndex >= pictures.items.size())
        return ssdmErrInvalidPictureIndex;
    if (kind)
        *kind = 0;
    if (!reader)
        return ssdmErrPackageNotOpen;
    const std::string& name = pictures.items[entryIndex];
    if (unzLocateFile(reader, name.c_str(), kUnzIgnoreCase) != UNZ_OK)
        return ssdmErrInvalidPictureIndex; // listed, yet not in the package: there is no picture to give
    auto* stream = new (std::nothrow) DXmlReadOnlyStream();
    if (!stream)
        return ssdmErrMemoryError;
    if (QelError e = stream->OpenCurrentEntry(services, reader, &document)) {
        stream->Release();
        return e == ssdmErrFileNotRecognized || (e & 0xFFFF0000u) == 0xFFFF0000u ? ssdmErrInvalidPictureIndex
                                                                                 : e;
    }
    *out = stream;
    return kQelOk;
}

QelError DXmlPowerPointFile::GetShowSlideRange(int16_t* first, int16_t* last) {
    const uint32_t count = presentation ? presentation->SlideCount() : 0;
    int64_t f = 0, l = int64_t(count) - 1;
    if (showFlags & kShowHasRange) {
        if (showFirst != kPresNonePosition)
            f = int64_t(showFirst) - 1;
        if (showLast != kPresNonePosition)
            l = int64_t(showLast) - 1;
        // A stored range past the deck (or "0") would send the show to slides that are not there.
        const int64_t top = count ? int64_t(count) - 1 : 0;
        f = std::clamp<int64_t>(f, 0, top);
        l = std::clamp<int64_t>(l, 0, top);
    }
    if (first)
        *first = int16_t(f);
    if (last)
        *last = int16_t(l);
    return kQelOk;
}

bool DXmlPowerPointFile::UsesSlideTimings() {
    return (showFlags & kShowUsesTimings) != 0;
}

QelError DXmlPowerPointFile::GetSlideCount(uint16_t* count, uint32_t) {
    if (!count)
        return ssdmErrNULLPointer;
    if (!presentation)
        return ssdmErrFileNotRecognized;
    *count = uint16_t(std::min<uint32_t>(presentation->SlideCount(), 0xFFFF));
    return kQelOk;
}

QelError DXmlPowerPointFile::GetSlideId(uint32_t index, uint32_t* id, uint32_t) {
    if (!id)
        return ssdmErrNULLPointer;
    if (!presentation)
        return ssdmErrFileNotRecognized;
    PresentationListEntry entry;
    if (QelError e = presentation->GetSlideEntry(index, &entry))
        return e;
    *id = entry.id;
    return kQelOk;
}

// ---- Journal groups ----

QelError DXmlPowerPointFile::Post(uint32_t type) {
    if (!ownListeners || type < kModelChangeStart || type > kModelChangeRedo)
        return generalErrInvalidParameter;
    return ListenerMapNotify(ownListeners, kPresKeyModelChange, modelMessages[type - kModelChangeStart]);
}

QelError DXmlPowerPointFile::ReceiveMessage(uint32_t key, IMessage* message) {
    if (key != kPresKeyModelChange || !message)
        return kQelOk;
    const uint32_t type = message->GetType();
    if (type < kModelChangeStart || type > kModelChangeRedo)
        return kQelOk;
    auto apply = [type](DXmlDataObject* part) -> QelError {
        if (!part)
            return kQelOk;
        switch (type) {
        case kModelChangeStart:
            return part->StartChange();
        case kModelChangeEnd:
            return part->EndChange();
        case kModelChangeFlushJournal:
            return part->FlushJournal();
        case kModelChangeClearJournal:
            return part->ClearJournal();
        case kModelChangeDiscardRedo:
            return part->DiscardRedo();
        case kModelChangeUndo:
            return part->Undo(nullptr);
        default:
            return part->Redo(nullptr);
        }
    };
    if (QelError e = apply(presentation))
        return e;
    if (QelError e = apply(presentationRels))
        return e;
    if (QelError e = apply(contentTypes))
        return e;
    if (cache && type == kModelChangeStart)
        cache->ClearInsertedList();
    if (cache && type == kModelChangeEnd)
        if (QelError e = cache->WriteInsertedParts())
            return e;
    if (QelError e = apply(viewProps))
        return e;
    for (ReplayPart& part : replayParts)
        if (QelError e = apply(part.object))
            return e;
    return kQelOk;
}

QelError DXmlPowerPointFile::BeginEdit(uint8_t kind) {
    if (!journal)
        return ssdmErrFileNotRecognized;
    untouchedBlankSlide = 0;
    const bool pending = journal->InChange() && journal->Direction() == 0;
    if (journal->CanRedo()) {
        if (QelError e = Post(kModelChangeDiscardRedo))
            return e;
        if (QelError e = journal->TrimAfterReplay())
            return e;
    }
    if (QelError e = journal->BeginChange(kind))
        return e;
    if (pending)
        if (QelError e = Post(kModelChangeEnd))
            return e;
    return Post(kModelChangeStart);
}

QelError DXmlPowerPointFile::EndEdit() {
    if (!journal)
        return ssdmErrFileNotRecognized;
    const bool userChange = journal->InChange() && journal->Direction() == 0 && !replaying;
    const QelError e = CloseChange();
    if (e == kQelOk || !userChange || !services || !services->IsStorageFullError(e))
        return e;
    // A take-back that fails too leaves a document that cannot be trusted, which is not reported as a
    // full storage (that one leaves the document open).
    const QelError back = TakeBackRefusedChange();
    if (back == kQelOk)
        return e;
    return services->IsStorageFullError(back) ? generalErrUnknownError : back;
}

QelError DXmlPowerPointFile::CloseChange() {
    // Every part's chunk is complete on disk before the journal counts the change.
    if (QelError e = Post(kModelChangeEnd))
        return e;
    if (QelError e = Post(kModelChangeFlushJournal))
        return e;
    if (QelError e = journal->EndChange())
        return e;
    return journal->FlushJournal();
}

QelError DXmlPowerPointFile::FlushAll() {
    if (QelError e = EndEdit())
        return e;
    for (DXmlDataObject* part :
         std::initializer_list<DXmlDataObject*>{presentation, presentationRels, contentTypes, viewProps})
        if (part)
            if (QelError e = part->Flush())
                return e;
    // Slides' parts and notes too, so that a reader of the part streams sees every edit; masters and
    // layouts are never edited.
    for (DXmlPowerPointSlide* slide : slideCache)
        if (QelError e = slide->Flush())
            return e;
    return kQelOk;
}

QelError DXmlPowerPointFile::UndoGroup() {
    if (QelError e = EndEdit())
        return e;
    while (journal->CanUndo()) {
        if (QelError e = journal->StepBack())
            return e;
        const uint8_t flags = journal->Flags();
        if (QelError e = Post(kModelChangeUndo))
            return e;
        if (QelError e = journal->ResetAfterReplay())
            return e;
        selection = journal->SelectionBefore();
        if (flags & kGenericChangeOpensAction)
            break;
    }
    return Post(kModelChangeFlushJournal);
}

QelError DXmlPowerPointFile::RedoGroup() {
    if (QelError e = EndEdit())
        return e;
    while (journal->CanRedo()) {
        if (QelError e = journal->StepForward())
            return e;
        const uint8_t flags = journal->Flags();
        if (QelError e = Post(kModelChangeRedo))
            return e;
        if (QelError e = journal->ResetAfterReplay())
            return e;
        selection = journal->SelectionAfter();
        if (flags & kGenericChangeClosesAction)
            break;
    }
    return Post(kModelChangeFlushJournal);
}

// ---- The parent-file face ----

QelError DXmlPowerPointFile::GetSelectedSlideId(PresSelection* scratch, uint32_t* id) {
    if (!scratch || !id)
        return ssdmErrNULLPointer;
    *scratch = selection;
    if (scratch->anchorSlide == kPresNone16)
        return kQelOk;
    return GetSlideId(scratch->anchorSlide, id, 0);
}

QelError DXmlPowerPointFile::GetSlideSize(int32_t* width, int32_t* height) {
    if (!presentation)
        return ssdmErrFileNotRecognized;
    if (width)
        *width = presentation->SlideWidth();
    if (height)
        *height = presentation->SlideHeight();
    return kQelOk;
}

QelError DXmlPowerPointFile::GetSlideByPartName(const char* partName, DXmlPowerPointSlide** out) {
    if (!partName || !out)
        return ssdmErrNULLPointer;
    *out = nullptr;
    if (!presentation || !cache)
        return ssdmErrFileNotRecognized;
    for (DXmlPowerPointSlide* s : masterCache)
        if (s->PartName() == partName) {
            s->AddRef();
            *out = s;
            return kQelOk;
        }
    auto* slide = new (std::nothrow) DXmlPowerPointSlide(kLayoutIdUnset, kSlidePartLayout);
    if (!slide)
        return ssdmErrMemoryError;
    if (QelError e = slide->Init(this, partName)) {
        slide->Release();
        return e;
    }
    AddToSlideCache(&masterCache, slide);
    (void)cache->FlushIdleParts();
    *out = slide;
    return kQelOk;
}

QelError DXmlPowerPointFile::GetMasterByPartName(const char* partName, ISlide** out) {
    if (!partName || !out)
        return ssdmErrNULLPointer;
    *out = nullptr;
    if (!presentation)
        return ssdmErrFileNotRecognized;
    uint32_t id = 0;
    if (QelError e = presentation->FindMasterByTarget(partName, &id))
        return e;
    return GetSlide(id, out);
}

QelError DXmlPowerPointFile::GetThemePart(std::string name, DXmlThemePart** out) {
    if (!out)
        return ssdmErrNULLPointer;
    for (const ThemeEntry& t : themes)
        if (t.name == name) {
            *out = t.part;
            return kQelOk;
        }
    ThemeEntry entry;
    if (QelError e = OpenPartStreams(name.c_str(), false, 0, &entry.stream, nullptr))
        return e;
    entry.part = new (std::nothrow) DXmlThemePart();
    if (!entry.part) {
        ReleasePartStreams(&entry.stream, nullptr);
        return ssdmErrMemoryError;
    }
    PartLoadRequest request;
    PreparePartContext(&request, entry.stream, name.c_str());
    if (QelError e = entry.part->LoadPart(request, &fonts, &pictures)) {
        delete entry.part;
        ReleasePartStreams(&entry.stream, nullptr);
        return e;
    }
    entry.name = std::move(name);
    *out = entry.part;
    themes.push_back(std::move(entry));
    return kQelOk;
}

QelError DXmlPowerPointFile::GetTableStylePart(std::string name, DXmlTableStylePart** out) {
    if (!out)
        return ssdmErrNULLPointer;
    if (tableStyles) {
        *out = tableStyles;
        return kQelOk;
    }
    DXmlStream* stream = nullptr;
    auto* part = new (std::nothrow) DXmlTableStylePart();
    if (!part)
        return ssdmErrMemoryError;
    QelError e = OpenPartStreams(name.c_str(), false, 0, &stream, nullptr);
    if (!e || e == ssdmErrFileNotRecognized) {
        // Without the part the load over no stream still puts the built-in style in.
        PartLoadRequest request;
        PreparePartContext(&request, stream, name.c_str());
        const QelError opened = e;
        e = part->LoadPart(request, &fonts, &pictures);
        if (!e)
            e = opened ? opened : part->ReadStyleList();
    }
    ReleasePartStreams(&stream, nullptr);
    // A missing part, or one without a style list, leaves the built-in style alone.
    if (e && e != ssdmErrFileNotRecognized) {
        delete part;
        return e;
    }
    tableStyles = part;
    *out = part;
    return kQelOk;
}

QelError DXmlPowerPointFile::OpenPartStreams(const char* name, bool relationshipsRequired, int32_t mode,
                                             DXmlStream** part, DXmlStream** relationships) {
    if (!name || !part)
        return ssdmErrNULLPointer;
    if (!cache)
        return ssdmErrFileNotRecognized;
    *part = nullptr;
    if (relationships)
        *relationships = nullptr;
    const std::string relsName = RelsPartName(name);
    bool partThere = false, relsThere = false;
    if (QelError e = cache->PartExists(name, &partThere))
        return e;
    if (QelError e = cache->PartExists(relsName.c_str(), &relsThere))
        return e;
    if (!partThere)
        return ssdmErrFileNotRecognized;
    if (!relsThere && relationshipsRequired)
        return ssdmErrXmlRelationshipNotFound;
    if (QelError e = cache->OpenPart(name, uint32_t(mode), part))
        return e;
    if (relsThere && relationships)
        if (QelError e = cache->OpenPart(relsName.c_str(), uint32_t(mode), relationships)) {
            cache->ReleasePart(*part);
            *part = nullptr;
            return e;
        }
    return kQelOk;
}

void DXmlPowerPointFile::ReleasePartStreams(DXmlStream** part, DXmlStream** relationships) {
    for (DXmlStream** s : {part, relationships})
        if (s && *s) {
            if (cache)
                cache->ReleasePart(*s);
            *s = nullptr;
        }
}

QelError DXmlPowerPointFile::CreateRelationshipPart(const PartLoadRequest& request, const char* partName,
                                                    DXmlRelationshipPart** out) {
    if (!partName || !out)
        return ssdmErrNULLPointer;
    auto* part = new (std::nothrow) DXmlRelationshipPart();
    if (!part)
        return ssdmErrMemoryError;
    PartLoadRequest r = request;
    const std::string relsName = RelsPartName(partName);
    r.partName = relsName.c_str();
    if (QelError e = part->LoadPart(r, OpcPartFolder(partName))) {
        delete part;
        return e;
    }
    *out = part;
    return kQelOk;
}

void DXmlPowerPointFile::PreparePartContext(PartLoadRequest* request, DXmlStream* stream,
                                            const char* partName) {
    if (!request)
        return;
    request->stream = stream;
    request->changeNumber = journal ? journal->GetChangeCount() : 0;
    request->journal = journal;
    request->cache = cache;
    request->partName = partName;
}

QelError DXmlPowerPointFile::CreateNotesPart(const char* slidePartName, std::string* notesPartName) {
    if (!slidePartName)
        return ssdmErrNULLPointer;
    return CreateNotesPartFor({cache, contentTypes}, slidePartName, notesPartName);
}

// ---- The title cache ----

QelError DXmlPowerPointFile::FindTitle(uint32_t slideId, const std::u16string** title, uint32_t* insertAt) {
    auto it = std::lower_bound(titles.begin(), titles.end(), slideId,
                               [](const auto& entry, uint32_t id) { return entry.first < id; });
    if (insertAt)
        *insertAt = uint32_t(it - titles.begin());
    if (it == titles.end() || it->first != slideId)
        return ssdmErrSlideNotFound;
    if (title)
        *title = &it->second;
    return kQelOk;
}

QelError DXmlPowerPointFile::SetTitle(uint32_t slideId, std::u16string title) {
    uint32_t at = 0;
    if (FindTitle(slideId, nullptr, &at) == kQelOk) {
        titles[at].second = std::move(title);
        return kQelOk;
    }
    titles.insert(titles.begin() + at, {slideId, std::move(title)});
    return kQelOk;
}

// ---- What later work builds ----

QelError DXmlPowerPointFile::GetSlide(uint32_t id, ISlide** out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = nullptr;
    if (id < kFirstSlideId)
        return ssdmErrSlideNotFound;
    if (!presentation || !cache)
        return ssdmErrFileNotRecognized;
    const bool master = id >= kPresMasterIdBase;
    std::vector<DXmlPowerPointSlide*>* objects = master ? &masterCache : &slideCache;
    for (DXmlPowerPointSlide* s : *objects)
        if (s->Id() == id) {
            *out = s->AddRef();
            return kQelOk;
        }
    std::string partName;
    if (master) {
        if (QelError e = presentation->GetMasterTarget(id, &partName))
            return e;
    } else {
        uint32_t index = 0;
        PresentationListEntry entry;
        if (QelError e = presentation->FindSlideIndex(id, &index))
            return e;
        if (QelError e = presentation->GetSlideEntry(index, &entry))
            return e;
        if (QelError e = presentation->GetSlideTarget(entry, &partName))
            return e;
    }
    auto* slide = new (std::nothrow) DXmlPowerPointSlide(id, master ? kSlidePartMaster : kSlidePartSlide);
    if (!slide)
        return ssdmErrMemoryError;
    if (QelError e = slide->Init(this, partName)) {
        slide->Release();
        return e;
    }
    AddToSlideCache(objects, slide);
    (void)cache->FlushIdleParts();
    *out = slide;
    return kQelOk;
}
QelError DXmlPowerPointFile::GetSlideTitle(uint32_t id, VString* out) {
    if (!out)
        return ssdmErrNULLPointer;
    const std::u16string* title = nullptr;
    if (FindTitle(id, &title, nullptr) != kQelOk || !title || title->empty())
        return out->SetBytes("", 0, kVStringCp1252);
    // The cached text ends with the title paragraph's mark.
    const size_t length = title->size() > 1 ? title->size() - 1 : title->size();
    return out->SetWide(reinterpret_cast<const WCHAR*>(title->data()), uint32_t(length), kVStringUtf16LE);
}
QelError DXmlPowerPointFile::GetSlideTiming(uint32_t id, uint32_t* milliseconds) {
    if (!milliseconds)
        return ssdmErrNULLPointer;
    *milliseconds = kPresNonePosition;
    ISlide* slide = nullptr;
    if (GetSlide(id, &slide) != kQelOk || !slide)
        return ssdmErrSlideNoAutoAdvance;
    DXmlSlidePart* part = static_cast<DXmlPowerPointSlide*>(slide)->SlidePart();
    const uint32_t time = part ? part->advanceTime : kSlidePartUnset;
    slide->Release();
    if (time == kSlidePartUnset)
        return ssdmErrSlideNoAutoAdvance;
    *milliseconds = time;
    return kQelOk;
}

}  // namespace vistrel
