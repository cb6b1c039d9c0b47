// The double's drawing: slide sizes, masters and backgrounds, shapes handed to the renderer's callbacks as
// the models hand them, colours, fonts, pictures and the text property runs.
#include "slides/views/testing/TestSlideModel.h"

#include "foundation/text/VString.h"
#include "platformlib/streams/DPointerStream.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vistrel {

namespace {

// Takes one whitespace-delimited word and accepts it only if all of it is a number. Base 0 lets
// test lines write 255 or 0xFF, but a leading zero means octal, so 010 gives 8. The word is
// consumed even when it is refused, so a caller probing for an optional number has to rewind the
// stream itself.
bool Number(std::istringstream& in, int64_t* out) {
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    const long long value = std::strtoll(word.c_str(), &end, 0);
    // A word such as 12px stops the conversion at p and is refused. *out then keeps its old value,
    // which callers rely on for their preset defaults.
    if (!end || *end) return false;
    *out = value;
    return true;
}

// Gives an empty string when the conversion fails, so callers can't tell bad UTF-8 from empty
// text.
std::u16string Utf16(const std::string& text) {
    VString s;
    if (s.SetBytes(text.data(), uint32_t(text.size()), kVStringUtf8) != kQelOk || s.ConvertTo(kVStringUtf16LE) != kQelOk ||
        !s.GetWideText())
        return std::u16string();
    // The length is in bytes and the constructor wants 16-bit units, hence the halving.
    return std::u16string(s.GetWideText(), s.GetByteLength() / 2);
}

// Pairs the spelling used after "prop" with the index of that property in
// PresShapeRecord::properties.
struct PropertyName {
    const char* name;
    uint32_t entry;
};
const PropertyName kPropertyNames[] = {
    {"pib", kPropPib},
    {"pictureTransparent", kPropPictureTransparent},
    {"fillType", kPropFillType},
    {"fillColor", kPropFillColor},
    {"fillBackColor", kPropFillBackColor},
    {"fillBlip", kPropFillBlip},
    {"fillAngle", kPropFillAngle},
    {"fillFocus", kPropFillFocus},
    {"fillToRight", kPropFillToRight},
    {"fillToBottom", kPropFillToBottom},
    {"fillBooleans", kPropFillBooleans},
    {"lineColor", kPropLineColor},
    {"lineBackColor", kPropLineBackColor},
    {"lineWidth", kPropLineWidth},
    {"lineStartArrowhead", kPropLineStartArrowhead},
    {"lineEndArrowhead", kPropLineEndArrowhead},
    {"lineStartArrowWidth", kPropLineStartArrowWidth},
    {"lineStartArrowLength", kPropLineStartArrowLength},
    {"lineEndArrowWidth", kPropLineEndArrowWidth},
    {"lineEndArrowLength", kPropLineEndArrowLength},
    {"lineBooleans", kPropLineBooleans},
    {"shadowColor", kPropShadowColor},
    {"shapeBooleans", kPropShapeBooleans},
    {"dxTextLeft", kPropDxTextLeft},
    {"dyTextTop", kPropDyTextTop},
    {"dxTextRight", kPropDxTextRight},
    {"dyTextBottom", kPropDyTextBottom},
    {"anchorText", kPropAnchorText},
    {"wrapText", kPropWrapText},
    {"cropFromTop", kPropCropFromTop},
    {"cropFromBottom", kPropCropFromBottom},
    {"cropFromLeft", kPropCropFromLeft},
    {"cropFromRight", kPropCropFromRight},
    {"rightBorder", kPropRightCellBorder},
    {"leftBorder", kPropLeftCellBorder},
    {"topBorder", kPropTopCellBorder},
    {"bottomBorder", kPropBottomCellBorder},
};

// Looks for an exact, case-sensitive name first and then takes the word as a plain index, so a
// property missing from the table can still be set by number.
bool PropertyEntry(const std::string& name, uint32_t* entry) {
    for (const PropertyName& p : kPropertyNames)
        if (name == p.name) {
            *entry = p.entry;
            return true;
        }
    char* end = nullptr;
    const unsigned long value = std::strtoul(name.c_str(), &end, 0);
    // Callers index the properties array with the result unchecked, so this bound is what keeps
    // them inside it.
    if (!end || *end || value >= kShapePropertyCount) return false;
    *entry = uint32_t(value);
    return true;
}

// Fills a record from "key value..." fields; false for a field it does not know.
bool ShapeFields(std::istringstream& in, PresShapeRecord* r) {
    std::string key;
    // Runs until the words of the line are used up, so fields may come in any order and a later
    // one overwrites an earlier one, except for the bits that are ORed in. A failure part way
    // leaves the fields read so far in the record.
    while (in >> key) {
        int64_t v[4] = {};
        // Fills v from the front and fails on the first missing or malformed number, so each
        // branch can use its values without further checks.
        auto read = [&](int count) {
            for (int i = 0; i < count; ++i)
                if (!Number(in, &v[i])) return false;
            return true;
        };
        if (key == "id") {
            if (!read(1)) return false;
            r->shapeId = uint32_t(v[0]);
        } else if (key == "anchor" || key == "child") {
            if (!read(4)) return false;
            PresShapeRect16& a = key == "anchor" ? r->anchor : r->childRect;
            // The four numbers fill the rectangle in its member order and keep only their low 16
            // bits: 40000 would be stored as -25536.
            a = PresShapeRect16{int16_t(v[0]), int16_t(v[1]), int16_t(v[2]), int16_t(v[3])};
            r->presence |= key == "anchor" ? kShapeHasAnchor : kShapeHasChildRect;
        } else if (key == "flags") {
            if (!read(1)) return false;
            // ORed in, so the group or background bit that ParseDrawingLine set before this call
            // survives.
            r->shapeFlags |= uint32_t(v[0]);
        } else if (key == "presence") {
            if (!read(1)) return false;
            // Lets a test add presence bits directly, on top of those the other fields set. Bits
            // can't be removed this way.
            r->presence |= uint32_t(v[0]);
        } else if (key == "ph") {
            if (!read(1)) return false;
            r->placeholderId = uint8_t(v[0]);
            r->presence |= kShapeHasPlaceholder;
            // Position and size are optional, so the place after the id is remembered. In "ph 13
            // text 0" the probe for a position swallows "text", fails, and the stream goes back
            // here so that "text" is read as the next key. The position then stays at the -1 from
            // NewRecord.
            std::streampos mark = in.tellg();
            int64_t position = 0, size = 0;
            if (Number(in, &position)) {
                r->placeholderPosition = int32_t(position);
                // Moves the mark past the position, so a failed probe for the size gives back only
                // the word after it.
                mark = in.tellg();
                if (Number(in, &size)) r->placeholderSize = uint8_t(size);
                else {
                    // The state has to be cleared before seekg, which does nothing while the fail
                    // bit is set, as it is when the line ended during the probe.
                    in.clear();
                    in.seekg(mark);
                }
            } else {
                in.clear();
                in.seekg(mark);
            }
        } else if (key == "text") {
            if (!read(1)) return false;
            r->textIndex = uint32_t(v[0]);
            r->presence |= kShapeHasOwnText;
        } else if (key == "texttype") {
            if (!read(1)) return false;
            r->textType = uint32_t(v[0]);
            r->presence |= kShapeHasTextType;
        } else if (key == "ref") {
            if (!read(1)) return false;
            r->outlineTextRef = uint32_t(v[0]);
            r->presence |= kShapeHasOutlineTextRef;
        } else if (key == "embedded") {
            if (!read(1)) return false;
            r->embeddedObjectId = uint32_t(v[0]);
            r->presence |= kShapeHasEmbeddedObject;
        } else if (key == "prop") {
            std::string name;
            uint32_t entry = 0;
            if (!(in >> name) || !PropertyEntry(name, &entry) || !read(1)) return false;
            r->properties[entry].flags |= kShapePropertySet;
            r->properties[entry].value = uint32_t(v[0]);
            // Without a mask in the line, all 32 bits of the value count as given.
            r->properties[entry].mask = 0xFFFFFFFFu;
            const std::streampos mark = in.tellg();
            std::string next;
            // A number straight after the value is taken as the mask. In "prop fillColor 255 prop
            // fillBooleans 0x100010" the word after 255 is "prop", which is no number, so it is
            // given back and starts the next field.
            if (in >> next) {
                char* end = nullptr;
                const unsigned long long mask = std::strtoull(next.c_str(), &end, 0);
                if (end && !*end && !next.empty()) r->properties[entry].mask = uint32_t(mask);
                else {
                    in.clear();
                    in.seekg(mark);
                }
            } else {
                in.clear();
            }
            // Set only by a "prop" field: a shape without one carries the defaults from NewRecord
            // but does not announce a property table.
            r->presence |= kShapeHasPropertyTable;
        } else {
            return false;
        }
    }
    return true;
}

// Resets the whole record, so callers must set the type, flags and presence afterwards. The memset
// also requires PresShapeRecord to stay a plain struct without constructors or owning members.
void NewRecord(PresShapeRecord* r) {
    std::memset(r, 0, sizeof *r);
    // Position 0 is a usable value, so "no position" needs a number of its own.
    r->placeholderPosition = -1;
    // The models' defaults before a shape's own properties.
    r->properties[kPropFillColor] = {kShapePropertySet | kShapePropertyDefault, 0xFFFFFF, 0xFFFFFFFFu};
    r->properties[kPropFillBooleans] = {kShapePropertySet | kShapePropertyDefault, 0x1C, 0xFFFFFFFFu};
    r->properties[kPropLineBooleans] = {kShapePropertySet | kShapePropertyDefault, 0x1E, 0xFFFFFFFFu};
    r->properties[kPropShapeBooleans] = {kShapePropertySet | kShapePropertyDefault, 0, 0xFFFFFFFFu};
}

} // namespace

// Handles one line whose first word is already taken off; the rest is in the stream. The order of
// the blocks matters: fonts, pictures and scheme colours belong to the model and work before any
// slide exists, the next group needs a slide, and the last group needs a text object on it. False
// means an unknown word, a bad field or a missing owner.
bool TestSlideModel::ParseDrawingLine(const std::string& word, std::istringstream& in, TestSlide* last) {
    if (word == "font") {
        int64_t family = 0;
        if (!Number(in, &family)) return false;
        std::string face;
        std::getline(in, face);
        // The face is the rest of the line, so names with spaces work; only leading spaces are
        // dropped. A font's index is its place among the font lines.
        const size_t first = face.find_first_not_of(' ');
        fonts.push_back(Font{uint16_t(family), Utf16(first == std::string::npos ? std::string() : face.substr(first))});
        return true;
    }
    if (word == "picture") {
        int64_t kind = 0;
        std::string file;
        if (!Number(in, &kind) || !(in >> file)) return false;
        std::ifstream stream(pictureFolder.empty() ? file : pictureFolder + "/" + file, std::ios::binary);
        // A picture file that can't be opened fails the line, so a wrong folder shows up while
        // parsing and not later as a missing picture.
        if (!stream) return false;
        pictures.push_back(Picture{uint16_t(kind), std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), {})});
        return true;
    }
    if (word == "scheme") {
        int64_t index = 0;
        std::string rgb;
        // Eight slots, matching the three index bits ResolveColor uses.
        if (!Number(in, &index) || index < 0 || index > 7 || !(in >> rgb)) return false;
        // Read as hex without needing a 0x prefix. FF8000 becomes 0x0080FF below, from which
        // ResolveColor takes red 255, green 128 and blue 0.
        const uint32_t v = uint32_t(std::strtoul(rgb.c_str(), nullptr, 16));
        // rrggbb as written; kept as the file's colour value, red in the low byte.
        scheme[index] = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
        return true;
    }
    if (!last) return false;
    if (word == "size") {
        int64_t w = 0, h = 0;
        if (!Number(in, &w) || !Number(in, &h)) return false;
        last->width = int32_t(w);
        last->height = int32_t(h);
        return true;
    }
    if (word == "follows") {
        last->followsMaster = true;
        return true;
    }
    if (word == "nodrawing") {
        last->hasDrawing = false;
        return true;
    }
    if (word == "background") {
        // Starts from a fresh record, so a second background line replaces the first instead of
        // adding to it.
        NewRecord(&last->background);
        last->background.shapeType = 1;
        last->background.shapeFlags = kShapeBackground;
        last->background.presence = kShapeHasHeader | kShapeHasPropertyTable;
        last->hasBackground = true;
        return ShapeFields(in, &last->background);
    }
    if (word == "shape" || word == "group") {
        TestShape shape;
        NewRecord(&shape.record);
        shape.record.presence = kShapeHasHeader;
        if (word == "shape") {
            int64_t type = 0;
            if (!Number(in, &type)) return false;
            shape.record.shapeType = uint16_t(type);
        } else {
            shape.record.shapeFlags = kShapeGroup;
        }
        // The parent is an index into shapes, because pointers would break when the vector grows.
        // It is read before a group opens itself, so a group gets the enclosing group as parent.
        // The lines group, shape, end, shape give the parents -1, 0 and -1.
        shape.parent = last->openGroups.empty() ? -1 : last->openGroups.back();
        if (!ShapeFields(in, &shape.record)) return false;
        // Added only after all fields were understood, so a refused line leaves neither a shape
        // nor an open group behind.
        last->shapes.push_back(shape);
        if (word == "group") last->openGroups.push_back(int(last->shapes.size() - 1));
        return true;
    }
    if (word == "end") {
        // An "end" without an open group is refused, since popping an empty vector is undefined.
        if (last->openGroups.empty()) return false;
        last->openGroups.pop_back();
        return true;
    }
    if (word == "phtype") {
        int64_t position = 0, type = 0;
        if (!Number(in, &position) || !Number(in, &type)) return false;
        last->placeholderTypes[uint32_t(position)] = uint32_t(type);
        return true;
    }
    // The remaining words describe the text object added last, so their lines must follow it.
    if (last->texts.empty()) return false;
    TestTextObject& text = last->texts.back();
    if (word == "bullettext") {
        std::string rest;
        std::getline(in, rest);
        const size_t first = rest.find_first_not_of(' ');
        text.bulletText = Utf16(first == std::string::npos ? std::string() : rest.substr(first));
        // Kept apart from the string so that an empty bullet text differs from none at all.
        text.hasBulletText = true;
        return true;
    }
    if (word == "prun") {
        int64_t length = 0;
        if (!Number(in, &length)) return false;
        ParagraphProperties p{};
        std::string key;
        // Every key sets its flag along with its value, so "margin 0" is an explicit zero and not
        // an absent margin. The run is stored only once the whole line has been understood.
        while (in >> key) {
            int64_t v = 0;
            if (!Number(in, &v)) return false;
            if (key == "bullet") p.flags |= kParaBulletFlags, p.bulletFlags = uint16_t(v);
            else if (key == "char") p.flags |= kParaBulletChar, p.bulletChar = uint16_t(v);
            else if (key == "font") p.flags |= kParaBulletFont, p.bulletFont = uint16_t(v);
            else if (key == "size") p.flags |= kParaBulletSize, p.bulletSize = int16_t(v);
            else if (key == "colour") p.flags |= kParaBulletColor, p.bulletColor = uint32_t(v);
            else if (key == "align") p.flags |= kParaAlignment, p.alignment = uint16_t(v);
            else if (key == "spacing") p.flags |= kParaLineSpacing, p.lineSpacing = int32_t(v);
            else if (key == "before") p.flags |= kParaSpaceBefore, p.spaceBefore = int32_t(v);
            else if (key == "after") p.flags |= kParaSpaceAfter, p.spaceAfter = int32_t(v);
            else if (key == "margin") p.flags |= kParaLeftMargin, p.leftMargin = int16_t(v);
            else if (key == "indent") p.flags |= kParaIndent, p.indent = int16_t(v);
            else if (key == "tab") p.flags |= kParaDefaultTab, p.defaultTabSize = int16_t(v);
            else return false;
        }
        text.paragraphRuns.emplace_back(uint32_t(length), p);
        return true;
    }
    if (word == "crun") {
        int64_t length = 0;
        if (!Number(in, &length)) return false;
        CharacterProperties c{};
        std::string key;
        // Works like the paragraph keys above: the flag tells which values the run really sets.
        while (in >> key) {
            int64_t v = 0;
            if (!Number(in, &v)) return false;
            if (key == "style") c.flags |= kCharStyle, c.styleBits = uint32_t(v);
            else if (key == "size") c.flags |= kCharSize, c.fontSize = int16_t(v);
            else if (key == "colour") c.flags |= kCharColor, c.color = uint32_t(v);
            else if (key == "font") c.flags |= kCharFont, c.font = int16_t(v);
            else if (key == "caps") c.flags |= kCharCaps, c.caps = uint16_t(v);
            else return false;
        }
        text.characterRuns.emplace_back(uint32_t(length), c);
        return true;
    }
    return false;
}

// Each output pointer may be null, and charset and pitch are always reported as 0.
QelError TestSlideModel::GetFont(uint32_t index, uint16_t* charset, uint16_t* pitch, uint16_t* family, uint16_t* name,
                                 uint16_t bufferBytes) {
    // Count comes first here and in the other getters, so an error from it ends the call before
    // any argument is checked or output written.
    if (QelError e = Count("GetFont")) return e;
    if (index >= fonts.size()) return ssdmErrInvalidFontIndex;
    if (charset) *charset = 0;
    if (pitch) *pitch = 0;
    if (family) *family = fonts[index].family;
    if (name) {
        // The zero fill supplies the terminator whenever the face is shorter than the buffer.
        std::memset(name, 0, bufferBytes);
        const size_t units = bufferBytes / 2;
        const std::u16string& face = fonts[index].face;
        std::memcpy(name, face.data(), std::min(units, face.size()) * 2);
        // The error comes after the copy, so a caller with a small buffer still receives the
        // family and as much of the face as fits.
        if (bufferBytes < kPresFontNameBytes) return ssdmErrBufferTooSmall;
    }
    return kQelOk;
}

// Hands out a new stream on each call and keeps no pointer to it, so releasing it is up to the
// caller.
QelError TestSlideModel::GetPicture(uint32_t index, uint16_t* kind, IQelStream** out) {
    if (QelError e = Count("GetPicture")) return e;
    if (!kind || !out) return ssdmErrNULLPointer;
    // With this switch on, a request for 0 yields pictures[1]. The shift comes before the range
    // check, so the check sees the index really used.
    if (picturesNumberedFromZero) index += 1;
    if (index >= pictures.size()) return ssdmErrInvalidPictureIndex;
    *kind = pictures[index].kind;
    *out = new DPointerStream(pictures[index].bytes.data(), uint32_t(pictures[index].bytes.size()));
    return kQelOk;
}

QelError TestSlide::UsesMasterBackground(bool* out) {
    if (QelError e = model->Count("UsesMasterBackground")) return e;
    if (!out) return ssdmErrNULLPointer;
    *out = followsMaster;
    return kQelOk;
}

// True unless the slide had a "nodrawing" line. DrawShapes does not look at this flag, so a caller
// has to ask here first.
QelError TestSlide::HasDrawing(bool* out) {
    if (QelError e = model->Count("HasDrawing")) return e;
    if (!out) return ssdmErrNULLPointer;
    *out = hasDrawing;
    return kQelOk;
}

QelError TestSlide::ResolveColor(uint32_t colour, uint8_t* kind, uint8_t* red, uint8_t* green, uint8_t* blue) {
    if (QelError e = model->Count("ResolveColor")) return e;
    if (!kind || !red || !green || !blue) return ssdmErrNULLPointer;
    uint32_t rgb = colour & 0xFFFFFF;
    // The top byte chooses the meaning: 0 is a direct colour with red lowest, 0x08 a scheme slot.
    // For example 0x08000002 gives scheme[2].
    if ((colour >> 24) == 0x08) rgb = model->scheme[colour & 7];
    else if ((colour >> 24) != 0) rgb = 0; // system colours: black
    *kind = 0;
    *red = uint8_t(rgb);
    *green = uint8_t(rgb >> 8);
    *blue = uint8_t(rgb >> 16);
    return kQelOk;
}

QelError TestSlide::DrawBackground(IPowerPointModelDrawCallback* callback) {
    if (QelError e = model->Count("DrawBackground")) return e;
    if (!callback) return ssdmErrNULLPointer;
    // No background is a success without a callback. The master is not consulted, even if
    // followsMaster is set.
    if (!hasBackground) return kQelOk;
    // The callback gets a copy through a non-const pointer, so its changes don't carry over to the
    // next drawing.
    PresShapeRecord record = background;
    return callback->DrawShape(this, nullptr, &record);
}

QelError TestSlide::DrawShapes(IPowerPointModelDrawCallback* callback, uint32_t flag) {
    if (QelError e = model->Count("DrawShapes")) return e;
    if (!callback) return ssdmErrNULLPointer;
    // Fresh copies each pass: the callbacks change anchors in place.
    std::vector<PresShapeRecord> records;
    records.reserve(shapes.size());
    for (const TestShape& s : shapes) records.push_back(s.record);
    // Done in a second loop, when the vector no longer grows and its addresses are stable. Parents
    // point at the copies, so a child sees what the callback changed in its group; groups come
    // before their children because their line was parsed first.
    for (size_t i = 0; i < shapes.size(); ++i)
        records[i].parentGroup = shapes[i].parent >= 0 ? &records[size_t(shapes[i].parent)] : nullptr;
    for (size_t i = 0; i < shapes.size(); ++i) {
        PresShapeRecord& r = records[i];
        // A master drawn under a slide shows its own shapes, not its placeholders' template text.
        if (flag == 1 && r.placeholderId != 0) continue;
        QelError e = r.placeholderId != 0 ? callback->DrawPlaceholder(this, r.parentGroup, &r)
                                          : callback->DrawShape(this, r.parentGroup, &r);
        // The first failing callback stops the pass, and its error goes back unchanged.
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError TestSlide::GetPlaceholderType(uint32_t position, uint32_t* type) {
    if (QelError e = model->Count("GetPlaceholderType")) return e;
    if (!type) return ssdmErrNULLPointer;
    const auto it = placeholderTypes.find(position);
    // An unknown position still returns success and leaves *type as it was, so callers should set
    // a default first.
    if (it != placeholderTypes.end()) *type = it->second;
    return kQelOk;
}


// Returns one run per call. The unnamed argument is ignored, and lengths come back as the "crun"
// lines wrote them, without a check against the text.
QelError TestSlide::GetCharacterProperties(uint32_t textObject, int32_t, uint32_t runIndex, uint32_t* runLength,
                                           CharacterProperties* out) {
    if (QelError e = model->Count("GetCharacterProperties")) return e;
    if (!runLength || !out) return ssdmErrNULLPointer;
    if (textObject >= texts.size()) return ssdmErrInvalidTextBlockIndex;
    const TestTextObject& text = texts[textObject];
    std::memset(out, 0, sizeof *out);
    // Text without "crun" lines acts as a single run over its whole length with no property flags
    // set.
    if (text.characterRuns.empty()) {
        if (runIndex != 0) return ssdmErrInvalidTextBlockIndex;
        *runLength = uint32_t(text.Text().size());
        return kQelOk;
    }
    // Past the last run the error is the same as for a bad text object, so the code alone doesn't
    // tell the two apart.
    if (runIndex >= text.characterRuns.size()) return ssdmErrInvalidTextBlockIndex;
    *runLength = text.characterRuns[runIndex].first;
    *out = text.characterRuns[runIndex].second;
    return kQelOk;
}

}  // namespace vistrel
