// The in-memory slideshow model of the views' tests.
#include "slides/views/testing/TestSlideModel.h"

#include "foundation/containers/LinkedList.h"
#include "foundation/text/VString.h"
#include "slides/model/records/FlatTextItem.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vistrel {

namespace {

// Builds a slideshow model from lines of text and answers the views' queries from it. Parsing runs
// from top to bottom: a slide or master line sets the current one, and text, paragraph and notes
// lines attach to it, so their order matters. The model owns its slides and is deleted with its
// last reference, while a slide's own reference count is mere bookkeeping. Queries on the model
// and its slides pass through the model's Count first, so one shared counter decides which call
// gets the injected failure.
std::u16string FromUtf8(const std::string& text) {
    VString s;
    // Text that cannot be converted becomes an empty string, so it does not make the line invalid.
    if (s.SetBytes(text.data(), uint32_t(text.size()), kVStringUtf8) != kQelOk || s.ConvertTo(kVStringUtf16LE) != kQelOk ||
        !s.GetWideText())
        return std::u16string();
    return std::u16string(s.GetWideText(), s.GetByteLength() / 2);
}

// Base 0 lets a number be decimal, 0x hexadecimal or, with a leading 0, octal: "010" reads as 8.
// The whole word must be a number that fits 32 bits, otherwise out stays untouched.
bool ReadNumber(std::istringstream& in, uint32_t* out) {
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(word.c_str(), &end, 0);
    if (!end || *end || value > 0xFFFFFFFFull) return false;
    *out = uint32_t(value);
    return true;
}

// Takes what is left of the line after the words already read. Leading spaces go, inner and
// trailing ones stay, and a line with nothing more gives an empty string.
std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    const size_t first = rest.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : rest.substr(first);
}

// Copies text into the caller's buffer (*characters, room for *length units) when one is given; *length
// := the text's length either way.
QelError GiveText(const std::u16string& text, uint16_t** characters, uint32_t* length) {
    // The length is required and the characters are optional. For "abc" the block holds 4 units,
    // the last a closing zero, but the length given is 3. The block comes from malloc, so it must
    // go back through free.
    if (!length) return generalErrNULLPointer;
    // As the file models do: the text in a block of its own, which the caller frees.
    if (characters) {
        *characters = static_cast<uint16_t*>(std::malloc((text.size() + 1) * sizeof(uint16_t)));
        if (!*characters) return ssdmErrMemoryError;
        if (!text.empty()) std::memcpy(*characters, text.data(), text.size() * sizeof(uint16_t));
        (*characters)[text.size()] = 0;
    }
    *length = uint32_t(text.size());
    return kQelOk;
}

} // namespace

// Joins afresh on each call, with breaks between paragraphs only: "ab" and "cd" give 5 units. No
// paragraphs and one empty paragraph both give an empty text.
std::u16string TestTextObject::Text() const {
    std::u16string text;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i) text += u'\r';
        text += paragraphs[i].second;
    }
    return text;
}

QelError TestSlideModel::Parse(const std::string& text, TestSlideModel** modelOut, int* errorLine) {
    return ParseWithPictures(text, std::string(), modelOut, errorLine);
}

QelError TestSlideModel::ParseWithPictures(const std::string& text, const std::string& pictureFolder,
                                           TestSlideModel** modelOut, int* errorLine) {
    if (!modelOut) return ssdmErrNULLPointer;
    *modelOut = nullptr;
    // The destructor is private, so the deleter goes through DeletingDestructor. Until release()
    // at the end, each early return destroys the half-built model and leaves *modelOut null.
    std::unique_ptr<TestSlideModel, void (*)(TestSlideModel*)> model(new TestSlideModel(),
                                                                   [](TestSlideModel* m) { m->DeletingDestructor(1); });
    model->pictureFolder = pictureFolder;
    // Points at the slide, not at its place in the list, so it stays valid when the lists grow.
    TestSlide* last = nullptr;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto bad = [&]() {
        if (errorLine) *errorLine = number;
        return ssdmErrInvalidXml;
    };
    while (std::getline(lines, line)) {
        ++number;
        // Paragraph, notes and bullettext lines may hold a '#' in their text, so they are not cut.
        // The test looks at column 0, so such a line must start there to keep its '#'. A bullet
        // line is cut.
        if (const size_t hash = line.find('#'); hash != std::string::npos && line.rfind("para", 0) != 0 &&
                                                 line.rfind("notes", 0) != 0 && line.rfind("bullettext", 0) != 0)
            line.resize(hash);
        std::istringstream in(line);
        std::string word;
        // Blank and comment lines are skipped but have been counted, so errorLine matches the
        // input.
        if (!(in >> word)) continue;
        if (word == "slide" || word == "master") {
            auto slide = std::make_unique<TestSlide>(model.get());
            if (!ReadNumber(in, &slide->id)) return bad();
            std::string key;
            // The rest of the line is read as pairs of key and number, as in "slide 256 master 5
            // layout 1". A master line accepts only layout, and a key without a number makes the
            // line invalid.
            while (in >> key) {
                uint32_t value = 0;
                if (!ReadNumber(in, &value)) return bad();
                if (key == "master" && word == "slide") slide->masterId = value;
                else if (key == "layout") slide->layout = value;
                else return bad();
            }
            // Taken before the move, which leaves the local pointer null.
            last = slide.get();
            (word == "slide" ? model->slides : model->masters).push_back(std::move(slide));
        } else if (word == "text") {
            TestTextObject object;
            if (!last || !ReadNumber(in, &object.type)) return bad();
            std::string key;
            if (in >> key) {
                if (key != "flags" || !ReadNumber(in, &object.flags)) return bad();
            }
            last->texts.push_back(object);
        } else if (word == "para") {
            uint32_t level = 0;
            if (!last || last->texts.empty() || !ReadNumber(in, &level) || level > 0xFFFF) return bad();
            last->texts.back().paragraphs.emplace_back(uint16_t(level), FromUtf8(Rest(in)));
        } else if (word == "bullet") {
            if (!last || last->texts.empty()) return bad();
            last->texts.back().bullet = FromUtf8(Rest(in));
        } else if (word == "notes") {
            if (!last) return bad();
            // Tests hasNotes and not the text, so an empty first notes line still counts as a
            // paragraph: an empty line followed by "x" gives a break and then "x".
            if (last->hasNotes) last->notes += u'\r';
            last->notes += FromUtf8(Rest(in));
            last->hasNotes = true;
        } else if (word == "selection") {
            uint32_t v[6];
            for (uint32_t& x : v)
                if (!ReadNumber(in, &x)) return bad();
            model->selection = PresSelection{uint16_t(v[0]), uint16_t(v[1]), v[2], uint16_t(v[3]), uint16_t(v[4]), v[5]};
        } else if (word == "fail") {
            // The code is optional and starts as ssdmErrUnknownError. It has already been read as
            // a word, so it gets a stream of its own for ReadNumber.
            uint32_t call = 0, code = ssdmErrUnknownError;
            if (!ReadNumber(in, &call)) return bad();
            std::string extra;
            if (in >> extra) {
                std::istringstream number(extra);
                if (!ReadNumber(number, &code)) return bad();
            }
            model->failAt = int(call);
            model->failCode = code;
        } else if (!model->ParseDrawingLine(word, in, last)) {
            // Words not handled above go to ParseDrawingLine, with the stream just past the word
            // and a null last if no slide has come yet.
            return bad();
        }
    }
    *modelOut = model.release();
    return kQelOk;
}

// Defined here because destroying the slide lists needs the complete TestSlide, which the header
// declares only after this class.
TestSlideModel::~TestSlideModel() = default;

// Numbers calls from 1 across the model and its slides. With failAt 3 the third call returns
// failCode and the fourth goes on as usual, since the test is for equality. Callers count before
// they check their arguments, so a call with a null pointer uses up a number too.
QelError TestSlideModel::Count(const char* name) {
    ++calls[name];
    ++totalCalls;
    if (failAt != 0 && totalCalls == failAt) return failCode;
    return kQelOk;
}

// An injected failure takes precedence over ssdmErrNotImplemented.
QelError TestSlideModel::NotServed(const char* name) {
    if (QelError e = Count(name)) return e;
    return ssdmErrNotImplemented;
}

// Slides are searched before masters, so an id used by both finds the slide.
TestSlide* TestSlideModel::FindSlide(uint32_t id) const {
    for (const auto& list : {&slides, &masters})
        for (const auto& slide : *list)
            if (slide->id == id) return slide.get();
    return nullptr;
}

QelError TestSlideModel::SetSelection(const PresSelection* s) {
    if (QelError e = Count("SetSelection")) return e;
    if (!s) return ssdmErrNULLPointer;
    // Stored without a check against the slides; InsertText tests the range when it uses it.
    selection = *s;
    return kQelOk;
}

QelError TestSlideModel::GetSelection(PresSelection* out) {
    if (QelError e = Count("GetSelection")) return e;
    if (!out) return ssdmErrNULLPointer;
    *out = selection;
    return kQelOk;
}

IModel* TestSlideModel::AddRef() {
    ++referenceCount;
    return this;
}

uint32_t TestSlideModel::Release() {
    if (--referenceCount == 0) {
        // The object is gone after this, so the result is a constant and not the member.
        DeletingDestructor(1);
        return 0;
    }
    return referenceCount;
}

void TestSlideModel::DeletingDestructor(uint32_t flags) {
    // Only bit 0 frees the object; without it the call does nothing.
    if (flags & 1) delete this;
}

QelError TestSlideModel::GetSlideCount(uint16_t* count, uint32_t) {
    if (QelError e = Count("GetSlideCount")) return e;
    if (!count) return ssdmErrNULLPointer;
    *count = uint16_t(slides.size());
    return kQelOk;
}

QelError TestSlideModel::GetSlideId(uint32_t index, uint32_t* id, uint32_t) {
    if (QelError e = Count("GetSlideId")) return e;
    if (!id) return ssdmErrNULLPointer;
    // The index counts slides in show order, so a master cannot be reached this way, only by its
    // id through GetSlide.
    if (index >= slides.size()) return ssdmErrSlideNotFound;
    *id = slides[index]->id;
    return kQelOk;
}

// Hands out a slide or a master with one reference added. The reference does not keep the slide
// alive: the pointer is valid only as long as the model.
QelError TestSlideModel::GetSlide(uint32_t id, ISlide** out) {
    if (QelError e = Count("GetSlide")) return e;
    if (!out) return ssdmErrNULLPointer;
    TestSlide* slide = FindSlide(id);
    if (!slide) return ssdmErrSlideNotFound;
    *out = slide->AddRef();
    return kQelOk;
}

QelError TestSlideModel::GetSlideTitle(uint32_t id, VString* out) {
    if (QelError e = Count("GetSlideTitle")) return e;
    if (!out) return ssdmErrNULLPointer;
    TestSlide* slide = FindSlide(id);
    if (!slide) return ssdmErrSlideNotFound;
    // Cleared first, so a slide without a title succeeds with an empty string. FindTitleText
    // answers ssdmErrTextBlockNotFound in that case.
    out->Clear();
    for (const TestTextObject& t : slide->texts)
        if (t.type == kTextTypeTitle || t.type == kTextTypeCenterTitle) {
            const std::u16string text = t.Text();
            return out->SetWide(text.data(), uint32_t(text.size()), kVStringUtf16LE);
        }
    return kQelOk;
}

// Both ends are included and count from 0: three slides give 0 to 2, and an empty show gives 0 to
// -1.
QelError TestSlideModel::GetShowSlideRange(int16_t* first, int16_t* last) {
    if (QelError e = Count("GetShowSlideRange")) return e;
    if (!first || !last) return ssdmErrNULLPointer;
    *first = 0;
    *last = int16_t(slides.size()) - 1;
    return kQelOk;
}

// A bool cannot carry the injected error, so it is dropped here, yet the call still counts and can
// use up the failAt turn.
bool TestSlideModel::UsesSlideTimings() {
    (void)Count("UsesSlideTimings");
    return false;
}

QelError TestSlideModel::IsModified(bool* out) {
    if (QelError e = Count("IsModified")) return e;
    if (!out) return ssdmErrNULLPointer;
    *out = false;
    return kQelOk;
}

// The slide's counterpart of the model's NotServed, counted in the model's calls.
QelError TestSlide::NotServed(const char* name) {
    if (QelError e = model->Count(name)) return e;
    return ssdmErrNotImplemented;
}

// The count starts at 0, unlike the model's, because the model's ownership is not part of it. It
// is back at 0 once each AddRef has had its Release.
ISlide* TestSlide::AddRef() {
    ++references;
    return this;
}

uint32_t TestSlide::Release() {
    // The model owns its slides; a release past the references handed out is a fault of the caller.
    if (references > 0) --references;
    return references;
}

QelError TestSlide::GetSlideId(uint32_t* out) {
    // The prefix keeps this count apart from the model's own GetSlideId in calls.
    if (QelError e = model->Count("Slide.GetSlideId")) return e;
    if (!out) return ssdmErrNULLPointer;
    *out = id;
    return kQelOk;
}

QelError TestSlide::GetMasterId(uint32_t* out) {
    if (QelError e = model->Count("GetMasterId")) return e;
    if (!out) return ssdmErrNULLPointer;
    *out = masterId;
    return kQelOk;
}

QelError TestSlide::FindTitleText(uint32_t* index) {
    if (QelError e = model->Count("FindTitleText")) return e;
    if (!index) return ssdmErrNULLPointer;
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].type == kTextTypeTitle || texts[i].type == kTextTypeCenterTitle) {
            *index = uint32_t(i);
            return kQelOk;
        }
    return ssdmErrTextBlockNotFound;
}

QelError TestSlide::GetTextObjectCount(uint32_t* count) {
    if (QelError e = model->Count("GetTextObjectCount")) return e;
    if (!count) return ssdmErrNULLPointer;
    *count = uint32_t(texts.size());
    return kQelOk;
}

QelError TestSlide::GetTextType(uint32_t index, uint32_t* type) {
    if (QelError e = model->Count("GetTextType")) return e;
    if (!type) return ssdmErrNULLPointer;
    if (index >= texts.size()) return ssdmErrInvalidTextBlockIndex;
    *type = texts[index].type;
    return kQelOk;
}

QelError TestSlide::GetText(uint32_t index, uint16_t** characters, uint32_t* length) {
    if (QelError e = model->Count("GetText")) return e;
    if (index >= texts.size()) return ssdmErrInvalidTextBlockIndex;
    return GiveText(texts[index].Text(), characters, length);
}

QelError TestSlide::GetTextObjectFlags(uint32_t index, uint32_t* flags) {
    if (QelError e = model->Count("GetTextObjectFlags")) return e;
    if (!flags) return ssdmErrNULLPointer;
    if (index >= texts.size()) return ssdmErrInvalidTextBlockIndex;
    *flags = texts[index].flags;
    return kQelOk;
}

QelError TestSlide::GetLayoutType(uint32_t* out) {
    if (QelError e = model->Count("GetLayoutType")) return e;
    if (!out) return ssdmErrNULLPointer;
    *out = layout;
    return kQelOk;
}

QelError TestSlide::HasNotesText(bool* out) {
    if (QelError e = model->Count("HasNotesText")) return e;
    if (!out) return ssdmErrNULLPointer;
    *out = hasNotes;
    return kQelOk;
}

QelError TestSlide::GetNotesText(uint16_t** characters, uint32_t* length) {
    if (QelError e = model->Count("GetNotesText")) return e;
    // Missing notes are an error, but notes that exist and are empty succeed with length 0.
    if (!hasNotes) return ssdmErrNoteNotFound;
    return GiveText(notes, characters, length);
}

QelError TestSlide::GetSlideSize(int32_t* widthOut, int32_t* heightOut) {
    if (QelError e = model->Count("GetSlideSize")) return e;
    if (!widthOut || !heightOut) return ssdmErrNULLPointer;
    // 10 by 7.5 inches in master units (576 per inch) unless the slide says otherwise.
    *widthOut = width;
    *heightOut = height;
    return kQelOk;
}

namespace {

// The length includes the closing paragraph end, so an empty text counts 1. The item is freed here
// only when the push fails; after a successful push it belongs to whoever empties the list.
QelError PushFlatItem(LinkedList* out, uint32_t slideId, size_t slideIndex, uint16_t textObject, size_t length) {
    FlatTextItem* item = new FlatTextItem;
    item->slideId = slideId;
    item->slideIndex = uint16_t(slideIndex);
    item->textObject = textObject;
    item->length = uint32_t(length + 1);
    if (QelError e = out->PushBack(reinterpret_cast<uintptr_t>(item))) {
        delete item;
        return e;
    }
    return kQelOk;
}

} // namespace

QelError TestSlideModel::CollectOutlineText(LinkedList* out) {
    // NotServed does its own counting, so the call is counted once on either path.
    if (!answerCollect) return NotServed("CollectOutlineText");
    if (QelError e = Count("CollectOutlineText")) return e;
    if (!out) return ssdmErrNULLPointer;
    for (size_t s = 0; s < slides.size(); ++s)
        for (size_t t = 0; t < slides[s]->texts.size(); ++t) {
            const TestTextObject& object = slides[s]->texts[t];
            // Skipped objects still take up their index: if object 1 is left out, the items carry
            // textObject 0 and 2, which remain valid for GetText. The lowest flag bit leaves an
            // object out whatever its type.
            if (object.type == kTextTypeNotes || object.type == 3 || object.type == kTextTypeOther || (object.flags & 1))
                continue;
            // On an error the items pushed so far stay in the list.
            if (QelError e = PushFlatItem(out, slides[s]->id, s, uint16_t(t), object.Text().size())) return e;
        }
    return kQelOk;
}

QelError TestSlideModel::CollectNotesText(LinkedList* out) {
    if (!answerCollect) return NotServed("CollectNotesText");
    if (QelError e = Count("CollectNotesText")) return e;
    if (!out) return ssdmErrNULLPointer;
    // A slide without notes gets an item too, with length 1, so items and slides match one to one.
    for (size_t s = 0; s < slides.size(); ++s)
        if (QelError e = PushFlatItem(out, slides[s]->id, s, kPresNotesText, slides[s]->notes.size())) return e;
    return kQelOk;
}

QelError TestSlide::GetNotesParagraphBounds(uint32_t textObject, uint32_t position, uint32_t* start,
                                            uint32_t* end) {
    if (QelError e = model->Count("GetNotesParagraphBounds")) return e;
    if (textObject != kPresNotesText) return ssdmErrNotImplemented;
    if (!start || !end) return ssdmErrNULLPointer;
    // The position just behind the last character is allowed. In "ab", break, "cd", position 5
    // gives 3 to 5, and position 2, on the break itself, gives 0 to 2. The end leaves the break
    // out.
    if (position > notes.size()) return ssdmErrTextBlockNotFound;
    uint32_t first = position;
    while (first > 0 && notes[first - 1] != u'\r') --first;
    uint32_t last = position;
    while (last < notes.size() && notes[last] != u'\r') ++last;
    *start = first;
    *end = last;
    return kQelOk;
}

QelError TestSlide::GetParagraphProperties(uint32_t textObject, int32_t, uint32_t runIndex, uint32_t* runLength,
                                           uint16_t* indentLevel, ParagraphProperties* out) {
    if (QelError e = model->Count("GetParagraphProperties")) return e;
    if (!runLength) return ssdmErrNULLPointer;
    // Cleared before the index checks, so the caller's record is zeroed even when the call then
    // fails.
    if (out) std::memset(out, 0, sizeof *out);
    // Runs listed for the text object win over its paragraphs. They carry no level, so 0 is given,
    // and an index past them answers ssdmErrInvalidTextBlockIndex, not ssdmErrTextBlockNotFound as
    // below.
    if (textObject != kPresNotesText && textObject < texts.size() && !texts[textObject].paragraphRuns.empty()) {
        const TestTextObject& text = texts[textObject];
        if (runIndex >= text.paragraphRuns.size()) return ssdmErrInvalidTextBlockIndex;
        *runLength = text.paragraphRuns[runIndex].first;
        if (indentLevel) *indentLevel = 0;
        if (out) *out = text.paragraphRuns[runIndex].second;
        return kQelOk;
    }
    // Without listed runs each paragraph is one run, and its paragraph end adds 1. Notes of "ab",
    // break, "cd" give runs of 3 and 3, and index 2 fails. The sum of 6 equals the length that
    // CollectNotesText reports.
    std::vector<std::pair<uint16_t, size_t>> lengths;
    if (textObject == kPresNotesText) {
        size_t from = 0;
        for (;;) {
            const size_t end = notes.find(u'\r', from);
            lengths.emplace_back(0, (end == std::u16string::npos ? notes.size() : end) - from);
            if (end == std::u16string::npos) break;
            from = end + 1;
        }
    } else {
        if (textObject >= texts.size()) return ssdmErrInvalidTextBlockIndex;
        for (const auto& paragraph : texts[textObject].paragraphs)
            lengths.emplace_back(paragraph.first, paragraph.second.size());
        // An object without paragraphs still has one run, of length 1, for its paragraph end.
        if (lengths.empty()) lengths.emplace_back(0, 0);
    }
    if (runIndex >= lengths.size()) return ssdmErrTextBlockNotFound;
    *runLength = uint32_t(lengths[runIndex].second + 1);
    if (indentLevel) *indentLevel = lengths[runIndex].first;
    return kQelOk;
}

QelError TestSlide::GetBulletText(uint32_t textObject, int32_t, uint32_t position, VString* out,
                                  bool* isBulletCharacter) {
    if (QelError e = model->Count("GetBulletText")) return e;
    if (!out || !isBulletCharacter) return ssdmErrNULLPointer;
    if (textObject >= texts.size()) return ssdmErrInvalidTextBlockIndex;
    const TestTextObject& text = texts[textObject];
    // A listed bullet text comes first, even when it is empty.
    if (text.hasBulletText) {
        *isBulletCharacter = true;
        return out->SetWide(reinterpret_cast<const WCHAR*>(text.bulletText.data()), uint32_t(text.bulletText.size()),
                            kVStringUtf16LE);
    }
    if (text.bullet.empty() && !text.paragraphRuns.empty()) {
        // As the file model answers: the paragraph's own bullet character when its bullet is on, marked as
        // a bullet character (numbers come as "bullet" lines, which are not).
        *isBulletCharacter = false;
        // Holds the start of the current run. With runs of 3 and 4, position 5 passes the first
        // and falls in the second, which covers 3 to 6.
        uint32_t at = 0;
        for (const auto& [length, p] : text.paragraphRuns) {
            if (position >= at + length) {
                at += length;
                continue;
            }
            // The record must mark both the character and the bullet flags as set, and the bullet
            // must be on. If any of this is missing, the search ends, as later runs do not cover
            // the position.
            if ((p.flags & kParaBulletChar) && p.bulletChar != 0 && (p.flags & kParaBulletFlags) &&
                (p.bulletFlags & kBulletHasBullet)) {
                *isBulletCharacter = true;
                return out->SetWide(reinterpret_cast<const WCHAR*>(&p.bulletChar), 1, kVStringUtf16LE);
            }
            break;
        }
        // Reached when the bullet is off or the position lies past the last run: the call succeeds
        // with an empty text.
        return out->SetWideString(u"", kVStringUtf16LE);
    }
    const std::u16string& numbered = text.bullet;
    *isBulletCharacter = numbered.empty();
    // Without a number text the round bullet U+2022 is shown and marked as a bullet character; a
    // number text is given as it stands and is not marked.
    const std::u16string shown = numbered.empty() ? std::u16string(1, char16_t(0x2022)) : numbered;
    return out->SetWide(reinterpret_cast<const WCHAR*>(shown.data()), uint32_t(shown.size()), kVStringUtf16LE);
}

}  // namespace vistrel
