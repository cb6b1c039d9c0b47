// The word model base. This first cut declares the whole interface; each routine answers
// generalErrNotImplemented until the part of the base that owns it is built.
#include "word/model/model/DWordModelBase.h"

DWordModelBase::DWordModelBase() = default;
DWordModelBase::~DWordModelBase() = default;

QelError DWordModelSelectionChanger::SetSelection(uint32_t story, uint32_t count, const CpRange* ranges,
                                                  uint32_t caretArgument, uint32_t windowStart, uint32_t windowEnd) {
    return model->SetSelection(story, count, ranges, caretArgument, windowStart, windowEnd);
}

QelError DWordModelTextBoxHelper::GetTextBoxRange(uint32_t story, uint32_t position, uint32_t* startOut,
                                                  uint32_t* endOut) {
    return model->GetTextBoxAnchorRange(story, position, startOut, endOut);
}

void DWordModelTimerManagerCallback::OnTimer(uint32_t timerId, uintptr_t) { (void)model->OnChangeTimer(timerId); }

QelError DWordModelBase::BuildWorkFileName(char* /*buffer*/, uint32_t /*size*/, const char* /*name*/) const {
    return generalErrNotImplemented;
}

QelError DWordModelBase::GetTableRangeAtLevel(uint32_t /*story*/, uint32_t /*position*/, uint32_t /*level*/, uint32_t* /*start*/, uint32_t* /*end*/, uint8_t* /*inTableOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetCharacterProperties(uint32_t /*story*/, uint32_t /*position*/, uint32_t* /*runStartOut*/, uint32_t* /*runEndOut*/, CharacterProperties* /*propertiesOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetParagraphProperties(uint32_t /*story*/, uint32_t /*position*/, uint32_t* /*startOut*/, uint32_t* /*endOut*/, ParagraphProperties* /*propertiesOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetParagraphBounds(uint32_t /*story*/, uint32_t /*position*/, uint32_t* /*startOut*/, uint32_t* /*endOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetWordBounds(uint32_t /*story*/, uint32_t /*position*/, uint8_t /*takeTrailingSpaces*/, uint32_t* /*startOut*/, uint32_t* /*endOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetTableRowRange(uint32_t /*story*/, uint32_t /*position*/, uint32_t /*level*/, uint32_t* /*startOut*/, uint32_t* /*endOut*/, TableRowProperties* /*rowOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetTableCellRange(uint32_t /*story*/, uint32_t /*position*/, uint32_t /*level*/, uint32_t* /*startOut*/, uint32_t* /*endOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetTableCellIndex(uint32_t /*story*/, uint32_t /*position*/, uint32_t /*level*/, uint32_t* /*indexOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetBookmarkRange(uint32_t /*index*/, uint32_t* /*storyOut*/, uint32_t* /*startOut*/, uint32_t* /*endOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::FindField(uint32_t /*story*/, uint32_t /*from*/, uint32_t /*to*/, uint32_t /*kind*/, uint32_t* /*beginOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetSelection(uint32_t /*story*/, uint32_t* /*countOut*/, const CpRange** /*rangesOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetSelectionStory(uint32_t* /*storyOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetListNumberText(uint32_t /*story*/, uint32_t /*position*/, VString* /*textOut*/, uint32_t* /*alignmentOut*/, uint32_t* /*followerOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetSelectionListId(IListFormat* /*format*/, IListManager* /*manager*/, uint32_t* /*listIdOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::LoadDocument(VFile* /*file*/, IPlatformModelExtender* /*platform*/, uint32_t /*unused*/, uint32_t /*noReservationNotice*/, const CpRange* /*selectionRecord*/, uint32_t* /*loadFlags*/, uint32_t /*sourceOption*/) { return generalErrNotImplemented; }
QelError DWordModelBase::CloseDocument() { return generalErrNotImplemented; }
QelError DWordModelBase::SaveRecoveryState(DWordViewState* /*viewState*/) { return generalErrNotImplemented; }
QelError DWordModelBase::OpenDocument(VFile* /*file*/, IPlatformModelExtender* /*platform*/, const DocumentId* /*documentId*/, DWordViewState* /*viewState*/, uint32_t /*openMode*/) { return generalErrNotImplemented; }
QelError DWordModelBase::CleanUpDocumentFiles(IPlatformModelExtender* /*platform*/, const uint32_t* /*documentId*/, uint8_t /*keep*/) { return generalErrNotImplemented; }
QelError DWordModelBase::IsModified(uint8_t* /*modifiedOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetDocumentId(DocumentId* /*idOut*/) { return generalErrNotImplemented; }
VFile* DWordModelBase::GetFile() { return nullptr; }
QelError DWordModelBase::CopyFileTo(VFile* /*file*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetSelectedText(VString* /*textOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetCharacterFormat(uint32_t /*story*/, DCharFormat* /*formatOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetParagraphFormat(uint32_t /*story*/, DParaFormat* /*formatOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetListFormat(IListFormat** /*formatOut*/, uint8_t* /*mixedListsOut*/, uint8_t* /*restartOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetSelectionListLevels(uint8_t* /*levelFlagsOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetBookmarkCount(uint32_t* /*countOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetBookmarkName(uint32_t /*index*/, VString* /*nameOut*/, uint32_t* /*flagsOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetWordCount(uint32_t* /*countsOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::CopySelection(ExchangeFileList* /*files*/) { return generalErrNotImplemented; }
ISelectionChanger* DWordModelBase::GetSelectionChanger() { return nullptr; }
QelError DWordModelBase::Save() { return generalErrNotImplemented; }
QelError DWordModelBase::SaveAs(VFile* /*target*/, uint8_t /*deleteOld*/) { return generalErrNotImplemented; }
QelError DWordModelBase::SaveCopyAs(VFile* /*target*/) { return generalErrNotImplemented; }
QelError DWordModelBase::InsertText(const VString* /*text*/, uint32_t /*flags*/) { return generalErrNotImplemented; }
QelError DWordModelBase::DeleteTable() { return generalErrNotImplemented; }
QelError DWordModelBase::DeleteTableRow() { return generalErrNotImplemented; }
QelError DWordModelBase::ShowFeatureUnavailable(uint32_t /*argument*/) { return generalErrNotImplemented; }
QelError DWordModelBase::ShowFeatureUnavailable2(uint32_t /*argument*/) { return generalErrNotImplemented; }
QelError DWordModelBase::ApplyCharacterFormat(DCharFormat* /*format*/) { return generalErrNotImplemented; }
QelError DWordModelBase::ApplyParagraphFormat(DParaFormat* /*format*/) { return generalErrNotImplemented; }
QelError DWordModelBase::ApplyListFormat(IListFormat* /*format*/, IListManager* /*manager*/, uint8_t /*continueList*/) { return generalErrNotImplemented; }
QelError DWordModelBase::IncreaseIndent() { return generalErrNotImplemented; }
QelError DWordModelBase::DecreaseIndent() { return generalErrNotImplemented; }
QelError DWordModelBase::ValidateBookmarkName(const VString* /*name*/, uint8_t* /*validOut*/, uint8_t* /*existsOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::InsertBookmark(const VString* /*name*/) { return generalErrNotImplemented; }
QelError DWordModelBase::RenameBookmark(uint32_t /*index*/, const VString* /*name*/) { return generalErrNotImplemented; }
QelError DWordModelBase::DeleteBookmark(uint32_t /*index*/) { return generalErrNotImplemented; }
QelError DWordModelBase::GetHyperlink(VString* /*addressOut*/, VString* /*displayTextOut*/, uint32_t* /*selectionFlagsOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::InsertHyperlink(const VString* /*address*/, const VString* /*displayText*/) { return generalErrNotImplemented; }
QelError DWordModelBase::RemoveHyperlink() { return generalErrNotImplemented; }
QelError DWordModelBase::CutSelection(ExchangeFileList* /*files*/) { return generalErrNotImplemented; }
QelError DWordModelBase::Paste(ExchangeFileEntry* /*file*/) { return generalErrNotImplemented; }
QelError DWordModelBase::Undo() { return generalErrNotImplemented; }
QelError DWordModelBase::Redo() { return generalErrNotImplemented; }
QelError DWordModelBase::SelectWordForLookup(IWordLookupCallback* /*callback*/, uint32_t* /*resultOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::RepeatWordLookup(IWordLookupCallback* /*callback*/, uint32_t* /*resultOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::ResetWordLookup() { return generalErrNotImplemented; }
QelError DWordModelBase::GetSelectionAsFindText(VString* /*textOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::Find(const VString* /*text*/, uint32_t /*options*/, IFindProgressCallback* /*callback*/, uint32_t* /*resultOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::FindAgain(uint32_t /*options*/, IFindProgressCallback* /*callback*/, uint32_t* /*resultOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::Replace(const VString* /*search*/, const VString* /*replacement*/, uint32_t /*options*/, IFindProgressCallback* /*callback*/, uint32_t* /*resultOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::ReplaceAll(const VString* /*search*/, const VString* /*replacement*/, uint32_t /*options*/, IFindProgressCallback* /*callback*/, uint32_t* /*countOut*/, uint32_t* /*resultOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::SetImeActive(uint8_t /*active*/) { return generalErrNotImplemented; }
QelError DWordModelBase::SetSelection(uint32_t /*story*/, uint32_t /*count*/, const CpRange* /*ranges*/, uint32_t /*caretArgument*/, uint32_t /*windowStart*/, uint32_t /*windowEnd*/) { return generalErrNotImplemented; }
QelError DWordModelBase::SaveToFile(VFile* /*target*/) { return generalErrNotImplemented; }
QelError DWordModelBase::CloseDocumentObjects(uint8_t /*discard*/) { return generalErrNotImplemented; }
QelError DWordModelBase::InitSession() { return generalErrNotImplemented; }
QelError DWordModelBase::InitializeModel(uint32_t /*dataFlag*/, uint8_t /*builtFlag*/) { return generalErrNotImplemented; }
QelError DWordModelBase::CreateJournals(uint32_t /*dataFlag*/, uint8_t /*builtFlag*/) { return generalErrNotImplemented; }
QelError DWordModelBase::FlushChanges() { return generalErrNotImplemented; }
QelError DWordModelBase::RequestPassword() { return generalErrNotImplemented; }
QelError DWordModelBase::ReadSavedState(uint32_t* /*statusOut*/, uint32_t* /*undoPositionOut*/, IPlatformModelExtender* /*platformObject*/) { return generalErrNotImplemented; }
QelError DWordModelBase::WriteSavedState(uint32_t /*status*/, IPlatformModelExtender* /*platformObject*/) { return generalErrNotImplemented; }
QelError DWordModelBase::CreateRecoveredDataFile(VFile* /*file*/) { return generalErrNotImplemented; }
QelError DWordModelBase::AppendFileToRecoveredData(VFile* /*recoveredData*/, VFile* /*workFile*/, const char* /*name*/) { return generalErrNotImplemented; }
QelError DWordModelBase::StartChangeTimer(uint32_t /*ignored*/, uintptr_t /*timerArgument*/) { return generalErrNotImplemented; }
QelError DWordModelBase::CheckLowStorage() { return generalErrNotImplemented; }
QelError DWordModelBase::DiscardRedo() { return generalErrNotImplemented; }
QelError DWordModelBase::DecideRecovery(uint32_t /*sourceChecksum*/, uint32_t* /*loadFlags*/, RecoveryDecision* /*decisionOut*/) { return generalErrNotImplemented; }
QelError DWordModelBase::CheckJournals() { return generalErrNotImplemented; }
QelError DWordModelBase::CollectSelectionChangeRanges(DSelectionChangeMessage* /*message*/, uint32_t /*story*/, uint32_t /*count*/, const CpRange* /*ranges*/, uint32_t /*caretArgument*/, uint32_t /*windowStart*/, uint32_t /*windowEnd*/) { return generalErrNotImplemented; }
QelError DWordModelBase::BeginChange(uint32_t /*kind*/, uint8_t /*force*/) { return generalErrNotImplemented; }
QelError DWordModelBase::EnsureChange(uint32_t /*kind*/) { return generalErrNotImplemented; }
QelError DWordModelBase::EndChange() { return generalErrNotImplemented; }
QelError DWordModelBase::EndPendingChange() { return generalErrNotImplemented; }
QelError DWordModelBase::NoteChangedRange(const CpRange* /*range*/, DDataChangeMessage* /*message*/, uint8_t /*useRange*/) { return generalErrNotImplemented; }
QelError DWordModelBase::PostDataChange() { return generalErrNotImplemented; }
QelError DWordModelBase::PostCursorChange(uint32_t /*caretArgument*/, uint32_t /*phase*/) { return generalErrNotImplemented; }
QelError DWordModelBase::PostShowSelection() { return generalErrNotImplemented; }
void DWordModelBase::SetParagraphScopeChange(uint8_t /*value*/, GChangeJournal* /*journal*/, DDataChangeMessage* /*message*/) {  }
QelError DWordModelBase::FinishFormatChange(uint32_t /*stepNumber*/, const CpRange* /*range*/, uint8_t /*checkList*/) { return generalErrNotImplemented; }
QelError DWordModelBase::MarkListParagraphScope() { return generalErrNotImplemented; }
QelError DWordModelBase::ClearJournals() { return generalErrNotImplemented; }
QelError DWordModelBase::OnChangeTimer(uint32_t /*timerId*/) { return generalErrNotImplemented; }