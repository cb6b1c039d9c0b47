// The word model base: construction and the document's life (load, reopen, suspend, close, save with its
// atomic replace, recovery), the selection and its notices, changes and their notices, undo and redo.
// The queries and commands of later layers answer generalErrNotImplemented until they are built.
#include "word/model/model/DWordModelBase.h"

#include "foundation/io/VFile.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/WordSeparator.h"
#include "foundation/messaging/MessageChannels.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "word/model/records/DFib.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/messages/ChangeNotifyMessages.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "foundation/messaging/DPasswordMessage.h"
#include "word/model/messages/SelectionMessages.h"
#include "word/model/model/DWordState.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "word/model/interface/StoryCpMapper.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/plex/DDataMessenger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace scribon {

namespace {

constexpr uint32_t kRecoveredDataBlock = 30000;
constexpr uint32_t kRecoveredDataNameSize = 32;
constexpr uint32_t kRecoveredDataReserve = 10000;
constexpr uint32_t kShowSelectionValue = 3;
constexpr uint32_t kSelectedTextLimit = 511;
constexpr uint32_t kWordWindow = 100;

// Messages of the model's message table that the life of a document shows.
constexpr uint32_t kMessageWorkFilesLost = 6;
constexpr uint32_t kMessageReadOnly = 7;
constexpr uint32_t kMessageRestored = 8;
constexpr uint32_t kMessageStorageLow = 9;
constexpr uint32_t kMessageChangeNotKept = 10;

// Posts a notice made with one reference and gives that reference up.
QelError PostNotice(ListenerMap* map, uint32_t channel, DMessage* message) {
    if (!message) return wordErrMemoryError;
    const QelError e = map ? ListenerMapNotify(map, channel, message) : kQelOk;
    message->Release();
    return e;
}

bool SameFilePath(const VFile* a, const VFile* b) {
    if (a == b) return true;
    if (!a || !b || !a->path || !b->path) return false;
    const WCHAR* p = a->path;
    const WCHAR* q = b->path;
    for (; *p && *q; ++p, ++q) {
        WCHAR x = *p, y = *q;
        if (x >= u'A' && x <= u'Z') x = WCHAR(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = WCHAR(y - u'A' + u'a');
        if (x != y) return false;
    }
    return *p == *q;
}

void FormatDocumentId(uint32_t id, char* out) {
    if (id == 0) {
        out[0] = 0;
        return;
    }
    std::snprintf(out, 12, "%u", id);
}

uint32_t ParseDocumentId(const char* text) {
    uint32_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10 + uint32_t(*p - '0');
    return value;
}

bool IsRangeKind(uint32_t kind) { return kind == kChangeKindProperties || kind == kChangeKindRange; }

// What one step changed in one story, gathered record by record while undo or redo walks the step.
struct RangeRecordEntry {
    uint32_t propertyStart = kQelNone;
    uint32_t propertyEnd = kQelNone;
    uint32_t firstText = kQelNone;
    uint32_t netInserted = 0;
    uint32_t netDeleted = 0;
    int32_t lengthChange = 0;
    uint8_t paragraphScope = 0;
    uint8_t scope2 = 0;
    uint8_t scope3 = 0;
};

struct RangeRecord {
    RangeRecordEntry entries[kStoryNone];
};

} // namespace

// ---- Companions ----

QelError DWordModelSelectionChanger::SetSelection(uint32_t story, uint32_t count, const CpRange* ranges,
                                                  uint32_t caretArgument, uint32_t windowStart, uint32_t windowEnd) {
    return model->SetSelection(story, count, ranges, caretArgument, windowStart, windowEnd);
}

QelError DWordModelTextBoxHelper::GetTextBoxRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                                  uint32_t* endOut) {
    return model->GetTextBoxAnchorRange(story, position, startOut, endOut);
}

void DWordModelTimerManagerCallback::OnTimer(uint32_t timerId, uintptr_t) { (void)model->OnChangeTimer(timerId); }

// ---- Construction and destruction ----

DWordModelBase::DWordModelBase() = default;

DWordModelBase::~DWordModelBase() {
    if (file) {
        (void)file->Close();
        delete file;
        file = nullptr;
    }
    delete storyMapper;
    delete selection;
    delete generalJournal;
    delete undoSelectionJournal;
    delete redoSelectionJournal;
    if (pendingDataChange) pendingDataChange->Release();
    StopChangeTimer();
    delete selectionChanger;
    delete timerCallback;
    delete textBoxHelper;
    std::free(paragraphScratch);
}

QelError DWordModelBase::InitSession() {
    initialized = 1;
    if (!selection) selection = new (std::nothrow) SelectionList();
    if (!selection) return wpdmErrMemoryError;
    if (!pendingDataChange) {
        pendingDataChange = new (std::nothrow) DDataChangeMessage();
        if (pendingDataChange && !pendingDataChange->entries) {
            pendingDataChange->Release();
            pendingDataChange = nullptr;
        }
    }
    if (!pendingDataChange) return wpdmErrMemoryError;
    if (!selectionChanger) selectionChanger = new (std::nothrow) DWordModelSelectionChanger(this);
    if (!selectionChanger) return wpdmErrMemoryError;
    if (!timerCallback) timerCallback = new (std::nothrow) DWordModelTimerManagerCallback(this);
    if (!timerCallback) return wpdmErrMemoryError;
    if (!textBoxHelper) textBoxHelper = new (std::nothrow) DWordModelTextBoxHelper(this);
    if (!textBoxHelper) return wpdmErrMemoryError;
    if (!paragraphScratch)
        paragraphScratch = static_cast<ParagraphProperties*>(std::calloc(1, sizeof(ParagraphProperties)));
    if (!paragraphScratch) return wpdmErrMemoryError;
    lookupMode = lookupNextMode = 3;
    lookupOrigin = lookupPosition = lookupEnd = 0;
    return CreateDataMessenger();
}

// ---- Work files and the saved state ----

QelError DWordModelBase::BuildWorkFileName(char* buffer, uint32_t size, const char* name) const {
    if (!buffer || !name) return generalErrInvalidParameter;
    const size_t idLength = std::strlen(documentIdText), nameLength = std::strlen(name);
    if (idLength + nameLength + 1 > size) return generalErrBufferTooSmall;
    std::memcpy(buffer, documentIdText, idLength);
    std::memcpy(buffer + idLength, name, nameLength + 1);
    return kQelOk;
}

QelError DWordModelBase::ReadSavedState(uint32_t* statusOut, uint32_t* undoPositionOut,
                                        IPlatformModelExtender* platformObject) {
    if (!statusOut) return generalErrInvalidParameter;
    VFile state;
    QelError e = TempFileOpen(platformObject, &state, "SavedState.qel", documentIdText, false);
    bool open = false;
    if (e == kQelOk) (void)state.IsOpen(&open);
    if (e == kQelOk && !open) e = vfileErrFileNotFound;
    uint32_t version = 0;
    uint16_t status = 0;
    if (e == kQelOk) {
        (void)state.Close();
        e = state.Open(kVFileReadOnly);
    }
    if (e == kQelOk) e = state.ReadU32(&version);
    if (e == kQelOk && version > kWordStateVersion) e = wpdmErrWorkingFileIsTooNew;
    if (e == kQelOk) e = state.ReadU16(&status);
    if (e == kQelOk) *statusOut = status;
    if (e == kQelOk && undoPositionOut) e = state.ReadU32(undoPositionOut);
    if (e == vfileErrEOF) e = wordErrCorruptJournal;
    const QelError closed = state.Close();
    return e ? e : (open ? closed : kQelOk);
}

QelError DWordModelBase::WriteSavedState(uint32_t status, IPlatformModelExtender* platformObject) {
    VFile state;
    QelError e = TempFileOpen(platformObject, &state, "SavedState.qel", documentIdText, false);
    bool open = false;
    if (e == kQelOk) (void)state.IsOpen(&open);
    if (e == kQelOk && !open) e = vfileErrFileNotFound;
    uint32_t version = 0;
    if (e == kQelOk) e = state.ReadU32(&version);
    if (e == vfileErrEOF) e = wordErrCorruptJournal;
    if (e == kQelOk && version > kWordStateVersion) e = wpdmErrWorkingFileIsTooNew;
    if (e == kQelOk) e = state.SeekTo(4);
    if (e == kQelOk) e = state.WriteU16(uint16_t(status));
    const QelError closed = open ? state.Close() : kQelOk;
    return e ? e : closed;
}

QelError DWordModelBase::CreateRecoveredDataFile(VFile* target) {
    if (!target || !platform) return generalErrInvalidParameter;
    for (uint32_t n = 1;; ++n) {
        char name[40];
        std::snprintf(name, sizeof name, "RecoveredData_%u.qel", n);
        QelError e = platform->SetTempFilePath(target, name);
        uint8_t exists = 0;
        if (e == kQelOk) e = platform->FileExists(target, &exists);
        if (e != kQelOk) return e;
        if (exists) continue;
        e = target->Create();
        if (e == kQelOk) e = target->Open(kVFileReadWrite);
        return e;
    }
}

// Each block is written into the recovered-data file before it is cut from the work file, so a failed
// write loses nothing: the bytes are still in the work file.
QelError DWordModelBase::AppendFileToRecoveredData(VFile* recoveredData, VFile* workFile, const char* name) {
    if (!recoveredData || !workFile || !name) return generalErrInvalidParameter;
    uint8_t field[kRecoveredDataNameSize] = {};
    std::strncpy(reinterpret_cast<char*>(field), name, kRecoveredDataNameSize);
    bool wasOpen = false;
    QelError e = workFile->IsOpen(&wasOpen);
    if (e == kQelOk && !wasOpen) e = workFile->Open(kVFileReadWrite);
    if (e != kQelOk) return e;
    uint32_t length = 0, freeStorage = 0xFFFFFFFF;
    e = workFile->GetSize(&length);
    if (e == kQelOk && length > 0) {
        if (platform) e = platform->GetFreeStorage(nullptr, &freeStorage);
        uint8_t* block = e == kQelOk ? static_cast<uint8_t*>(std::malloc(kRecoveredDataBlock)) : nullptr;
        if (e == kQelOk && !block) e = wpdmErrMemoryError;
        // Short of room for two copies, each block moves: it leaves the work file once it is written.
        const bool move = uint64_t(freeStorage) < uint64_t(length) + kRecoveredDataReserve;
        if (e == kQelOk) e = recoveredData->Write(kRecoveredDataNameSize, field, nullptr);
        if (e == kQelOk) e = recoveredData->WriteU32(length);
        if (e == kQelOk) e = workFile->SeekTo(0);
        uint32_t remaining = length;
        while (e == kQelOk && remaining > 0) {
            const uint32_t chunk = remaining < kRecoveredDataBlock ? remaining : kRecoveredDataBlock;
            uint32_t got = 0;
            e = workFile->Read(chunk, block, &got);
            if (e == kQelOk && got != chunk) e = vfileErrEOF;
            if (e == kQelOk) e = recoveredData->Write(chunk, block, nullptr);
            if (e == kQelOk) e = recoveredData->FlushBuffer();
            if (e == kQelOk && move) {
                e = workFile->SeekTo(0);
                if (e == kQelOk) e = workFile->DeleteBytes(chunk);
            }
            if (e == kQelOk) remaining -= chunk;
        }
        std::free(block);
    }
    if (!wasOpen) {
        const QelError closed = workFile->Close();
        if (e == kQelOk) e = closed;
    }
    return e;
}

// ---- Loading, reopening, suspending, closing ----

QelError DWordModelBase::LoadDocument(VFile* documentFile, IPlatformModelExtender* platformObject, uint32_t,
                                      uint32_t noReservationNotice, const CpRange* selectionRecord,
                                      uint32_t* loadFlags, uint32_t sourceOption) {
    if (initialized) return wpdmErrAlreadyLoaded;
    uint32_t localFlags = 0;
    if (!loadFlags) loadFlags = &localFlags;
    QelError e = kQelOk;
    platform = platformObject;
    messageQueue = platform ? platform->GetListenerMap() : nullptr;
    timerManager = platform ? platform->GetTimerManager() : nullptr;
    if (!platform || !messageQueue) e = wpdmErrMemoryError;
    if (e == kQelOk) e = InitSession();
    if (e == kQelOk && !documentFile) e = generalErrInvalidParameter;
    if (e == kQelOk) {
        file = new (std::nothrow) VFile();
        if (!file) e = wpdmErrMemoryError;
    }
    if (e == kQelOk) e = file->CopyPathFrom(*documentFile);
    if (e == kQelOk) e = OpenSourceFile(file, sourceOption);
    if (e == kQelOk) e = ReadProtectionFlags(&protectionFlags);
    if (e == kQelOk && (protectionFlags & kProtectionEncrypted)) {
        *loadFlags |= kLoadPasswordAsked;
        e = RequestPassword();
    }
    if (e == kQelOk && (protectionFlags & kProtectionWriteReservation) && !noReservationNotice &&
        !(*loadFlags & kLoadNoReservationNotice)) {
        IModelResourceManager* resources = platform->GetResourceManager(0);
        if (resources) e = resources->ShowMessage(kMessageReadOnly, nullptr);
    }
    if (e != kQelOk) {
        std::memset(documentIdText, 0, sizeof documentIdText);
        documentChecksum = 0;
        return e;
    }

    uint32_t dataFlag = 0;
    uint8_t built = 0;
    e = ExtractSourceData(&dataFlag, loadFlags, &built);
    if (e == kQelOk && !(*loadFlags & kLoadRestored)) e = InitializeModel(dataFlag, built);
    if (e == kQelOk) {
        pendingDataChange->ResetEntries();
        e = CheckLowStorage();
    }
    if (e == kQelOk && built) {
        selection->Clear();
        selection->story = kStoryMain;
        e = selectionRecord ? selection->AddRange(selectionRecord->start, selectionRecord->end)
                            : selection->AddRange(0, 0);
    }
    if (e == kQelOk && !(*loadFlags & kLoadRestored)) {
        DWordState* state = GetWordState();
        e = state ? state->SetStatus(kStateStatusOpen) : kQelOk;
    }
    if (e != kQelOk && built) (void)CloseDocument();
    return e;
}

QelError DWordModelBase::RequestPassword() {
    auto* message = new (std::nothrow) DPasswordMessage();
    if (!message) return generalErrMemoryError;
    QelError e = message->InitBuffers();
    if (e == kQelOk && file) e = file->GetFileName(message->fileName);
    while (e == kQelOk) {
        *message->answered = 0;
        *message->cancelled = 0;
        e = messageQueue ? ListenerMapNotify(messageQueue, kChannelPassword, message) : kQelOk;
        if (e != kQelOk) break;
        if (*message->cancelled) {
            e = wpdmErrPasswordCancelled;
            break;
        }
        if (!*message->answered) {
            e = wpdmErrPasswordNotGiven;
            break;
        }
        uint8_t accepted = 0;
        e = Decrypt(message->password, &accepted);
        message->WipePassword();
        if (e != kQelOk || accepted) break;
        message->retry = 1;
    }
    message->WipePassword();
    message->Release();
    return e;
}

QelError DWordModelBase::InitializeModel(uint32_t dataFlag, uint8_t builtFlag) {
    IStoryLengths* documentInfo = nullptr;
    QelError e = LoadFib(&documentInfo, 0);
    if (e != kQelOk) return e;
    if (!documentInfo) return generalErrNULLPointer;
    delete storyMapper;
    storyMapper = new (std::nothrow) StoryCpMapper(documentInfo);
    if (!storyMapper) return wpdmErrMemoryError;
    e = CreateJournals(dataFlag, builtFlag);
    if (e == kQelOk) e = CreateDeleteQueue(dataFlag, builtFlag);
    if (e == kQelOk) e = BuildModel(dataFlag, builtFlag);
    if (e == kQelOk) {
        DWordState* state = GetWordState();
        generalJournal->wordState = state;
        if (state) state->generalJournal = generalJournal;
        e = CompleteModelBuild(dataFlag, builtFlag);
    }
    return e;
}

QelError DWordModelBase::CreateJournals(uint32_t dataFlag, uint8_t builtFlag) {
    delete generalJournal;
    delete undoSelectionJournal;
    delete redoSelectionJournal;
    generalJournal = new (std::nothrow) GChangeJournal();
    undoSelectionJournal = new (std::nothrow) SelChangeJournal();
    redoSelectionJournal = new (std::nothrow) SelChangeJournal();
    if (!generalJournal || !undoSelectionJournal || !redoSelectionJournal) return wpdmErrMemoryError;
    QelError e = generalJournal->Open(storyMapper, platform, documentIdText, dataFlag, builtFlag != 0);
    if (e == kQelOk)
        e = undoSelectionJournal->Open(0, generalJournal, selection, platform, documentIdText, dataFlag);
    if (e == kQelOk)
        e = redoSelectionJournal->Open(1, generalJournal, selection, platform, documentIdText, dataFlag);
    return e;
}

QelError DWordModelBase::OpenDocument(VFile* documentFile, IPlatformModelExtender* platformObject,
                                      const DocumentId* documentId, DWordViewState* viewState, uint32_t openMode) {
    if (!documentId) return generalErrInvalidParameter;
    uint32_t loadFlags = kLoadNoReservationNotice;
    if (openMode == 1) loadFlags |= kLoadRestore;
    if (openMode == 2) loadFlags |= kLoadDiscard;
    FormatDocumentId(documentId->id, documentIdText);
    documentChecksum = documentId->checksum;

    uint8_t hasData = 0;
    uint32_t status = 0;
    bool statusRead = false;
    QelError e = HasRecoveryData(platformObject, &hasData);
    if (e == kQelOk && hasData) {
        e = ReadSavedState(&status, nullptr, platformObject);
        statusRead = e == kQelOk;
        if (e == kQelOk && status == kStateStatusReopened) e = WriteSavedState(kStateStatusOpen, platformObject);
        if (e == kQelOk && status == kStateStatusSuspended) e = WriteSavedState(kStateStatusReopened, platformObject);
    } else if (e == kQelOk) {
        IModelResourceManager* resources = platformObject ? platformObject->GetResourceManager(0) : nullptr;
        if (resources) (void)resources->ShowMessage(kMessageWorkFilesLost, nullptr);
        std::memset(documentIdText, 0, sizeof documentIdText);
        documentChecksum = 0;
    }
    if (e == kQelOk) e = LoadDocument(documentFile, platformObject, 0, 0, nullptr, &loadFlags, 0);
    if ((e == wpdmErrRecoveryDecisionNeeded || e == wpdmErrChangedFileDecisionNeeded) && statusRead)
        (void)WriteSavedState(status, platformObject);
    if (e != kQelOk) return e;
    if (loadFlags & kLoadSaveAfterOpen) {
        e = Save();
        if (e != kQelOk) return e;
    }
    if (viewState && documentId->id != 0 && ParseDocumentId(documentIdText) == documentId->id) {
        DWordState* state = GetWordState();
        if (state) {
            e = state->LoadViewState(viewState);
            if (e != kQelOk) return e;
        }
    }
    if (loadFlags & kLoadRestored) {
        IModelResourceManager* resources = platform ? platform->GetResourceManager(0) : nullptr;
        if (resources) return resources->ShowMessage(kMessageRestored, nullptr);
    }
    return kQelOk;
}

QelError DWordModelBase::SaveRecoveryState(DWordViewState* viewState) {
    QelError e = EndPendingChange();
    StopChangeTimer();
    DWordState* state = GetWordState();
    if (e == kQelOk && state) e = state->SetStatus(kStateStatusSuspending);
    if (e == kQelOk) e = FlushChanges();
    if (e == kQelOk && state && viewState) e = state->SaveViewState(viewState);
    if (e == kQelOk) e = CloseDocumentObjects(0);
    if (e == kQelOk) e = DeleteExtractedFiles(0);
    if (e == kQelOk) e = WriteSavedState(kStateStatusSuspended, platform);
    std::memset(documentIdText, 0, sizeof documentIdText);
    return e;
}

QelError DWordModelBase::CloseDocument() {
    StopChangeTimer();
    DWordState* state = GetWordState();
    if (state) (void)state->SetStatus(kStateStatusClosed);
    const QelError e = CloseDocumentObjects(1);
    (void)DeleteExtractedFiles(1);
    std::memset(documentIdText, 0, sizeof documentIdText);
    return e;
}

QelError DWordModelBase::CleanUpDocumentFiles(IPlatformModelExtender* platformObject, const uint32_t* documentId,
                                              uint8_t keep) {
    if (!documentId) return generalErrInvalidParameter;
    FormatDocumentId(*documentId, documentIdText);
    if (platformObject) platform = platformObject;
    const QelError e = DeleteWorkFiles(keep);
    if (e == kQelOk) {
        std::memset(documentIdText, 0, sizeof documentIdText);
        documentChecksum = 0;
    }
    return e;
}

QelError DWordModelBase::CloseDocumentObjects(uint8_t discard) {
    QelError e = kQelOk;
    DDataMessenger* messenger = GetDataMessenger();
    if (messenger) {
        e = messenger->CloseFiles(discard != 0);
        if (e != kQelOk) return e;
        messenger->DestroyObjects();
    }
    if (generalJournal) {
        e = generalJournal->CloseFiles(discard != 0);
        if (e != kQelOk) return e;
    }
    if (undoSelectionJournal) e = undoSelectionJournal->CloseFiles(discard != 0);
    if (e == kQelOk && redoSelectionJournal) e = redoSelectionJournal->CloseFiles(discard != 0);
    return e;
}

QelError DWordModelBase::IsModified(uint8_t* modifiedOut) {
    if (!modifiedOut) return generalErrInvalidParameter;
    *modifiedOut = 0;
    QelError e = EndPendingChange();
    if (e != kQelOk) return e;
    DWordState* state = GetWordState();
    *modifiedOut = state && state->undoPosition != 0 ? 1 : 0;
    return kQelOk;
}

QelError DWordModelBase::GetDocumentId(DocumentId* idOut) {
    if (!idOut) return kQelOk;
    idOut->id = ParseDocumentId(documentIdText);
    idOut->checksum = documentChecksum;
    return kQelOk;
}

VFile* DWordModelBase::GetFile() { return file; }

QelError DWordModelBase::CopyFileTo(VFile* other) {
    if (!other || !file) return generalErrInvalidParameter;
    return file->CopyPathFrom(*other);
}

// ---- The recovery decision ----

QelError DWordModelBase::DecideRecovery(uint32_t sourceChecksum, uint32_t* loadFlags, RecoveryDecision* decisionOut) {
    if (!loadFlags || !decisionOut) return generalErrInvalidParameter;
    *decisionOut = RecoveryDecision{RecoveryAction::FreshCopy, 0, 0, 0};
    if (documentIdText[0] == 0) return kQelOk; // no earlier run of this document
    uint32_t status = 0, undo = 0;
    QelError e = ReadSavedState(&status, &undo, platform);
    if (e == vfileErrFileNotFound) return kQelOk;
    if (e != kQelOk) return e;
    decisionOut->status = status;
    decisionOut->undoPosition = undo;
    const bool restore = (*loadFlags & kLoadRestore) != 0, discard = (*loadFlags & kLoadDiscard) != 0;
    if (sourceChecksum == documentChecksum) {
        if (status == kStateStatusReopened) {
            decisionOut->action = RecoveryAction::Continue;
        } else if (undo == 0) {
            decisionOut->action = RecoveryAction::FreshCopy;
        } else if (restore) {
            decisionOut->action = RecoveryAction::Restore;
        } else if (discard) {
            decisionOut->packWorkFiles = status == kStateStatusRecovering ? 1 : 0;
        } else {
            return wpdmErrRecoveryDecisionNeeded;
        }
        return kQelOk;
    }
    // The source changed since its work files were made: only a suspended run with work may continue,
    // and then the source is saved over at once.
    if (status == kStateStatusReopened && undo > 0) {
        if (restore) {
            *loadFlags |= kLoadSaveAfterOpen;
            decisionOut->action = RecoveryAction::Continue;
        } else if (!discard) {
            return wpdmErrChangedFileDecisionNeeded;
        }
    }
    return kQelOk;
}

// After a replay every journal must stand where the replayed steps end: anything else means the journals
// do not belong together and the document would be rebuilt wrongly.
QelError DWordModelBase::CheckJournals() {
    DWordState* state = GetWordState();
    if (!state || state->undoPosition != state->stepCount) return wordErrCorruptJournal;
    if (generalJournal && generalJournal->journalFile) {
        uint32_t size = 0;
        QelError e = generalJournal->journalFile->GetSize(&size);
        if (e != kQelOk) return e;
        if (generalJournal->Position() != size) return wordErrCorruptJournal;
    }
    if (undoSelectionJournal && !undoSelectionJournal->AtEnd()) return wordErrCorruptJournal;
    if (redoSelectionJournal && !redoSelectionJournal->AtEnd()) return wordErrCorruptJournal;
    return kQelOk;
}

QelError DWordModelBase::DiscardRedo() {
    QelError e = generalJournal ? generalJournal->DiscardRedo() : kQelOk;
    if (e == kQelOk && undoSelectionJournal) e = undoSelectionJournal->DiscardRedo();
    if (e == kQelOk && redoSelectionJournal) e = redoSelectionJournal->DiscardRedo();
    DDataMessenger* messenger = GetDataMessenger();
    if (e == kQelOk && messenger) e = messenger->DiscardRedo();
    return e;
}

// ---- Saving ----

QelError DWordModelBase::Save() {
    if (readOnly) return wpdmErrReadOnly;
    return SaveToFile(file);
}

QelError DWordModelBase::SaveToFile(VFile* target) { return SaveInto(target, SameFilePath(target, file)); }

QelError DWordModelBase::SaveAs(VFile* target, uint8_t deleteOld) {
    if (!target || !file) return generalErrInvalidParameter;
    if (SameFilePath(target, file)) return SaveToFile(file);
    VFile oldFile;
    QelError e = oldFile.CopyPathFrom(*file);
    if (e == kQelOk) e = SaveInto(target, true);
    if (e != kQelOk) return e;
    if (deleteOld) {
        if (oldFile.DeleteFromDisk() == kQelOk) readOnly = 0;
    } else {
        readOnly = 0;
    }
    return kQelOk;
}

QelError DWordModelBase::SaveCopyAs(VFile* target) {
    if (!target || !file) return generalErrInvalidParameter;
    if (SameFilePath(target, file)) return SaveToFile(file);
    return SaveInto(target, false);
}

// Every save writes a complete new file beside the target and then replaces the target atomically; only
// a successful replace clears the journals, writes status 1 and stores the new checksum. Any failure
// leaves the target as it was and the document open with its work intact. toDocument: the target is the
// document file, or becomes it (SaveAs).
QelError DWordModelBase::SaveInto(VFile* target, bool toDocument) {
    if (!target || !target->path || !file) return generalErrInvalidParameter;
    const bool sameFile = SameFilePath(target, file);
    bool exists = false;
    QelError e = target->Exists(&exists);
    if (e == kQelOk && exists) {
        // A target that cannot be replaced (a read-only file, a folder) is refused before any work. The
        // save never opens the target for writing (a sibling takes its place), so the question is the
        // file's attributes: an open would be refused by our own readers of the file (the shown
        // document, the pictures read from it), though they do not keep the replace from happening.
        const DWORD attributes = GetFileAttributesW(target->path);
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            e = vfileErrInvalidOpenMode;
    }
    if (e == kQelOk) e = EndPendingChange();
    if (e != kQelOk) return e;
    DWordState* state = GetWordState();
    const bool unchanged = !state || state->undoPosition == 0;
    if (unchanged && sameFile) return kQelOk;

    if (unchanged) {
        // The document file already holds the document: a byte copy is the save.
        e = file->CopyTo(target);
        if (e == vfileErrOutOfStorageSpace) e = wpdmErrNoStorageForCopy;
        if (e == kQelOk && toDocument && !sameFile) e = AdoptSavedFile(target);
        return e;
    }

    // The sibling: a fresh file in the target's folder, so the replace is a rename.
    std::u16string folder(target->path);
    const size_t slash = folder.find_last_of(u'\\');
    folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
    WCHAR siblingPath[MAX_PATH + 1] = {};
    if (folder.empty() || folder.size() > MAX_PATH - 14 || GetTempFileNameW(folder.c_str(), u"$QS", 0, siblingPath) == 0)
        return vfileErrCantCreateFile;
    VFile sibling;
    uint32_t checksum = 0;
    e = sibling.SetPath(siblingPath);
    auto step = [this](uint32_t which) {
        if (saveStepHook) saveStepHook(which);
    };
    if (e == kQelOk) e = PrepareSave();
    if (e == kQelOk) step(kSaveStepPrepared);
    if (e == kQelOk) e = FlushChanges();
    if (e == kQelOk) e = state->SetStatus(kStateStatusSaving);
    if (e == kQelOk) step(kSaveStepMarkedSaving);
    if (e == kQelOk) e = WriteDocument(&sibling, 1, &checksum);
    if (e == kQelOk) e = sibling.Close();
    if (e == kQelOk) step(kSaveStepWritten);
    // A model that keeps the document open lets go of it for the replace and takes the new file after.
    const uint32_t documentMode = sameFile && file->isOpen ? file->openMode : kVFileClosed;
    if (e == kQelOk && documentMode != kVFileClosed) e = file->Close();
    if (e == kQelOk &&
        !MoveFileExW(siblingPath, target->path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        e = VFileErrorFromPlatform(GetLastError());
        // The rename may be done while the folder's flush after it was refused: the sibling's complete,
        // flushed content then stands under the target's name, and the document is saved.
        if (GetFileAttributesW(siblingPath) == INVALID_FILE_ATTRIBUTES &&
            GetFileAttributesW(target->path) != INVALID_FILE_ATTRIBUTES)
            e = kQelOk;
    }
    if (documentMode != kVFileClosed) {
        const QelError reopened = file->Open(documentMode);
        if (e == kQelOk) e = reopened;
    }
    if (e != kQelOk) {
        sibling.bufferDirty = 0;
        (void)sibling.Close();
        DeleteFileW(siblingPath);
        (void)state->SetStatus(kStateStatusOpen);
        return e;
    }
    step(kSaveStepReplaced);
    if (toDocument && !sameFile)
        e = AdoptSavedFile(target);
    if (e == kQelOk && toDocument) {
        // The document file holds every edit from here on: the save has happened, whatever the work
        // files' bookkeeping meets now. Work files left behind by a refused write stand as a crash at this
        // point would leave them, which a restore takes up; the history goes in memory at once.
        documentChecksum = checksum;
        ForgetHistory();
        step(kSaveStepForgotten);
    }
    (void)state->SetStatus(kStateStatusOpen);
    return e;
}

// After SaveAs the saved file is the document file.
QelError DWordModelBase::AdoptSavedFile(VFile* target) {
    const uint32_t mode = file->isOpen ? file->openMode : kVFileClosed;
    QelError e = mode != kVFileClosed ? file->Close() : kQelOk;
    if (e == kQelOk) e = file->CopyPathFrom(*target);
    if (e == kQelOk && mode != kVFileClosed) e = file->Open(mode);
    return e;
}

QelError DWordModelBase::FlushChanges() {
    auto* notice = new (std::nothrow) DFlushNotifyMessage();
    if (!notice) return wpdmErrMemoryError;
    QelError e = generalJournal ? generalJournal->Flush() : kQelOk;
    if (e == kQelOk && undoSelectionJournal) e = undoSelectionJournal->Flush();
    if (e == kQelOk && redoSelectionJournal) e = redoSelectionJournal->Flush();
    if (e == kQelOk && messageQueue) e = ListenerMapNotify(messageQueue, kChannelChange, notice);
    notice->Release();
    if (e == kQelOk) {
        IFib* fib = GetFib();
        if (fib) e = fib->Save();
    }
    return e;
}

bool ModelWriteFailed(QelError e) {
    return e == vfileErrOutOfStorageSpace || e == wpdmErrNoStorageForCopy || e == vfileErrUnknown;
}

namespace {
bool WriteFailed(QelError e) { return ModelWriteFailed(e); }
} // namespace

void DWordModelBase::ForgetHistoryAfter(QelError stepError, QelError endError) {
    // A step the disk refused and that was taken back left every journal whole.
    const bool takenBack = stepTakenBack != 0;
    stepTakenBack = 0;
    if (takenBack || (!WriteFailed(stepError) && !WriteFailed(endError)))
        return;
    ForgetHistory();
}

void DWordModelBase::ForgetHistory() {
    DWordState* state = GetWordState();
    if (!state)
        return;
    // Truncating needs no room; the counters follow, so a restore after a crash copies the document
    // afresh instead of replaying the journals.
    journalsToClear = ClearJournals() != kQelOk;
    state->undoPosition = state->stepCount = 0;
    (void)state->Flush();
}

QelError DWordModelBase::ClearJournals() {
    DDataMessenger* messenger = GetDataMessenger();
    QelError e = messenger ? messenger->ClearJournal() : kQelOk;
    if (e == kQelOk && generalJournal) e = generalJournal->Clear();
    if (e == kQelOk && undoSelectionJournal) e = undoSelectionJournal->Clear();
    if (e == kQelOk && redoSelectionJournal) e = redoSelectionJournal->Clear();
    return e;
}

// ---- The change timer and the storage check ----

QelError DWordModelBase::StartChangeTimer(uint32_t, uintptr_t timerArgument) {
    if (!timerManager) return kQelOk;
    if (changeTimerId != kQelNone) {
        QelError e = timerManager->StopTimer(changeTimerId);
        if (e != kQelOk) return e;
        changeTimerId = kQelNone;
    }
    uint32_t id = kQelNone;
    QelError e = timerManager->StartTimer(kChangeTimerMs, timerCallback, timerArgument, &id);
    if (e == kQelOk) changeTimerId = id;
    return e;
}

void DWordModelBase::StopChangeTimer() {
    if (changeTimerId != kQelNone && timerManager) (void)timerManager->StopTimer(changeTimerId);
    changeTimerId = kQelNone;
    if (typingTimerId != kQelNone && timerManager) (void)timerManager->StopTimer(typingTimerId);
    typingTimerId = kQelNone;
}

QelError DWordModelBase::OnChangeTimer(uint32_t timerId) {
    if (timerId == typingTimerId && typingTimerId != kQelNone) {
        typingTimerId = kQelNone;
        if (!generalJournal || !generalJournal->stepOpen || generalJournal->kind != kChangeKindText)
            return kQelOk;
        // A word being composed stays one change: the timer waits for the composition to end.
        if (imeActive) return StartTypingTimer();
        const QelError e = EndChange();
        // The keys went back for want of room: the user is told at once, no key later.
        if (e != kQelOk) (void)ShowChangeRefused(e);
        return e;
    }
    if (timerId != changeTimerId || changeTimerId == kQelNone) return kQelOk;
    changeTimerId = kQelNone;
    if (generalJournal && generalJournal->stepOpen) {
        QelError e = EndChange();
        if (e != kQelOk) {
            (void)CheckLowStorage();
            return e;
        }
    }
    return CheckLowStorage();
}

QelError DWordModelBase::ShowChangeRefused(QelError e) {
    // The typing timer closed the change, so no caller is left to report the failure: typing the
    // storage could not take (and that went back) is named here; anything else leaves the low-storage
    // warning to say what it can.
    const bool full = WriteFailed(e) || (platform && platform->IsStorageFullError(e));
    if (!full || !platform) return CheckLowStorage();
    IModelResourceManager* resources = platform->GetResourceManager(0);
    return resources ? resources->ShowMessage(kMessageChangeNotKept, nullptr) : kQelOk;
}

QelError DWordModelBase::CheckLowStorage() {
    if (!platform) return kQelOk;
    uint32_t freeBytes = 0;
    QelError e = platform->GetFreeStorage(nullptr, &freeBytes);
    if (e != kQelOk) return e;
    if (freeBytes > kLowStorageLimit) return kQelOk;
    IModelResourceManager* resources = platform->GetResourceManager(0);
    return resources ? resources->ShowMessage(kMessageStorageLow, nullptr) : kQelOk;
}

// ---- Changes and their notices ----

QelError DWordModelBase::BeginChange(uint32_t kind, uint8_t force) {
    if (!generalJournal) return generalErrNotInitialized;
    if (changeTimerId == kQelNone && timerManager) {
        uint32_t id = kQelNone;
        QelError e = timerManager->StartTimer(kChangeTimerMs, timerCallback, 0, &id);
        if (e != kQelOk) return e;
        changeTimerId = id;
    }
    if (generalJournal->stepOpen) {
        QelError e = kQelOk;
        if (force) e = EndChange();
        else if (generalJournal->kind == kind) return kQelOk;
        else e = EnsureChange(kind);
        if (e != kQelOk) return e;
    }
    if (generalJournal->stepOpen) return kQelOk;
    stepTakenBack = 0;
    // A new step drops the redo steps: every journal is cut at its position (the data objects cut theirs
    // on the Start notice).
    DWordState* state = GetWordState();
    if (state && state->undoPosition != state->stepCount) {
        QelError e = undoSelectionJournal ? undoSelectionJournal->TrimIfRedoPending() : kQelOk;
        if (e == kQelOk && redoSelectionJournal) e = redoSelectionJournal->TrimIfRedoPending();
        if (e == kQelOk) e = generalJournal->DiscardRedo();
        if (e != kQelOk) return e;
    }
    if (journalsToClear) {
        // No step goes on top of a history that was let go: a replay would take it for this one's.
        QelError e = ClearJournals();
        if (e != kQelOk)
            return e;
        journalsToClear = 0;
    }
    generalJournal->ResetIfIdle();
    generalJournal->BeginChange();
    generalJournal->kind = kind;
    QelError e = PostNotice(messageQueue, kChannelChange, new (std::nothrow) DStartChangeNotifyMessage());
    if (e != kQelOk) {
        // Nothing of the group is in the file yet: it is dropped, so no journal keeps a half-open group.
        generalJournal->stepOpen = 0;
        generalJournal->pending = 0;
        generalJournal->EmptyRecord();
    } else if (kind == kChangeKindText && typingTimerId == kQelNone) {
        // Without it the typing would wait for the change timer (minutes) to reach the work files. A
        // timer that cannot start leaves the change to the change timer, as before.
        (void)StartTypingTimer();
    }
    return e;
}

QelError DWordModelBase::StartTypingTimer() {
    if (!timerManager) return kQelOk;
    uint32_t id = kQelNone;
    const QelError e = timerManager->StartTimer(kTypingGroupMs, timerCallback, 0, &id);
    if (e == kQelOk) typingTimerId = id;
    return e;
}

QelError DWordModelBase::EnsureChange(uint32_t kind) {
    if (!generalJournal) return generalErrNotInitialized;
    if (!generalJournal->stepOpen) return BeginChange(kind, 1);
    generalJournal->flagEnd = 0;
    QelError e = generalJournal->WriteRecord();
    if (e == kQelOk) e = PostNotice(messageQueue, kChannelChange, new (std::nothrow) DEndChangeNotifyMessage());
    if (e == kQelOk) {
        generalJournal->ContinueRecord();
        generalJournal->kind = kind;
        e = PostNotice(messageQueue, kChannelChange, new (std::nothrow) DStartChangeNotifyMessage());
    }
    if (e != kQelOk) (void)EndChange();
    return e;
}

QelError DWordModelBase::EndChange() {
    if (!generalJournal || !generalJournal->stepOpen) return kQelOk;
    // Typing stays open across keys and is closed by whatever comes next (a key, a command, a timer):
    // a typing step the disk cannot hold is taken back whoever closes it.
    const bool typing = generalJournal->kind == kChangeKindText;
    QelError e = generalJournal->EndChange();
    if (e != kQelOk) {
        // The group cannot be closed in the file; drop it from memory so no later step joins it.
        generalJournal->stepOpen = 0;
        generalJournal->pending = 0;
        generalJournal->EmptyRecord();
        return e;
    }
    e = PostNotice(messageQueue, kChannelChange, new (std::nothrow) DEndChangeNotifyMessage());
    if (e == kQelOk) e = generalJournal->Flush();
    if (e == kQelOk && undoSelectionJournal) e = undoSelectionJournal->Flush();
    if (e == kQelOk && redoSelectionJournal) e = redoSelectionJournal->Flush();
    DDataMessenger* messenger = GetDataMessenger();
    if (e == kQelOk && messenger) e = messenger->FlushJournal();
    if ((takeBackOnWriteFailure || typing) && (WriteFailed(e) || takeBackFailedStep)) {
        // The work files keep in memory what the disk refused, so the step is whole there and its
        // journals can undo it: the views see it come and go, and the document is as before it. The
        // undone step then goes from every journal (cutting needs no room), and the steps before it
        // stay as the work files hold them: a restore after a crash brings each of them back.
        (void)PostDataChange();
        if (Undo() == kQelOk && DropUndoneSteps() == kQelOk) {
            stepTakenBack = 1;
            return e;
        }
    }
    ForgetHistoryAfter(kQelOk, e);
    return e;
}

QelError DWordModelBase::DropUndoneSteps() {
    QelError e = DiscardRedo();
    DWordState* state = GetWordState();
    if (e == kQelOk && state) {
        state->stepCount = state->undoPosition;
        e = state->Flush();
    }
    return e;
}

QelError DWordModelBase::EndTableCommand(QelError e, uint32_t number, uint32_t count, const CpRange* selected,
                                        bool own, uint32_t story, int32_t start, int32_t end) {
    if (e == kQelOk)
        e = StoreSelection(count, selected, 0);
    if (e == kQelOk && undoSelectionJournal)
        e = undoSelectionJournal->RecordSelection(number);
    if (e != kQelOk) {
        (void)EndChange();
        (void)PostDataChange();
        return e;
    }
    const QelError ended = own ? EndOwnChange() : EndChange();
    pendingDataChange->changeKind = kChangeKindTable;
    if (story < kDataChangeStoryCount && count)
        pendingDataChange->SetRange(story, start, end);
    const QelError posted = PostDataChange();
    return ended != kQelOk ? ended : posted;
}

QelError DWordModelBase::EndOwnChange() {
    takeBackOnWriteFailure = 1;
    const QelError e = EndChange();
    takeBackOnWriteFailure = 0;
    return e;
}

QelError DWordModelBase::EndPendingChange() {
    if (generalJournal && generalJournal->stepOpen) return EndChange();
    return kQelOk;
}

QelError DWordModelBase::NoteChangedRange(const CpRange* range, DDataChangeMessage* message, uint8_t useRange) {
    if (!message || !message->entries || !storyMapper) return kQelOk;
    const uint32_t story = storyMapper->activeStory;
    if (story >= kDataChangeStoryCount) return kQelOk;
    if (uint32_t(message->entries[story].newStart) != kQelNone) return kQelOk;
    if (useRange) {
        if (!range) return generalErrInvalidParameter;
        message->SetRange(story, int32_t(range->start), int32_t(range->end));
        return kQelOk;
    }
    if (!selection || selection->count == 0) return kQelOk;
    const CpRange first = OrderedRange(selection->ranges[0]);
    const CpRange last = OrderedRange(selection->ranges[selection->count - 1]);
    message->SetRange(story, int32_t(first.start < last.start ? first.start : last.start),
                      int32_t(first.end > last.end ? first.end : last.end));
    return kQelOk;
}

QelError DWordModelBase::PostDataChange() {
    if (!pendingDataChange || !pendingDataChange->entries) return wpdmErrMemoryError;
    DDataChangeMessage* message = pendingDataChange;
    QelError e = kQelOk;
    const uint32_t story = storyMapper ? storyMapper->activeStory : kStoryNone;
    if (story < kDataChangeStoryCount && (message->flags & 6)) {
        DDataChangeEntry& entry = message->entries[story];
        ParagraphProperties* scratch = paragraphScratch;
        if ((message->flags & 2) && uint32_t(entry.newStart) != kQelNone) {
            uint32_t global = 0, start = 0, end = 0;
            storyMapper->ToGlobalCp(uint32_t(entry.newStart), &global);
            e = GetParagraphPropsAt(global, &start, &end, scratch);
            if (e == kQelOk) {
                storyMapper->ToStoryCp(start, &start, true);
                if (start < uint32_t(entry.newStart)) entry.newStart = int32_t(start);
                if (start < uint32_t(entry.oldStart)) entry.oldStart = int32_t(start);
            }
        }
        if (e == kQelOk && (message->flags & 4) && uint32_t(entry.newEnd) != kQelNone &&
            uint32_t(entry.newEnd) < storyMapper->activeLength) {
            uint32_t global = 0, start = 0, end = 0;
            storyMapper->ToGlobalCp(uint32_t(entry.newEnd), &global);
            e = GetParagraphPropsAt(global, &start, &end, scratch);
            if (e == kQelOk) {
                storyMapper->ToStoryCp(end, &end, true);
                if (end > uint32_t(entry.newEnd)) entry.newEnd = int32_t(end);
                if (uint32_t(entry.oldEnd) == kQelNone || end > uint32_t(entry.oldEnd)) entry.oldEnd = int32_t(end);
            }
        }
    }
    if (e != kQelOk) {
        message->ResetEntries();
        return e;
    }
    e = messageQueue ? ListenerMapNotify(messageQueue, kChannelDataChange, message) : kQelOk;
    message->ResetEntries();
    return e;
}

QelError DWordModelBase::PostCursorChange(uint32_t caretArgument, uint32_t phase) {
    if (!selection || selection->count != 1) return kQelOk;
    const CpRange caret = selection->ranges[0];
    if (caret.start != caret.end) return kQelOk;
    return PostNotice(messageQueue, kChannelSelection,
                      new (std::nothrow) DCursorChangeMessage(selection->story, caret.start, phase, caretArgument));
}

QelError DWordModelBase::PostShowSelection() {
    return PostNotice(messageQueue, kChannelShowSelection, new (std::nothrow) DShowSelectionMessage(kShowSelectionValue));
}

void DWordModelBase::SetParagraphScopeChange(uint8_t value, GChangeJournal* journal, DDataChangeMessage* message) {
    if (journal) journal->flagParagraph = value ? 1 : 0;
    if (message) {
        if (value) message->flags |= 2;
        else message->flags &= ~2u;
    }
}

// A step's selection is recorded when it has several ranges and the step actually changed something
// (its change is still open here: the undo position moves when the step closes).
QelError DWordModelBase::FinishFormatChange(uint32_t stepNumber, const CpRange* range, uint8_t checkList) {
    const bool empty = !selection || selection->count == 0 || !range || range->start == range->end;
    QelError post = kQelOk;
    if (!empty) {
        QelError e = kQelOk;
        bool recorded = false;
        if (selection->count > 1 && generalJournal && generalJournal->stepOpen) {
            e = undoSelectionJournal ? undoSelectionJournal->RecordSelection(stepNumber) : kQelOk;
            if (e == kQelOk && redoSelectionJournal) e = redoSelectionJournal->RecordSelection(stepNumber);
            recorded = e == kQelOk;
        } else {
            recorded = true;
        }
        pendingDataChange->changeKind = kChangeKindProperties;
        if (selection->story < kDataChangeStoryCount)
            pendingDataChange->SetRange(selection->story, int32_t(range->start), int32_t(range->end));
        QelError list = kQelOk;
        if (recorded && checkList) list = MarkListParagraphScope();
        post = PostDataChange();
        if (e != kQelOk) return e;
        if (list != kQelOk) return list;
    }
    // The callers end any step before they format, so an open step is the format's own.
    const QelError end = generalJournal && generalJournal->stepOpen ? EndOwnChange() : kQelOk;
    return end != kQelOk ? end : post;
}

// The list paragraphs come with the list layer; until then no paragraph counts as a list paragraph.
QelError DWordModelBase::MarkListParagraphScope() { return kQelOk; }

// ---- Selection ----

QelError DWordModelBase::GetSelection(uint32_t story, uint32_t* countOut, const CpRange** rangesOut) {
    if (countOut) *countOut = 0;
    if (rangesOut) *rangesOut = nullptr;
    if (!selection || selection->count == 0 || story != selection->story) return kQelOk;
    if (countOut) *countOut = selection->count;
    if (rangesOut) *rangesOut = selection->ranges;
    return kQelOk;
}

QelError DWordModelBase::GetSelectionStory(uint32_t* storyOut) {
    if (!storyOut) return generalErrInvalidParameter;
    *storyOut = selection && selection->count > 0 ? selection->story : kStoryNone;
    return kQelOk;
}

ISelectionChanger* DWordModelBase::GetSelectionChanger() { return selectionChanger; }

QelError DWordModelBase::CollectSelectionChangeRanges(DSelectionChangeMessage* message, uint32_t story, uint32_t count,
                                                      const CpRange* ranges, uint32_t caretArgument,
                                                      uint32_t windowStart, uint32_t windowEnd) {
    if (!message) return generalErrInvalidParameter;
    message->story = story;
    message->caretArgument = caretArgument;
    const uint32_t oldCount = selection ? selection->count : 0;
    const uint32_t larger = oldCount > count ? oldCount : count;
    const bool window = windowStart != kQelUnknown && windowEnd != kQelUnknown;
    auto add = [&](CpRange span) -> QelError {
        span = OrderedRange(span);
        if (span.start == kQelUnknown) return kQelOk;
        if (window && (span.start >= windowEnd || span.end <= windowStart)) return kQelOk;
        return message->AddSpan(span.start, span.end, larger);
    };
    for (uint32_t i = 0; i < larger; ++i) {
        const bool hasOld = i < oldCount, hasNew = i < count;
        const CpRange o = hasOld ? OrderedRange(selection->ranges[i]) : CpRange{0, 0};
        const CpRange n = hasNew ? OrderedRange(ranges[i]) : CpRange{0, 0};
        const bool oldEmpty = !hasOld || o.start == o.end, newEmpty = !hasNew || n.start == n.end;
        QelError e = kQelOk;
        if (hasOld && (!hasNew || newEmpty) && !oldEmpty) {
            e = add(o);
        } else if (hasNew && (!hasOld || oldEmpty) && !newEmpty) {
            e = add(n);
        } else if (!oldEmpty && !newEmpty) {
            if (o.start == n.start) {
                if (o.end != n.end) e = add(CpRange{o.end, n.end});
            } else {
                const uint32_t low = o.start < n.start ? o.start : n.start;
                const uint32_t high = o.end > n.end ? o.end : n.end;
                e = add(CpRange{low, high});
            }
        }
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError DWordModelBase::SetSelection(uint32_t story, uint32_t count, const CpRange* ranges, uint32_t caretArgument,
                                      uint32_t windowStart, uint32_t windowEnd) {
    if (!selection) return generalErrNotInitialized;
    if (count > 0 && !ranges) return generalErrInvalidParameter;
    // The caret set anew (a tap, a key move): a key refused from here on is told again.
    refusalTold = 0;
    const uint32_t n = count < kSelectionMaxRanges ? count : kSelectionMaxRanges;
    const bool noOpMove = n == 1 && ranges[0].start == ranges[0].end && selection->count == 1 &&
                          selection->story == story && selection->ranges[0].start == selection->ranges[0].end &&
                          selection->ranges[0].start == ranges[0].start;
    QelError e = kQelOk;
    if (!noOpMove) e = PostCursorChange(caretArgument, 0);
    if (e != kQelOk) return e;
    const uint32_t current = selection->count > 0 ? selection->story : kStoryNone;
    struct Pass {
        uint32_t story;
        uint32_t count;
    };
    Pass passes[2];
    uint32_t passCount = 0;
    if (current == story || current == kStoryNone) {
        passes[passCount++] = Pass{story, n};
    } else {
        passes[passCount++] = Pass{current, 0};
        passes[passCount++] = Pass{story, n};
    }
    for (uint32_t p = 0; p < passCount && e == kQelOk; ++p) {
        auto* message = new (std::nothrow) DSelectionChangeMessage(passes[p].story, caretArgument);
        if (!message) return wpdmErrMemoryError;
        e = CollectSelectionChangeRanges(message, passes[p].story, passes[p].count, ranges, caretArgument,
                                         windowStart, windowEnd);
        if (e == kQelOk) e = SetActiveStory(passes[p].story);
        if (e == kQelOk) e = StoreSelection(passes[p].count, ranges, 1);
        if (e == kQelOk && passes[p].count == 0) selection->story = passes[p].story;
        if (e == kQelOk && message->rangeCount > 0 && messageQueue)
            e = ListenerMapNotify(messageQueue, kChannelSelection, message);
        message->Release();
    }
    if (e == kQelOk && !noOpMove) e = PostCursorChange(caretArgument, 1);
    return e;
}

// The text of the first range, run by run, leaving out what is not text, at most 511 characters.
QelError DWordModelBase::GetSelectedText(VString* textOut) {
    if (!textOut) return generalErrInvalidParameter;
    textOut->Clear();
    if (!selection || selection->count == 0) return kQelOk;
    const CpRange range = OrderedRange(selection->ranges[0]);
    const uint32_t story = selection->story;
    uint32_t position = range.start, length = 0;
    while (position < range.end && length < kSelectedTextLimit) {
        uint32_t runStart = 0, runEnd = 0, flags = 0;
        uint8_t isText = 0;
        QelError e = GetTextRun(story, position, &runStart, &runEnd, &isText, &flags);
        if (e != kQelOk) return e;
        if (runEnd <= position) runEnd = position + 1; // a run that does not move on still ends the piece
        if (runEnd > range.end) runEnd = range.end;
        if (isText) {
            uint32_t count = runEnd - position;
            if (count > kSelectedTextLimit - length) count = kSelectedTextLimit - length;
            VString piece;
            e = GetText(story, position, count, &piece);
            if (e == kQelOk) e = textOut->Append(&piece);
            if (e != kQelOk) return e;
            length += piece.GetLength();
        }
        position = runEnd;
    }
    return kQelOk;
}

// The word around a position, looked for within 100 characters on each side.
QelError DWordModelBase::GetWordBounds(uint32_t story, uint32_t position, uint8_t takeTrailingSpaces,
                                       uint32_t* startOut, uint32_t* endOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    const uint32_t storyEnd = storyMapper->activeLength;
    uint32_t g = position == storyEnd && position > 0 ? position - 1 : position;
    if (g > storyEnd) g = storyEnd;
    const uint32_t windowStart = g > kWordWindow ? g - kWordWindow : 0;
    const uint32_t windowEnd = storyEnd - g > kWordWindow ? g + kWordWindow : storyEnd;
    VString window;
    e = GetText(story, windowStart, windowEnd - windowStart, &window);
    if (e != kQelOk) return e;
    const uint32_t available = window.GetLength();
    auto at = [&](uint32_t i) -> uint32_t { return i - windowStart < available ? window.GetCharAt(i - windowStart) : 32; };
    auto inTextRun = [&](uint32_t i, bool* text) -> QelError {
        uint32_t a = 0, b = 0, flags = 0;
        uint8_t isText = 0;
        const QelError r = GetTextRun(story, i, &a, &b, &isText, &flags);
        *text = r != kQelOk || isText;
        return r;
    };
    uint32_t start = windowStart;
    bool seen = false;
    for (uint32_t i = g < windowEnd ? g : windowEnd; i + 1 > windowStart && windowEnd > windowStart;) {
        const uint32_t c = at(i);
        if (c != 32) seen = true;
        if (IsWordSeparator(c) && seen) {
            bool text = false;
            (void)inTextRun(i, &text);
            if (text) {
                start = i + 1 > g ? g : i + 1;
                break;
            }
        }
        if (i == windowStart) break;
        --i;
    }
    uint32_t end = windowEnd;
    for (uint32_t i = g; i < windowEnd; ++i) {
        if (!IsWordSeparator(at(i))) continue;
        bool text = false;
        (void)inTextRun(i, &text);
        if (text) {
            end = i;
            break;
        }
    }
    if (end == g || g >= windowEnd) end = g + 1;
    if (takeTrailingSpaces)
        while (end < windowEnd && at(end) == 32) ++end;
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return kQelOk;
}

QelError DWordModelBase::SetImeActive(uint8_t active) {
    imeActive = active;
    return kQelOk;
}

// ---- Undo and redo ----

namespace {

void AccumulateRecord(RangeRecordEntry* entry, const GChangeJournal* journal, StoryCpMapper* mapper, bool redo) {
    const uint32_t kind = journal->kind;
    const uint32_t inserted = journal->insertedCount, deleted = journal->secondValue;
    if (journal->firstPosition != kChangeNoPosition) {
        if (IsRangeKind(kind)) {
            uint32_t a = 0, b = 0;
            mapper->ToStoryCp(journal->firstPosition, &a, true);
            mapper->ToStoryCp(journal->secondValue, &b, true);
            if (a > b) std::swap(a, b);
            if (entry->propertyStart == kQelNone || a < entry->propertyStart) entry->propertyStart = a;
            if (entry->propertyEnd == kQelNone || b > entry->propertyEnd) entry->propertyEnd = b;
        } else {
            uint32_t first = 0;
            mapper->ToStoryCp(journal->firstPosition, &first, false);
            if (!redo || entry->firstText == kQelNone) entry->firstText = first;
            if (redo) {
                if (deleted < entry->netInserted) {
                    entry->netInserted = inserted + entry->netInserted - deleted;
                } else {
                    const uint32_t previous = entry->netInserted;
                    entry->netInserted = inserted;
                    entry->netDeleted += deleted - previous;
                }
            } else {
                if (inserted < entry->netDeleted) {
                    entry->netDeleted = entry->netDeleted + deleted - inserted;
                } else {
                    entry->netInserted = inserted + entry->netInserted - entry->netDeleted;
                    entry->netDeleted = deleted;
                }
            }
        }
    }
    if (!IsRangeKind(kind)) entry->lengthChange += int32_t(inserted - deleted);
    if (journal->flagParagraph) entry->paragraphScope = 1;
    if (journal->flagScope2) entry->scope2 = 1;
    if (journal->flagScope3) entry->scope3 = 1;
}

CpRange GetRecordRange(const RangeRecordEntry& entry, uint32_t kind) {
    CpRange r{0, 0};
    if (IsRangeKind(kind)) {
        if (entry.propertyStart == kQelNone || entry.propertyEnd == kQelNone) return r;
        r = CpRange{entry.propertyStart, entry.propertyEnd};
    } else {
        if (entry.firstText == kQelNone) return r;
        r = CpRange{entry.firstText, entry.firstText - entry.netDeleted};
    }
    return OrderedRange(r);
}

void ShiftSavedRanges(std::vector<CpRange>& ranges, uint32_t savedStory, uint32_t position, uint32_t story,
                      int32_t delta) {
    if (savedStory != story) return;
    for (CpRange& r : ranges) {
        if (r.start >= position) r.start += uint32_t(delta);
        if (r.end >= position) r.end += uint32_t(delta);
    }
}

} // namespace

// The end of an undo or redo step: positions cached from before the step are dropped and the change
// is announced (a replacement or field step as a whole-story change of its kind), and the pending change
// and the journal are made ready for the next step whatever happened.
QelError DWordModelBase::FinishReplayedStep(QelError e, uint32_t endKind, uint32_t story, uint32_t kind,
                                            const CpRange& restored, bool redo, const void* rangeRecord) {
    if (e == kQelOk) e = ResetCachedPositions();
    if (e == kQelOk) {
        pendingDataChange->flags |= 0x40;
        if (endKind == kChangeKindReplace || endKind == kChangeKindField) {
            pendingDataChange->changeKind = kind;
            pendingDataChange->flags |= 1;
        } else {
            FillChangeMessage(story, kind, restored, redo, rangeRecord);
        }
        e = PostDataChange();
    }
    pendingDataChange->ResetEntries();
    generalJournal->ResetIfIdle();
    // The undo position goes to the state file at once: the next step cuts the journals at it, and a
    // restore after a crash replays the steps the state file counts. (Not while a restore replays them:
    // the file keeps the count to replay until the restore is through.)
    DWordState* state = GetWordState();
    if (e == kQelOk && state && state->status != kStateStatusRecovering) e = state->Flush();
    return e;
}

void DWordModelBase::FillChangeMessage(uint32_t story, uint32_t kind, const CpRange& range, bool redo,
                                       const void* rangeRecord) {
    const RangeRecord& record = *static_cast<const RangeRecord*>(rangeRecord);
    DDataChangeMessage* message = pendingDataChange;
    message->changeKind = kind;
    if (IsRangeKind(kind)) {
        if (story < kDataChangeStoryCount) message->SetRange(story, int32_t(range.start), int32_t(range.end));
    } else {
        for (uint32_t s = 0; s < kStoryNone; ++s) {
            const RangeRecordEntry& entry = record.entries[s];
            if (entry.firstText == kQelNone) continue;
            message->AddLengthChange(s, redo ? entry.lengthChange : -entry.lengthChange);
            const CpRange r = s == story ? range : GetRecordRange(entry, kind);
            message->SetRange(s, int32_t(r.start), int32_t(r.end));
            if (redo) message->ExtendRange(s, entry.lengthChange);
            else message->ExtendOldRange(s, entry.lengthChange);
        }
    }
    for (uint32_t s = 0; s < kStoryNone; ++s)
        if (record.entries[s].scope3) message->flags |= 8;
    if (story < kStoryNone) {
        if (record.entries[story].paragraphScope) message->flags |= 2;
        if (record.entries[story].scope2) message->flags |= 4;
    }
}

QelError DWordModelBase::ClearSelection() {
    if (!selection || selection->count == 0 || selection->story >= kStoryNone) return kQelOk;
    return SetSelection(selection->story, 0, nullptr, 0, kQelUnknown, kQelUnknown);
}

// The ranges of a restored selection are positions read back from a journal: each is kept inside its
// story before it becomes the selection.
QelError DWordModelBase::StoreRestoredSelection(uint32_t story, const CpRange* ranges, uint32_t count) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    std::vector<CpRange> clamped(ranges, ranges + count);
    const uint32_t length = storyMapper->activeLength;
    for (CpRange& r : clamped) {
        if (r.start > length) r.start = length;
        if (r.end > length) r.end = length;
    }
    e = StoreSelection(count, clamped.data(), 0);
    if (e == kQelOk) selection->story = story;
    return e;
}

QelError DWordModelBase::Undo() {
    QelError e = EndPendingChange();
    if (e != kQelOk) return e;
    DWordState* state = GetWordState();
    DDataMessenger* messenger = GetDataMessenger();
    if (!state || state->undoPosition == 0) return kQelOk;
    if (!generalJournal || generalJournal->Position() < kChangeRecordSize) return wordErrCorruptJournal;
    e = generalJournal->ReadPrevious();
    if (e != kQelOk) return e;
    RangeRecord record;
    std::vector<CpRange> saved;
    uint32_t savedStory = kStoryNone;
    if (generalJournal->kind == kChangeKindReplace && selection) {
        saved.assign(selection->ranges, selection->ranges + selection->count);
        savedStory = selection->story;
    }
    e = ClearSelection();
    uint32_t story = generalJournal->story, kind = generalJournal->kind;
    CpRange restored{0, 0};
    while (e == kQelOk) {
        story = generalJournal->story;
        kind = generalJournal->kind;
        const uint32_t inserted = generalJournal->insertedCount, deleted = generalJournal->secondValue;
        const uint32_t first = generalJournal->firstPosition;
        e = SetActiveStory(story);
        if (e == kQelOk && messenger) e = messenger->Undo();
        if (e == kQelOk) e = ResetLookupCache();
        if (e != kQelOk) break;
        if (!IsRangeKind(kind)) storyMapper->AdjustStoryLength(int32_t(deleted - inserted));
        if (story < kStoryNone) AccumulateRecord(&record.entries[story], generalJournal, storyMapper, false);
        if (kind == kChangeKindReplace && first != kChangeNoPosition) {
            uint32_t at = 0;
            storyMapper->ToStoryCp(first + inserted - deleted, &at, false);
            ShiftSavedRanges(saved, savedStory, at, story, int32_t(deleted - inserted));
        }
        if (generalJournal->flagBegin) {
            e = RestoreSelectionAfterUndo(story, kind, &record, saved, savedStory, &restored);
            break;
        }
        // A step whose first record is missing ends at the journal's start instead of looping there.
        if (generalJournal->Position() < kChangeRecordSize) {
            e = wordErrCorruptJournal;
            break;
        }
        e = generalJournal->ReadPrevious();
    }
    return FinishReplayedStep(e, kind, story, kind, restored, false, &record);
}

QelError DWordModelBase::RestoreSelectionAfterUndo(uint32_t story, uint32_t kind, const void* rangeRecord,
                                                   const std::vector<CpRange>& saved, uint32_t savedStory,
                                                   CpRange* restoredOut) {
    const RangeRecord& record = *static_cast<const RangeRecord*>(rangeRecord);
    DWordState* state = GetWordState();
    const uint32_t number = state ? state->undoPosition : 0;
    bool inUndo = false, inRedo = false;
    QelError e = undoSelectionJournal ? undoSelectionJournal->FindRecord(true, number, &inUndo) : kQelOk;
    if (e == kQelOk && redoSelectionJournal) e = redoSelectionJournal->FindRecord(true, number, &inRedo);
    if (e == kQelOk && inRedo) e = redoSelectionJournal->SkipRecord(true);
    if (e != kQelOk) return e;
    if (inUndo) {
        SelectionList read;
        e = undoSelectionJournal->ReadSelectionInto(true, &read);
        if (e == kQelOk) e = StoreRestoredSelection(story, read.ranges, read.count);
        if (e == kQelOk) e = selection->GetExtent(restoredOut);
    } else if (kind == kChangeKindReplace) {
        *restoredOut = story < kStoryNone ? GetRecordRange(record.entries[story], kind) : CpRange{0, 0};
    } else {
        *restoredOut = story < kStoryNone ? GetRecordRange(record.entries[story], kind) : CpRange{0, 0};
        e = StoreRestoredSelection(story, restoredOut, 1);
    }
    if (e == kQelOk && kind == kChangeKindReplace && !saved.empty())
        e = StoreRestoredSelection(savedStory, saved.data(), uint32_t(saved.size()));
    return e;
}

QelError DWordModelBase::Redo() {
    QelError e = EndPendingChange();
    if (e != kQelOk) return e;
    DWordState* state = GetWordState();
    DDataMessenger* messenger = GetDataMessenger();
    if (!state || state->undoPosition >= state->stepCount) return kQelOk;
    if (!generalJournal || !generalJournal->journalFile) return wordErrCorruptJournal;
    auto remaining = [&]() -> uint32_t {
        uint32_t size = 0;
        (void)generalJournal->journalFile->GetSize(&size);
        const uint32_t at = generalJournal->Position();
        return size > at ? size - at : 0;
    };
    if (remaining() < kChangeRecordSize) return wordErrCorruptJournal;
    e = generalJournal->ReadNext();
    if (e != kQelOk) return e;
    RangeRecord record;
    std::vector<CpRange> saved;
    uint32_t savedStory = kStoryNone;
    if (generalJournal->kind == kChangeKindReplace && selection) {
        saved.assign(selection->ranges, selection->ranges + selection->count);
        savedStory = selection->story;
    }
    e = ClearSelection();
    const uint32_t number = state->undoPosition;
    const uint32_t firstStory = generalJournal->story, firstKind = generalJournal->kind;
    uint32_t lastKind = firstKind;
    uint32_t caret = kQelNone;
    CpRange restored{0, 0};
    while (e == kQelOk) {
        const uint32_t story = generalJournal->story, kind = generalJournal->kind;
        const uint32_t inserted = generalJournal->insertedCount, deleted = generalJournal->secondValue;
        const uint32_t first = generalJournal->firstPosition;
        lastKind = kind;
        e = SetActiveStory(story);
        if (e == kQelOk && messenger) e = messenger->Redo();
        if (e == kQelOk) e = ResetLookupCache();
        if (e != kQelOk) break;
        if (!IsRangeKind(kind)) {
            storyMapper->AdjustStoryLength(int32_t(inserted - deleted));
            if (story == firstStory && first != kChangeNoPosition)
                storyMapper->ToStoryCp(first + inserted - deleted, &caret, true);
        }
        if (story < kStoryNone) AccumulateRecord(&record.entries[story], generalJournal, storyMapper, true);
        if (kind == kChangeKindReplace && first != kChangeNoPosition) {
            uint32_t at = 0;
            storyMapper->ToStoryCp(first, &at, false);
            ShiftSavedRanges(saved, savedStory, at, story, int32_t(inserted - deleted));
        }
        if (generalJournal->flagEnd) {
            e = SetActiveStory(firstStory);
            if (e == kQelOk)
                e = RestoreSelectionAfterRedo(number, firstStory, firstKind, &record, saved, savedStory, caret,
                                              &restored);
            break;
        }
        // A step whose last record is missing ends at the journal's end.
        if (remaining() < kChangeRecordSize) {
            e = wordErrCorruptJournal;
            break;
        }
        e = generalJournal->ReadNext();
    }
    return FinishReplayedStep(e, lastKind, firstStory, firstKind, restored, true, &record);
}

QelError DWordModelBase::RestoreSelectionAfterRedo(uint32_t number, uint32_t story, uint32_t kind,
                                                   const void* rangeRecord, const std::vector<CpRange>& saved,
                                                   uint32_t savedStory, uint32_t caret, CpRange* restoredOut) {
    const RangeRecord& record = *static_cast<const RangeRecord*>(rangeRecord);
    bool inUndo = false, inRedo = false;
    QelError e = undoSelectionJournal ? undoSelectionJournal->FindRecord(false, number, &inUndo) : kQelOk;
    if (e != kQelOk) return e;
    const CpRange recordRange = story < kStoryNone ? GetRecordRange(record.entries[story], kind) : CpRange{0, 0};
    if (inUndo) {
        SelectionList read;
        e = undoSelectionJournal->ReadSelectionInto(false, &read);
        if (e == kQelOk && read.count > 0) {
            CpRange extent{0, 0};
            e = read.GetExtent(&extent);
            *restoredOut = extent;
        }
    } else {
        *restoredOut = recordRange;
    }
    if (e == kQelOk && redoSelectionJournal) e = redoSelectionJournal->FindRecord(false, number, &inRedo);
    if (e != kQelOk) return e;
    if (inRedo) {
        SelectionList read;
        e = redoSelectionJournal->ReadSelectionInto(false, &read);
        if (e == kQelOk) e = StoreRestoredSelection(story, read.ranges, read.count);
    } else if (caret != kQelNone) {
        const CpRange at{caret, caret};
        e = StoreRestoredSelection(story, &at, 1);
    } else {
        CpRange at = *restoredOut;
        if (!IsRangeKind(kind)) at.end = at.start;
        e = StoreRestoredSelection(story, &at, 1);
    }
    if (e == kQelOk && kind == kChangeKindReplace && !saved.empty())
        e = StoreRestoredSelection(savedStory, saved.data(), uint32_t(saved.size()));
    return e;
}

// ---- Story wrappers and the shared notice ----

QelError DWordModelBase::GetCharacterProperties(uint32_t story, uint32_t position, uint32_t* runStartOut,
                                                uint32_t* runEndOut, CharacterProperties* propertiesOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    uint32_t global = 0, start = 0, end = 0;
    storyMapper->ToGlobalCp(position, &global);
    e = GetCharacterPropsAt(global, &start, &end, propertiesOut, 0);
    storyMapper->ToStoryRange(&start, &end);
    if (runStartOut) *runStartOut = start;
    if (runEndOut) *runEndOut = end;
    return e;
}

QelError DWordModelBase::GetParagraphProperties(uint32_t story, uint32_t position, uint32_t* startOut,
                                                uint32_t* endOut, ParagraphProperties* propertiesOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    uint32_t global = 0, start = 0, end = 0;
    storyMapper->ToGlobalCp(position, &global);
    e = GetParagraphPropsAt(global, &start, &end, propertiesOut);
    storyMapper->ToStoryRange(&start, &end);
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return e;
}

QelError DWordModelBase::GetTableRowRange(uint32_t story, uint32_t position, uint32_t level, uint32_t* startOut,
                                          uint32_t* endOut, TableRowProperties* rowOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    uint32_t global = 0, start = 0, end = 0;
    storyMapper->ToGlobalCp(position, &global);
    e = GetTableRowPropsAt(global, level, &start, &end, rowOut);
    if (e != kQelOk) return e;
    storyMapper->ToStoryRange(&start, &end);
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return kQelOk;
}

QelError DWordModelBase::GetTableCellRange(uint32_t story, uint32_t position, uint32_t level, uint32_t* startOut,
                                           uint32_t* endOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    uint32_t global = 0, start = 0, end = 0;
    storyMapper->ToGlobalCp(position, &global);
    e = GetTableCellRangeAt(global, level, &start, &end);
    storyMapper->ToStoryRange(&start, &end);
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return e;
}

QelError DWordModelBase::ShowFeatureUnavailable(uint32_t argument) { return ShowUnavailableNotice(platform, argument); }
QelError DWordModelBase::ShowFeatureUnavailable2(uint32_t argument) { return ShowUnavailableNotice(platform, argument); }

// ---- Slots of later layers: queries, editing, formats, bookmarks, hyperlinks, clipboard, lookup, find ----

}  // namespace scribon
