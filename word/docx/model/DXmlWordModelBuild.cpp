// Building the .docx model over its work files: the 29 data objects, the parts a package lacks (made
// blank), settings and theme fonts read from the package, the story indexes of a fresh open, and the
// completion of the plexes.
#include "word/docx/model/DXmlWordModel.h"

#include "foundation/messaging/ListenerMap.h"
#include "foundation/zip/OpcPartName.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlRefDocPart.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/model/DocxPackageXml.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/model/DWordState.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "word/model/model/WordUtilities.h"
#include "word/model/plex/DDataMessenger.h"
#include "word/model/plex/DLvc.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/StreamNotices.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace scribon {

namespace {

const char kBlankRelationships[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
const char kBlankFonts[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"></w:fonts>";
const char kBlankNumbering[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"></w:numbering>";

int16_t NoteFormatOf(const std::string& value, int16_t current) {
    static const char* const kFormats[] = {"decimal",     "upperRoman",  "lowerRoman",
                                           "upperLetter", "lowerLetter", "ordinal"};
    for (int16_t i = 0; i < 6; ++i)
        if (value == kFormats[i])
            return i;
    return current;
}

} // namespace

QelError DXmlWordModel::CreateDataMessenger() {
    if (!messenger)
        messenger = new (std::nothrow) DDataMessenger();
    if (!messenger)
        return wordErrMemoryError;
    return messenger->SetObjects(objects, kDocxObjectCount);
}

QelError DXmlWordModel::LoadFib(IStoryLengths** documentInfoOut, uint32_t) {
    if (!documentInfoOut)
        return generalErrInvalidParameter;
    if (!tableStream)
        return generalErrNotInitialized;
    QelError e = fib.Load(tableStream);
    if (e == kQelOk)
        *documentInfoOut = &storyLengths;
    return e;
}

QelError DXmlWordModel::CreateDeleteQueue(uint32_t, uint8_t) {
    if (!messageQueue || !messenger)
        return generalErrNotInitialized;
    UnregisterListeners();
    if (!deleteQueue)
        deleteQueue = new (std::nothrow) DDeleteQueue();
    if (!deleteQueue)
        return wordErrMemoryError;
    QelError e = ListenerMapAdd(messageQueue, kStreamNoticeKey, &fib);
    if (e == kQelOk)
        e = ListenerMapAdd(messageQueue, kDeleteChannel, deleteQueue);
    if (e == kQelOk)
        e = ListenerMapAdd(messageQueue, kStreamNoticeKey, messenger);
    if (e == kQelOk)
        e = ListenerMapAdd(messageQueue, kChangeNoticeKey, messenger);
    return e;
}

QelError DXmlWordModel::CreateBlankPart(const char* workName, const char* text, IQelShiftStream** out) {
    QelError e = OpenWorkStream(workName, true, out);
    uint32_t written = 0;
    const uint32_t n = uint32_t(std::strlen(text));
    if (e == kQelOk)
        e = (*out)->Write(n, text, &written);
    if (e == kQelOk && written != n)
        e = vfileErrOutOfStorageSpace;
    return e;
}

// Settings, read from the package: note numbering and the write protection. An absent settings part
// leaves the defaults.
QelError DXmlWordModel::ReadSettings() {
    std::string xml;
    QelError e = DocxReadEntry(packageReader, partNames[kDocxNameSettings], &xml, nullptr);
    if (e == wordErrNotWordDocument)
        return kQelOk;
    if (e != kQelOk)
        return e;
    int inNote = 0; // 1 footnotes, 2 endnotes
    return DocxScanElements(xml, [&](const DocxElement& el) {
        if (el.name == "w:footnotePr" || el.name == "w:endnotePr") {
            inNote = el.end || el.empty ? 0 : (el.name == "w:footnotePr" ? 1 : 2);
            return true;
        }
        if (el.name == "w:writeProtection" && !el.end) {
            readOnly = 1;
            return true;
        }
        if (!inNote || el.end)
            return true;
        const std::string* val = el.Attribute("w:val");
        if (!val)
            return true;
        if (el.name == "w:numFmt") {
            int16_t& f = inNote == 1 ? footnoteFormat : endnoteFormat;
            f = NoteFormatOf(*val, f);
        } else if (el.name == "w:numStart") {
            (inNote == 1 ? footnoteFirst : endnoteFirst) = int16_t(std::atoi(val->c_str()));
        }
        return true;
    });
}

// The theme's major and minor Latin typefaces (a later a:latin wins); an absent theme gives none.
QelError DXmlWordModel::ReadThemeFonts(std::string* major, std::string* minor) {
    std::string xml;
    QelError e = DocxReadEntry(packageReader, partNames[kDocxNameTheme], &xml, nullptr);
    if (e == wordErrNotWordDocument)
        return kQelOk;
    if (e != kQelOk)
        return e;
    std::string* current = nullptr;
    bool inScheme = false;
    return DocxScanElements(xml, [&](const DocxElement& el) {
        if (el.name == "a:fontScheme")
            inScheme = !el.end && !el.empty;
        else if (inScheme && (el.name == "a:majorFont" || el.name == "a:minorFont"))
            current = el.end || el.empty ? nullptr : (el.name == "a:majorFont" ? major : minor);
        else if (current && el.name == "a:latin" && !el.end) {
            const std::string* face = el.Attribute("typeface");
            if (face)
                *current = DocxDecodeEntities(*face);
        }
        return true;
    });
}

QelError DXmlWordModel::LoadStoryPart(uint32_t slot, const std::string& name, IQelShiftStream* part,
                                      IQelShiftStream* rels, DXmlDomainPart* object, uint32_t kind,
                                      DXmlRelationshipPart* relsObject, uint32_t relsKind) {
    QelError e = kQelOk;
    partContexts[slot] = openContext;
    partContexts[slot].reopenGroups = partChangePieces;
    partContexts[slot].partStream = rels;
    partLoads[slot] = PartLoadContext{&partContexts[slot], storyPlex, textBoxRefs, textBoxTexts};
    if (rels && !name.empty()) {
        std::string folder = OpcPartFolder(name);
        if (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        e = relsObject->LoadPart(&partLoads[slot], folder.c_str(), relsKind);
    }
    partContexts[slot + 1] = openContext;
    partContexts[slot + 1].reopenGroups = partChangePieces;
    partContexts[slot + 1].partStream = part;
    partLoads[slot + 1] = PartLoadContext{&partContexts[slot + 1], storyPlex, textBoxRefs, textBoxTexts};
    if (e == kQelOk)
        e = object->Init(&partLoads[slot + 1], kind, styles, fonts, numbers, relsObject, byteCache);
    return e;
}

QelError DXmlWordModel::BuildModel(uint32_t dataFlag, uint8_t builtFlag) {
    if (!messenger || !storyMapper)
        return generalErrNotInitialized;
    messenger->DestroyObjects();
    ForgetObjects();
    objects[0] = mainPart = new (std::nothrow) DXmlMainDocPart();
    objects[1] = footnotes = new (std::nothrow) DXmlRefDocPart();
    objects[2] = endnotes = new (std::nothrow) DXmlRefDocPart();
    objects[3] = comments = new (std::nothrow) DXmlRefDocPart();
    for (int i = 0; i < 4; ++i)
        objects[4 + i] = relationships[i] = new (std::nothrow) DXmlRelationshipPart();
    objects[8] = textBoxRefs = new (std::nothrow) DFndRef();
    objects[9] = footnoteRefs = new (std::nothrow) DFndRef();
    objects[10] = endnoteRefs = new (std::nothrow) DFndRef();
    objects[11] = commentRefs = new (std::nothrow) DAndRef();
    objects[12] = textBoxTexts = new (std::nothrow) DRangePlex();
    objects[13] = footnoteTexts = new (std::nothrow) DRangePlex();
    objects[14] = endnoteTexts = new (std::nothrow) DRangePlex();
    objects[15] = commentTexts = new (std::nothrow) DRangePlex();
    objects[16] = fonts = new (std::nothrow) DXmlFontsPart();
    objects[17] = styles = new (std::nothrow) DXmlStylesPart();
    objects[18] = numbers = new (std::nothrow) DXmlNumbersPart();
    for (int i = 0; i < 5; ++i)
        objects[19 + i] = fields[i] = new (std::nothrow) DFld();
    objects[24] = storyPlex = new (std::nothrow) DLvc();
    objects[25] = bookmarks = new (std::nothrow) DBkmkMgr();
    objects[26] = editable = new (std::nothrow) DXmlEditablePlex();
    objects[27] = byteCache = new (std::nothrow) DXmlByteCache();
    objects[28] = state = new (std::nothrow) DWordState();
    for (DDataObject* o : objects)
        if (!o)
            return wordErrMemoryError;

    openContext =
        DataObjectContext{&fib,        messageQueue,   storyMapper, generalJournal,    platform,
                          tableStream, documentIdText, dataFlag,    pendingDataChange, builtFlag ? 1u : 0u};
    // The table stream is work storage only: a structure the open made keeps its place when emptied.
    openContext.keepLoadedForms = 1;
    // Each piece of a step wrote one record of the general journal, which stands after the kept steps.
    partChangePieces = generalJournal ? generalJournal->Position() / kChangeRecordSize : 0;
    QelError e = kQelOk;
    if (!partStreams[kDocxStreamMainRels])
        e = CreateBlankPart("XMLMainDocRelPart.xml", kBlankRelationships, &partStreams[kDocxStreamMainRels]);
    if (e == kQelOk)
        e = state->Open(storyMapper, platform, documentIdText, builtFlag != 0, selection);
    if (e == kQelOk && state->status == 0)
        e = state->SetStatus(kStateStatusNew);
    if (e == kQelOk && packageReader && !partNames[kDocxNameSettings].empty())
        e = ReadSettings();
    std::string major, minor;
    if (e == kQelOk && packageReader && !partNames[kDocxNameTheme].empty())
        e = ReadThemeFonts(&major, &minor);

    if (e == kQelOk)
        e = LoadStoryPart(0, partNames[kDocxNameMain], mainStream, partStreams[kDocxStreamMainRels], mainPart,
                          kXmlPartMainDoc, relationships[0], kXmlPartMainRels);
    if (e == kQelOk)
        e = LoadStoryPart(2, partNames[kDocxNameFootnotes], partStreams[kDocxStreamFootnotes],
                          partStreams[kDocxStreamFootnoteRels], footnotes, kXmlPartFootnotes,
                          relationships[1], kXmlPartFootnoteRels);
    if (e == kQelOk)
        e = LoadStoryPart(4, partNames[kDocxNameEndnotes], partStreams[kDocxStreamEndnotes],
                          partStreams[kDocxStreamEndnoteRels], endnotes, kXmlPartEndnotes, relationships[2],
                          kXmlPartEndnoteRels);
    if (e == kQelOk)
        e = LoadStoryPart(6, partNames[kDocxNameComments], partStreams[kDocxStreamComments],
                          partStreams[kDocxStreamCommentRels], comments, kXmlPartComments, relationships[3],
                          kXmlPartCommentRels);
    const std::string folder = OpcPartFolder(partNames[kDocxNameMain]);
    if (e == kQelOk && !partStreams[kDocxStreamFonts]) {
        partNames[kDocxNameFonts] = folder + "fontTable.xml";
        e = CreateBlankPart("XMLFontsPart.xml", kBlankFonts, &partStreams[kDocxStreamFonts]);
        if (e == kQelOk)
            e = relationships[0]->AddRelationship((std::string(kDocxRelTypePrefix) + "fontTable").c_str(),
                                                  "fontTable.xml");
    }
    if (e == kQelOk) {
        partContexts[8] = openContext;
        partContexts[8].reopenGroups = partChangePieces;
        partContexts[8].partStream = partStreams[kDocxStreamFonts];
        partLoads[8] = PartLoadContext{&partContexts[8], storyPlex, textBoxRefs, textBoxTexts};
        e = fonts->LoadPart(&partLoads[8], major.empty() ? nullptr : major.c_str(),
                            minor.empty() ? nullptr : minor.c_str());
    }
    if (e == kQelOk) {
        partContexts[9] = openContext;
        partContexts[9].reopenGroups = partChangePieces;
        partContexts[9].partStream = partStreams[kDocxStreamStyles];
        partLoads[9] = PartLoadContext{&partContexts[9], storyPlex, textBoxRefs, textBoxTexts};
        e = styles->LoadPart(&partLoads[9], fonts);
    }
    if (e == kQelOk && !partStreams[kDocxStreamNumbering]) {
        partNames[kDocxNameNumbering] = folder + "numbering.xml";
        e = CreateBlankPart("XMLNumbersPart.xml", kBlankNumbering, &partStreams[kDocxStreamNumbering]);
        if (e == kQelOk)
            e = relationships[0]->AddRelationship((std::string(kDocxRelTypePrefix) + "numbering").c_str(),
                                                  "numbering.xml");
    }
    if (e == kQelOk) {
        partContexts[10] = openContext;
        partContexts[10].reopenGroups = partChangePieces;
        partContexts[10].partStream = partStreams[kDocxStreamNumbering];
        partLoads[10] = PartLoadContext{&partContexts[10], storyPlex, textBoxRefs, textBoxTexts};
        e = numbers->LoadPart(&partLoads[10], styles, fonts);
    }
    const DataObjectContext* context = &openContext;
    if (e == kQelOk)
        e = storyPlex->Init(context, 96);
    if (e == kQelOk)
        e = byteCache->Init(context, kXmlByteCacheKind);
    if (e == kQelOk)
        e = bookmarks->Init(context, textBoxHelper, true);
    if (e == kQelOk)
        e = footnoteTexts->Init(context, 99);
    if (e == kQelOk)
        e = footnoteRefs->Init(context, 98);
    if (e == kQelOk)
        e = endnoteTexts->Init(context, 101);
    if (e == kQelOk)
        e = endnoteRefs->Init(context, 100);
    if (e == kQelOk)
        e = commentTexts->Init(context, 103);
    if (e == kQelOk)
        e = commentRefs->Init(context, true);
    if (e == kQelOk)
        e = textBoxTexts->Init(context, 107);
    if (e == kQelOk)
        e = textBoxRefs->Init(context, 106);
    if (e == kQelOk)
        e = editable->Init(context, kXmlEditablePlexKind);
    const int32_t fieldKinds[5] = {112, 113, 114, 115, 116};
    for (int i = 0; i < 5 && e == kQelOk; ++i)
        e = fields[i]->Init(context, fieldKinds[i]);
    if (e == kQelOk) {
        footnoteRefs->textPlex = footnoteTexts;
        endnoteRefs->textPlex = endnoteTexts;
        commentRefs->textPlex = commentTexts;
        textBoxRefs->textPlex = textBoxTexts;
    }
    return e;
}

QelError DXmlWordModel::CompleteModelBuild(uint32_t, uint8_t) {
    QelError e = kQelOk;
    StoryBuildContext build{};
    const bool building =
        state && (state->status == kStateStatusNew || state->status == kStateStatusRecovering);
    if (building) {
        build.storyPlex = storyPlex;
        build.byteCache = byteCache;
        build.storyMapper = storyMapper;
        build.editablePlex = editable;
        build.bookmarks = bookmarks;
        build.textBoxRefs = textBoxRefs;
        build.footnoteRefs = footnoteRefs;
        build.endnoteRefs = endnoteRefs;
        build.commentRefs = commentRefs;
        build.textBoxTexts = textBoxTexts;
        build.footnoteTexts = footnoteTexts;
        build.endnoteTexts = endnoteTexts;
        build.commentTexts = commentTexts;
        bool endReached = false;
        build.fieldPlex = fields[0];
        e = mainPart->LoadStory(&build, 0, &endReached, kStoryMain);
        struct Step {
            DXmlRefDocPart* part;
            IQelShiftStream* stream;
            uint32_t kind;
            DFld* fieldPlex;
        };
        const Step steps[3] = {{footnotes, partStreams[kDocxStreamFootnotes], kStoryFootnotes, fields[2]},
                               {comments, partStreams[kDocxStreamComments], kStoryComments, fields[4]},
                               {endnotes, partStreams[kDocxStreamEndnotes], kStoryEndnotes, fields[3]}};
        for (const Step& s : steps) {
            if (e != kQelOk)
                break;
            if (!s.stream)
                continue;
            build.fieldPlex = s.fieldPlex;
            e = s.part->LoadStory(&build, 0, &endReached, s.kind, true);
        }
        if (e == kQelOk) {
            build.fieldPlex = fields[1];
            e = mainPart->LoadStory(&build, 0, &endReached, kStoryTextBoxes);
        }
        if (e == kQelOk && state->status == kStateStatusNew) {
            for (uint32_t i = 0; i < build.bookmarkIds.count && e == kQelOk; ++i) {
                const char* id = reinterpret_cast<const char*>(build.bookmarkIds[i]);
                bool digits = id && *id;
                for (const char* p = id; digits && *p; ++p)
                    digits = *p >= '0' && *p <= '9';
                if (digits)
                    e = RelationshipIdSetMax(id, &largestBookmarkId);
            }
        }
    }
    const uint32_t c = fib.GetCcpTotal();
    const uint32_t d = c + 1;
    if (e == kQelOk)
        e = textBoxRefs->SetFinalCp(d);
    if (e == kQelOk)
        e = footnoteRefs->SetFinalCp(d);
    if (e == kQelOk)
        e = endnoteRefs->SetFinalCp(d);
    if (e == kQelOk)
        e = building ? commentRefs->CompleteBookmarks(d) : commentRefs->SetFinalCp(d);
    if (e == kQelOk && building)
        e = bookmarks->FinishImport(d);
    if (e == kQelOk)
        e = bookmarks->CompleteLoad();
    if (e == kQelOk)
        e = fields[0]->SetFinalCp(d);
    if (e == kQelOk)
        e = fields[2]->SetFinalCp(d);
    if (e == kQelOk)
        e = fields[3]->SetFinalCp(d);
    if (e == kQelOk)
        e = fields[4]->SetFinalCp(d);
    if (e == kQelOk)
        e = fields[1]->SetFinalCp(d);
    if (e == kQelOk && building) {
        // The level plex ends one past the last story, so every CP of the document lies in an element.
        // (Appending rewrites the plex's final CP: the first value given is the current end.)
        uint32_t lastEnd = c;
        if (storyPlex->count)
            e = storyPlex->DRangePlex::GetRange(storyPlex->count - 1, nullptr, &lastEnd, nullptr);
        if (e == kQelOk && lastEnd != d) {
            LvcElement element{};
            const uint32_t cps[2] = {lastEnd, d};
            e = storyPlex->AppendEntries(1, cps, &element);
            if (e == kQelOk)
                e = byteCache->Append(0);
        }
    }
    if (e == kQelOk && building) {
        uint32_t g = 0;
        if (editable->count)
            e = editable->GetRange(editable->count - 1, nullptr, &g, nullptr);
        if (e == kQelOk && g < d) {
            const uint16_t ordinary[2] = {1, 1};
            if (g < c) {
                const uint32_t cps[3] = {g, c, d};
                e = editable->AppendEntries(2, cps, ordinary);
            } else {
                const uint32_t cps[2] = {g, d};
                e = editable->AppendEntries(1, cps, ordinary);
            }
        }
    }
    if (e == kQelOk)
        e = SetActiveStory(kStoryMain);
    StoryBuildContextFree(&build);
    ClosePackageReader();
    return e;
}

QelError DXmlWordModel::CloseDocumentObjects(uint8_t discard) {
    const QelError e = DWordModelBase::CloseDocumentObjects(discard);
    if (e == kQelOk)
        ForgetObjects();
    return e;
}

}  // namespace scribon
