// Default bodies of the data object operations: nothing to do.
#include "word/model/records/DDataObject.h"

namespace scribon {

QelError DDataObject::CloseFiles(bool) { return 0; }
QelError DDataObject::CompleteLoad() { return 0; }
QelError DDataObject::StartChange() { return 0; }
QelError DDataObject::EndChange() { return 0; }
QelError DDataObject::Undo() { return 0; }
QelError DDataObject::Redo() { return 0; }
QelError DDataObject::FlushJournal() { return 0; }
QelError DDataObject::ClearJournal() { return 0; }
QelError DDataObject::DiscardRedo() { return 0; }
QelError DDataObject::Refresh() { return 0; }

}  // namespace scribon
