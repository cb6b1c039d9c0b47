// DXmlPowerPointFile: the slide commands (new, duplicate, delete, reorder), the clipboard, replacing and
// searching.
#include "slides/pptx/DXmlPowerPointFile.h"

#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "foundation/zip/OpcPartName.h"
#include "slides/model/PptMessages.h"
#include "slides/model/records/IFindEngine.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/SlidePartCreate.h"
#include "slides/pptx/XmlValues.h"

#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace vistrel {

namespace {

// The selection with the end of the smaller position first (the anchor end first on equal positions).
PresSelection OrderedSelection(const PresSelection& s) {
    if (s.activePosition < s.anchorPosition)
        return PresSelection{s.activeSlide, s.activeText, s.activePosition, s.anchorSlide, s.anchorText,
                             s.anchorPosition};
    return s;
}

// Text may be edited anywhere but on the slide as a whole.
bool MayEdit(const PresSelection& s) {
    return PresSelectionIsValid(&s) && s.anchorText != kPresWholeSlide;
}

PresSelection NoSelection() {
    PresSelection none{};
    PresSelectionReset(&none);
    return none;
}

// Titles hold one paragraph: a paragraph mark brought into one, or into the notes, becomes a line break.
void MarksToLineBreaks(std::vector<uint16_t>* text, uint32_t type) {
    if (type != kTextTypeTitle && type != kTextTypeCenterTitle)
        return;
    for (uint16_t& c : *text)
        if (c == 13)
            c = 11;
}

struct SlideHold {
    ISlide* slide = nullptr;
    ~SlideHold() {
        if (slide)
            slide->Release();
    }
};

} // namespace

// ---- Selections of the slide commands ----

QelError DXmlPowerPointFile::NormalizeSelectionForSlide(PresSelection* s) {
    if (!s)
        return ssdmErrNULLPointer;
    const uint16_t slideIndex = s->anchorSlide;
    const bool notes = s->anchorText == kPresNotesText;
    *s = PresSelection{slideIndex, kPresWholeSlide, 0, slideIndex, kPresWholeSlide, 0};
    if (notes) {
        s->anchorText = s->activeText = kPresNotesText;
        return kQelOk;
    }
    uint32_t id = 0;
    if (QelError e = GetSlideId(slideIndex, &id, 0))
        return e;
    SlideHold hold;
    if (QelError e = GetSlide(id, &hold.slide))
        return e;
    uint32_t objects = 0;
    if (QelError e = hold.slide->GetTextObjectCount(&objects))
        return e;
    if (objects == 0)
        return kQelOk;
    uint32_t flags = 1;
    if (QelError e = hold.slide->GetTextObjectFlags(0, &flags))
        return e;
    if ((flags & 1) == 0)
        s->anchorText = s->activeText = 0;
    return kQelOk;
}

// ---- Slide commands ----

QelError DXmlPowerPointFile::InsertNewSlide() {
    if (!presentation || !cache)
        return ssdmErrFileNotRecognized;
    if (QelError e = EndEdit())
        return e;
    const PresSelection current = selection;
    if (!PresSelectionIsValid(&current) || current.anchorSlide >= presentation->SlideCount())
        return ssdmErrSelectionOutOfRange;
    // A copy reads the slide's latest text from its part, so every edit buffer (the slide objects' too) goes
    // back first, before the group opens: a flush ends the open group.
    if (QelError e = FlushAll())
        return e;
    if (QelError e = BeginEdit(4))
        return e;
    std::string name;
    QelError e = CreateSlidePart(this, current.anchorSlide, &name);
    if (e == ssdmErrNoLayoutForNewSlide) {
        std::string source;
        PresentationListEntry entry{};
        if ((e = presentation->GetSlideEntry(current.anchorSlide, &entry)) == kQelOk &&
            (e = presentation->GetSlideTarget(entry, &source)) == kQelOk)
            e = DuplicateSlidePartNamed({cache, contentTypes}, source, &name);
    }
    if (e != kQelOk)
        return e;
    if ((e = presentation->AddSlide(uint32_t(current.anchorSlide) + 1, name)) != kQelOk)
        return e;
    PresSelection s = current;
    s.anchorSlide = uint16_t(current.anchorSlide + 1);
    (void)NormalizeSelectionForSlide(&s);
    if ((e = ApplySelection(&s, false)) != kQelOk)
        return e;
    if ((e = EndEdit()) != kQelOk)
        return e;
    return PostRedraw();
}

QelError DXmlPowerPointFile::AddTitlePlaceholder(uint16_t slideIndex, uint16_t* textObject) {
    if (!textObject)
        return ssdmErrNULLPointer;
    if (!presentation || !cache || !journal)
        return ssdmErrFileNotRecognized;
    if (slideIndex >= presentation->SlideCount())
        return ssdmErrInvalidSlideIndex;
    uint32_t id = 0;
    if (QelError e = GetSlideId(slideIndex, &id, 0))
        return e;
    // The slide object exists before the change starts, so its parts open their chunk of it.
    SlideHold hold;
    if (QelError e = GetSlide(id, &hold.slide))
        return e;
    auto* slide = static_cast<DXmlPowerPointSlide*>(hold.slide);
    uint32_t index = kPresNotFound;
    if (slide->FindTitleText(&index) == kQelOk && index != kPresNotFound) {
        *textObject = uint16_t(index);
        return kQelOk;
    }
    // The title a new slide gets takes its frame from the layout or the master; without one there is no
    // place to show it, and nothing is made.
    bool inherits = false, centred = false;
    if (QelError e = slide->CanInheritTitle(&inherits, &centred))
        return e;
    if (!inherits)
        return ssdmErrNoLayoutForNewSlide;
    if (QelError e = EndEdit())
        return e;
    if (QelError e = BeginEdit(kGenericChangeShapeAdded))
        return e;
    if (QelError e = slide->AddTitleShape(centred))
        return e;
    if (slide->FindTitleText(&index) != kQelOk || index == kPresNotFound)
        return ssdmErrTextBlockNotFound;
    *textObject = uint16_t(index);
    // The caret goes into the new title within the change, so that undo and redo land where it was made.
    const PresSelection caret{slideIndex, uint16_t(index), 0, slideIndex, uint16_t(index), 0};
    if (QelError e = ApplySelection(&caret, false))
        return e;
    if (QelError e = EndEdit())
        return e;
    if (QelError e = RefreshSlideTitle(id, slide))
        return e;
    return PostRedraw();
}

QelError DXmlPowerPointFile::DuplicateSlide() {
    if (!presentation || !cache)
        return ssdmErrFileNotRecognized;
    if (QelError e = EndEdit())
        return e;
    const PresSelection current = selection;
    if (!PresSelectionIsValid(&current) || current.anchorSlide >= presentation->SlideCount())
        return ssdmErrSelectionOutOfRange;
    if (QelError e = FlushAll())
        return e;
    if (QelError e = BeginEdit(4))
        return e;
    std::string source, name;
    PresentationListEntry entry{};
    QelError e = presentation->GetSlideEntry(current.anchorSlide, &entry);
    if (e == kQelOk)
        e = presentation->GetSlideTarget(entry, &source);
    if (e == kQelOk)
        e = DuplicateSlidePartNamed({cache, contentTypes}, source, &name);
    if (e == kQelOk)
        e = presentation->AddSlide(uint32_t(current.anchorSlide) + 1, name);
    if (e != kQelOk)
        return e;
    // The copies stay in the work files until the group is whole: a part parked in the archive half way
    // would not be undone with the rest.
    cache->ClearFlushFlag();
    PresSelection s = current;
    s.anchorSlide = uint16_t(current.anchorSlide + 1);
    (void)NormalizeSelectionForSlide(&s);
    e = ApplySelection(&s, false);
    if (e == kQelOk)
        e = EndEdit();
    const QelError flushed = cache->EnableFlushAndFlush();
    if (e != kQelOk)
        return e;
    if (flushed != kQelOk)
        return flushed;
    return PostRedraw();
}

QelError DXmlPowerPointFile::DeleteSlide() {
    if (!presentation)
        return ssdmErrFileNotRecognized;
    // The only slide stays.
    if (presentation->SlideCount() <= 1)
        return kQelOk;
    if (QelError e = EndEdit())
        return e;
    const PresSelection current = selection;
    if (!PresSelectionIsValid(&current) || current.anchorSlide >= presentation->SlideCount())
        return ssdmErrSelectionOutOfRange;
    if (QelError e = BeginEdit(3))
        return e;
    if (viewProps)
        if (QelError e = viewProps->OnSlideDeleted(current.anchorSlide))
            return e;
    if (QelError e = presentation->DeleteSlide(current.anchorSlide))
        return e;
    uint16_t index = current.anchorSlide;
    if (index >= presentation->SlideCount() && index > 0)
        --index;
    const PresSelection none = NoSelection();
    if (QelError e = ApplySelection(&none, false))
        return e;
    PresSelection s = current;
    s.anchorSlide = index;
    (void)NormalizeSelectionForSlide(&s);
    if (QelError e = ApplySelection(&s, false))
        return e;
    if (QelError e = EndEdit())
        return e;
    return PostRedraw();
}

QelError DXmlPowerPointFile::SetSlideOrder(const uint32_t* slideIds) {
    if (!slideIds)
        return ssdmErrNULLPointer;
    if (!presentation)
        return ssdmErrFileNotRecognized;
    if (QelError e = EndEdit())
        return e;
    if (QelError e = BeginEdit(5))
        return e;
    if (QelError e = presentation->ReorderSlides(slideIds, presentation->SlideCount()))
        return e;
    PresSelection s = OrderedSelection(selection);
    if (PresSelectionIsValid(&s) && s.anchorSlide < presentation->SlideCount()) {
        (void)NormalizeSelectionForSlide(&s);
        if (QelError e = ApplySelection(&s, false))
            return e;
    }
    if (QelError e = EndEdit())
        return e;
    return PostRedraw();
}

// ---- Clipboard ----

QelError DXmlPowerPointFile::CopyToClipboard(VFile* clipboard) {
    if (!clipboard)
        return ssdmErrNULLPointer;
    const PresSelection s = OrderedSelection(selection);
    if (!MayEdit(s) || s.anchorPosition == s.activePosition)
        return kQelOk;
    uint32_t id = 0;
    if (QelError e = GetSlideId(s.anchorSlide, &id, 0))
        return e;
    SlideHold hold;
    if (QelError e = GetSlide(id, &hold.slide))
        return e;
    uint16_t* chars = nullptr;
    uint32_t length = 0;
    QelError e = s.anchorText == kPresNotesText ? hold.slide->GetNotesText(&chars, &length)
                                                : hold.slide->GetText(s.anchorText, &chars, &length);
    if (e != kQelOk) {
        std::free(chars);
        return e;
    }
    if ((e = clipboard->SetSize(0)) == kQelOk && (e = clipboard->SeekTo(0)) == kQelOk && chars &&
        length >= s.activePosition) {
        std::vector<uint8_t> bytes;
        try {
            bytes.resize(size_t(s.activePosition - s.anchorPosition) * 2);
        } catch (const std::bad_alloc&) {
            std::free(chars);
            return ssdmErrMemoryError;
        }
        for (uint32_t i = s.anchorPosition; i < s.activePosition; ++i) {
            bytes[2 * (i - s.anchorPosition)] = uint8_t(chars[i]);
            bytes[2 * (i - s.anchorPosition) + 1] = uint8_t(chars[i] >> 8);
        }
        e = clipboard->Write(uint32_t(bytes.size()), bytes.data(), nullptr);
    }
    std::free(chars);
    return e;
}

QelError DXmlPowerPointFile::CutToClipboard(VFile* clipboard) {
    if (!clipboard)
        return ssdmErrNULLPointer;
    if (QelError e = EndEdit())
        return e;
    const PresSelection s = OrderedSelection(selection);
    if (!MayEdit(s) || s.anchorPosition == s.activePosition)
        return kQelOk;
    if (QelError e = CopyToClipboard(clipboard))
        return e;
    (void)BeginEdit(1);
    if (QelError e = InsertText(nullptr, 0, kInsertTextCheckEditable | 0x02))
        return e;
    return EndEdit();
}

namespace {

// The text type of the selection's text object; the notes text, and any object whose type cannot be read,
// count as a title.
uint32_t TextTypeAt(IModel* model, const PresSelection& s) {
    if (s.anchorText == kPresNotesText)
        return kTextTypeTitle;
    uint32_t id = 0;
    SlideHold hold;
    if (model->GetSlideId(s.anchorSlide, &id, 0) != kQelOk || model->GetSlide(id, &hold.slide) != kQelOk)
        return kTextTypeTitle;
    uint32_t type = 0;
    if (hold.slide->GetTextType(s.anchorText, &type) != kQelOk)
        return kTextTypeTitle;
    return type;
}

} // namespace

QelError DXmlPowerPointFile::PasteFromClipboard(VFile* clipboard) {
    if (!clipboard)
        return ssdmErrNULLPointer;
    if (QelError e = EndEdit())
        return e;
    const PresSelection s = OrderedSelection(selection);
    if (!MayEdit(s))
        return kQelOk;
    uint32_t size = 0;
    if (QelError e = clipboard->GetSize(&size))
        return e;
    if (size < 2)
        return kQelOk;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> text;
    try {
        bytes.resize(size);
        text.resize(size / 2);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    uint32_t got = 0;
    if (QelError e = clipboard->SeekTo(0))
        return e;
    if (QelError e = clipboard->Read(size, bytes.data(), &got))
        return e;
    // A file that shrank under us gives what it still holds.
    text.resize(std::min<size_t>(text.size(), got / 2));
    if (text.empty())
        return kQelOk;
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    MarksToLineBreaks(&text, TextTypeAt(this, s));
    if (QelError e = BeginEdit(1))
        return e;
    if (QelError e = InsertText(text.data(), uint32_t(text.size()), 0))
        return e;
    return EndEdit();
}

// ---- Replacing and searching ----

QelError DXmlPowerPointFile::ReplaceSelectedText(VString* replacement) {
    if (!replacement)
        return ssdmErrNULLPointer;
    if (!batch)
        if (QelError e = EndEdit())
            return e;
    const PresSelection s = OrderedSelection(selection);
    VString wide;
    if (QelError e = wide.Assign(replacement))
        return e;
    if (wide.GetByteLength())
        if (QelError e = wide.ConvertTo(kVStringUtf16LE))
            return e;
    std::vector<uint16_t> text;
    try {
        text.assign(wide.GetByteLength() / 2 + 1, 0);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    const auto* raw = reinterpret_cast<const uint8_t*>(wide.text);
    for (size_t i = 0; i + 1 < text.size(); ++i)
        text[i] = uint16_t(raw[2 * i] | raw[2 * i + 1] << 8);
    MarksToLineBreaks(&text, TextTypeAt(this, s));
    if (QelError e = BeginEdit(1))
        return e;
    if (QelError e = InsertText(text.data(), uint32_t(text.size() - 1), kInsertTextReplacement))
        return e;
    if (!batch)
        return EndEdit();
    return kQelOk;
}

QelError DXmlPowerPointFile::SearchText(IFindEngine* finder, uint32_t, VString* replacement, uint16_t* count) {
    if (!finder || !count)
        return ssdmErrNULLPointer;
    *count = 0;
    if (QelError e = EndEdit())
        return e;
    // The finder keeps what it looks for and selects each match through SetSelection; the model replaces
    // what is selected and asks again.
    bool done = false;
    if (QelError e = finder->Find(nullptr, &done, kFindSilent))
        return e;
    while (!done) {
        if (QelError e = ReplaceSelectedText(replacement))
            return e;
        if (*count < 0xFFFF)
            ++*count;
        if (QelError e = finder->Find(nullptr, &done, kFindSilent))
            return e;
    }
    return EndEdit();
}

// ---- A package without slides ----

namespace {

// What the presentation part says about its slide list: whether it lists a slide, where its list is (or
// where one would go: before the first root child that follows the masters' lists), and the relationship
// id of the first master.
struct SlideListScan {
    bool hasSlide = false;
    bool listFound = false;
    bool listEmptyElement = false;
    uint32_t listStart = 0, listTagEnd = 0; // the list's start tag (or empty element)
    uint32_t insertAt = 0;                  // where a new list goes
    bool insertFound = false;
    std::string masterRelationship;
};

QelError ScanSlideList(IQelStream* stream, SlideListScan* out) {
    if (QelError e = stream->Seek(0, kStreamSeekStart))
        return e;
    XmlTokenizer tokenizer{};
    XmlTokenizerInit(&tokenizer);
    QelError e = kQelOk;
    if (XmlTokenizerStart(&tokenizer, &StreamDataCallback, stream) != 0)
        e = ssdmErrMemoryError;
    XmlToken t{};
    bool inMasters = false, inList = false;
    int32_t rootDepth = -1;
    while (e == kQelOk) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &t);
        if (r == kXmlResultEnd)
            break;
        if (r || XmlTokenRefused(t)) {
            e = ssdmErrInvalidXml;
            break;
        }
        if (rootDepth < 0) {
            if (XmlIsElement(t) && XmlTokenNamed(t, "p:presentation"))
                rootDepth = t.depth;
            continue;
        }
        if (t.kind == kXmlTokenEndTag) {
            if (t.depth <= rootDepth) {
                if (!out->insertFound) {
                    out->insertAt = t.startOffset;
                    out->insertFound = true;
                }
                break;
            }
            if (XmlTokenNamed(t, "p:sldMasterIdLst"))
                inMasters = false;
            else if (XmlTokenNamed(t, "p:sldIdLst"))
                inList = false;
            continue;
        }
        if (!XmlIsElement(t))
            continue;
        if (t.depth == rootDepth + 1) {
            const bool masterLists = XmlTokenNamed(t, "p:sldMasterIdLst") || XmlTokenNamed(t, "p:notesMasterIdLst") ||
                                     XmlTokenNamed(t, "p:handoutMasterIdLst");
            if (!masterLists && !out->insertFound) {
                out->insertAt = t.startOffset;
                out->insertFound = true;
            }
            if (XmlTokenNamed(t, "p:sldMasterIdLst"))
                inMasters = t.kind == kXmlTokenStartTag;
            if (XmlTokenNamed(t, "p:sldIdLst") && !out->listFound) {
                out->listFound = true;
                out->listEmptyElement = t.kind == kXmlTokenEmptyElement;
                out->listStart = t.startOffset;
                out->listTagEnd = t.endOffset;
                inList = t.kind == kXmlTokenStartTag;
            }
        } else if (inMasters && out->masterRelationship.empty() && XmlTokenNamed(t, "p:sldMasterId")) {
            if (const XmlAttribute* id = XmlTokenAttribute(t, "r:id"))
                out->masterRelationship = XmlAttributeText(id->value, id->valueLength);
        } else if (inList && XmlTokenNamed(t, "p:sldId")) {
            out->hasSlide = true;
        }
    }
    XmlTokenizerFree(&tokenizer);
    return e;
}

QelError InsertIntoStream(IQelShiftStream* stream, uint32_t at, const std::string& bytes) {
    if (QelError e = stream->Seek(int32_t(at), kStreamSeekStart))
        return e;
    return stream->InsertBytes(uint32_t(bytes.size()), bytes.data());
}

// Where a closing tag named close begins in the stream (its last occurrence); false when it is not there.
QelError FindClosingTag(IQelStream* stream, const char* close, uint32_t* at, bool* found) {
    *found = false;
    uint32_t size = 0;
    if (QelError e = stream->GetSize(&size))
        return e;
    if (size > kPartInflateCap)
        return ssdmErrInvalidXml;
    std::string bytes(size, '\0');
    uint32_t got = 0;
    if (QelError e = stream->Seek(0, kStreamSeekStart))
        return e;
    if (size)
        if (QelError e = stream->Read(size, bytes.data(), &got))
            return e;
    const size_t where = bytes.rfind(close);
    if (where != std::string::npos) {
        *at = uint32_t(where);
        *found = true;
    }
    return kQelOk;
}

} // namespace

QelError DXmlPowerPointFile::AddBlankSlideIfNone() {
    if (!mainStream || !mainRelsStream || !contentTypesStream || !cache)
        return kQelOk;
    try {
        SlideListScan scan;
        if (QelError e = ScanSlideList(mainStream, &scan))
            return e;
        if (scan.hasSlide)
            return kQelOk;
        // The first master, and its title layout (else the layout a new slide would take).
        const std::string relsName = RelsPartName(mainPart);
        std::string master;
        {
            RelationshipWalk walk;
            RelationshipElement element;
            while (walk.Next(mainRelsStream, &element) == kQelOk)
                if (element.complete && element.id == scan.masterRelationship) {
                    if (ResolveRelationshipTarget(RelsSourceFolder(relsName).c_str(), element.target.c_str(),
                                                  element.targetMode == "External", &master) != kQelOk)
                        master.clear();
                    break;
                }
        }
        // Without a master and a layout there is no design to make a slide on: the package opens as it is.
        std::string layout;
        if (master.empty())
            return kQelOk;
        if (QelError e = ChooseLayoutOfMaster(cache, master, "title", &layout))
            return e == ssdmErrNoLayoutForNewSlide ? kQelOk : e;
        std::string slide;
        const std::string folder = OpcPartFolder(mainPart);
        if (QelError e = CreateSlidePartFiles(cache, folder + "slides/new.xml", layout, &slide))
            return e;
        // A relationship id the presentation does not use yet.
        std::set<std::string> ids;
        {
            RelationshipWalk walk;
            RelationshipElement element;
            while (walk.Next(mainRelsStream, &element) == kQelOk)
                ids.insert(element.id);
        }
        std::string id;
        for (uint32_t n = uint32_t(ids.size()) + 1; id.empty(); ++n)
            if (!ids.count("rId" + std::to_string(n)))
                id = "rId" + std::to_string(n);
        uint32_t at = 0;
        bool found = false;
        if (QelError e = FindClosingTag(mainRelsStream, "</Relationships>", &at, &found))
            return e;
        if (!found)
            return ssdmErrInvalidXml;
        const std::string relationship = "<Relationship Id=\"" + id + "\" Type=\"" + kRelTypeSlide + "\" Target=\"" +
                                         MakeRelativeTarget(RelsSourceFolder(relsName), slide) + "\"/>";
        if (QelError e = InsertIntoStream(mainRelsStream, at, relationship))
            return e;
        if (QelError e = FindClosingTag(contentTypesStream, "</Types>", &at, &found))
            return e;
        if (!found)
            return ssdmErrInvalidXml;
        const std::string override =
            "<Override PartName=\"/" + slide + "\" ContentType=\"" + kSlideContentType + "\"/>";
        if (QelError e = InsertIntoStream(contentTypesStream, at, override))
            return e;
        const std::string entry = "<p:sldId id=\"" + std::to_string(kFirstSlideId) + "\" r:id=\"" + id + "\"/>";
        QelError e = kQelOk;
        if (scan.listFound && !scan.listEmptyElement) {
            e = InsertIntoStream(mainStream, scan.listTagEnd, entry);
        } else {
            const std::string list = "<p:sldIdLst>" + entry + "</p:sldIdLst>";
            if (scan.listFound) {
                // An empty element of its own: the whole list takes its place.
                e = mainStream->Seek(int32_t(scan.listStart), kStreamSeekStart);
                if (e == kQelOk)
                    e = mainStream->DeleteBytes(scan.listTagEnd - scan.listStart);
                if (e == kQelOk)
                    e = InsertIntoStream(mainStream, scan.listStart, list);
            } else if (scan.insertFound) {
                e = InsertIntoStream(mainStream, scan.insertAt, list);
            } else {
                e = ssdmErrInvalidXml;
            }
        }
        if (e != kQelOk)
            return e;
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    untouchedBlankSlide = 1;
    return kQelOk;
}

}  // namespace vistrel
