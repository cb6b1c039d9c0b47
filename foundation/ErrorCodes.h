// The suite's error codes: 0 for success, otherwise 0x0737MMNN with the module
// in MM and the error in NN. Every function of ours that can fail returns one.
// Each subsystem adds its module's codes here when it first needs them, and
// the names to ErrorCodes.cpp, so that one table serves every program.
#pragma once

#include <cstdint>

typedef uint32_t QelError;

// Special values shared by many records.
constexpr uint32_t kQelUnknown = 0x7fff7fff;   // not yet known, no bound, to the end, not found
constexpr uint32_t kQelNone = 0x7ffe7ffe;      // none: no range, no timer, a removed index
constexpr uint32_t kQelNoFirstCp = 0x3fffffff; // a change record without a first position

constexpr QelError kQelOk = 0;

// Module 0x00: general.
constexpr QelError generalErrMemoryError = 0x07370001;
constexpr QelError generalErrUnknownProc = 0x07370002; // a class or library entry that is not served
constexpr QelError generalErrClassNotServed = generalErrUnknownProc;
constexpr QelError generalErrNULLPointer = 0x07370003;
constexpr QelError generalErrInvalidParameter = 0x07370004;
constexpr QelError generalErrIndexOutOfRange = 0x07370005;
constexpr QelError generalErrBufferTooSmall = 0x07370006;
constexpr QelError generalErrItemNotFound = 0x07370007;
constexpr QelError generalErrNotInitialized = 0x07370009;
constexpr QelError generalErrLibraryNotLoaded = 0x0737000C; // the platform library cannot be loaded
constexpr QelError generalErrNotImplemented = 0x073700FE;
constexpr QelError generalErrUnknownError = 0x073700FF;

// Module 0x01: buffered files.
constexpr QelError vfileErrInitError = 0x07370101;
constexpr QelError vfileErrMemoryError = 0x07370102;
constexpr QelError vfileErrFileNotFound = 0x07370103;
constexpr QelError vfileErrEOF = 0x07370104;
constexpr QelError vfileErrInvalidOpenMode = 0x07370105;
constexpr QelError vfileErrInvalidSeekMode = 0x07370106;
constexpr QelError vfileErrOutOfStorageSpace = 0x07370107;
constexpr QelError vfileErrReadOnly = 0x07370108;
constexpr QelError vfileErrCantCreateFile = 0x07370109;
constexpr QelError vfileErrFileAlreadyOpen = 0x0737010A;
constexpr QelError vfileErrFileAccesDenied = 0x0737010B;
constexpr QelError vfileErrUnknown = 0x073701FF;

// Module 0x02: compound files.
constexpr QelError oleErrCorruptFile = 0x07370201;
constexpr QelError oleErrUnexpectedEOF = 0x07370202;
constexpr QelError oleErrOpenMode = 0x07370203;
constexpr QelError oleErrNotAStream = 0x07370204;
constexpr QelError oleErrEOF = 0x07370205;
constexpr QelError oleErrSeekBounds = 0x07370206;
constexpr QelError oleErrMemoryAllocationErr = 0x07370208;
constexpr QelError oleErrNotFound = 0x0737027E;
constexpr QelError oleErrDifChainNotSupported = 0x0737027F;
constexpr QelError oleErrNoDirChain = 0x07370280;
constexpr QelError oleErrStreamWithSameNameExists = 0x07370281;
constexpr QelError oleErrInternal = 0x073702FE;
constexpr QelError oleErrNotImplemented = 0x073702FF;

// Module 0x1F: file streams.
constexpr QelError fileStreamErrSizeUnknown = 0x07371F01;   // the stream's size is not determined yet
constexpr QelError fileStreamErrBeyondEnd = 0x07371F02;      // a position past the end of a piece-wise stream
constexpr QelError fileStreamErrReadOnlyRange = 0x07371F03; // write or resize of a range stream
constexpr QelError fileStreamErrNotRange = 0x07371FFF;      // SetRange on a whole-file stream

// Module 0x03: word document model.
constexpr QelError wordErrNotWordDocument = 0x07370301; // not a Word document, or a damaged one
constexpr QelError wordErrCorruptData = 0x07370303;     // document data that does not read (damaged XML, records)
constexpr QelError wordErrMemoryError = 0x073703FD;
constexpr QelError wordErrNumberingNotFound = 0x073703FC; // a list id without its numbering element, or a list entry that leads nowhere
constexpr QelError wpdmErrIndexOutOfRange = 0x0737030E;  // an entry index past the count, a CP in no entry
constexpr QelError wpdmErrSelectionRange = 0x07370311;
constexpr QelError wpdmErrUnknownNotice = 0x07370317;    // a data-object notice of an unknown kind
constexpr QelError wpdmErrNotFound = 0x07370333;
constexpr QelError wordErrCorruptJournal = 0x073703F0;   // a work journal's counts or records do not add up
constexpr QelError wordErrSeekBeyondEnd = 0x073703FE;    // a stream window moved past its stream's end
constexpr QelError wordErrNoRunAtCp = 0x073703FE;        // a story position in no run and no field mark
constexpr QelError wordErrStoryMismatch = 0x07370334;    // a story whose texts do not match its references, or a nameless bookmark
constexpr QelError wpdmErrBadClx = 0x07370303;           // a CLX entry of an unknown kind, or a piece table that does not fit
constexpr QelError wpdmErrPieceNotFound = 0x07370304;    // a CP or FC in no piece, a piece index past the count
constexpr QelError wpdmErrNoPieceTable = 0x0737032A;     // the FIB locates no piece table
constexpr QelError wpdmErrEncryptionVersion = 0x07370331; // an encryption header of a kind the model cannot open
constexpr QelError wpdmErrPasswordCancelled = 0x07370330; // an encrypted document, and no password was given
constexpr QelError wpdmErrTooManyCells = 0x07370310;     // a table row definition of more than 64 cells
constexpr QelError wpdmErrHugePapxInMerge = 0x0737031E;  // a property merge met paragraph properties kept in the Data stream
constexpr QelError wpdmErrHugePapxMissing = 0x0737032C;  // properties kept in the Data stream that it does not hold
constexpr QelError wpdmErrCannotSplitPage = 0x07370305;  // a property page of fewer than two runs cannot be split
constexpr QelError wpdmErrRunNotFound = 0x07370309;      // an FC that no run of its property page holds
constexpr QelError wpdmErrNoChpxTable = 0x0737031C;      // the document has no character run table
constexpr QelError wpdmErrNoPapxTable = 0x0737031D;      // the document has no paragraph run table
constexpr QelError wpdmErrMemoryError = wordErrMemoryError;
constexpr QelError wpdmErrPasswordNotGiven = 0x07370302;        // the password request came back unanswered
constexpr QelError wpdmErrListNotFound = 0x07370318;            // the paragraph's list run has no list
constexpr QelError wpdmErrNoIteration = 0x07370319;             // a selection walk without a direction
constexpr QelError wpdmErrEndOfSelection = 0x0737031A;          // a selection walk past its end (its normal end)
constexpr QelError wpdmErrWorkingFileIsTooNew = 0x07370320;     // a saved-state file of a later version
constexpr QelError wpdmErrReadOnly = 0x07370323;                // Save of a document with a write reservation
constexpr QelError wpdmErrNoStorageForCopy = 0x07370327;        // storage full while copying the document
constexpr QelError wpdmErrAlreadyLoaded = 0x0737032D;           // a second load of one model
constexpr QelError wpdmErrRecoveryDecisionNeeded = 0x0737032E;  // restore or discard an interrupted run?
constexpr QelError wpdmErrChangedFileDecisionNeeded = 0x0737032F; // the same, the source changed meanwhile
constexpr QelError wpdmErrNoLookup = 0x07370332;                // a word lookup repeated with none to repeat
constexpr QelError wpdmErrClipboardFull = 0x07370335;           // storage full while writing an exchange file
constexpr QelError wpdmErrRecordPastWindow = 0x07370325;        // a drawing record whose data passes its window
constexpr QelError wpdmErrEndOfContainer = 0x07370326;          // the normal end of a drawing container (never passed on)
constexpr QelError wpdmErrRevisedByUnknownProgram = 0x073703FB; // a .doc last revised by a program whose files are not read
constexpr QelError wpdmErrGlossaryDocument = 0x07370312;        // a .doc that is a glossary (template building blocks)
constexpr QelError wpdmErrMasterDocument = 0x07370313;          // a .doc that is a master document with subdocuments
constexpr QelError wpdmErrUnsupportedFibEntry = 0x07370314;     // a .doc whose FIB uses entries the model does not handle
constexpr QelError wpdmErrPageNumberNext = 0x07370315;          // a .doc whose FIB names a next page (pnNext)
constexpr QelError wpdmErrLinkedTextBoxes = 0x07370316;         // a .doc with linked text boxes
constexpr QelError wpdmErrClxGrpprlNotFound = 0x07370307;       // a piece modifier names a CLX entry after the piece table
constexpr QelError wpdmErrNoStorageForRestore = 0x07370324;     // too little free storage to restore an interrupted run
constexpr QelError wpdmErrPositionOutOfRange = 0x0737030C;      // a story position past the story's end

// Module 0x09: word view.
constexpr QelError wordViewErrMemoryError = 0x07370901;
constexpr QelError wordViewErrIndexOutOfRange = 0x07370902; // a row or entry index, or a missing file
constexpr QelError wordViewErrNoSuchBlock = 0x07370904;       // no block at an index or position, or an empty array
constexpr QelError wordViewErrNoSuchLine = 0x07370906;        // a line index outside the line table
constexpr QelError wordViewErrNoSuchPane = 0x07370907;        // an index past the last child, no pane shows the selection
constexpr QelError wordViewErrNoRoom = 0x07370909;            // no room for another pane
constexpr QelError wordViewErrNothingToClose = 0x0737090A;    // no sub-pane or second group to close
constexpr QelError wordViewErrRectTooLarge = 0x0737090B;      // the rectangle is larger than the off-screen canvas
constexpr QelError wordViewErrClosePane = 0x0737090C;         // a close box released, or a divider dragged too far
constexpr QelError wordViewErrCellCovered = 0x0737090D;      // the pen came down in a cell covered by a merged cell above
constexpr QelError wordViewErrBlockEndsAbove = 0x0737090E;    // an edited block now ends above the screen's top
constexpr QelError wordViewErrRebuildBlock = 0x07370910;      // a child's range must be made again (to its container)
constexpr QelError wordViewErrNoNextPane = 0x07370911;       // the active pane is the last one
constexpr QelError wordViewErrUnknownContentY = 0x073709FF;   // a manager needs its content y and does not know it
constexpr QelError wordViewErrUnknownPictureType = 0x0737090F; // a picture type the canvas cannot decode

// Module 0x0A: the word document controller.
constexpr QelError docCtrlErrMemoryError = 0x07370A01;
constexpr QelError docCtrlErrNULLPointer = 0x07370A02;
constexpr QelError docCtrlErrOtherDocumentOpen = 0x07370A03;
constexpr QelError docCtrlErrFileReadOnly = 0x07370A04;
constexpr QelError docCtrlErrWorkingFileIsTooNew = 0x07370A05;
constexpr QelError docCtrlErrLowStorage = 0x07370A06; // the platform calls the failure a full storage

// Module 0x19: the word program's resource manager.
constexpr QelError wordResourceErrMemoryError = 0x07371901;
constexpr QelError wordResourceErrInvalidArgument = 0x07371902; // a missing argument or an unknown kind
constexpr QelError wordResourceErrStringNotLoaded = 0x07371903; // a string the resource module lacks

// Module 0x1A: the word program's platform extender.
constexpr QelError wordPlatformErrMemoryError = 0x07371A01;
constexpr QelError wordPlatformErrMissingArgument = 0x07371A02;

// Inflating streams (0x1B).
constexpr QelError zlibErrMemoryError = 0x07371B01;
constexpr QelError zlibErrInitError = 0x07371B02;
constexpr QelError zlibErrInflateError = 0x07371B03;
constexpr QelError zlibErrNotImplemented = 0x07371BFE;
constexpr QelError zlibErrUnknownError = 0x07371BFF;

// Module 0x06: multi-encoding strings.
constexpr QelError vstringErrMemoryError = 0x07370601;
constexpr QelError vstringErrWrongEncodingUsed = 0x07370602;
constexpr QelError vstringErrUnsupportedMBEncoding = 0x07370603;
constexpr QelError vstringErrWideToMBConversionErr = 0x07370604;
constexpr QelError vstringErrMBToWideConversionErr = 0x07370605;
constexpr QelError vstringErrSizeComputationErr = 0x07370606;
constexpr QelError vstringErrNoCodePageForEncoding = 0x07370607;
constexpr QelError vstringErrNoConversionPath = 0x07370608;
constexpr QelError vstringErrBufferTooSmall = 0x07370609;
constexpr QelError vstringErrInvalidParam = 0x0737060A;
constexpr QelError vstringErrInvalidMBSequence = 0x0737060B;
constexpr QelError vstringErrIncompleteMBSequence = 0x0737060C;
constexpr QelError vstringErrUnknown = 0x073706FF;

// Module 0x13: raster pictures.
constexpr QelError graphicsErrMemoryError = 0x07371301;
constexpr QelError graphicsErrUnsupportedDepth = 0x07371303;
constexpr QelError graphicsErrOutOfBounds = 0x07371305;
constexpr QelError graphicsErrUnsupportedColorSpace = 0x07371308;
constexpr QelError graphicsErrPictUnknownOpcode = 0x0737130A;
// A picture that would cost more work than its bytes and its target allow: it stops, and the canvas
// is given back as it was.
constexpr QelError graphicsErrPictureTooComplex = 0x07371320;
constexpr QelError graphicsErrUnknownError = 0x073713FF;

// Module 0x14: toolbar library.
constexpr QelError toolbarErrMemoryError = 0x07371401;
constexpr QelError toolbarErrInvalidParam = 0x07371402;
constexpr QelError toolbarErrButtonNotFound = 0x07371403;
constexpr QelError toolbarErrCanvasNotSet = 0x07371404;
constexpr QelError toolbarErrButtonsDoNotFit = 0x07371405;
constexpr QelError toolbarErrButtonNotSet = 0x07371406;
constexpr QelError toolbarErrItemDoesNotFitOnScreen = 0x07371407;
constexpr QelError toolbarErrPopListEmpty = 0x07371408;
constexpr QelError toolbarErrIllegalFunctionCalled = 0x0737140A;
constexpr QelError toolbarErrButtonNotPlaced = 0x0737140B; // callers that redraw "if shown" treat it as success

// Module 0x15: timers.
constexpr QelError timerErrMemoryError = 0x07371501;
constexpr QelError timerErrInvalidParam = 0x07371502;
constexpr QelError timerErrCouldNotCreate = 0x07371503;
constexpr QelError timerErrCouldNotStart = 0x07371504;
constexpr QelError timerErrCouldNotStop = 0x07371505;
constexpr QelError timerErrTooManyTimers = 0x07371506;

// Module 0x12: fonts.
constexpr QelError fontErrInitError = 0x07371201;
constexpr QelError fontErrNoActiveFont = 0x07371202;
constexpr QelError fontErrFontMapFailed = 0x07371203;

// Module 0x17: spreadsheet engine, formulas and editing.
constexpr QelError sheetErrNoWorkbookStream = 0x07371701;    // a compound file without a workbook stream
constexpr QelError sheetErrUnsupportedFeatures = 0x07371702; // a workbook using records the reader cannot open
constexpr QelError sheetErrNewerOfficeFormat = 0x07371703;   // a newer Office format than the readers know
constexpr QelError sheetErrTooFewValues = 0x07371705;
constexpr QelError sheetErrDatabaseCondition = 0x07371706;
constexpr QelError sheetErrValue = 0x07371707;
constexpr QelError sheetErrDeletedSheet = 0x07371708;
constexpr QelError sheetErrErrorOperand = 0x07371709;
constexpr QelError sheetErrEmptySheetName = 0x0737170A;
constexpr QelError sheetErrDuplicateSheetName = 0x0737170B;
constexpr QelError sheetErrBadSheetName = 0x0737170C;
constexpr QelError sheetErrSheetNameTooLong = 0x0737170D;
constexpr QelError sheetErrMonthBefore1900 = 0x0737170E;
constexpr QelError sheetErrDateFieldRange = 0x0737170F;
constexpr QelError sheetErrDayNumberZero = 0x07371710;
constexpr QelError sheetErrExternalWorkbook = 0x07371711;
constexpr QelError sheetErrNothingToPaste = 0x07371712;
constexpr QelError sheetErrPasteOffSheet = 0x07371713;
constexpr QelError sheetErrArrayFormulaCell = 0x07371714;
constexpr QelError sheetErrCircularReadOnly = 0x07371715;
constexpr QelError sheetErrInsertPushesCells = 0x07371716;
constexpr QelError sheetErrCircularReference = 0x07371717;
constexpr QelError sheetErrWholeColumnFormat = 0x07371718;
constexpr QelError sheetErrCellLocked = 0x07371719;
constexpr QelError sheetErrProtectedOperation = 0x0737171A;
constexpr QelError sheetErrNothingToUndo = 0x0737171B;
constexpr QelError sheetErrCannotUndo = 0x0737171C;
constexpr QelError sheetErrNothingToRedo = 0x0737171D;
constexpr QelError sheetErrOnlySheet = 0x0737171F;
constexpr QelError sheetErrLastVisibleSheet = 0x07371720;
constexpr QelError sheetErrMergedOverlap = 0x07371722;
constexpr QelError sheetErrSortCircular = 0x07371723;
constexpr QelError sheetErrNoDocument = 0x07371724;
constexpr QelError sheetErrNoCellInput = 0x07371725;
constexpr QelError sheetErrEntryRefused = 0x07371726;
constexpr QelError sheetErrNotAReference = 0x07371727;        // go-to text that is no cell reference
constexpr QelError sheetErrUncalculableFormulas = 0x07371728; // read-only: formulas the engine cannot calculate
constexpr QelError sheetErrWorkbookTooLarge = 0x0737172A;
constexpr QelError sheetErrSortSingleRow = 0x07371731;
constexpr QelError sheetErrPassword = 0x07371732;
constexpr QelError sheetErrPasswordCancelled = 0x07371734;
constexpr QelError sheetErrChartDataTooLarge = 0x07371735;
constexpr QelError sheetErrWriteProtected = 0x07371736;
constexpr QelError sheetErrUnsupportedEncryption = 0x07371737; // an .xls encryption other than RC4
constexpr QelError sheetErrFormulaInCustomFormat = 0x07371738;
constexpr QelError sheetErrUsedRangeOffSheet = 0x0737173B;
constexpr QelError sheetErrEncryptedPackage = 0x0737173C;
constexpr QelError sheetErrGlyphTooLarge = 0x0737173E;
constexpr QelError sheetErrSaveNotReadable = 0x07371741; // a saved file failed its check; the original stays
constexpr QelError sheetErrSaveDamagedPart = 0x07371742; // a save met a damaged part of the file it read from
constexpr QelError sheetErrSaveUnsupported = 0x07371743; // a save met content it cannot write in the format
// Rows or columns that would split a shared, array or table formula the engine keeps as read.
constexpr QelError sheetErrKeptFormulasCannotMove = 0x07371750;
// Rows or columns that would move an array formula, which moves only whole.
constexpr QelError sheetErrArrayFormulaCannotMove = 0x07371751;
// A sheet that would change the places formulas kept as read name sheets by.
constexpr QelError sheetErrKeptFormulasNameSheets = 0x07371752;

// Module 0x2C: slideshow data (both slideshow models). The named codes show by name; the codes of the
// second group have no name in the table and show as an undefined slideshow-data error.
constexpr QelError ssdmErrFileNotRecognized = 0x07372C01;
constexpr QelError ssdmErrInvalidSlideIndex = 0x07372C02;
constexpr QelError ssdmErrInvalidFontIndex = 0x07372C03;
constexpr QelError ssdmErrInvalidPictureIndex = 0x07372C04;
constexpr QelError ssdmErrInvalidStyleIndex = 0x07372C05;
constexpr QelError ssdmErrInvalidTextBlockIndex = 0x07372C06;
constexpr QelError ssdmErrSlideNotFound = 0x07372C07;
constexpr QelError ssdmErrTextBlockNotFound = 0x07372C08;
constexpr QelError ssdmErrBadContainerLength = 0x07372C09;
constexpr QelError ssdmErrInvalidTextLength = 0x07372C0A;
constexpr QelError ssdmErrNoSlidePersistInfo = 0x07372C0B;
constexpr QelError ssdmErrCorruptPersistDirectory = 0x07372C0C;
constexpr QelError ssdmErrUnsupportedSelectionType = 0x07372C0D;
constexpr QelError ssdmErrUnsupportedAttributeFlags = 0x07372C0E;
constexpr QelError ssdmErrNoTrackedRecord = 0x07372C0F;
constexpr QelError ssdmErrInvalidChangeData = 0x07372C10;
constexpr QelError ssdmErrSelectionOutOfRange = 0x07372C11;
constexpr QelError ssdmErrNoteNotFound = 0x07372C12;
constexpr QelError ssdmErrNoNotePersistInfo = 0x07372C13;
constexpr QelError ssdmErrCantDeleteSlide = 0x07372C14;
constexpr QelError ssdmErrPasswordProtected = 0x07372C15;
constexpr QelError ssdmErrLowStorageCannotSave = 0x07372C16;
constexpr QelError ssdmErrWorkingFileIsTooNew = 0x07372C17;
constexpr QelError ssdmErrInvalidXml = 0x07372C18;
constexpr QelError ssdmErrXmlRelationshipNotFound = 0x07372C19;
constexpr QelError ssdmErrXmlNoShapeDimensions = 0x07372C1A;
constexpr QelError ssdmErrXmlShapeNotFound = 0x07372C1B;
constexpr QelError ssdmErrXmlMissingShapeProperties = 0x07372C1C;
constexpr QelError ssdmErrOpenErrorAlreadyHandled = 0x07372CF7;
constexpr QelError ssdmErrNotImplemented = 0x07372CF8;
constexpr QelError ssdmErrBadSnapshotsNotFound = 0x07372CF9;
constexpr QelError ssdmErrBadSnapshotLengths = 0x07372CFA;
constexpr QelError ssdmErrBadSnapshotData = 0x07372CFB;
constexpr QelError ssdmErrBufferTooSmall = 0x07372CFC;
constexpr QelError ssdmErrNULLPointer = 0x07372CFD;
constexpr QelError ssdmErrMemoryError = 0x07372CFE;
constexpr QelError ssdmErrUnknownError = 0x07372CFF;
constexpr QelError ssdmErrPartNotFound = 0x07372C1F; // no part entry holds the stream or name asked for
constexpr QelError ssdmErrPartInUse = 0x07372C20; // the part is in use or in a state the operation cannot take
constexpr QelError ssdmErrPartIndexOutOfRange = 0x07372C21; // an entry index beyond the part table
constexpr QelError ssdmErrXmlOffsetBeyondText = 0x07372C22; // a character offset beyond the text of its run
constexpr QelError ssdmErrPackageNotOpen = 0x07372C23; // closing a package reader that is not open
constexpr QelError ssdmErrPackageOpenFailed = 0x07372C24; // no zip package, or its reader is open already
constexpr QelError ssdmErrXmlNotRunProperties = 0x07372C25; // properties to copy are no run properties
constexpr QelError ssdmErrXmlNotParagraphProperties = 0x07372C26; // the paragraph properties to rewrite are none
constexpr QelError ssdmErrXmlParagraphOutOfRange = 0x07372C27; // a paragraph index beyond the text body
constexpr QelError ssdmErrPartCode28 = 0x07372C28; // kept free in the part-level range
constexpr QelError ssdmErrPartHasChangeFile = 0x07372C29; // the part already has a change file
constexpr QelError ssdmErrPartNoChangeFile = 0x07372C2A; // the part has no change file, or a short one
constexpr QelError ssdmErrBadNextSlideId = 0x07372C2B; // no usable next slide id in the saved state
constexpr QelError ssdmErrNoLayoutForNewSlide = 0x07372C2C; // no master or layout to base a new slide on
constexpr QelError ssdmErrSlideNoAutoAdvance = 0x07372C2D; // the slide does not advance by itself
constexpr QelError ssdmErrOlderFileVersion = 0x07372C2E; // a presentation from before PowerPoint 97
constexpr QelError ssdmErrSavedStateUnknownVersion = 0x07372CF6; // the saved-state file has a version this build does not know

// Module 0x1C: PDF document loading; 0x1D: PDF page view; 0x1E: canvas (the PDF page bitmap).
constexpr QelError pdfDocErrLoadFailed = 0x07371C01;
constexpr QelError pdfDocErrFirstLoadError = 0x07371C02; // the loader's failures run from here to the last
constexpr QelError pdfDocErrUnsupportedProtection = 0x07371C0D;
constexpr QelError pdfDocErrNoPassword = 0x07371C0E;
constexpr QelError pdfDocErrLastLoadError = 0x07371C11;
constexpr QelError pdfDocErrPasswordCanceled = 0x07371C13;
constexpr QelError pdfViewErrBadPage = 0x07371D03;
constexpr QelError pdfViewErrAtEdge = 0x07371D04;
constexpr QelError pdfViewErrRenderFailed = 0x07371D06;
constexpr QelError canvasErrMemoryError = 0x07371E01;
constexpr QelError canvasErrInvalidParameter = 0x07371E04;
constexpr QelError canvasErrNegativeTarget = 0x07371E06; // kept out of the name table: it has no name to show
constexpr QelError canvasErrNotImplemented = 0x07371EFE;

// Codes that no module of ours raises yet but that the programs may meet and name: the rest of each
// shared module's table, and the slideshow's modules (0x28 platform extender, 0x29 resources,
// 0x2A views; the slideshow data module 0x2C has a block of its own).
constexpr QelError generalErrItemAlreadyExists = 0x07370008;
constexpr QelError generalErrCanceled = 0x0737000A;
constexpr QelError oleErrNotAStorage = 0x07370207;
constexpr QelError fontErrFontLoadFailed = 0x07371204;
constexpr QelError fontErrUnknownError = 0x073712FF;
constexpr QelError graphicsErrInitError = 0x07371302;
constexpr QelError graphicsErrScreenDrawError = 0x07371304;
constexpr QelError graphicsErrStateStackError = 0x07371306;
constexpr QelError graphicsJPGLibError = 0x07371307;
constexpr QelError graphicsErrUnsupportedFormat = 0x07371309;
constexpr QelError toolbarErrGroupButtonEmpty = 0x07371409;
constexpr QelError zlibErrNotInitialized = 0x07371B09;
constexpr QelError canvasErrBadCanvasType = 0x07371E02;
constexpr QelError canvasErrUnknownError = 0x07371EFF;
constexpr QelError fileDBErrMemoryError = 0x07372101;
constexpr QelError fileDBErrInvalidParam = 0x07372102;
constexpr QelError fileDBErrNotInitialized = 0x07372103;
constexpr QelError fileDBErrFileAlreadyExists = 0x07372104;
constexpr QelError fileDBErrIndexOutOfRange = 0x07372105;
constexpr QelError fileDBErrCorruptDatabase = 0x07372106;
constexpr QelError fileDBErrStringError = 0x07372108;
constexpr QelError fileDBErrStorageError = 0x07372109;
constexpr QelError fileDBErrWrongVersion = 0x073721FE;
constexpr QelError fileDBErrUnknownError = 0x073721FF;
constexpr QelError lzwErrMemoryError = 0x07372301;
constexpr QelError lzwErrExpandError = 0x07372302;
constexpr QelError lzwErrGoingBackwards = 0x07372303;
constexpr QelError lzwErrNotImplemented = 0x073723FE;
constexpr QelError ascii85ErrMemoryError = 0x07372401;
constexpr QelError ascii85ErrExpandError = 0x07372402;
constexpr QelError ascii85ErrGoingBackwards = 0x07372403;
constexpr QelError ascii85ErrNotImplemented = 0x073724FE;
constexpr QelError dbIsNotReadyError = 0x07373001;
constexpr QelError dbRecordIDLimitReachedError = 0x07373002;
constexpr QelError dbRecordAlreadyExistsError = 0x07373003;
constexpr QelError dbFieldSerialzeOutError = 0x07373004;
constexpr QelError dbFieldSerialzeInError = 0x07373005;
constexpr QelError dbFieldInvalidTypeError = 0x07373006;
constexpr QelError dbErrDatabaseAlreadyOpen = 0x07373007;
constexpr QelError dbVariableSizeHeaderSerializeInError = 0x07373008;
constexpr QelError ssPlatformExtenderErrMemoryError = 0x07372801;
constexpr QelError ssPlatformExtenderErrInvalidParam = 0x07372802;
constexpr QelError ssPlatformExtenderErrNotImplemented = 0x07372803;
constexpr QelError ssPlatformExtenderErrInvalidWorkingPath = 0x07372805;
constexpr QelError ssResourcesErrMemoryError = 0x07372901;
constexpr QelError ssResourcesErrInvalidParam = 0x07372902;
constexpr QelError ssResourcesErrFailedToLoad = 0x07372903;
constexpr QelError ssResourcesErrUserCancelled = 0x07372904;
constexpr QelError ssViewErrMemoryError = 0x07372A01;
constexpr QelError ssViewErrInvalidParam = 0x07372A02;
constexpr QelError ssViewErrTooManyBlocks = 0x07372A03;
constexpr QelError ssViewErrBlockNotInList = 0x07372A04;
constexpr QelError ssViewErrCannotRenderLine = 0x07372A05;
constexpr QelError ssViewErrIndexOutOfRange = 0x07372A06;
constexpr QelError ssViewErrOffscreenWinTooSmall = 0x07372A07;
constexpr QelError ssViewErrRedrawEndedAboveWindow = 0x07372A08;
constexpr QelError ssViewErrUnknown = 0x07372AFF;
// Module 0x2B: the presentation document controller's own codes, which the error-name table leaves unnamed
// (the main view shows them by number).
constexpr QelError presCtrlErrInvalidRequest = 0x07372B01; // no document or manager, a bad argument or selection
constexpr QelError presCtrlErrCannotWrite = 0x07372B03;    // the document file cannot be written
constexpr QelError presCtrlErrLowStorage = 0x07372B04;     // a new document does not fit in the storage
// A model's answer to Save and SaveAs that keeps the document open (the main view has its own message).
constexpr QelError presModelSaveRefused = 0x07372C30;
// Codes of the view module that the error-name table leaves unnamed: a pen-down that hits no position, and a
// text source that cannot answer a request (the outline cannot tell paragraph starts).
constexpr QelError ssViewErrNoPositionAtPoint = 0x07372A09;
constexpr QelError ssViewErrSourceCannotTell = 0x07372AFE;
constexpr QelError customErrUnknown = 0x0737FFFF;

// The module byte of a code.
constexpr uint32_t QelErrorModule(QelError e) { return (e >> 8) & 0xff; }

// The code's name ("generalErrMemoryError"), or null for a code not in the table.
const char* QelErrorName(QelError e);

// The platform's last error as the suite's code: a failed platform call that set no error still fails
// (generalErrUnknownError), never reads as success.
QelError QelLastPlatformError();
