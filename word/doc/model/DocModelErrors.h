// Error codes of the .doc model's refusals and of its restore, kept beside the model until the shared
// table of error codes next changes (foundation/ErrorCodes.h), where they belong with their names.
#pragma once

#include "foundation/ErrorCodes.h"

constexpr QelError wpdmErrRevisedByUnknownProgram = 0x073703FB; // a .doc last revised by a program whose files are not read
constexpr QelError wpdmErrGlossaryDocument = 0x07370312;        // a .doc that is a glossary (template building blocks)
constexpr QelError wpdmErrMasterDocument = 0x07370313;          // a .doc that is a master document with subdocuments
constexpr QelError wpdmErrUnsupportedFibEntry = 0x07370314;     // a .doc whose FIB uses entries the model does not handle
constexpr QelError wpdmErrPageNumberNext = 0x07370315;          // a .doc whose FIB names a next page (pnNext)
constexpr QelError wpdmErrLinkedTextBoxes = 0x07370316;         // a .doc with linked text boxes
constexpr QelError wpdmErrClxGrpprlNotFound = 0x07370307;       // a piece modifier names a CLX entry after the piece table
constexpr QelError wpdmErrNoStorageForRestore = 0x07370324;     // too little free storage to restore an interrupted run
constexpr QelError wpdmErrPositionOutOfRange = 0x0737030C;      // a story position past the story's end
