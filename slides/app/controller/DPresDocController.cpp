#include "slides/app/controller/DPresDocController.h"

#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "foundation/text/VString.h"
#include "slides/app/controller/DImeCompositionHelper.h"
#include "slides/app/controller/PresBlankDocuments.h"
#include "slides/model/IPlatformExtender.h"
#include "slides/model/PptRecordIO.h"
#include "slides/model/records/IFindEngine.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/PresentationPackage.h"
#include "slides/views/manager/DPresFindResult.h"
#include "appshell/caret/DCursor.h"

#include <cstdlib>
#include <new>

namespace vistrel {

namespace {

constexpr uint16_t kCharParagraphBreak = 13;
constexpr uint16_t kCharLineBreak = 11;
constexpr uint32_t kModelBackspace = 2;

// The model's replace-all loop asks the engine with no text (the engine is meant to remember it); the
// controller hands the loop this face, which puts the find text back into every call.
class PresFindWithText final : public IFindEngine {
public:
    PresFindWithText(IFindEngine* engine, const VString* text) : engine(engine), text(text) {}
    QelError Find(const VString* asked, bool* doneOut, uint32_t mode) override {
        return engine->Find(asked ? asked : text, doneOut, mode);
    }

private:
    IFindEngine* engine;
    const VString* text;
};

// The text converted to UTF-16 in a string of its own.
QelError WideCopy(const VString* source, VString* out) {
    if (!source)
        return presCtrlErrInvalidRequest;
    QelError e = out->Assign(source);
    if (e == kQelOk)
        e = out->ConvertTo(kVStringUtf16LE);
    return e;
}

bool SelectionInOneObject(const PresSelection& s) {
    return PresSelectionIsValid(&s) && s.anchorSlide == s.activeSlide && s.anchorText == s.activeText;
}

} // namespace

QelError PresMakeModel(void*, uint32_t kind, IModel** out) {
    if (!out)
        return generalErrNULLPointer;
    *out = nullptr;
    if (kind == kPresKindPpt)
        *out = new (std::nothrow) DPowerPointFile();
    else if (kind == kPresKindPptx)
        *out = new (std::nothrow) DXmlPowerPointFile();
    else
        return ssdmErrFileNotRecognized;
    return *out ? kQelOk : generalErrMemoryError;
}

DPresDocController::DPresDocController() : modelFactory(PresMakeModel), viewsFactory(PresMakeViewManager) {}

DPresDocController::~DPresDocController() { Destroy(); }

void DPresDocController::SetFactories(PresModelFactory models, void* modelContext, PresViewsFactory viewFactory,
                                      void* viewsContext) {
    modelFactory = models ? models : PresMakeModel;
    modelFactoryContext = modelContext;
    viewsFactory = viewFactory ? viewFactory : PresMakeViewManager;
    viewsFactoryContext = viewsContext;
}

// ---- Life cycle ----

QelError DPresDocController::Initialize(const QelRect* rect, IPlatformExtender* extender) {
    if (!extender)
        return presCtrlErrInvalidRequest;
    context = ViewContext{};
    context.platformExtender = extender;
    context.callbackList = extender->GetCallbackList();
    return SetViewRect(rect);
}

QelError DPresDocController::DetectFileType(VFile* file, uint32_t* kindOut) {
    if (!kindOut)
        return kQelOk;
    *kindOut = kPresKindNone;
    if (!file)
        return kQelOk;
    bool wasOpen = false;
    (void)file->IsOpen(&wasOpen);
    OleStorageState* storage = nullptr;
    QelError e = OleStorageOpen(file, 0, &storage);
    bool tryPackage = false;
    if (e == kQelOk) {
        OleStreamState* stream = nullptr;
        OleDirEntry older{};
        if (OleStorageOpenStreamForRead(storage, "PowerPoint Document", &stream) == kQelOk) {
            *kindOut = kPresKindPpt;
            (void)OleStreamClose(stream);
        } else if (OleStorageFindEntry(storage, kPptOlderDocumentStream, &older) == kQelOk) {
            // A presentation of PowerPoint 4.0 or 95 goes to the .ppt model too, which tells its version.
            *kindOut = kPresKindPpt;
        } else {
            tryPackage = true;
        }
        (void)OleStorageClose(storage);
    } else if (e == oleErrCorruptFile) {
        tryPackage = true;
    }
    // The compound-file engine may leave the file open; the package probe opens it itself.
    bool open = false;
    if (!wasOpen && file->IsOpen(&open) == kQelOk && open)
        (void)file->Close();
    if (tryPackage) {
        int32_t packageKind = 0;
        if (ProbePresentationPackage(file, &packageKind) == kQelOk) {
            if (packageKind == kPackageKindPresentation)
                *kindOut = kPresKindPptx;
            else if (packageKind == kPackageKindEncrypted)
                *kindOut = kPresKindEncrypted;
        }
    }
    return kQelOk;
}

QelError DPresDocController::CreateModel(uint32_t newKind) {
    if (model)
        return kQelOk;
    if (newKind == kPresKindEncrypted)
        return ssdmErrPasswordProtected;
    if (newKind != kPresKindPpt && newKind != kPresKindPptx) {
        kind = kPresKindNone;
        return ssdmErrFileNotRecognized;
    }
    IModel* made = nullptr;
    QelError e = modelFactory(modelFactoryContext, newKind, &made);
    if (e != kQelOk)
        return e;
    if (!made)
        return generalErrMemoryError;
    model = made;
    kind = newKind;
    return kQelOk;
}

QelError DPresDocController::CreateBlankDocument(VFile* file, uint32_t newKind) {
    if (!file)
        return presCtrlErrInvalidRequest;
    const unsigned char* image = newKind == kPresKindPptx ? kPresBlankPptx : kPresBlankPpt;
    const uint32_t size = newKind == kPresKindPptx ? kPresBlankPptxSize : kPresBlankPptSize;
    QelError e = file->Create();
    if (e == kQelOk)
        e = file->Open(kVFileReadWrite);
    uint32_t written = 0;
    if (e == kQelOk)
        e = file->Write(size, image, &written);
    if (e == kQelOk && written < size)
        e = presCtrlErrLowStorage;
    bool open = false;
    if (file->IsOpen(&open) == kQelOk && open) {
        const QelError closed = file->Close();
        if (e == kQelOk)
            e = closed; // bytes held back until the close count as written only when it succeeds
    }
    if (e != kQelOk && context.platformExtender && context.platformExtender->IsStorageFullError(e))
        e = presCtrlErrLowStorage;
    if (e != kQelOk)
        (void)file->DeleteFromDisk();
    return e;
}

QelError DPresDocController::SetUpViews(bool restore, ViewState* state) {
    IPresViews* made = nullptr;
    QelError e = viewsFactory(viewsFactoryContext, &made);
    if (e != kQelOk)
        return e;
    if (!made)
        return generalErrMemoryError;
    views = made;
    (void)restore;
    (void)state;
    return kQelOk;
}

QelError DPresDocController::OpenDocument(VFile* file, IOpenFileParams* parameters, uint32_t firstView,
                                          uint32_t numberOut[2], uint32_t newKind, uint32_t flags) {
    if (!file)
        return presCtrlErrInvalidRequest;
    if (views)
        return presCtrlErrInvalidRequest; // one document at a time: the main view closes the old one first
    QelError e = CreateModel(newKind);
    if (e == kQelOk)
        e = SetUpViews(false, nullptr);
    if (e == kQelOk)
        e = model->Open(file, context.platformExtender, flags);
    if (e == kQelOk && numberOut)
        e = model->GetTempId(numberOut);
    if (e == kQelOk)
        e = views->Setup(model, &viewRect, &marginRect, &context);
    if (e == kQelOk && parameters) {
        auto* place = static_cast<DPresFindResult*>(parameters);
        e = views->SwitchView(place->viewCode, true, place->slideIndex);
        if (e == kQelOk && (place->viewCode == kViewCodeOutline || place->viewCode == kViewCodeNotes)) {
            const uint16_t slide = uint16_t(place->slideIndex);
            const uint16_t text = place->viewCode == kViewCodeNotes ? kPresNotesText : uint16_t(place->textObject);
            const PresSelection found{slide, text, place->start, slide, text, place->start + place->length};
            e = model->SetSelection(&found);
        }
    } else if (e == kQelOk && firstView != kPresNoValue) {
        e = views->SwitchView(firstView, true, kPresNoValue);
    }
    if (e != kQelOk)
        CloseDocumentObjects();
    return e;
}

QelError DPresDocController::SetCaretAt(uint16_t slide, uint16_t textObject, uint32_t position) {
    const PresSelection caret{slide, textObject, position, slide, textObject, position};
    return model->SetSelection(&caret);
}

QelError DPresDocController::FillNewPresentation(const VString* title, const VString* subtitle,
                                                 const VString* secondTitle, const VString* secondBody,
                                                 uint32_t numberOut[2]) {
    QelError e = model && views ? kQelOk : presCtrlErrInvalidRequest;
    if (e == kQelOk && context.caret) {
        e = context.caret->StopBlinking();
        context.caret->SetSuppressed(true);
    }
    bool switched = false, inserted = false;
    if (e == kQelOk)
        e = EnsureView(kViewCodeOutline, &switched);
    if (e == kQelOk)
        e = InsertNewSlide();
    if (e == kQelOk)
        e = InsertText(secondTitle, &inserted);
    if (e == kQelOk && (e = SetCaretAt(1, 1, 0)) == kQelOk)
        e = InsertText(secondBody, &inserted);
    if (e == kQelOk && (e = SetCaretAt(0, 0, 0)) == kQelOk)
        e = InsertText(title, &inserted);
    if (e == kQelOk && (e = SetCaretAt(0, 1, 0)) == kQelOk)
        e = InsertText(subtitle, &inserted);
    if (e == kQelOk && model)
        e = model->Save();
    if (e == kQelOk && context.caret) {
        context.caret->SetSuppressed(false);
        e = context.caret->StartBlinking(false);
    }
    if (numberOut && model) {
        const QelError n = model->GetTempId(numberOut);
        if (e == kQelOk)
            e = n;
    }
    return e;
}

QelError DPresDocController::OpenFromSavedState(VFile* file, uint32_t number[2], bool* declinedOut) {
    if (!file || !number || !declinedOut || model || views)
        return presCtrlErrInvalidRequest;
    *declinedOut = false;
    auto* state = new (std::nothrow) ViewState();
    if (!state)
        return generalErrMemoryError;
    uint32_t detected = kPresKindNone;
    (void)DetectFileType(file, &detected);
    QelError e = CreateModel(detected);
    bool declined = false;
    if (e == kQelOk)
        e = model->OpenFromSavedState(file, context.platformExtender, number, state, &declined);
    if (e == kQelOk && !declined) {
        e = SetUpViews(true, state);
        if (e == kQelOk)
            e = views->Setup(model, &viewRect, &marginRect, &context);
        if (e == kQelOk)
            e = views->RestoreViewState(state);
    }
    if (model) {
        const QelError n = model->GetTempId(number);
        if (e == kQelOk && !declined)
            e = n;
    }
    *declinedOut = declined;
    if (e != kQelOk || declined)
        CloseDocumentObjects();
    delete state;
    return e;
}

QelError DPresDocController::ReportNumber(uint32_t numberOut[2]) {
    return numberOut && model ? model->GetTempId(numberOut) : kQelOk;
}

QelError DPresDocController::Save(uint32_t numberOut[2]) {
    if (!model)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    e = model->Save();
    if (e == vfileErrInvalidOpenMode)
        e = presCtrlErrCannotWrite;
    const QelError n = ReportNumber(numberOut);
    if (e == kQelOk)
        e = n;
    if (e == kQelOk || e == ssdmErrLowStorageCannotSave || e == presModelSaveRefused || e == presCtrlErrCannotWrite ||
        StorageFull(e))
        return e;
    return HandleFailure(e);
}

QelError DPresDocController::SaveAs(VFile* file, uint32_t numberOut[2], bool removeOld) {
    if (!model || !file)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    e = model->SaveAs(file, removeOld);
    const QelError n = ReportNumber(numberOut);
    if (e == kQelOk)
        e = n;
    if (e == kQelOk || e == ssdmErrLowStorageCannotSave || e == presModelSaveRefused || StorageFull(e))
        return e;
    return HandleFailure(e);
}

QelError DPresDocController::SuspendDocument() {
    auto* state = new (std::nothrow) ViewState();
    if (!state) {
        CloseDocumentObjects();
        return generalErrMemoryError;
    }
    QelError e = kQelOk;
    if (views) {
        e = views->GetViewState(state);
        if (e == kQelOk && model)
            e = model->SaveState(state);
    }
    CloseDocumentObjects();
    delete state;
    return e;
}

QelError DPresDocController::CloseDocument() {
    if (model)
        (void)model->Close();
    CloseDocumentObjects();
    return kQelOk;
}

void DPresDocController::CloseDocumentObjects() {
    if (views) {
        IPresViews* old = views;
        views = nullptr;
        (void)old->Release();
    }
    context.model = nullptr;
    context.renderEngine = nullptr;
    context.caret = nullptr;
    context.caretState = nullptr;
    if (model) {
        IModel* old = model;
        model = nullptr;
        (void)old->Release();
    }
    if (imeHelper) {
        // The main view may still hold the helper: it must not reach the model released above.
        imeHelper->Attach(nullptr, nullptr);
        (void)imeHelper->Release();
        imeHelper = nullptr;
    }
    kind = kPresKindNone;
    penTracking = 0;
    teardownPending = 0;
}

void DPresDocController::Destroy() { CloseDocumentObjects(); }

QelError DPresDocController::HasDocument(bool* out) const {
    if (!out)
        return presCtrlErrInvalidRequest;
    *out = views && model;
    return kQelOk;
}

QelError DPresDocController::IsModified(bool* out) {
    if (!model || !out)
        return presCtrlErrInvalidRequest;
    return model->IsModified(out);
}

// ---- Queries ----

QelError DPresDocController::GetCurrentViewCode(uint32_t* out) {
    if (!views || !out)
        return presCtrlErrInvalidRequest;
    *out = views->GetCurrentViewCode();
    return kQelOk;
}

QelError DPresDocController::GetCurrentSlideIndex(uint32_t* out) {
    if (!views || !out)
        return presCtrlErrInvalidRequest;
    *out = views->GetCurrentSlideIndex();
    return kQelOk;
}

QelError DPresDocController::GetSlideCount(uint16_t* out) {
    if (!views || !model || !out)
        return presCtrlErrInvalidRequest;
    return model->GetSlideCount(out, 0);
}

QelError DPresDocController::GetSlideTitle(uint32_t index, VString* out) {
    if (!views || !model || !out)
        return presCtrlErrInvalidRequest;
    uint32_t id = 0;
    QelError e = model->GetSlideId(index, &id, 0);
    return e == kQelOk ? model->GetSlideTitle(id, out) : e;
}

QelError DPresDocController::GetSlideAdvanceTime(uint32_t index, uint32_t* milliseconds) {
    if (!model || !milliseconds)
        return presCtrlErrInvalidRequest;
    uint32_t id = 0;
    QelError e = model->GetSlideId(index, &id, 0);
    return e == kQelOk ? model->GetSlideTiming(id, milliseconds) : e;
}

QelError DPresDocController::GetShowSlideRange(int16_t* first, int16_t* last) {
    if (!model || !first || !last)
        return presCtrlErrInvalidRequest;
    return model->GetShowSlideRange(first, last);
}

QelError DPresDocController::GetViewRect(QelRect* out) const {
    if (!out)
        return presCtrlErrInvalidRequest;
    *out = viewRect;
    return kQelOk;
}

QelError DPresDocController::GetCaret(DCursor** out) const {
    if (!out || !context.caret)
        return presCtrlErrInvalidRequest;
    *out = context.caret;
    return kQelOk;
}

QelError DPresDocController::GetImeHelper(DImeCompositionHelper** out) {
    if (!model || !out)
        return docCtrlErrNULLPointer;
    *out = nullptr;
    if (!imeHelper) {
        imeHelper = new (std::nothrow) DImeCompositionHelper();
        if (!imeHelper)
            return generalErrMemoryError;
        imeHelper->Attach(model, this);
    }
    // The caller's own reference.
    imeHelper->AddRef();
    *out = imeHelper;
    return kQelOk;
}

QelError DPresDocController::IsCommandEnabled(int32_t commandClass, bool* out) {
    if (!model || !views || !out)
        return presCtrlErrInvalidRequest;
    *out = false;
    uint32_t bit = 0;
    switch (commandClass) {
    case kPresCommandCopy:
    case kPresCommandCut:
        // The slide view has no text selection to copy.
        bit = views->GetCurrentViewCode() == kViewCodeSlide ? 0 : kCommandHasSelection;
        break;
    case kPresCommandUndo: bit = kCommandCanUndo; break;
    case kPresCommandRedo: bit = kCommandCanRedo; break;
    case kPresCommandDeleteSlide: bit = kCommandCanDeleteSlide; break;
    case kPresCommandDemote: bit = kCommandCanDemote; break;
    case kPresCommandPromote: bit = kCommandCanPromote; break;
    default: break;
    }
    if (!bit)
        return kQelOk;
    uint32_t bits = 0;
    QelError e = model->GetCommandState(bit, &bits);
    if (e == kQelOk)
        *out = (bits & bit) != 0;
    return e;
}

// ---- View requests ----

QelError DPresDocController::EnsureView(uint32_t code, bool* switchedOut) {
    if (!views)
        return presCtrlErrInvalidRequest;
    if (switchedOut)
        *switchedOut = false;
    if (!model || views->GetCurrentViewCode() == code)
        return kQelOk;
    if (switchedOut)
        *switchedOut = true;
    return Checked(views->SwitchView(code, true, kPresNoValue));
}

QelError DPresDocController::SetViewRect(const QelRect* rect) {
    if (!rect || rect->width <= 0 || rect->height <= 0)
        return views ? HandleFailure(presCtrlErrInvalidRequest) : presCtrlErrInvalidRequest;
    viewRect = *rect;
    return views ? Checked(views->SetViewRect(rect)) : kQelOk;
}

QelError DPresDocController::Paint(const QelRect* rect) {
    if (!views)
        return presCtrlErrInvalidRequest;
    return Checked(views->Paint(rect));
}

QelError DPresDocController::Refresh() {
    if (!views)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    return e == kQelOk ? Checked(views->Refresh()) : e;
}

QelError DPresDocController::GoToSlide(uint32_t index) {
    if (!views || !model)
        return presCtrlErrInvalidRequest;
    uint16_t count = 0;
    QelError e = model->GetSlideCount(&count, 0);
    if (e == kQelOk && index >= count)
        e = presCtrlErrInvalidRequest;
    if (e == kQelOk)
        e = views->GoToSlide(index);
    return Checked(e);
}

QelError DPresDocController::ScrollBy(uint32_t direction, int32_t amount, uint32_t scrollbar) {
    if (!views)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    return e == kQelOk ? Checked(views->ScrollBy(direction, amount, scrollbar)) : e;
}

QelError DPresDocController::ScrollByLine(uint32_t direction, uint32_t scrollbar) {
    if (!views)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    return e == kQelOk ? Checked(views->ScrollByLine(direction, scrollbar)) : e;
}

QelError DPresDocController::ScrollByPage(uint32_t direction, uint32_t scrollbar) {
    if (!views)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    return e == kQelOk ? Checked(views->ScrollByPage(direction, scrollbar)) : e;
}

QelError DPresDocController::ScrollToThumb(uint32_t thumb, uint32_t scrollbar) {
    if (!views)
        return docCtrlErrNULLPointer;
    QelError e = FinishPenTracking();
    return e == kQelOk ? Checked(views->ScrollToThumbAndUpdate(thumb, scrollbar)) : e;
}

QelError DPresDocController::MoveCaret(uint32_t direction, uint32_t keyFlags) {
    if (!views)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    return e == kQelOk ? Checked(views->MoveCaret(direction, keyFlags)) : e;
}

QelError DPresDocController::OnPenDown(int32_t x, int32_t y, uint32_t flags, const PresPoint* point,
                                       bool* handledOut) {
    if (!views || !point)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    e = views->OnPenDown(x, y, flags, point, handledOut);
    if (e != kQelOk)
        return HandleFailure(e);
    lastPen = *point;
    penTracking = 1;
    return kQelOk;
}

QelError DPresDocController::OnPenMove(int32_t x, int32_t y, uint32_t flags, const PresPoint* point,
                                       bool* handledOut) {
    if (!views || !point)
        return presCtrlErrInvalidRequest;
    if (!penTracking)
        return kQelOk;
    QelError e = views->OnPenMove(x, y, flags, point, handledOut);
    if (e != kQelOk)
        return HandleFailure(e);
    lastPen = *point;
    return kQelOk;
}

QelError DPresDocController::OnPenUp(int32_t x, int32_t y, uint32_t flags, const PresPoint* point,
                                     bool* handledOut) {
    if (!views || !point)
        return presCtrlErrInvalidRequest;
    if (!penTracking)
        return kQelOk;
    QelError e = views->OnPenUp(x, y, flags, point, handledOut);
    // Tracking ends whatever the view answered: a failed pen-up must not be sent again before every request.
    penTracking = 0;
    if (e != kQelOk)
        return HandleFailure(e);
    lastPen = *point;
    return kQelOk;
}

QelError DPresDocController::FinishPenTracking() {
    if (!penTracking)
        return kQelOk;
    bool handled = false;
    const PresPoint point = lastPen;
    return OnPenUp(0, 1, 0, &point, &handled);
}

// ---- Editing ----

QelError DPresDocController::CanEdit(bool* out, bool notify) {
    *out = false;
    return model->CanEditSelection(out, notify);
}

QelError DPresDocController::InsertText(const VString* text, bool* insertedOut) {
    if (insertedOut)
        *insertedOut = false;
    if (!model || !text)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    bool editable = false;
    if ((e = CanEdit(&editable, false)) != kQelOk)
        return HandleFailure(e);
    if (!editable) {
        // Typed on a slide without a title (the outline's empty title item): the slide gets one, as a new
        // slide's is made, and the text goes there. Where none can be made the key is refused in words.
        bool made = false;
        if ((e = AddTitleForSlideCaret(&made)) != kQelOk)
            return HandleFailure(e);
        if (!made)
            return Checked(CanEdit(&editable, true));
    }
    VString wide;
    if ((e = WideCopy(text, &wide)) != kQelOk)
        return HandleFailure(e);
    const uint32_t count = wide.GetLength();
    const auto* characters = reinterpret_cast<const uint16_t*>(wide.GetWideText());
    if ((e = model->InsertText(count ? characters : nullptr, count, 0)) != kQelOk)
        return KeyFailure(e);
    if (insertedOut)
        *insertedOut = true;
    return kQelOk;
}

QelError DPresDocController::AddTitleForSlideCaret(bool* made) {
    *made = false;
    PresSelection s{};
    QelError e = model->GetSelection(&s);

    if (e != kQelOk || !PresSelectionIsValid(&s) || s.anchorText != kPresWholeSlide || s.activeText != kPresWholeSlide ||
        s.anchorSlide != s.activeSlide)
        return e;
    // A slide that has a title keeps the rule for the slide as a whole: it takes no text, and the caller
    // says so.
    uint32_t id = 0, index = kPresNotFound;
    ISlide* slide = nullptr;
    if ((e = model->GetSlideId(s.anchorSlide, &id, 0)) != kQelOk || (e = model->GetSlide(id, &slide)) != kQelOk)
        return e;
    const bool hasTitle = slide->FindTitleText(&index) == kQelOk && index != kPresNotFound;
    (void)slide->Release();
    if (hasTitle)
        return kQelOk;
    uint16_t title = 0;
    e = model->AddTitlePlaceholder(s.anchorSlide, &title);
    // A model or a design without a title shape: nothing is made, and the caller says why.
    if (e == generalErrNotImplemented || e == ssdmErrNoLayoutForNewSlide)
        return kQelOk;
    if (e != kQelOk)
        return e;
    const PresSelection caret{s.anchorSlide, title, 0, s.anchorSlide, title, 0};
    if ((e = model->SetSelection(&caret)) != kQelOk)
        return e;
    bool editable = false;
    if ((e = CanEdit(&editable, false)) != kQelOk)
        return e;
    *made = editable;
    return kQelOk;
}

QelError DPresDocController::DeleteBackward() {
    if (!model)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    bool editable = false;
    if ((e = CanEdit(&editable)) == kQelOk && editable)
        e = model->InsertText(nullptr, 0, kModelBackspace);
    return e == kQelOk ? kQelOk : KeyFailure(e);
}

QelError DPresDocController::InsertCharacter(uint16_t character) {
    // The break goes in as a one-character cp1252 string made UTF-16, as typed text does.
    VString one;
    const char narrow = char(character);
    QelError e = one.SetBytes(&narrow, 1, kVStringCp1252);
    if (e == kQelOk)
        e = one.ConvertTo(kVStringUtf16LE);
    if (e == kQelOk)
        e = model->InsertText(reinterpret_cast<const uint16_t*>(one.GetWideText()), 1, 0);
    return e;
}

QelError DPresDocController::InsertBreak() {
    if (!model)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    bool editable = false;
    PresSelection s{};
    if ((e = CanEdit(&editable)) != kQelOk || !editable)
        return Checked(e);
    if ((e = model->GetSelection(&s)) != kQelOk)
        return HandleFailure(e);
    if (!PresSelectionIsValid(&s))
        return kQelOk;
    uint16_t character = kCharParagraphBreak;
    const uint16_t startSlide = s.anchorPosition <= s.activePosition ? s.anchorSlide : s.activeSlide;
    const uint16_t startText = s.anchorPosition <= s.activePosition ? s.anchorText : s.activeText;
    if (startText != kPresNotesText && startText != kPresWholeSlide) {
        uint32_t id = 0, type = 0;
        ISlide* slide = nullptr;
        e = model->GetSlideId(startSlide, &id, 0);
        if (e == kQelOk)
            e = model->GetSlide(id, &slide);
        if (e == kQelOk)
            e = slide->GetTextType(startText, &type);
        if (slide)
            (void)slide->Release();
        if (e != kQelOk)
            return HandleFailure(e);
        if (type == kTextTypeTitle || type == kTextTypeCenterTitle)
            character = kCharLineBreak;
    }
    e = InsertCharacter(character);
    return e == kQelOk ? kQelOk : KeyFailure(e);
}

// The conditions both title-split requests share, and whether the selection stands in a title followed by
// an editable text object.
QelError DPresDocController::TitleSplitTest(PresSelection* s, bool* applies, bool* titleCase, bool notify) {
    *applies = false;
    *titleCase = false;
    if (!views || !model || views->GetCurrentViewCode() != kViewCodeOutline)
        return kQelOk;
    bool editable = false;
    QelError e = CanEdit(&editable, notify);
    if (e != kQelOk || !editable)
        return e;
    if ((e = model->GetSelection(s)) != kQelOk || !PresSelectionIsValid(s))
        return e;
    if (s->anchorText == kPresNotesText || s->anchorText == kPresWholeSlide)
        return kQelOk;
    *applies = true;
    uint32_t id = 0, type = 0, count = 0, flags = 0;
    ISlide* slide = nullptr;
    e = model->GetSlideId(s->anchorSlide, &id, 0);
    if (e == kQelOk)
        e = model->GetSlide(id, &slide);
    if (e == kQelOk)
        e = slide->GetTextType(s->anchorText, &type);
    if (e == kQelOk && (type == kTextTypeTitle || type == kTextTypeCenterTitle)) {
        e = slide->GetTextObjectCount(&count);
        if (e == kQelOk && uint32_t(s->anchorText) + 1 < count) {
            e = slide->GetTextObjectFlags(s->anchorText + 1u, &flags);
            *titleCase = e == kQelOk && (flags & 1) == 0;
        }
    }
    if (slide)
        (void)slide->Release();
    return e;
}

QelError DPresDocController::CanSplitAfterTitle(bool* out) {
    if (!out)
        return presCtrlErrInvalidRequest;
    *out = false;
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    PresSelection s{};
    bool applies = false, titleCase = false;
    // Only a question (the toolbar asks it after every tap and key): a model that cannot answer leaves the
    // document open and the answer "no", and a text that cannot be edited says so only when the command
    // itself is given, not from under the toolbar (a message box there takes the keys typed meanwhile).
    if ((e = TitleSplitTest(&s, &applies, &titleCase, false)) != kQelOk)
        return e;
    *out = applies && !titleCase;
    return kQelOk;
}

QelError DPresDocController::SplitAfterTitle() {
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    PresSelection s{};
    bool applies = false, titleCase = false;
    if ((e = TitleSplitTest(&s, &applies, &titleCase, true)) != kQelOk)
        return HandleFailure(e);
    if (!applies)
        return kQelOk;
    const uint16_t slideIndex = s.anchorSlide;
    uint16_t textObject = s.anchorText;
    uint32_t point = 0;
    if (titleCase) {
        ++textObject;
    } else {
        // Forward from the selection's start to the end of its paragraph.
        uint32_t id = 0, length = 0;
        ISlide* slide = nullptr;
        uint16_t* text = nullptr;
        e = model->GetSlideId(slideIndex, &id, 0);
        if (e == kQelOk)
            e = model->GetSlide(id, &slide);
        if (e == kQelOk)
            e = slide->GetText(textObject, &text, &length);
        point = s.anchorPosition <= s.activePosition ? s.anchorPosition : s.activePosition;
        if (point > length)
            point = length;
        while (e == kQelOk && point < length && text[point] != kCharParagraphBreak)
            ++point;
        std::free(text);
        if (slide)
            (void)slide->Release();
        if (e != kQelOk)
            return HandleFailure(e);
    }
    if ((e = SetCaretAt(slideIndex, textObject, point)) == kQelOk)
        e = InsertCharacter(kCharParagraphBreak);
    if (e == kQelOk && titleCase)
        e = SetCaretAt(slideIndex, textObject, 0);
    return e == kQelOk ? kQelOk : KeyFailure(e);
}

QelError DPresDocController::SelectionInOneTextObject(PresSelection* out, bool* usable) {
    *usable = false;
    QelError e = model->GetSelection(out);
    if (e == kQelOk)
        *usable = SelectionInOneObject(*out) && !PresSelectionIsCollapsed(out);
    return e;
}

QelError DPresDocController::Copy(VFile* clipboard) {
    if (!model || !views || !clipboard)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    PresSelection s{};
    bool usable = false;
    if ((e = SelectionInOneTextObject(&s, &usable)) == kQelOk && usable)
        e = model->CopyToClipboard(clipboard);
    return Checked(e);
}

QelError DPresDocController::Cut(VFile* clipboard) {
    if (!model || !views || !clipboard)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    PresSelection s{};
    bool usable = false;
    if ((e = SelectionInOneTextObject(&s, &usable)) == kQelOk && usable)
        e = model->CutToClipboard(clipboard);
    return Checked(e);
}

QelError DPresDocController::Paste(VFile* clipboard) {
    if (!model || !clipboard)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    if (e != kQelOk)
        return e;
    bool editable = false;
    if ((e = CanEdit(&editable)) == kQelOk && editable)
        e = model->PasteFromClipboard(clipboard);
    return Checked(e);
}

QelError DPresDocController::Undo() {
    if (!model)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    return e == kQelOk ? Checked(model->Undo()) : e;
}

QelError DPresDocController::Redo() {
    if (!model)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    return e == kQelOk ? Checked(model->Redo()) : e;
}

QelError DPresDocController::DemoteParagraph() {
    if (!model)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    bool enabled = false;
    if (e == kQelOk && (e = IsCommandEnabled(kPresCommandDemote, &enabled)) == kQelOk && enabled)
        e = model->DemoteParagraph();
    return Checked(e);
}

QelError DPresDocController::PromoteParagraph() {
    if (!model)
        return presCtrlErrInvalidRequest;
    QelError e = FinishPenTracking();
    bool enabled = false;
    if (e == kQelOk && (e = IsCommandEnabled(kPresCommandPromote, &enabled)) == kQelOk && enabled)
        e = model->PromoteParagraph();
    return Checked(e);
}

QelError DPresDocController::InsertNewSlide() {
    if (!model)
        return presCtrlErrInvalidRequest;
    PresSelection s{};
    QelError e = model->GetSelection(&s);
    if (e == kQelOk && !PresSelectionIsValid(&s))
        e = presCtrlErrInvalidRequest;
    if (e == kQelOk)
        e = model->InsertNewSlide();
    return Checked(e);
}

QelError DPresDocController::DuplicateSlide() {
    if (!model)
        return presCtrlErrInvalidRequest;
    PresSelection s{};
    QelError e = model->GetSelection(&s);
    if (e == kQelOk && !PresSelectionIsValid(&s))
        e = presCtrlErrInvalidRequest;
    if (e == kQelOk)
        e = model->DuplicateSlide();
    return Checked(e);
}

QelError DPresDocController::DeleteSlide() {
    if (!model)
        return presCtrlErrInvalidRequest;
    PresSelection s{};
    QelError e = model->GetSelection(&s);
    if (e == kQelOk && !PresSelectionIsValid(&s))
        e = presCtrlErrInvalidRequest;
    if (e == kQelOk)
        e = model->DeleteSlide();
    return Checked(e);
}

QelError DPresDocController::SetSlideOrder(const uint32_t* order, uint32_t count) {
    if (!views || !model || (count && !order))
        return presCtrlErrInvalidRequest;
    uint16_t slides = 0;
    QelError e = model->GetSlideCount(&slides, 0);
    if (e != kQelOk)
        return HandleFailure(e);
    // The list must name each slide once: anything else would lose or double a slide.
    if (count != slides)
        return HandleFailure(presCtrlErrInvalidRequest);
    auto* ids = static_cast<uint32_t*>(std::calloc(slides ? slides : 1, sizeof(uint32_t)));
    if (!ids)
        return HandleFailure(ssResourcesErrMemoryError);
    for (uint32_t i = 0; i < slides && e == kQelOk; ++i)
        e = model->GetSlideId(uint16_t(order[i]), &ids[i], 0);
    if (e == kQelOk)
        e = model->SetSlideOrder(ids);
    std::free(ids);
    return Checked(e);
}

// ---- Find and replace ----

QelError DPresDocController::Find(const VString* text, bool* doneOut) {
    if (!views || !text || !doneOut)
        return presCtrlErrInvalidRequest;
    *doneOut = false;
    if (text->GetLength() == 0)
        return HandleFailure(presCtrlErrInvalidRequest);
    VString wide;
    QelError e = WideCopy(text, &wide);
    if (e == kQelOk)
        e = views->FindEngine()->Find(&wide, doneOut, kFindInteractive);
    return Checked(e);
}

QelError DPresDocController::Replace(const VString* replacement, const VString* findText, bool* doneOut) {
    if (!views || !model || !replacement || !findText || !doneOut)
        return presCtrlErrInvalidRequest;
    VString wide;
    QelError e = WideCopy(replacement, &wide);
    PresSelection s{};
    bool usable = false;
    if (e == kQelOk)
        e = SelectionInOneTextObject(&s, &usable);
    if (e == kQelOk && usable)
        e = model->ReplaceSelectedText(&wide);
    if (e != kQelOk)
        return HandleFailure(e);
    return Find(findText, doneOut);
}

QelError DPresDocController::ReplaceAll(const VString* findText, const VString* replacement, uint16_t* countOut) {
    if (!views || !model || !findText || !replacement || !countOut)
        return presCtrlErrInvalidRequest;
    *countOut = 0;
    // An empty find text matches everywhere: the replace loop would never end.
    if (findText->GetLength() == 0)
        return HandleFailure(presCtrlErrInvalidRequest);
    VString wideFind, wideReplacement;
    QelError e = WideCopy(findText, &wideFind);
    if (e == kQelOk)
        e = WideCopy(replacement, &wideReplacement);
    if (e != kQelOk)
        return HandleFailure(e);
    views->ForgetFind();
    const uint32_t code = views->GetCurrentViewCode();
    const uint32_t slide = views->GetCurrentSlideIndex();
    PresFindWithText engine(views->FindEngine(), &wideFind);
    e = model->SetBatchEditMode(true);
    if (e == kQelOk) {
        e = model->SearchText(&engine, 0, &wideReplacement, countOut);
        const QelError off = model->SetBatchEditMode(false);
        if (e == kQelOk)
            e = off;
    }
    if (e == kQelOk && views) {
        if (views->GetCurrentViewCode() != code)
            e = views->SwitchView(code, true, slide);
        else if (views->GetCurrentSlideIndex() != slide)
            e = views->GoToSlide(slide);
    }
    return Checked(e);
}

QelError DPresDocController::EndFind() {
    if (!views)
        return presCtrlErrInvalidRequest;
    views->ForgetFind();
    return kQelOk;
}

// ---- Failure policy ----

QelError DPresDocController::HandleFailure(QelError code) {
    // A code of the view module (the one ssViewErrUnknown ends) is repaired by a new layout.
    if ((code & 0xFFFFFF00u) == (ssViewErrUnknown & 0xFFFFFF00u) && views) {
        views->DropQueue();
        code = views->Refresh();
    }
    if (code == kQelOk)
        return kQelOk;
    if (views)
        views->DropQueue();
    if (teardownHeld)
        teardownPending = 1;
    else
        CloseDocumentObjects();
    return code;
}

bool DPresDocController::StorageFull(QelError code) const {
    return context.platformExtender && context.platformExtender->IsStorageFullError(code);
}

QelError DPresDocController::KeyFailure(QelError code) {
    // A full storage is not a damaged document: the model took the refused key back, so the document is
    // what its work files hold. The views are laid out from it again and it stays open, so that the user
    // can make room and save.
    if (model && views && StorageFull(code)) {
        views->DropQueue();
        if (views->Refresh() == kQelOk)
            return code;
    }
    return HandleFailure(code);
}

void DPresDocController::HoldTeardown(bool hold) {
    teardownHeld = hold ? 1 : 0;
    if (hold || !teardownPending)
        return;
    teardownPending = 0;
    CloseDocumentObjects();
}

}  // namespace vistrel
