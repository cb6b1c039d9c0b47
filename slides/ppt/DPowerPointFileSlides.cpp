// The slide list and the queries of DPowerPointFile: word boundaries, search and replace-all, the
// command state, new, duplicated, deleted and reordered slides, and notes pages made for editing.
//
// Every slide command edits the records of the working stream through InsertRecord/DeleteRecord (so the
// data shifts reach every table and slide object), tracks each record in the journal, reloads the lists
// and leaves the selection on a slide, normalised.
#include "slides/ppt/DPowerPointFile.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/text/VString.h"
#include "foundation/text/WordSeparator.h"
#include "slides/model/PptMessages.h"
#include "slides/model/PptRecordIO.h"
#include "slides/model/PresSelectionRegion.h"
#include "slides/model/records/IFindEngine.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptNotesTemplates.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace vistrel {

namespace {

constexpr uint16_t kListSlideAtom = 1007;
constexpr uint16_t kListColorSchemeAtom = 2032;
constexpr uint16_t kListTextHeaderAtom = 3999;
constexpr uint16_t kListTextCharsAtom = 4000;
constexpr uint16_t kListOutlineTextRefAtom = 3998;
constexpr uint16_t kListPlaceholderAtom = 3011;
constexpr uint16_t kListCString = 4026;
constexpr uint16_t kListOfficeArtDrawing = 0xF002;
constexpr uint16_t kListOfficeArtGroup = 0xF003;
constexpr uint16_t kListOfficeArtShapeContainer = 0xF004;
constexpr uint16_t kListOfficeArtDrawingRecord = 0xF008;
constexpr uint16_t kListOfficeArtGroupShape = 0xF009;
constexpr uint16_t kListOfficeArtClientTextbox = 0xF00D;
constexpr uint16_t kListOfficeArtClientData = 0xF011;
constexpr uint32_t kListFirstNewId = 256;
constexpr uint32_t kListDocumentAtomNotesMaster = 24; // notes master persist id inside the document atom's data

void ListPut16(std::vector<uint8_t>* v, uint32_t x) {
    v->push_back(uint8_t(x));
    v->push_back(uint8_t(x >> 8));
}
void ListPut32(std::vector<uint8_t>* v, uint32_t x) {
    ListPut16(v, x & 0xFFFF);
    ListPut16(v, x >> 16);
}
void ListSet32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        (*v)[at + i] = uint8_t(x >> (8 * i));
}
void ListPutHeader(std::vector<uint8_t>* v, uint16_t vi, uint16_t type, uint32_t length) {
    ListPut16(v, vi);
    ListPut16(v, type);
    ListPut32(v, length);
}

// A slide reference released on every path.
struct SlideRefHolder {
    ISlide* slide = nullptr;
    ~SlideRefHolder() { Reset(); }
    void Reset() {
        if (slide)
            slide->Release();
        slide = nullptr;
    }
};

// A record inside a buffer read whole; every child is checked to end inside its parent.
struct ListRec {
    uint16_t vi;
    uint16_t type;
    uint32_t at; // of the header, inside the buffer
    uint32_t length;
    bool container() const { return (vi & 0xF) == 0xF; }
};

bool ListChildren(const std::vector<uint8_t>& b, uint32_t begin, uint32_t end, std::vector<ListRec>* out) {
    out->clear();
    for (uint32_t at = begin; at < end;) {
        if (end - at < 8)
            return false;
        ListRec r{uint16_t(ReadU16LE(&b[at])), uint16_t(ReadU16LE(&b[at + 2])), at, ReadU32LE(&b[at + 4])};
        if (r.length > end - at - 8)
            return false;
        out->push_back(r);
        at += 8 + r.length;
    }
    return true;
}

void ListAppend(std::vector<uint8_t>* v, const std::vector<uint8_t>& b, const ListRec& r) {
    v->insert(v->end(), b.begin() + r.at, b.begin() + r.at + 8 + r.length);
}

// The text type of a master shape's client text box: its text header atom's (*has false without one).
// False when the box's records run past it.
bool ListTextTypeOf(const std::vector<uint8_t>& b, const ListRec& textbox, bool* has, uint32_t* type) {
    std::vector<ListRec> kids;
    *has = false;
    if (!ListChildren(b, textbox.at + 8, textbox.at + 8 + textbox.length, &kids))
        return false;
    for (const ListRec& k : kids)
        if (k.type == kListTextHeaderAtom && k.length >= 4) {
            *type = ReadU32LE(&b[k.at + 8]);
            *has = true;
            break;
        }
    return true;
}

// Copies a shape of the master's group for a new slide. A text box becomes a reference to outline text
// index, client data a placeholder atom (title or body); the caller keeps or drops the copy.
struct ListShapeCopy {
    std::vector<uint8_t> bytes;
    bool isGroupShape = false;
    bool hasText = false;
    uint32_t textType = 0;
};

bool ListCopyShape(const std::vector<uint8_t>& b, const ListRec& shape, uint32_t slot, ListShapeCopy* out) {
    std::vector<ListRec> kids;
    if (!ListChildren(b, shape.at + 8, shape.at + 8 + shape.length, &kids))
        return false;
    std::vector<uint8_t> body;
    for (const ListRec& k : kids) {
        if (k.type == kListOfficeArtClientTextbox) {
            if (!ListTextTypeOf(b, k, &out->hasText, &out->textType))
                return false;
            ListPutHeader(&body, 0x000F, kListOfficeArtClientTextbox, 12);
            ListPutHeader(&body, 0, kListOutlineTextRefAtom, 4);
            ListPut32(&body, slot);
        } else if (k.type == kListOfficeArtClientData) {
            ListPutHeader(&body, 0x000F, kListOfficeArtClientData, 16);
            ListPutHeader(&body, 0, kListPlaceholderAtom, 8);
            ListPut32(&body, slot);
            body.push_back(slot == 0 ? 13 : 14); // title, body
            body.push_back(0);
            body.push_back(0x5C);
            body.push_back(0x05);
        } else {
            // The group's own shape holds the group rectangle; a patriarch without one still says so in
            // its shape flags (group bit).
            if (k.type == kListOfficeArtGroupShape || (k.type == 0xF00A && k.length >= 8 && (b[k.at + 12] & 1)))
                out->isGroupShape = true;
            ListAppend(&body, b, k);
        }
    }
    ListPutHeader(&out->bytes, shape.vi, shape.type, uint32_t(body.size()));
    out->bytes.insert(out->bytes.end(), body.begin(), body.end());
    return true;
}

// A body placeholder made from the title's copy, for a master that has no body of its own: the new slide's
// text list always holds a body text, and without a shape to show it other readers drop what is typed there.
// It takes a shape id past every one the drawing holds and the body area of the usual title-and-text layout.
bool ListMakeBodyFromTitle(const std::vector<uint8_t>& b, const ListRec& title, uint32_t spid, int32_t slideWidth,
                           int32_t slideHeight, std::vector<uint8_t>* out) {
    ListShapeCopy copy;
    if (!ListCopyShape(b, title, 1, &copy))
        return false;
    std::vector<ListRec> kids;
    if (!ListChildren(copy.bytes, 8, uint32_t(copy.bytes.size()), &kids))
        return false;
    const auto clamp16 = [](int64_t v) { return uint16_t(int16_t(std::clamp<int64_t>(v, 0, 0x7FFF))); };
    const int64_t w = std::max<int32_t>(slideWidth, 0), h = std::max<int32_t>(slideHeight, 0);
    for (const ListRec& k : kids) {
        uint8_t* at = copy.bytes.data() + k.at + 8;
        if (k.type == 0xF00A && k.length >= 4) {
            ListSet32(&copy.bytes, k.at + 8, spid);
        } else if (k.type == 0xF010 && k.length >= 8) {
            // Below the title where the title reaches past the layout's usual body top.
            const int64_t bottom = h * 134 / 150, titleBottom = int16_t(ReadU16LE(at + 6));
            int64_t top = std::max<int64_t>(h * 7 / 30, titleBottom + h / 60);
            if (top > bottom - h / 10)
                top = h * 7 / 30;
            const uint16_t rect[4] = {clamp16(top), clamp16(w / 20), clamp16(w * 19 / 20),
                                      clamp16(bottom)}; // top, left, right, bottom
            for (int i = 0; i < 4; ++i) {
                at[2 * i] = uint8_t(rect[i]);
                at[2 * i + 1] = uint8_t(rect[i] >> 8);
            }
        }
    }
    out->insert(out->end(), copy.bytes.begin(), copy.bytes.end());
    return true;
}

// The largest shape id the shapes of a group hold.
uint32_t ListLargestShapeId(const std::vector<uint8_t>& b, const std::vector<ListRec>& shapes) {
    uint32_t largest = 0;
    for (const ListRec& s : shapes) {
        if (s.type != kListOfficeArtShapeContainer)
            continue;
        std::vector<ListRec> kids;
        if (!ListChildren(b, s.at + 8, s.at + 8 + s.length, &kids))
            continue;
        for (const ListRec& k : kids)
            if (k.type == 0xF00A && k.length >= 4)
                largest = std::max(largest, ReadU32LE(&b[k.at + 8]));
    }
    return largest;
}

// The master's drawing reduced to its group shape and its first two text placeholders, which become the
// new slide's title and body (a body made from the title where the master has none).
bool ListReduceDrawing(const std::vector<uint8_t>& b, const ListRec& drawing, int32_t slideWidth, int32_t slideHeight,
                       std::vector<uint8_t>* out) {
    std::vector<ListRec> top;
    if (!ListChildren(b, drawing.at + 8, drawing.at + 8 + drawing.length, &top))
        return false;
    std::vector<uint8_t> drawingBody;
    for (const ListRec& data : top) {
        if (data.type != kListOfficeArtDrawing)
            continue;
        std::vector<ListRec> dataKids;
        if (!ListChildren(b, data.at + 8, data.at + 8 + data.length, &dataKids))
            return false;
        std::vector<uint8_t> dataBody;
        bool haveRecord = false, haveGroup = false;
        size_t recordAt = 0;
        uint32_t recordLength = 0;
        for (const ListRec& k : dataKids) {
            if (haveRecord && haveGroup)
                break;
            if (k.type == kListOfficeArtDrawingRecord && !haveRecord) {
                recordAt = dataBody.size();
                recordLength = k.length;
                ListAppend(&dataBody, b, k);
                haveRecord = true;
            } else if (k.type == kListOfficeArtGroup && !haveGroup) {
                haveGroup = true;
                std::vector<ListRec> shapes;
                if (!ListChildren(b, k.at + 8, k.at + 8 + k.length, &shapes))
                    return false;
                std::vector<uint8_t> groupBody;
                uint32_t textShapes = 0;
                bool groupShapeKept = false;
                const ListRec* title = nullptr;
                for (const ListRec& s : shapes) {
                    if (textShapes == 2 && groupShapeKept)
                        break;
                    if (s.type != kListOfficeArtShapeContainer)
                        continue;
                    ListShapeCopy copy;
                    if (!ListCopyShape(b, s, textShapes, &copy))
                        return false;
                    const bool textKind = copy.hasText && (copy.textType == 0 || copy.textType == 1 ||
                                                           copy.textType == 5 || copy.textType == 6);
                    if (copy.isGroupShape && !groupShapeKept) {
                        groupShapeKept = true;
                    } else if (textKind && textShapes < 2) {
                        if (textShapes == 0 && (copy.textType == 0 || copy.textType == 6))
                            title = &s;
                        ++textShapes;
                    } else {
                        continue;
                    }
                    groupBody.insert(groupBody.end(), copy.bytes.begin(), copy.bytes.end());
                }
                if (textShapes == 1 && title) {
                    // The drawing record's last shape id follows the new body's.
                    uint32_t spid = ListLargestShapeId(b, shapes);
                    if (haveRecord && recordLength >= 8)
                        spid = std::max(spid, ReadU32LE(&dataBody[recordAt + 12]));
                    if (spid >= 0xFFFFFFFEu)
                        return false;
                    ++spid;
                    if (!ListMakeBodyFromTitle(b, *title, spid, slideWidth, slideHeight, &groupBody))
                        return false;
                    if (haveRecord && recordLength >= 8) {
                        ListSet32(&dataBody, recordAt + 8, ReadU32LE(&dataBody[recordAt + 8]) + 1);
                        ListSet32(&dataBody, recordAt + 12, spid);
                    }
                }
                ListPutHeader(&dataBody, k.vi, k.type, uint32_t(groupBody.size()));
                dataBody.insert(dataBody.end(), groupBody.begin(), groupBody.end());
            }
        }
        ListPutHeader(&drawingBody, data.vi, data.type, uint32_t(dataBody.size()));
        drawingBody.insert(drawingBody.end(), dataBody.begin(), dataBody.end());
    }
    ListPutHeader(out, drawing.vi, drawing.type, uint32_t(drawingBody.size()));
    out->insert(out->end(), drawingBody.begin(), drawingBody.end());
    return true;
}

// The placeholder type a shape showing a text of that type takes: title, centred title, subtitle or body.
uint8_t ListPlaceholderTypeFor(uint32_t textType) {
    switch (textType) {
    case 0: return 13;
    case 6: return 15;
    case 5: return 16;
    default: return 14;
    }
}

// The master's first title shape (title) or first body shape, copied as a new slide's placeholder is.
bool ListMasterPlaceholder(const std::vector<uint8_t>& master, bool title, std::vector<uint8_t>* out) {
    std::vector<ListRec> kids;
    if (!ListChildren(master, 8, uint32_t(master.size()), &kids))
        return false;
    for (const ListRec& drawing : kids) {
        if (drawing.type != kPptDrawing)
            continue;
        std::vector<ListRec> top;
        if (!ListChildren(master, drawing.at + 8, drawing.at + 8 + drawing.length, &top))
            return false;
        for (const ListRec& data : top) {
            if (data.type != kListOfficeArtDrawing)
                continue;
            std::vector<ListRec> dataKids;
            if (!ListChildren(master, data.at + 8, data.at + 8 + data.length, &dataKids))
                return false;
            for (const ListRec& group : dataKids) {
                if (group.type != kListOfficeArtGroup)
                    continue;
                std::vector<ListRec> shapes;
                if (!ListChildren(master, group.at + 8, group.at + 8 + group.length, &shapes))
                    return false;
                for (const ListRec& shape : shapes) {
                    if (shape.type != kListOfficeArtShapeContainer)
                        continue;
                    ListShapeCopy copy;
                    if (!ListCopyShape(master, shape, 0, &copy))
                        return false;
                    const bool isTitle = copy.textType == 0 || copy.textType == 6;
                    const bool isBody = copy.textType == 1 || copy.textType == 5;
                    if (copy.hasText && !copy.isGroupShape && (title ? isTitle : isBody)) {
                        *out = std::move(copy.bytes);
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

// A master placeholder's copy made a slide's: its shape id, its placeholder atom's position and type, and its
// text box, which refers to outline text outlineIndex, or (ownText) holds a text header of textType and an
// empty text of its own.
bool ListSlidePlaceholder(const std::vector<uint8_t>& copy, uint32_t spid, uint32_t position, uint32_t textType,
                          bool ownText, uint32_t outlineIndex, std::vector<uint8_t>* out) {
    std::vector<ListRec> kids;
    if (copy.size() < 8 || !ListChildren(copy, 8, uint32_t(copy.size()), &kids))
        return false;
    std::vector<uint8_t> body;
    for (const ListRec& k : kids) {
        if (k.type == kListOfficeArtClientTextbox) {
            if (ownText) {
                ListPutHeader(&body, 0x000F, kListOfficeArtClientTextbox, 20);
                ListPutHeader(&body, 0, kListTextHeaderAtom, 4);
                ListPut32(&body, textType);
                ListPutHeader(&body, 0, kListTextCharsAtom, 0);
            } else {
                ListPutHeader(&body, 0x000F, kListOfficeArtClientTextbox, 12);
                ListPutHeader(&body, 0, kListOutlineTextRefAtom, 4);
                ListPut32(&body, outlineIndex);
            }
        } else if (k.type == kListOfficeArtClientData) {
            ListPutHeader(&body, 0x000F, kListOfficeArtClientData, 16);
            ListPutHeader(&body, 0, kListPlaceholderAtom, 8);
            ListPut32(&body, position);
            body.push_back(ListPlaceholderTypeFor(textType));
            body.push_back(0);
            body.push_back(0x5C);
            body.push_back(0x05);
        } else {
            const size_t at = body.size();
            ListAppend(&body, copy, k);
            if (k.type == 0xF00A && k.length >= 4)
                ListSet32(&body, at + 8, spid);
        }
    }
    out->clear();
    ListPutHeader(out, 0x000F, kListOfficeArtShapeContainer, uint32_t(body.size()));
    out->insert(out->end(), body.begin(), body.end());
    return true;
}

// Where a slide's drawing keeps its shapes: the first group of its drawing's data, that group's shapes, and
// the drawing record that counts them. False when the records run past their parents.
struct ListDrawingPlaces {
    uint32_t groupAt = 0;
    uint32_t groupEnd = 0;
    uint32_t recordAt = 0;
    bool haveGroup = false;
    bool haveRecord = false;
    std::vector<ListRec> shapes;
};

bool ListFindDrawingGroup(const std::vector<uint8_t>& container, ListDrawingPlaces* out) {
    std::vector<ListRec> kids, top, dataKids;
    if (container.size() < 8 || !ListChildren(container, 8, uint32_t(container.size()), &kids))
        return false;
    for (const ListRec& drawing : kids) {
        if (drawing.type != kPptDrawing || out->haveGroup)
            continue;
        if (!ListChildren(container, drawing.at + 8, drawing.at + 8 + drawing.length, &top))
            return false;
        for (const ListRec& data : top) {
            if (data.type != kListOfficeArtDrawing || out->haveGroup)
                continue;
            if (!ListChildren(container, data.at + 8, data.at + 8 + data.length, &dataKids))
                return false;
            for (const ListRec& k : dataKids) {
                if (k.type == kListOfficeArtDrawingRecord && k.length >= 8 && !out->haveRecord) {
                    out->recordAt = k.at;
                    out->haveRecord = true;
                } else if (k.type == kListOfficeArtGroup && !out->haveGroup) {
                    if (!ListChildren(container, k.at + 8, k.at + 8 + k.length, &out->shapes))
                        return false;
                    out->groupAt = k.at;
                    out->groupEnd = k.at + 8 + k.length;
                    out->haveGroup = true;
                }
            }
        }
    }
    return true;
}

// The smallest id from 256 up that the list does not use. (Taking the largest + 2 runs into the masters'
// ids, 0x80000000 and above, once a file holds an id near 0x7FFFFFFF.)
uint32_t ListSmallestUnusedId(const std::vector<PptSlideEntry>& entries) {
    std::vector<uint32_t> ids;
    ids.reserve(entries.size());
    for (const PptSlideEntry& e : entries)
        ids.push_back(e.slideId);
    std::sort(ids.begin(), ids.end());
    uint32_t id = kListFirstNewId;
    for (uint32_t used : ids)
        if (used == id)
            ++id;
        else if (used > id)
            break;
    return id;
}

} // namespace

// ---- Queries ----

QelError DPowerPointFile::GetCommandState(uint32_t mask, uint32_t* bits) {
    if (!bits)
        return ssdmErrNULLPointer;
    uint32_t holds = 0;
    if (journal && journal->CanUndo())
        holds |= kCommandCanUndo;
    if (journal && journal->CanRedo())
        holds |= kCommandCanRedo;
    if (structure.slides.entries.size() > 1)
        holds |= kCommandCanDeleteSlide;
    if ((mask & (kCommandCanDemote | kCommandCanPromote)) && PresSelectionIsValid(&selection) &&
        selection.anchorText != kPresNotesText && selection.anchorText != kPresWholeSlide &&
        selection.anchorSlide < structure.slides.entries.size()) {
        ISlide* slide = nullptr;
        QelError e = GetSlide(structure.slides.entries[selection.anchorSlide].slideId, &slide);
        if (e != kQelOk)
            return e;
        uint32_t type = 0;
        uint16_t level = 0;
        e = slide->GetTextType(selection.anchorText, &type);
        if (e == kQelOk && (type == 1 || type == 7 || type == 8)) {
            e = static_cast<DPowerPointSlide*>(slide)->PptGetParagraphLevel(selection.anchorText,
                                                                            selection.anchorPosition, &level);
            if (e == kQelOk && level < 4)
                holds |= kCommandCanDemote;
            if (e == kQelOk && level > 0)
                holds |= kCommandCanPromote;
        }
        slide->Release();
        if (e != kQelOk)
            return e;
    }
    if (PresSelectionIsValid(&selection) && selection.anchorPosition != selection.activePosition)
        holds |= kCommandHasSelection;
    *bits = (*bits & ~mask) | (holds & mask);
    return kQelOk;
}

QelError DPowerPointFile::GetWordBoundaries(uint16_t slideIndex, uint16_t textObject, uint32_t p,
                                            bool skipTrailingSpaces, uint32_t* start, uint32_t* end) {
    if (!start || !end)
        return ssdmErrNULLPointer;
    *start = *end = p;
    if (textObject == kPresWholeSlide)
        return kQelOk;
    if (slideIndex >= structure.slides.entries.size())
        return ssdmErrSlideNotFound;
    ISlide* slide = nullptr;
    QelError e = GetSlide(structure.slides.entries[slideIndex].slideId, &slide);
    if (e != kQelOk)
        return e;
    uint16_t* chars = nullptr;
    uint32_t n = 0;
    std::vector<uint16_t> text;
    if (textObject == kPresNotesText) {
        // Notes come as a buffer of the slide's; a slide without notes text keeps the caret where it is.
        if (slide->GetNotesText(&chars, &n) != kQelOk || !chars)
            n = 0;
        if (n)
            text.assign(chars, chars + n);
        std::free(chars);
    } else {
        e = slide->GetText(textObject, &chars, &n);
        if (e == kQelOk && chars && n)
            text.assign(chars, chars + n);
        std::free(chars);
    }
    slide->Release();
    if (e != kQelOk)
        return e;
    n = uint32_t(text.size());
    if (n == 0)
        return kQelOk;
    PresWordBoundariesInText(text.data(), n, p, skipTrailingSpaces, start, end);
    return kQelOk;
}

QelError DPowerPointFile::SearchText(IFindEngine* finder, uint32_t, VString* replacement, uint16_t* count) {
    if (!finder || !count)
        return ssdmErrNULLPointer;
    QelError e = journal ? journal->EndGroup() : kQelOk;
    if (e != kQelOk)
        return e;
    *count = 0;
    // The engine keeps the text it looks for and selects each match through SetSelection; the model only
    // replaces what is selected and asks again.
    bool done = false;
    if ((e = finder->Find(nullptr, &done, kFindSilent)) != kQelOk)
        return e;
    while (!done) {
        if ((e = ReplaceSelectedText(replacement)) != kQelOk)
            return e;
        if (*count < 0xFFFF)
            ++*count;
        if ((e = finder->Find(nullptr, &done, kFindSilent)) != kQelOk)
            return e;
    }
    return journal ? journal->EndGroup() : kQelOk;
}

// ---- Selections of the slide commands ----

PresSelection DPowerPointFile::NormalisedSelection(uint16_t slideIndex, bool notes) {
    PresSelection s{slideIndex, 0, 0, slideIndex, 0, 0};
    if (slideIndex >= structure.slides.entries.size()) {
        PresSelectionReset(&s);
        return s;
    }
    if (notes) {
        s.anchorText = s.activeText = kPresNotesText;
        return s;
    }
    // A slide whose first text object may not be edited is selected as a whole.
    bool whole = true;
    ISlide* slide = nullptr;
    if (GetSlide(structure.slides.entries[slideIndex].slideId, &slide) == kQelOk) {
        uint32_t objects = 0, flags = 1;
        if (slide->GetTextObjectCount(&objects) == kQelOk && objects > 0 &&
            slide->GetTextObjectFlags(0, &flags) == kQelOk)
            whole = (flags & 1) != 0;
        slide->Release();
    }
    if (whole)
        s.anchorText = s.activeText = kPresWholeSlide;
    return s;
}

// ---- Record helpers ----

namespace {

// Where the slides' list with text ends (its header's length may be pending in the listed table).
QelError ListListEnd(DPowerPointFile* file, uint32_t listOffset, uint32_t* end) {
    uint32_t length = 0;
    bool isListed = false;
    QelError e = PptReadRecordHeader(file->DocumentStream(), listOffset, nullptr, nullptr, &length);
    if (e != kQelOk)
        return e;
    (void)file->GetListedRecordLength(listOffset, &length, &isListed);
    *end = listOffset + 8 + length;
    return kQelOk;
}

// The run of a slide in its list: its persist atom up to the next slide's atom or the list's end.
QelError ListSlideRun(DPowerPointFile* file, const PptSlideList& list, size_t index, uint32_t* begin, uint32_t* end) {
    if (index >= list.entries.size())
        return ssdmErrSlideNotFound;
    *begin = list.entries[index].atomOffset;
    if (index + 1 < list.entries.size()) {
        *end = list.entries[index + 1].atomOffset;
        return kQelOk;
    }
    return ListListEnd(file, list.offset, end);
}

// The offsets of the records of [begin, end), each header checked to end inside the range.
QelError ListRunRecords(VFile* stream, uint32_t begin, uint32_t end, std::vector<uint32_t>* out) {
    out->clear();
    for (uint32_t at = begin; at < end;) {
        uint32_t length = 0;
        QelError e = PptReadRecordHeader(stream, at, nullptr, nullptr, &length);
        if (e != kQelOk)
            return e;
        if (end - at < 8 || length > end - at - 8)
            return oleErrCorruptFile;
        out->push_back(at);
        at += 8 + length;
    }
    return kQelOk;
}

QelError ListReadBytes(VFile* stream, uint32_t at, uint32_t count, std::vector<uint8_t>* out) {
    out->resize(count);
    if (!count)
        return kQelOk;
    QelError e = stream->SeekTo(at);
    if (e == kQelOk)
        e = stream->Read(count, out->data(), nullptr);
    return e;
}

QelError ListAppendBytes(VFile* stream, const std::vector<uint8_t>& bytes, uint32_t* at) {
    uint32_t size = 0;
    QelError e = stream->GetSize(&size);
    if (e == kQelOk && uint64_t(size) + bytes.size() > 0xFFFFFFFFull)
        e = ssdmErrMemoryError;
    if (e == kQelOk)
        e = stream->SeekTo(size);
    if (e == kQelOk)
        e = stream->Write(uint32_t(bytes.size()), bytes.data(), nullptr);
    *at = size;
    return e;
}

} // namespace

QelError DPowerPointFile::NewPersistObject(uint32_t offset, uint32_t* persistId) {
    if (structure.edits.empty())
        return ssdmErrNoSlidePersistInfo;
    const uint32_t id = structure.edits.front().persistIdSeed + 1;
    QelError e = AddPersistEntry(id, offset);
    if (e == kQelOk && journal)
        e = journal->TrackRecord(offset, true);
    if (e == kQelOk && journal)
        e = journal->RecordPersistId(offset, id);
    if (persistId)
        *persistId = id;
    return e;
}

QelError DPowerPointFile::InsertTracked(uint32_t offset, uint16_t vi, uint16_t type, uint32_t length,
                                        const void* data) {
    QelError e = InsertRecord(offset, vi, type, length, data);
    if (e == kQelOk && journal)
        e = journal->TrackRecord(offset, true);
    return e;
}

QelError DPowerPointFile::DeleteTracked(uint32_t offset) {
    QelError e = journal ? journal->TrackRecord(offset, false) : kQelOk;
    if (e == kQelOk)
        e = DeleteRecord(offset);
    return e;
}

// ---- New slide ----

QelError DPowerPointFile::BuildNewSlideContainer(std::vector<uint8_t>* slide) {
    if (structure.masters.entries.empty())
        return ssdmErrSlideNotFound;
    uint32_t masterAt = 0;
    std::vector<uint8_t> master;
    if (QelError e = ReadPersistContainer(structure.masters.entries[0].persistIdRef, &masterAt, &master))
        return e;
    slide->clear();
    ListPutHeader(slide, 0x000F, kPptSlide, 0);
    ListPutHeader(slide, 0x0002, kListSlideAtom, 24);
    ListPut32(slide, 1); // layout: title and body
    for (uint8_t placeholder : {13, 14, 0, 0, 0, 0, 0, 0})
        slide->push_back(placeholder);
    ListPut32(slide, structure.masters.entries[0].slideId);
    ListPut32(slide, 0); // no notes
    ListPut16(slide, 7); // follows the master's objects, colour scheme and background
    slide->push_back(0x0B);
    slide->push_back(0x30);
    std::vector<ListRec> kids;
    if (!ListChildren(master, 8, uint32_t(master.size()), &kids))
        return oleErrCorruptFile;
    bool drawingDone = false, schemeDone = false, tagsDone = false;
    for (const ListRec& k : kids) {
        if (drawingDone && schemeDone && tagsDone)
            break;
        if (k.type == kPptDrawing && !drawingDone) {
            drawingDone = true;
            int32_t width = 0, height = 0;
            (void)GetSlideSize(&width, &height);
            if (!ListReduceDrawing(master, k, width, height, slide))
                return oleErrCorruptFile;
        } else if (k.type == kListColorSchemeAtom && !schemeDone) {
            schemeDone = true;
            ListAppend(slide, master, k);
        } else if (k.type == kPptProgTags && !tagsDone) {
            tagsDone = true;
            ListPutHeader(slide, 0x000F, kPptProgTags, 32);
            ListPutHeader(slide, 0x000F, kPptProgStringTag, 24);
            ListPutHeader(slide, 0, kListCString, 16);
            for (char c : {'_', '_', '_', 'P', 'P', 'T', '1', '0'})
                ListPut16(slide, uint8_t(c));
        }
    }
    ListSet32(slide, 4, uint32_t(slide->size() - 8));
    return kQelOk;
}

QelError DPowerPointFile::AddNewSlideRecords(const std::vector<uint8_t>& slide, uint32_t index) {
    const uint32_t count = uint32_t(structure.slides.entries.size());
    uint32_t container = 0, persistId = 0;
    QelError e = ListAppendBytes(&documentStream, slide, &container);
    if (e == kQelOk)
        e = NewPersistObject(container, &persistId);
    if (e == kQelOk)
        e = ListContainerRecords(container);
    if (e != kQelOk)
        return e;
    const uint32_t id = ListSmallestUnusedId(structure.slides.entries);
    if ((e = FlushRecordLengths()))
        return e;
    uint32_t at = 0;
    if (index < count)
        at = structure.slides.entries[index].atomOffset;
    else if ((e = ListListEnd(this, structure.slides.offset, &at)))
        return e;
    uint8_t atom[20] = {};
    const uint32_t fields[5] = {persistId, 0, 2, id, 0};
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            atom[i * 4 + b] = uint8_t(fields[i] >> (8 * b));
    // The body's header is followed by an empty text: a header that ends a slide's run is read as no
    // text at all, and the body placeholder would have nothing to type into.
    const uint8_t title[4] = {0, 0, 0, 0}, body[4] = {1, 0, 0, 0};
    if ((e = InsertTracked(at, 0, kPptSlidePersistAtom, 20, atom)) ||
        (e = InsertTracked(at + 28, 0, kListTextHeaderAtom, 4, title)) ||
        (e = InsertTracked(at + 40, 0x0010, kListTextHeaderAtom, 4, body)) ||
        (e = InsertTracked(at + 52, 0, kListTextCharsAtom, 0, nullptr)))
        return e;
    if ((e = FlushRecordLengths()))
        return e;
    return ReloadLists(4, nullptr);
}

QelError DPowerPointFile::InsertNewSlide() {
    if (!isOpen || !journal)
        return ssdmErrNULLPointer;
    QelError e = journal->EndGroup();
    if (e != kQelOk)
        return e;
    if (structure.slides.offset == 0)
        return ssdmErrNoSlidePersistInfo;
    const uint32_t count = uint32_t(structure.slides.entries.size());
    const uint32_t index = selection.activeSlide < count ? selection.activeSlide + 1u : count;
    // Everything is read and built first, so a damaged master costs an error before any record changes.
    std::vector<uint8_t> slide;
    if ((e = BuildNewSlideContainer(&slide)))
        return e;
    if ((e = journal->StartGroup(kChangeInsertSlide)))
        return e;
    if ((e = AddNewSlideRecords(slide, index)))
        return e;
    PresSelection s = NormalisedSelection(uint16_t(index), false);
    if ((e = SetSelection(&s)))
        return e;
    return PostRedraw();
}

QelError DPowerPointFile::AddSlidesListIfNone() {
    if (structure.slides.offset != 0)
        return kQelOk;
    // The slides' list goes behind the masters' list and the List and HeadersFooters records that follow
    // it, where PowerPoint writes it: LibreOffice finds no slide in a list that stands between them.
    if (structure.masters.offset == 0)
        return ssdmErrNoSlidePersistInfo;
    uint32_t at = 0, documentEnd = 0;
    QelError e = ListListEnd(this, structure.masters.offset, &at);
    if (e == kQelOk)
        e = ListListEnd(this, structure.documentOffset, &documentEnd);
    while (e == kQelOk && uint64_t(at) + 8 <= documentEnd) {
        uint16_t type = 0;
        uint32_t end = 0;
        if ((e = PptReadRecordHeader(&documentStream, at, nullptr, &type, nullptr)) ||
            (e = ListListEnd(this, at, &end)))
            break;
        // A record whose length runs past the document's end (or wraps) is not stepped over.
        if ((type != kPptList && type != kPptHeadersFooters) || end <= at || end > documentEnd)
            break;
        at = end;
    }
    if (e == kQelOk)
        e = InsertRecord(at, 0x000F, kPptSlideListWithText, 0, nullptr);
    if (e == kQelOk)
        structure.slides.offset = at;
    return e;
}

QelError DPowerPointFile::AddBlankSlideIfNone() {
    if (!structure.slides.entries.empty())
        return kQelOk;
    // Without a master there is no design to make a slide on.
    if (structure.masters.entries.empty())
        return ssdmErrNoSlidePersistInfo;
    std::vector<uint8_t> slide;
    QelError e = BuildNewSlideContainer(&slide);
    if (e != kQelOk)
        return e;
    // Made as the base the edits start from, not as an edit: the journal does not see it, so a deck
    // opened and closed without an edit is written nothing.
    DPowerPointChange* kept = journal;
    journal = nullptr;
    e = AddNewSlideRecords(slide, 0);
    journal = kept;
    return e;
}

// ---- Duplicate ----

QelError DPowerPointFile::DuplicateSlide() {
    if (!isOpen || !journal)
        return ssdmErrNULLPointer;
    QelError e = journal->EndGroup();
    if (e != kQelOk)
        return e;
    const uint32_t count = uint32_t(structure.slides.entries.size());
    if (selection.activeSlide >= count)
        return ssdmErrUnsupportedSelectionType;
    const uint32_t index = selection.activeSlide;
    const PptSlideEntry source = structure.slides.entries[index];
    uint32_t sourceAt = 0, runBegin = 0, runEnd = 0;
    if ((e = FindPersistObject(source.persistIdRef, &sourceAt, nullptr)))
        return e;
    if ((e = FlushRecordLengths()))
        return e;
    // The run is read before anything changes: a damaged list costs an error, not half a copy.
    std::vector<uint32_t> records;
    if ((e = ListSlideRun(this, structure.slides, index, &runBegin, &runEnd)) ||
        (e = ListRunRecords(&documentStream, runBegin, runEnd, &records)))
        return e;
    std::vector<uint8_t> run;
    if ((e = ListReadBytes(&documentStream, runBegin, runEnd - runBegin, &run)))
        return e;
    if ((e = journal->StartGroup(kChangeInsertSlide)))
        return e;
    uint32_t copy = 0, persistId = 0;
    if ((e = CopyRecordToEnd(sourceAt, &copy)))
        return e;
    uint16_t firstType = 0;
    uint32_t firstLength = 0;
    if (PptReadRecordHeader(&documentStream, copy + 8, nullptr, &firstType, &firstLength) == kQelOk &&
        firstType == kListSlideAtom && firstLength >= 20) {
        // The copy has no notes of its own.
        if ((e = documentStream.SeekTo(copy + 32)) || (e = documentStream.WriteU32(0)))
            return e;
    }
    if ((e = NewPersistObject(copy, &persistId)) || (e = ListContainerRecords(copy)))
        return e;
    const uint32_t id = ListSmallestUnusedId(structure.slides.entries);
    // The copy's run goes right behind the source's: its atom with the new ids, then the source's texts.
    std::vector<uint8_t> atom(run.begin() + 8, run.begin() + 8 + std::min<uint32_t>(20, ReadU32LE(&run[4])));
    atom.resize(20, 0);
    ListSet32(&atom, 0, persistId);
    ListSet32(&atom, 12, id);
    uint32_t at = runEnd;
    if ((e = InsertTracked(at, ReadU16LE(&run[0]), kPptSlidePersistAtom, 20, atom.data())))
        return e;
    at += 28;
    for (size_t i = 1; i < records.size(); ++i) {
        const uint32_t r = records[i] - runBegin;
        const uint32_t length = ReadU32LE(&run[r + 4]);
        if ((e = InsertTracked(at, ReadU16LE(&run[r]), ReadU16LE(&run[r + 2]), length, &run[r + 8])))
            return e;
        at += 8 + length;
    }
    if ((e = FlushRecordLengths()) || (e = ReloadLists(4, nullptr)))
        return e;
    PresSelection s = NormalisedSelection(uint16_t(index + 1), false);
    if ((e = SetSelection(&s)))
        return e;
    return PostRedraw();
}

// ---- Delete ----

QelError DPowerPointFile::DeleteSlide() {
    if (!isOpen || !journal)
        return ssdmErrNULLPointer;
    uint32_t bits = 0;
    QelError e = GetCommandState(kCommandCanDeleteSlide, &bits);
    if (e != kQelOk)
        return e;
    if (!(bits & kCommandCanDeleteSlide))
        return kQelOk; // the last slide stays
    if ((e = journal->EndGroup()))
        return e;
    const uint32_t count = uint32_t(structure.slides.entries.size());
    if (!PresSelectionIsValid(&selection) || selection.anchorSlide >= count)
        return ssdmErrUnsupportedSelectionType;
    const uint32_t index = selection.anchorSlide;
    const uint32_t id = structure.slides.entries[index].slideId;
    uint32_t runBegin = 0, runEnd = 0;
    std::vector<uint32_t> records;
    if ((e = FlushRecordLengths()) || (e = ListSlideRun(this, structure.slides, index, &runBegin, &runEnd)) ||
        (e = ListRunRecords(&documentStream, runBegin, runEnd, &records)))
        return e;
    if ((e = journal->StartGroup(kChangeDeleteSlide)))
        return e;
    // The slide's whole run goes (texts left behind would be read as the previous slide's), last record
    // first so the offsets still to delete stay where they are; the containers stay unreferenced. The
    // notes atom is looked up after that: the deletions moved it.
    for (size_t i = records.size(); i-- > 0;)
        if ((e = DeleteTracked(records[i])))
            return e;
    uint32_t notesAtom = kPresNotFound;
    if ((e = FindNotesForSlide(id, &notesAtom, nullptr)))
        return e;
    if (notesAtom != kPresNotFound && (e = DeleteTracked(notesAtom)))
        return e;
    if ((e = FlushRecordLengths()))
        return e;
    auto* gone = new (std::nothrow) DPowerPointSlideDeleteMessage(id);
    if (!gone)
        return ssdmErrMemoryError;
    e = Post(kPresKeyModelInternal, gone);
    gone->Release();
    if (e != kQelOk || (e = ReloadLists(4 | (notesAtom != kPresNotFound ? 8 : 0), nullptr)))
        return e;
    const uint32_t left = uint32_t(structure.slides.entries.size());
    const uint16_t at = uint16_t(std::min<uint32_t>(index, left ? left - 1 : 0));
    StoreSelection(NormalisedSelection(at, false));
    if ((e = PostRedraw()))
        return e;
    return journal->EndGroup();
}

// ---- Reorder ----

QelError DPowerPointFile::ApplySlideOrder(const std::vector<uint32_t>& ids) {
    if (ids.size() != structure.slides.entries.size())
        return ssdmErrSlideNotFound;
    QelError e = FlushRecordLengths();
    for (size_t i = 0; e == kQelOk && i < ids.size(); ++i) {
        if (structure.slides.entries[i].slideId == ids[i])
            continue;
        size_t j = i + 1;
        while (j < structure.slides.entries.size() && structure.slides.entries[j].slideId != ids[i])
            ++j;
        if (j == structure.slides.entries.size())
            return ssdmErrSlideNotFound;
        uint32_t begin = 0, end = 0;
        std::vector<uint32_t> records;
        std::vector<uint8_t> run;
        if ((e = ListSlideRun(this, structure.slides, j, &begin, &end)) ||
            (e = ListRunRecords(&documentStream, begin, end, &records)) ||
            (e = ListReadBytes(&documentStream, begin, end - begin, &run)))
            return e;
        // The run is copied in front of the slide at i, then removed from its old place (now behind).
        uint32_t at = structure.slides.entries[i].atomOffset;
        for (uint32_t r : records) {
            const uint32_t o = r - begin;
            const uint32_t length = ReadU32LE(&run[o + 4]);
            if ((e = InsertRecord(at, ReadU16LE(&run[o]), ReadU16LE(&run[o + 2]), length, &run[o + 8])))
                return e;
            at += 8 + length;
        }
        const uint32_t moved = end - begin;
        for (size_t r = records.size(); r-- > 0;)
            if ((e = DeleteRecord(records[r] + moved)))
                return e;
        if ((e = FlushRecordLengths()) || (e = ReloadLists(4, nullptr)))
            return e;
        // The moved slide's objects read their texts again from the new place.
        if ((e = PostSlideReload(uint32_t(i))))
            return e;
    }
    return e;
}

QelError DPowerPointFile::SetSlideOrder(const uint32_t* slideIds) {
    if (!slideIds)
        return ssdmErrNULLPointer;
    if (!isOpen || !journal)
        return ssdmErrNULLPointer;
    QelError e = journal->EndGroup();
    if (e != kQelOk)
        return e;
    std::vector<uint32_t> oldIds, newIds(slideIds, slideIds + structure.slides.entries.size());
    for (const PptSlideEntry& entry : structure.slides.entries)
        oldIds.push_back(entry.slideId);
    // Only a rearrangement of the slides there are is applied; anything else changes nothing.
    std::vector<uint32_t> a = oldIds, b = newIds;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
        return ssdmErrSlideNotFound;
    if (oldIds == newIds)
        return kQelOk;
    if ((e = journal->StartGroup(kChangeSlideOrder)) || (e = journal->RecordSlideOrder(oldIds, newIds)))
        return e;
    if ((e = ApplySlideOrder(newIds)))
        return e;
    const uint16_t slideAt = selection.anchorSlide < newIds.size() ? selection.anchorSlide : 0;
    StoreSelection(NormalisedSelection(slideAt, selection.anchorText == kPresNotesText));
    if ((e = journal->EndGroup()))
        return e;
    return PostRedraw();
}

// ---- Notes pages ----

QelError DPowerPointFile::PrepareNotesForEdit(const uint32_t* notesPersistId, uint32_t listEntryOffset,
                                              bool* changed) {
    if (!isOpen)
        return ssdmErrNULLPointer;
    if (changed)
        *changed = false;
    QelError e = kQelOk;
    if (notesPersistId) {
        // The notes page must belong to the edit being built before its records change.
        uint32_t offset = 0;
        bool isNew = false;
        if ((e = FindPersistObject(*notesPersistId, &offset, &isNew)))
            return e;
        if (!isNew) {
            uint32_t copy = 0;
            if ((e = FlushRecordLengths()) || (e = CopyRecordToEnd(offset, &copy)) ||
                (e = AddPersistEntry(*notesPersistId, copy)))
                return e;
            if (journal && ((e = journal->TrackRecord(copy, true)) ||
                            (e = journal->RecordPersistId(copy, *notesPersistId))))
                return e;
            offset = copy;
            if (changed)
                *changed = true;
        }
        return ListContainerRecords(offset);
    }
    // A slide without notes: its list entry names it.
    const auto& slides = structure.slides.entries;
    auto it = std::find_if(slides.begin(), slides.end(),
                           [listEntryOffset](const PptSlideEntry& s) { return s.atomOffset == listEntryOffset; });
    if (it == slides.end())
        return ssdmErrSlideNotFound;
    const PptSlideEntry slide = *it;
    if (structure.notes.offset == 0)
        return ssdmErrNoNotePersistInfo;
    if (!structure.hasDocumentAtom)
        return ssdmErrNoSlidePersistInfo;
    if (ReadU32LE(structure.documentAtom + kListDocumentAtomNotesMaster) == 0) {
        // No notes master yet: one is built and the document atom names it.
        uint32_t atomAt = 0, masterAt = 0, masterId = 0;
        if ((e = FindDocumentAtom(&atomAt)))
            return e;
        if ((e = PptAppendNotesMaster(&documentStream, &masterAt)) || (e = NewPersistObject(masterAt, &masterId)))
            return e;
        if (journal && (e = journal->TrackRecord(atomAt, false)))
            return e;
        uint8_t atom[40];
        std::memcpy(atom, structure.documentAtom, sizeof atom);
        for (int b = 0; b < 4; ++b)
            atom[kListDocumentAtomNotesMaster + b] = uint8_t(masterId >> (8 * b));
        if ((e = documentStream.SeekTo(atomAt + 8)) || (e = documentStream.Write(40, atom, nullptr)) ||
            (e = ReloadLists(0x10, nullptr)))
            return e;
    }
    uint32_t notesAt = 0, notesPersist = 0;
    if ((e = PptAppendNotesPage(&documentStream, slide.slideId, &notesAt)) ||
        (e = NewPersistObject(notesAt, &notesPersist)))
        return e;
    const uint32_t notesId = ListSmallestUnusedId(structure.notes.entries);
    uint8_t atom[20] = {};
    const uint32_t fields[5] = {notesPersist, 0, 0, notesId, 0};
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            atom[i * 4 + b] = uint8_t(fields[i] >> (8 * b));
    const uint32_t at = structure.notes.offset + 8;
    if ((e = FlushRecordLengths()) || (e = InsertTracked(at, 0, kPptSlidePersistAtom, 20, atom)) ||
        (e = FlushRecordLengths()) || (e = ReloadLists(8, nullptr)))
        return e;
    void* persistAtom = nullptr;
    if ((e = GetSlidePersistAtom(slide.atomOffset, &persistAtom)))
        return e;
    e = PrepareSlideForEdit(persistAtom, notesId, nullptr, nullptr);
    std::free(persistAtom);
    // The atom's insertion moved the new page; the directory followed it.
    if (e == kQelOk)
        e = FindPersistObject(notesPersist, &notesAt, nullptr);
    if (e == kQelOk)
        e = ListContainerRecords(notesAt);
    if (e == kQelOk && changed)
        *changed = true;
    return e;
}

QelError DPowerPointFile::FindDocumentAtom(uint32_t* offset) {
    uint32_t length = 0;
    bool isListed = false;
    QelError e = PptReadRecordHeader(&documentStream, structure.documentOffset, nullptr, nullptr, &length);
    if (e != kQelOk)
        return e;
    (void)GetListedRecordLength(structure.documentOffset, &length, &isListed);
    const uint32_t end = structure.documentOffset + 8 + length;
    for (uint32_t at = structure.documentOffset + 8; at + 8 <= end;) {
        uint16_t type = 0;
        uint32_t childLength = 0;
        if ((e = PptReadRecordHeader(&documentStream, at, nullptr, &type, &childLength)))
            return e;
        if (type == kPptDocumentAtom) {
            if (childLength < 40)
                return oleErrCorruptFile;
            *offset = at;
            return kQelOk;
        }
        if (childLength > end - at - 8)
            break;
        at += 8 + childLength;
    }
    return oleErrCorruptFile;
}

// ---- Placeholders for texts without a shape ----

QelError DPowerPointFile::ReadPersistContainer(uint32_t persistId, uint32_t* offset,
                                               std::vector<uint8_t>* bytes) {
    uint32_t at = 0, length = 0, size = 0;
    bool isListed = false;
    QelError e = FindPersistObject(persistId, &at, nullptr);
    if (e == kQelOk)
        e = FlushRecordLengths();
    if (e == kQelOk)
        e = PptReadRecordHeader(&documentStream, at, nullptr, nullptr, &length);
    if (e == kQelOk)
        (void)GetListedRecordLength(at, &length, &isListed);
    if (e == kQelOk)
        e = documentStream.GetSize(&size);
    if (e != kQelOk)
        return e;
    if (uint64_t(at) + 8 + length > size)
        return oleErrCorruptFile;
    *offset = at;
    return ListReadBytes(&documentStream, at, 8 + length, bytes);
}

QelError DPowerPointFile::FindPlaceholderPlaces(uint32_t slideIndex, uint32_t textType, bool* slideDrawing,
                                                std::vector<uint8_t>* masterCopy) {
    *slideDrawing = false;
    masterCopy->clear();
    if (slideIndex >= structure.slides.entries.size())
        return ssdmErrInvalidSlideIndex;
    uint32_t container = 0;
    std::vector<uint8_t> master, slide;
    QelError e = kQelOk;
    if (!structure.masters.entries.empty()) {
        if ((e = ReadPersistContainer(structure.masters.entries[0].persistIdRef, &container, &master)))
            return e;
        // A new slide's placeholders are the master's first text shapes whatever their kind: a master
        // without a title shape lends its body's.
        const bool title = textType == 0 || textType == 6;
        if (!ListMasterPlaceholder(master, title, masterCopy))
            (void)ListMasterPlaceholder(master, !title, masterCopy);
    }
    if ((e = ReadPersistContainer(structure.slides.entries[slideIndex].persistIdRef, &container, &slide)))
        return e;
    ListDrawingPlaces places;
    if (!ListFindDrawingGroup(slide, &places))
        return oleErrCorruptFile;
    *slideDrawing = places.haveGroup;
    return kQelOk;
}

QelError DPowerPointFile::AddPlaceholderShape(uint32_t slideIndex, uint32_t textType, bool ownText,
                                              uint32_t outlineIndex, uint32_t position,
                                              uint32_t* placeholderAtom) {
    // The master's shape and the slide's drawing first: without either nothing is made, before any record
    // changes (the slide's container is copied into the edit only then).
    bool slideDrawing = false;
    std::vector<uint8_t> copy;
    QelError e = FindPlaceholderPlaces(slideIndex, textType, &slideDrawing, &copy);
    if (e != kQelOk)
        return e;
    if (!slideDrawing || copy.empty())
        return ssdmErrNoLayoutForNewSlide;

    // The slide's container in the edit, and its drawing's group.
    void* atom = nullptr;
    if ((e = GetSlidePersistAtom(structure.slides.entries[slideIndex].atomOffset, &atom)))
        return e;
    bool copied = false, journalled = false;
    e = PrepareSlideForEdit(atom, kPresNotFound, &copied, &journalled);
    std::free(atom);
    if (e != kQelOk)
        return e;
    // The slide's copy may lie behind what was the end of the stream.
    uint32_t container = 0;
    std::vector<uint8_t> slide;
    if ((e = ReadPersistContainer(structure.slides.entries[slideIndex].persistIdRef, &container, &slide)))
        return e;
    ListDrawingPlaces places;
    if (!ListFindDrawingGroup(slide, &places))
        return oleErrCorruptFile;
    if (!places.haveGroup)
        return ssdmErrNoLayoutForNewSlide;
    uint32_t spid = ListLargestShapeId(slide, places.shapes);
    if (places.haveRecord)
        spid = std::max(spid, ReadU32LE(&slide[places.recordAt + 12]));
    if (spid >= 0xFFFFFFFEu)
        return oleErrCorruptFile;
    ++spid;
    std::vector<uint8_t> shape;
    if (!ListSlidePlaceholder(copy, spid, position, textType, ownText, outlineIndex, &shape))
        return oleErrCorruptFile;
    // Into the group, behind its last shape; the drawing record counts it and names it as the last id.
    const uint32_t at = container + places.groupEnd;
    if ((e = InsertRecordInto(container + places.groupAt, at, 0x000F, kListOfficeArtShapeContainer,
                              uint32_t(shape.size() - 8), shape.data() + 8)))
        return e;
    if (journal && (e = journal->TrackRecord(at, true)))
        return e;
    // Its containers are listed like the rest of the drawing's, so their lengths follow later edits (the
    // title typed into its own text).
    if ((e = ListContainerRecords(at)))
        return e;
    std::vector<ListRec> parts;
    if (!ListChildren(shape, 8, uint32_t(shape.size()), &parts))
        return oleErrCorruptFile;
    for (const ListRec& part : parts) {
        if (part.type == kListOfficeArtClientTextbox && (e = AddListed(part.type, at + part.at, part.length)))
            return e;
        if (part.type == kListOfficeArtClientData && placeholderAtom)
            *placeholderAtom = at + part.at + 8; // its one child, the placeholder atom
    }
    if (places.haveRecord) {
        const uint32_t record = container + places.recordAt;
        uint8_t counts[8];
        for (int b = 0; b < 4; ++b) {
            counts[b] = uint8_t((ReadU32LE(&slide[places.recordAt + 8]) + 1) >> (8 * b));
            counts[4 + b] = uint8_t(spid >> (8 * b));
        }
        if (journal && (e = journal->TrackRecord(record, false)))
            return e;
        if ((e = ReplaceRecordBytes(record, 0, 8, 8, counts, 0, 0)))
            return e;
    }
    if ((e = FlushRecordLengths()))
        return e;
    return PostSlideReload(slideIndex);
}

bool DPowerPointFile::InSlidesList(const PptTextEntry& text) {
    uint32_t end = 0;
    return structure.slides.offset && ListListEnd(this, structure.slides.offset, &end) == kQelOk &&
           text.headerOffset > structure.slides.offset && text.headerOffset < end;
}

QelError DPowerPointFile::FindTextWithoutShape(uint32_t slideIndex, uint32_t textIndex, bool* without,
                                               uint32_t* textType, uint32_t* outlineIndex) {
    *without = false;
    if (slideIndex >= structure.slides.entries.size())
        return kQelOk;
    SlideRefHolder ref;
    QelError e = GetSlide(structure.slides.entries[slideIndex].slideId, &ref.slide);
    if (e != kQelOk)
        return e;
    auto* slide = static_cast<DPowerPointSlide*>(ref.slide);
    const std::vector<PptTextEntry>& texts = slide->TextEntries();
    if (textIndex >= texts.size() || !InSlidesList(texts[textIndex]))
        return kQelOk;
    const uint32_t type = texts[textIndex].textType;
    if (type != kTextTypeTitle && type != kTextTypeCenterTitle && type != kTextTypeBody &&
        type != kTextTypeCenterBody && type != kTextTypeHalfBody && type != kTextTypeQuarterBody)
        return kQelOk;
    // Shapes name an outline text by its place among the slide's texts in the slides' list.
    uint32_t place = 0;
    for (const PptTextEntry& t : texts)
        place += InSlidesList(t) && t.headerOffset < texts[textIndex].headerOffset ? 1 : 0;
    for (const auto& shown : slide->OutlineTextReferences())
        if (shown.first == place)
            return kQelOk;
    *without = true;
    *textType = type;
    *outlineIndex = place;
    return kQelOk;
}

QelError DPowerPointFile::EnsureShapeForText(uint32_t slideIndex, uint32_t textIndex, bool* shown) {
    *shown = true;
    bool without = false, slideDrawing = false;
    uint32_t textType = 0, outlineIndex = 0;
    std::vector<uint8_t> copy;
    // A slide without a drawing (which the format asks every slide to have) has nowhere to put a shape: its
    // outline text is typed into as it was. On a design without a placeholder to copy, the text takes
    // nothing: typed there, it would be kept where no reader shows it.
    QelError e = FindTextWithoutShape(slideIndex, textIndex, &without, &textType, &outlineIndex);
    if (e == kQelOk && without)
        e = FindPlaceholderPlaces(slideIndex, textType, &slideDrawing, &copy);
    if (e != kQelOk || !without || !slideDrawing)
        return e;
    if (copy.empty()) {
        *shown = false;
        return kQelOk;
    }
    return AddPlaceholderShape(slideIndex, textType, false, outlineIndex, outlineIndex, nullptr);
}

QelError DPowerPointFile::AddTitlePlaceholder(uint16_t slideIndex, uint16_t* textObject) {
    if (!textObject)
        return ssdmErrNULLPointer;
    if (!isOpen || !journal)
        return ssdmErrNULLPointer;
    if (slideIndex >= structure.slides.entries.size())
        return ssdmErrInvalidSlideIndex;
    const PptSlideEntry entry = structure.slides.entries[slideIndex];
    SlideRefHolder ref;
    QelError e = GetSlide(entry.slideId, &ref.slide);
    if (e != kQelOk)
        return e;
    uint32_t index = 0;
    if (ref.slide->FindTitleText(&index) == kQelOk && index != kPresNotFound) {
        *textObject = uint16_t(index);
        return kQelOk;
    }
    auto* slide = static_cast<DPowerPointSlide*>(ref.slide);
    uint32_t listTexts = 0;
    for (const PptTextEntry& t : slide->TextEntries())
        listTexts += InSlidesList(t) ? 1 : 0;
    uint32_t placeholderAtom = 0;
    if (listTexts > 0) {
        // A slide whose texts are its outline's: the title joins the outline behind its last text, and a
        // placeholder shape refers to it. A design without a placeholder to copy, or a slide without a
        // drawing, gets nothing: not even the outline's title, which no shape would show. Asked here, before
        // the outline changes, as AddPlaceholderShape asks it only after.
        bool slideDrawing = false;
        std::vector<uint8_t> copy;
        if ((e = FindPlaceholderPlaces(slideIndex, kTextTypeTitle, &slideDrawing, &copy)))
            return e;
        if (!slideDrawing || copy.empty())
            return ssdmErrNoLayoutForNewSlide;
        if ((e = FlushRecordLengths()))
            return e;
        uint32_t runBegin = 0, runEnd = 0;
        if ((e = ListSlideRun(this, structure.slides, slideIndex, &runBegin, &runEnd)))
            return e;
        const uint8_t header[4] = {0, 0, 0, 0};
        if ((e = InsertTracked(runEnd, 0, kListTextHeaderAtom, 4, header)) ||
            (e = InsertTracked(runEnd + 12, 0, kListTextCharsAtom, 0, nullptr)))
            return e;
        // The persist atom counts the slide's outline texts.
        uint8_t texts[4];
        const uint32_t n = uint32_t(entry.textCount < 0 ? 0 : entry.textCount) + 1;
        for (int b = 0; b < 4; ++b)
            texts[b] = uint8_t(n >> (8 * b));
        if ((e = journal->TrackRecord(entry.atomOffset, false)) ||
            (e = ReplaceRecordBytes(entry.atomOffset, 8, 4, 4, texts, 0, 0)))
            return e;
        if ((e = FlushRecordLengths()) || (e = ReloadLists(4, nullptr)))
            return e;
        ref.Reset();
        if ((e = PostSlideReload(slideIndex)))
            return e;
        if ((e = AddPlaceholderShape(slideIndex, kTextTypeTitle, false, listTexts, listTexts, nullptr)))
            return e;
    } else {
        // A slide whose texts live in its drawing (or that has none): the title's text goes into its shape.
        if ((e = AddPlaceholderShape(slideIndex, kTextTypeTitle, true, 0, 0, &placeholderAtom)))
            return e;
    }
    ref.Reset();
    if ((e = GetSlide(structure.slides.entries[slideIndex].slideId, &ref.slide)))
        return e;
    if ((e = ref.slide->FindTitleText(&index)) || index == kPresNotFound)
        return e ? e : ssdmErrTextBlockNotFound;
    *textObject = uint16_t(index);
    // A shape holding its own text is drawn with the text its position names: the place the title took
    // among the slide's texts.
    if (placeholderAtom) {
        uint8_t at[4];
        for (int b = 0; b < 4; ++b)
            at[b] = uint8_t(index >> (8 * b));
        if ((e = journal->TrackRecord(placeholderAtom, false)) ||
            (e = ReplaceRecordBytes(placeholderAtom, 0, 4, 4, at, 0, 0)))
            return e;
        ref.Reset();
        if ((e = PostSlideReload(slideIndex)))
            return e;
    }
    // The caret goes into the new title before the views read the slide again: the empty title item they
    // stood on is gone.
    const PresSelection caret{slideIndex, uint16_t(index), 0, slideIndex, uint16_t(index), 0};
    if ((e = SetSelection(&caret)))
        return e;
    return PostRedraw();
}

}  // namespace vistrel
