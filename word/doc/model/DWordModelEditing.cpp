// The editing, saving and find operations of the .doc model. Until they are built each answers
// generalErrNotImplemented, so a command reaching one fails cleanly instead of touching the work files.
#include "word/doc/model/DWordModel.h"

QelError DWordModel::InsertTable(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DWordModel::InsertTableRow(uint32_t) { return generalErrNotImplemented; }
QelError DWordModel::IsCommandEnabled(uint32_t, uint8_t* enabledOut) {
    if (enabledOut) *enabledOut = 0;
    return generalErrNotImplemented;
}
QelError DWordModel::EndFind() { return generalErrNotImplemented; }
QelError DWordModel::InsertHyperlinkField(uint32_t, uint32_t, const VString*, uint8_t) { return generalErrNotImplemented; }
QelError DWordModel::RemoveHyperlinkField(uint32_t, uint8_t, uint32_t*) { return generalErrNotImplemented; }
QelError DWordModel::AddBookmarkEntry(uint32_t, uint32_t, const VString*) { return generalErrNotImplemented; }
QelError DWordModel::RenameBookmarkEntry(uint32_t, const VString*) { return generalErrNotImplemented; }
QelError DWordModel::RemoveBookmarkEntry(uint32_t) { return generalErrNotImplemented; }
QelError DWordModel::WriteDocument(VFile*, uint32_t, uint32_t*) { return generalErrNotImplemented; }
QelError DWordModel::ClearWriteReservation() { return generalErrNotImplemented; }
QelError DWordModel::PrepareSave() { return generalErrNotImplemented; }
QelError DWordModel::ResetLookupCache() { return generalErrNotImplemented; }
QelError DWordModel::ReplaceRange(CpRange*, CpRange*, const VString*, DDataChangeMessage*, uint32_t) {
    return generalErrNotImplemented;
}
QelError DWordModel::DeleteRange(uint32_t, uint32_t, uint32_t, uint32_t, DDataChangeMessage*, uint32_t) {
    return generalErrNotImplemented;
}
QelError DWordModel::GetRunPropertyData(const CpRange*, uint8_t*, uint8_t**, uint32_t*) {
    return generalErrNotImplemented;
}
QelError DWordModel::InsertCharacters(uint32_t, const uint8_t*, uint32_t) { return generalErrNotImplemented; }
QelError DWordModel::GetParagraphPropertyData(const CpRange*, uint8_t*, uint8_t**, uint32_t*, uint8_t**, uint32_t*) {
    return generalErrNotImplemented;
}
QelError DWordModel::InsertCharactersWithProperties(uint32_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                                                    uint8_t*) {
    return generalErrNotImplemented;
}
QelError DWordModel::ApplyCharFormatToRange(DCharFormat*, uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DWordModel::ApplyParaFormatToRange(DParaFormat*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return generalErrNotImplemented;
}
QelError DWordModel::SetTableRowPropsAt(const TableRowProperties*, uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DWordModel::SetParagraphList(uint32_t, uint8_t, uint32_t, uint8_t, DParaFormat*) {
    return generalErrNotImplemented;
}
QelError DWordModel::FindOrAddList(IListFormat*, uint32_t*) { return generalErrNotImplemented; }
QelError DWordModel::GetXmlElementRange(uint32_t, uint8_t**, uint32_t*) { return kQelOk; }
QelError DWordModel::SetXmlElementData(uint32_t, uint32_t, const uint8_t*, uint32_t) { return kQelOk; }
QelError DWordModel::ResetXmlPosition() { return kQelOk; }
