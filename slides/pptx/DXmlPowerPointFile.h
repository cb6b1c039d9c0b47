// The model of an open Office Open XML presentation (.pptx, .ppsx, .pptm): it answers the slideshow's
// IModel from the parts of the zip package, which it reads through the package part cache and edits in
// work files, with every change journalled so that a run can be suspended and resumed, or rebuilt after
// a crash from the parts' change files. Opening comes in three modes: fresh (0), resume (1), recover (2).
//
// Work files, each named with the document's temp prefix in front, in the program's temp folder:
// "TempFileCache.qel", "PptSavedState.qel", "GenericChange.qel", "archive.qel", "insertArchive.qel",
// "changeArchive.qel", "PptDocStamp.qel" (the package's stamp) and per part "xmltmp<n>.qel"/".chg".
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/messaging/DMessage.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "slides/model/IModel.h"
#include "slides/model/SavedStateFile.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"
#include "slides/pptx/XmlValues.h"
#include "third_party/minizip/unzip.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vistrel {

class DPowerPointDataChangeMessage;
class DPowerPointDataRedrawMessage;
class DXmlContentTypesPart;
class DXmlDataObject;
class DXmlGenericChange;
class DXmlViewPropsPart;
class PackagePartCache;

constexpr uint32_t kPresKeyModelChange = 2200;
// Model-change message types: what each part object does on them.
constexpr uint32_t kModelChangeStart = 200;
constexpr uint32_t kModelChangeEnd = 201;
constexpr uint32_t kModelChangeFlushJournal = 202;
constexpr uint32_t kModelChangeClearJournal = 203;
constexpr uint32_t kModelChangeDiscardRedo = 204;
constexpr uint32_t kModelChangeUndo = 205;
constexpr uint32_t kModelChangeRedo = 206;

constexpr uint32_t kOpenFresh = 0;
constexpr uint32_t kOpenResume = 1;
constexpr uint32_t kOpenRecover = 2;

// Show-setting flags.
constexpr uint32_t kShowUsesTimings = 1;
constexpr uint32_t kShowHasRange = 2;

// Notices of opening.
constexpr uint32_t kNoticeXmlLowStorage = 1;
constexpr uint32_t kNoticeXmlCannotResume = 7;
constexpr uint32_t kNoticeXmlRestoreChanges = 8;
constexpr uint32_t kNoticeXmlDocumentChanged = 9;

constexpr const char kXmlWorkSavedState[] = "PptSavedState.qel";
constexpr const char kXmlWorkChangeArchive[] = "changeArchive.qel";
constexpr const char kXmlWorkChangeArchiveNew[] = "changeArchiveNew.qel";
constexpr const char kXmlWorkStamp[] = "PptDocStamp.qel";

class DXmlModelChangeMessage : public DMessage {
public:
    explicit DXmlModelChangeMessage(uint32_t messageType) : DMessage(messageType) {}
};

// Called before every step of building the change archive that writes, renames or deletes a file, and
// before every write of its zip writer (tests stop a process there); step counts from 1.
using ChangeArchiveStepHook = void (*)(uint32_t step);
void SetChangeArchiveStepHook(ChangeArchiveStepHook hook);

class DXmlPowerPointFile final : public IModel,
                                 public IXmlPowerPointParentFile,
                                 public IListener,
                                 public IXmlTitleCache {
public:
    DXmlPowerPointFile();

    // ---- IModel ----
    QelError SetSelection(const PresSelection* selection) override;
    QelError GetSelection(PresSelection* out) override;
    IModel* AddRef() override;
    uint32_t Release() override;
    QelError GetSlideCount(uint16_t* count, uint32_t flag) override;
    QelError GetSlideId(uint32_t index, uint32_t* id, uint32_t flag) override;
    QelError GetSlide(uint32_t id, ISlide** out) override;
    QelError GetSlideTitle(uint32_t id, VString* out) override;
    QelError GetSlideTiming(uint32_t id, uint32_t* milliseconds) override;
    QelError GetShowSlideRange(int16_t* first, int16_t* last) override;
    bool UsesSlideTimings() override;
    QelError GetFont(uint32_t index, uint16_t* charset, uint16_t* pitch, uint16_t* family,
                     uint16_t* nameBuffer, uint16_t bufferBytes) override;
    QelError GetPicture(uint32_t index, uint16_t* kind, IQelStream** out) override;
    QelError GetWordBoundaries(uint16_t, uint16_t, uint32_t, bool, uint32_t*, uint32_t*) override;
    QelError CollectOutlineText(LinkedList* out) override;
    QelError CollectNotesText(LinkedList* out) override;
    QelError Open(VFile* document, IPlatformExtender* extender, uint32_t third) override;
    QelError Close() override;
    QelError SaveState(ViewState* viewState) override;
    QelError OpenFromSavedState(VFile* document, IPlatformExtender* extender, const uint32_t ids[2],
                                ViewState* viewState, bool* handled) override;
    QelError DeleteTempFiles(IPlatformExtender* extender, const int32_t* tempNumber) override;
    QelError GetTempId(uint32_t out[2]) override;
    QelError SetDocumentFile(VFile* document) override;
    QelError Save() override;
    QelError SaveAs(VFile* target, bool removeOld) override;
    QelError SaveCopy(VFile* target) override;
    QelError IsModified(bool* out) override;
    QelError GetCommandState(uint32_t mask, uint32_t* bits) override;
    QelError InsertText(const uint16_t* characters, uint32_t count, uint32_t flags) override;
    QelError InsertNewSlide() override;
    QelError DuplicateSlide() override;
    QelError DeleteSlide() override;
    QelError SetSlideOrder(const uint32_t* slideIds) override;
    QelError DemoteParagraph() override;
    QelError PromoteParagraph() override;
    QelError CutToClipboard(VFile* clipboard) override;
    QelError CopyToClipboard(VFile* clipboard) override;
    QelError PasteFromClipboard(VFile* clipboard) override;
    QelError ReplaceSelectedText(VString* text) override;
    QelError SearchText(IFindEngine* finder, uint32_t value, VString* replacement, uint16_t* count) override;
    QelError Undo() override;
    QelError Redo() override;
    QelError CanEditSelection(bool* out, bool notify) override;
    QelError SetTypingMode(bool on) override;
    QelError SetBatchEditMode(bool on) override;
    QelError AddTitlePlaceholder(uint16_t slideIndex, uint16_t* textObject) override;
    void DeletingDestructor(uint32_t flags) override;

    // ---- IXmlPowerPointParentFile ----
    IPlatformModelExtender* GetPlatformExtender() override { return services; }
    ListenerMap* GetListenerMap() override { return ownListeners; }
    const char* GetTempPrefix() override { return prefix; }
    FontTable* GetFontList() override { return &fonts; }
    StringList* GetPictureList() override { return &pictures; }
    DXmlPresentationPart* GetPresentationPart() override { return presentation; }
    QelError GetSelectedSlideId(PresSelection* scratch, uint32_t* id) override;
    QelError GetSlideSize(int32_t* width, int32_t* height) override;
    QelError GetSlideByPartName(const char* partName, DXmlPowerPointSlide** out) override;
    QelError GetMasterByPartName(const char* partName, ISlide** out) override;
    QelError GetThemePart(std::string partName, DXmlThemePart** out) override;
    QelError GetTableStylePart(std::string partName, DXmlTableStylePart** out) override;
    QelError OpenPartStreams(const char* partName, bool relationshipsRequired, int32_t mode,
                             DXmlStream** part, DXmlStream** relationships) override;
    void ReleasePartStreams(DXmlStream** part, DXmlStream** relationships) override;
    QelError CreateRelationshipPart(const PartLoadRequest& request, const char* partName,
                                    DXmlRelationshipPart** out) override;
    void PreparePartContext(PartLoadRequest* request, DXmlStream* stream, const char* partName) override;
    QelError CreateNotesPart(const char* slidePartName, std::string* notesPartName) override;
    QelError BeginTextEdit() override { return BeginEdit(1); }
    QelError EndTextEdit() override { return EndEdit(); }

    // ---- IListener (key 2200) ----
    QelError ReceiveMessage(uint32_t key, IMessage* message) override;

    // ---- IXmlTitleCache ----
    QelError SetTitle(uint32_t slideId, std::u16string title) override;
    QelError FindTitle(uint32_t slideId, const std::u16string** title, uint32_t* insertAt) override;

    // ---- The model's own operations ----
    [[nodiscard]] QelError OpenModel(VFile* document, IPlatformModelExtender* extender, uint32_t mode);
    // IModel::Open and OpenFromSavedState over the model services alone (the program hands its extender).
    [[nodiscard]] QelError OpenWithServices(VFile* document, IPlatformModelExtender* extender);
    [[nodiscard]] QelError OpenFromSavedStateWithServices(VFile* document, IPlatformModelExtender* extender,
                                                          const uint32_t ids[2], ViewState* viewState,
                                                          bool* handled);
    [[nodiscard]] QelError BeginEdit(uint8_t kind);
    // Ends the open change; a user's change the storage refused is taken back (TakeBackRefusedChange) and
    // the storage's error answered.
    [[nodiscard]] QelError EndEdit();
    [[nodiscard]] QelError FlushAll();
    // The journal-and-parts halves of undo and redo: one whole group back or forward.
    [[nodiscard]] QelError UndoGroup();
    [[nodiscard]] QelError RedoGroup();
    // Deletes the work files of the current prefix, part files up to highestNumber (those present).
    [[nodiscard]] QelError DeleteWorkFiles(IPlatformModelExtender* extender, uint32_t highestNumber);

    uint32_t OpenedMode() const { return openedMode; }
    DXmlStream* MainStream() const { return mainStream; }
    DXmlStream* MainRelationshipsStream() const { return mainRelsStream; }
    DXmlRelationshipPart* PresentationRelationships() const { return presentationRels; }
    uint32_t ShowFlags() const { return showFlags; }
    uint32_t ShowFirst() const { return showFirst; }
    uint32_t ShowLast() const { return showLast; }
    const std::string& MainPartName() const { return mainPart; }
    PackagePartCache* Cache() { return cache; }
    DXmlGenericChange* Journal() { return journal; }
    SavedStateFile* SavedState() { return &savedState; }
    DXmlContentTypesPart* ContentTypes() { return contentTypes; }
    DXmlViewPropsPart* ViewProps() { return viewProps; }
    DXmlTableStylePart* TableStyles() { return tableStyles; }
    DXmlThemePart* PresentationTheme() const { return presentationTheme; }
    const std::vector<std::pair<uint32_t, std::u16string>>& Titles() const { return titles; }
    // The slide objects the model keeps: slides; masters and layouts.
    const std::vector<DXmlPowerPointSlide*>& SlideCache() const { return slideCache; }
    const std::vector<DXmlPowerPointSlide*>& MasterCache() const { return masterCache; }
    // Releases every cached slide object (slides first, then layouts and masters); Close and destruction.
    void ReleaseSlideObjects();

private:
    ~DXmlPowerPointFile() override;

    struct ThemeEntry {
        DXmlStream* stream = nullptr;
        DXmlThemePart* part = nullptr;
        std::string name;
    };
    struct ReplayPart {
        DXmlStream* stream = nullptr;
        DXmlDataObject* object = nullptr;
    };

    // Keeps the object in a cache (one reference), evicting the first one only the cache holds that is
    // not the selected slide once the cache holds five.
    void AddToSlideCache(std::vector<DXmlPowerPointSlide*>* cache, DXmlPowerPointSlide* object);
    [[nodiscard]] QelError OpenModelSteps(VFile* document, IPlatformModelExtender* extender, uint32_t mode);
    // A package without slides gets one blank slide on its first master's title layout, written into the
    // part streams before the part objects read them: the base of the session, not an edit.
    [[nodiscard]] QelError AddBlankSlideIfNone();
    [[nodiscard]] QelError OpenPackageZip();
    void ClosePackageZip();
    [[nodiscard]] QelError CreateMessages();
    [[nodiscard]] QelError Post(uint32_t type);
    [[nodiscard]] QelError LoadPresentationParts();
    [[nodiscard]] QelError ReadPresentationProperties(const std::string& partName);
    [[nodiscard]] QelError BuildChangeArchive(VFile* changeArchive);
    [[nodiscard]] QelError ReplayJournal();
    [[nodiscard]] QelError OpenReplayParts();
    void ReleaseReplayParts();
    [[nodiscard]] QelError ChooseTempPrefix(uint32_t mode);
    [[nodiscard]] QelError MeasureDocument(VFile* file, uint32_t* size);
    [[nodiscard]] QelError ShowNotice(uint32_t notice, uint32_t* answer);
    void FreeMembers();
    // Saving (DXmlPowerPointFileSave.cpp): the new package is made whole in a sibling of target and
    // moved over it; kind 0 saves the document, 1 saves as target, 2 writes a copy.
    [[nodiscard]] QelError SaveInto(VFile* target, uint32_t kind, bool removeOld);
    [[nodiscard]] QelError WritePackage(VFile* target, const std::vector<std::string>& stale);
    [[nodiscard]] QelError FinishDocumentSave();

    // Editing (DXmlPowerPointFileEdit.cpp). Stores a selection; with journalRule an open group is ended or
    // continued as typing and batch mode say.
    [[nodiscard]] QelError ApplySelection(const PresSelection* s, bool journalRule);
    // The views' messages (key 2001): a text change with its six-word range, and the whole-list redraw.
    [[nodiscard]] QelError PostDataChange(uint16_t slideIndex, uint16_t textObject, const uint32_t range[6],
                                          int32_t changeKind);
    [[nodiscard]] QelError PostRedraw();
    // Puts the title text of a slide (with its closing mark) into the title cache.
    [[nodiscard]] QelError RefreshSlideTitle(uint32_t slideId, ISlide* slide);
    // Demote (+1) or promote (-1) the paragraphs of the selection as one group, when the command state
    // grants it.
    [[nodiscard]] QelError ChangeLevelsBy(int32_t delta);
    // One whole group back (Undo) or forward (Redo), with the selection, title and view messages.
    [[nodiscard]] QelError ReplayGroup(bool backward);
    // EndEdit's two halves: the change closed in the parts and the journal, and a refused one undone.
    [[nodiscard]] QelError CloseChange();
    [[nodiscard]] QelError TakeBackRefusedChange();
    // Slide commands (DXmlPowerPointFileSlides.cpp): both ends on the slide's first text, or the slide as a
    // whole when that text may not be edited.
    [[nodiscard]] QelError NormalizeSelectionForSlide(PresSelection* s);

    uint32_t refCount = 1;
    VFile document;
    unzFile reader = nullptr;
    ZipVFileContext holder{};
    ZipFileFuncs funcs{};
    std::string mainPart;
    DXmlStream* mainStream = nullptr;
    DXmlStream* mainRelsStream = nullptr;
    char prefix[8] = {};
    uint32_t documentSize = 0;
    DXmlPresentationPart* presentation = nullptr;
    DXmlRelationshipPart* presentationRels = nullptr;
    DXmlStream* contentTypesStream = nullptr;
    DXmlContentTypesPart* contentTypes = nullptr;
    DXmlStream* viewPropsStream = nullptr;
    DXmlStream* viewPropsRelsStream = nullptr;
    DXmlViewPropsPart* viewProps = nullptr;
    DXmlRelationshipPart* viewPropsRels = nullptr;
    SavedStateFile savedState;
    bool savedStateOpen = false;
    ListenerMap* programListeners = nullptr;
    ListenerMap* ownListeners = nullptr;
    IPlatformModelExtender* services = nullptr;
    PresSelection selection{};
    uint32_t showFirst = kPresNonePosition;
    uint32_t showLast = kPresNonePosition;
    uint32_t showFlags = kShowUsesTimings;
    FontTable fonts;
    StringList pictures;
    PackagePartCache* cache = nullptr;
    DXmlGenericChange* journal = nullptr;
    std::vector<ThemeEntry> themes;
    DXmlThemePart* presentationTheme = nullptr;
    std::vector<std::pair<uint32_t, std::u16string>> titles; // sorted by id
    DXmlTableStylePart* tableStyles = nullptr;
    uint8_t typing = 0;
    uint8_t batch = 0;
    uint8_t replaying = 0; // undo or redo under way: selection changes leave the journal alone
    // The blank slide of a package without slides, not yet edited: nothing counts as a change, and the
    // document's own save writes nothing.
    uint8_t untouchedBlankSlide = 0;
    DPowerPointDataChangeMessage* changeMessage = nullptr;
    DPowerPointDataRedrawMessage* redrawMessage = nullptr;
    DXmlModelChangeMessage* modelMessages[7] = {};
    std::vector<ReplayPart> replayParts;
    uint32_t openedMode = kOpenFresh;
    std::vector<DXmlPowerPointSlide*> slideCache;
    std::vector<DXmlPowerPointSlide*> masterCache;
};

}  // namespace vistrel
