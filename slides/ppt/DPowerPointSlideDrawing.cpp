// The drawing side of the slide object: the shapes of its drawing walked in file order into shape records
// handed to the renderer's callback, the background shape, the text boxes indexed as text objects, and
// colour values resolved against the slide's (or its master's) colour scheme.
#include "slides/ppt/DPowerPointSlide.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "slides/model/PptRecordIO.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vistrel {

namespace {

constexpr uint16_t kDrawGroupContainer = 0xF003;
constexpr uint16_t kDrawShapeContainer = 0xF004;
constexpr uint16_t kDrawDgContainer = 0xF002;
constexpr uint16_t kDrawChildAnchor = 0xF00F;
constexpr uint16_t kDrawGroupRect = 0xF009;
constexpr uint16_t kDrawShape = 0xF00A;
constexpr uint16_t kDrawProperties = 0xF00B;
constexpr uint16_t kDrawClientTextBox = 0xF00D;
constexpr uint16_t kDrawClientAnchor = 0xF010;
constexpr uint16_t kDrawClientData = 0xF011;

// The property table index of an Office Drawing property number, or -1 when the record keeps none.
int ShapePropertyIndex(uint32_t number) {
    static const uint16_t kIds[41] = {
        0x0104, 0x0105, 0x0106, 0x0107,                                                // 0-3
        0x0180, 0x0181, 0x0183, 0x0186, 0x018B, 0x018C, 0x018F, 0x0190, 0x01BB, 0x01BF, // 4-13
        0x01C0, 0x01C2, 0x01CB, 0x01CE, 0x01D0, 0x01D1, 0x01D2, 0x01D3, 0x01D4, 0x01D5, 0x01D6, 0x01D7,
        0x01FC, 0x01FF,                                                                // 14-27
        0x0201, 0x0301, 0x033F,                                                        // 28-30
        0x0081, 0x0082, 0x0083, 0x0084, 0x0087, 0x0085,                                // 31-36
        0x0100, 0x0101, 0x0102, 0x0103,                                                // 37-40
    };
    for (int i = 0; i < 41; ++i)
        if (kIds[i] == number)
            return i;
    return -1;
}

struct DrawingChild {
    uint32_t offset;
    uint16_t versionInstance;
    uint16_t type;
    uint32_t length; // clamped to the parent
};

} // namespace

void PptShapeSetDefaults(ShapeProperties* shape) {
    auto set = [&](uint32_t index, uint32_t value) {
        shape->properties[index].flags = kShapePropertySet | kShapePropertyDefault;
        shape->properties[index].value = value;
        shape->properties[index].mask = 0xFFFF0000;
    };
    set(kPropFillBooleans, 0x1C);
    set(kPropLineBooleans, 0x1E);
    set(kPropShapeBooleans, 0);
    set(kPropFillColor, 0xFFFFFF);
}

namespace {

// The children of the record region [start, end), each clamped to it.
QelError DrawingChildren(VFile* stream, IPowerPointParentFile* parent, uint32_t start, uint64_t end,
                         std::vector<DrawingChild>* out) {
    out->clear();
    uint64_t pos = start;
    while (pos + kPptRecordHeaderSize <= end) {
        DrawingChild c{};
        c.offset = uint32_t(pos);
        uint32_t length = 0;
        QelError e = PptReadRecordHeader(stream, c.offset, &c.versionInstance, &c.type, &length);
        if (e != kQelOk)
            return e;
        uint32_t listedLength = 0;
        bool listed = false;
        if (parent->GetListedRecordLength(c.offset, &listedLength, &listed) == kQelOk && listed)
            length = listedLength;
        c.length = uint32_t(std::min<uint64_t>(length, end - pos - kPptRecordHeaderSize));
        out->push_back(c);
        pos += kPptRecordHeaderSize + uint64_t(c.length);
    }
    return kQelOk;
}

QelError ReadDrawingBody(VFile* stream, const DrawingChild& c, uint32_t want, std::vector<uint8_t>* body) {
    uint32_t size = 0;
    QelError e = stream->GetSize(&size);
    if (e != kQelOk)
        return e;
    const uint32_t n = std::min(c.length, want);
    const uint64_t at = uint64_t(c.offset) + kPptRecordHeaderSize;
    if (at + n > size)
        return oleErrCorruptFile;
    body->assign(n, 0);
    if (n == 0)
        return kQelOk;
    if ((e = stream->SeekTo(uint32_t(at))) == kQelOk)
        e = stream->Read(n, body->data(), nullptr);
    return e;
}

} // namespace

QelError DPowerPointSlide::PptShapeListFind(uint32_t shapeId, ShapeProperties* out) const {
    for (const ShapeProperties& s : shapes)
        if (s.shapeId == shapeId) {
            if (out)
                *out = s;
            return kQelOk;
        }
    return generalErrItemNotFound;
}

void DPowerPointSlide::PutShape(const ShapeProperties& shape) {
    ShapeProperties stored = shape;
    stored.parentGroup = nullptr; // the parent's record lives only during its walk
    for (ShapeProperties& s : shapes)
        if (s.shapeId == stored.shapeId) {
            s = stored;
            return;
        }
    shapes.push_back(stored);
}

QelError DPowerPointSlide::ReadPropertyTable(uint32_t offset, uint32_t length, uint16_t instance,
                                             ShapeProperties* shape) {
    DrawingChild c{offset, 0, kDrawProperties, length};
    std::vector<uint8_t> body;
    const uint32_t want = std::min<uint32_t>(uint32_t(instance) * 6, length);
    QelError e = ReadDrawingBody(stream, c, want, &body);
    if (e != kQelOk)
        return e;
    struct Entry {
        uint16_t id;
        uint32_t value;
    };
    std::vector<Entry> entries;
    for (uint32_t p = 0; p + 6 <= body.size(); p += 6) {
        const uint16_t id = ReadU16LE(body.data() + p);
        if ((id & 0x3FFF) > 1023)
            break;
        entries.push_back({id, ReadU32LE(body.data() + p + 2)});
    }
    bool masterApplied = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t number = entries[i].id & 0x3FFF;
        const int index = ShapePropertyIndex(number);
        if (index < 0)
            continue;
        ShapePropertyEntry& entry = shape->properties[index];
        const uint32_t v = entries[i].value;
        if ((number & 0x3F) == 0x3F) {
            entry.value = (entry.value & ~(v >> 16)) | v;
            entry.mask = 0xFFFF0000 | (v & (v >> 16));
            entry.flags = kShapePropertySet;
        } else {
            entry.flags = kShapePropertySet | ((entries[i].id & 0x8000) ? kShapePropertyExtraData : 0) |
                          ((entries[i].id & 0x4000) ? kShapePropertyPictureNumber : 0);
            entry.value = v;
            entry.mask = 0xFFFF0000;
        }
        if (index == kPropHspMaster && !masterApplied) {
            masterApplied = true;
            ShapeProperties master{};
            if (PptShapeListFind(v, &master) == kQelOk && (master.presence & kShapeHasPropertyTable)) {
                std::memcpy(shape->properties, master.properties, sizeof shape->properties);
                i = size_t(-1); // the shape's own entries again, over the master's
            }
        }
    }
    shape->presence |= kShapeHasPropertyTable;
    return kQelOk;
}

QelError DPowerPointSlide::AddDrawingTextBox(uint32_t offset, uint32_t length, uint32_t shapeId, uint32_t* index) {
    for (uint32_t i = 0; i < texts.size(); ++i)
        if (texts[i].owner == shapeId && shapeId != 0) {
            *index = i;
            return kQelOk;
        }
    const size_t before = texts.size();
    QelError e = PptWalkSlideRecords(offset + kPptRecordHeaderSize, int64_t(length), kPptTextKindList, shapeId);
    if (e != kQelOk)
        return e;
    if (texts.size() == before) {
        *index = kPresNotFound;
        return kQelOk;
    }
    ++drawingTextBoxCount;
    if (ReadU32LE(persistAtom + 12) < kPresMasterIdBase)
        for (size_t i = before; i < texts.size(); ++i) {
            texts[i].textType = kTextTypeOther;
            texts[i].flags |= kPptTextNotEditable;
        }
    *index = uint32_t(before);
    return kQelOk;
}

QelError DPowerPointSlide::ReadShape(IPowerPointModelDrawCallback* callback, bool collectOnly, uint32_t offset,
                                     uint32_t end, ShapeProperties* parentRecord, ShapeProperties* out,
                                     bool loadTexts, uint32_t depth) {
    if (depth > kPptMaxRecordDepth)
        return oleErrCorruptFile;
    std::memset(out, 0, sizeof *out);
    PptShapeSetDefaults(out);
    out->placeholderPosition = -1;
    out->textIndex = kPresNotFound;
    out->parentGroup = parentRecord;
    std::vector<DrawingChild> children;
    QelError e = DrawingChildren(stream, parent, offset, end, &children);
    if (e != kQelOk)
        return e;
    std::vector<uint8_t> body;
    for (const DrawingChild& c : children) {
        switch (c.type) {
        case kDrawGroupRect:
            if ((e = ReadDrawingBody(stream, c, 16, &body)) != kQelOk)
                return e;
            if (body.size() >= 16) {
                out->childRect.left = int16_t(ReadU32LE(body.data()));
                out->childRect.top = int16_t(ReadU32LE(body.data() + 4));
                out->childRect.right = int16_t(ReadU32LE(body.data() + 8));
                out->childRect.bottom = int16_t(ReadU32LE(body.data() + 12));
                if (out->childRect.left || out->childRect.top || out->childRect.right || out->childRect.bottom)
                    out->presence |= kShapeHasChildRect;
            }
            break;
        case kDrawShape:
            if ((e = ReadDrawingBody(stream, c, 8, &body)) != kQelOk)
                return e;
            out->shapeType = uint16_t(c.versionInstance >> 4);
            if (body.size() >= 8) {
                out->shapeId = ReadU32LE(body.data());
                out->shapeFlags = ReadU32LE(body.data() + 4);
            }
            out->presence |= kShapeHasHeader;
            break;
        case kDrawProperties:
            if ((e = ReadPropertyTable(c.offset, c.length, uint16_t(c.versionInstance >> 4), out)) != kQelOk)
                return e;
            break;
        case kDrawClientTextBox: {
            if (loadTexts && (out->presence & kShapeHasHeader)) {
                uint32_t index = kPresNotFound;
                if ((e = AddDrawingTextBox(c.offset, c.length, out->shapeId, &index)) != kQelOk)
                    return e;
                out->textIndex = index;
            }
            std::vector<DrawingChild> inner;
            if ((e = DrawingChildren(stream, parent, c.offset + kPptRecordHeaderSize,
                                     uint64_t(c.offset) + kPptRecordHeaderSize + c.length, &inner)) != kQelOk)
                return e;
            for (const DrawingChild& t : inner) {
                if (t.type == 3998 && t.length >= 4) {
                    if ((e = ReadDrawingBody(stream, t, 4, &body)) != kQelOk)
                        return e;
                    out->outlineTextRef = ReadU32LE(body.data());
                    out->presence |= kShapeHasOutlineTextRef;
                } else if (t.type == 3999 && t.length >= 4) {
                    if ((e = ReadDrawingBody(stream, t, 4, &body)) != kQelOk)
                        return e;
                    out->textType = ReadU32LE(body.data());
                    out->presence |= kShapeHasTextType;
                } else if (t.type == 4000 || t.type == 4008) {
                    out->presence |= kShapeHasOwnText;
                } else if (t.type == 4010) {
                    out->presence |= kShapeHasSpecialTextInfo;
                }
            }
            break;
        }
        case kDrawChildAnchor:
            if ((e = ReadDrawingBody(stream, c, 16, &body)) != kQelOk)
                return e;
            if (body.size() >= 16) {
                out->anchor.left = int16_t(ReadU32LE(body.data()));
                out->anchor.top = int16_t(ReadU32LE(body.data() + 4));
                out->anchor.right = int16_t(ReadU32LE(body.data() + 8));
                out->anchor.bottom = int16_t(ReadU32LE(body.data() + 12));
                out->presence |= kShapeHasAnchor;
            }
            break;
        case kDrawClientAnchor:
            if ((e = ReadDrawingBody(stream, c, 8, &body)) != kQelOk)
                return e;
            if (body.size() >= 8) {
                out->anchor.top = int16_t(ReadU16LE(body.data()));
                out->anchor.left = int16_t(ReadU16LE(body.data() + 2));
                out->anchor.right = int16_t(ReadU16LE(body.data() + 4));
                out->anchor.bottom = int16_t(ReadU16LE(body.data() + 6));
                out->presence |= kShapeHasAnchor;
            }
            break;
        case kDrawClientData: {
            std::vector<DrawingChild> inner;
            if ((e = DrawingChildren(stream, parent, c.offset + kPptRecordHeaderSize,
                                     uint64_t(c.offset) + kPptRecordHeaderSize + c.length, &inner)) != kQelOk)
                return e;
            for (const DrawingChild& t : inner) {
                if (t.type == 0x0BC1 && t.length >= 4) {
                    if ((e = ReadDrawingBody(stream, t, 4, &body)) != kQelOk)
                        return e;
                    out->embeddedObjectId = ReadU32LE(body.data());
                    out->presence |= kShapeHasEmbeddedObject;
                } else if (t.type == 0x0BC3 && t.length >= 6) {
                    if ((e = ReadDrawingBody(stream, t, 6, &body)) != kQelOk)
                        return e;
                    out->placeholderPosition = int32_t(ReadU32LE(body.data()));
                    out->placeholderId = body[4];
                    out->placeholderSize = body[5];
                    if (out->placeholderPosition != -1)
                        out->presence |= kShapeHasPlaceholder;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    if (!collectOnly && callback) {
        const bool textPlaceholder =
            out->shapeType == 1 && (out->presence & (kShapeHasPlaceholder | kShapeHasOutlineTextRef));
        if (textPlaceholder)
            PptLendMasterAnchor(out);
        e = textPlaceholder ? callback->DrawPlaceholder(this, parentRecord, out)
                            : callback->DrawShape(this, parentRecord, out);
        if (e != kQelOk)
            return e;
    }
    PutShape(*out);
    return kQelOk;
}

namespace {

// A slide's placeholder ids (title, body, centred title, subtitle, vertical title and body) and the
// master placeholder each takes its place from; 0 for none.
uint8_t MasterPlaceholderFor(uint8_t id) {
    switch (id) {
    case 13: case 17: return 1;
    case 14: case 18: return 2;
    case 15: return 3;
    case 16: return 4;
    default: return 0;
    }
}

} // namespace

QelError DPowerPointSlide::PptLoadMasterAnchors() {
    if (masterAnchorsLoaded)
        return kQelOk;
    masterAnchorsLoaded = true;
    if (ReadU32LE(persistAtom + 12) >= kPresMasterIdBase)
        return kQelOk;
    uint32_t masterId = 0;
    QelError e = GetMasterId(&masterId);
    if (e != kQelOk || masterId < kPresMasterIdBase)
        return e;
    ISlide* master = nullptr;
    if ((e = parent->GetSlide(masterId, &master)) != kQelOk)
        return e;
    auto* m = static_cast<DPowerPointSlide*>(master);
    e = m->WalkShapes(nullptr, true, false, false);
    if (e == kQelOk)
        for (const ShapeProperties& shape : m->shapes)
            if ((shape.presence & kShapeHasPlaceholder) && shape.placeholderId >= 1 && shape.placeholderId <= 4 &&
                (shape.properties[kPropAnchorText].flags & kShapePropertySet))
                masterAnchors[shape.placeholderId] = shape.properties[kPropAnchorText];
    master->Release();
    return e;
}

void DPowerPointSlide::PptLendMasterAnchor(ShapeProperties* shape) const {
    if (shape->properties[kPropAnchorText].flags & kShapePropertySet)
        return;
    uint8_t from = MasterPlaceholderFor(shape->placeholderId);
    // A centred title or a subtitle on a master without one of its own stands where the title or body does.
    if ((from == 3 || from == 4) && !(masterAnchors[from].flags & kShapePropertySet))
        from -= 2;
    if (from != 0 && (masterAnchors[from].flags & kShapePropertySet))
        shape->properties[kPropAnchorText] = masterAnchors[from];
}

QelError DPowerPointSlide::WalkShapes(IPowerPointModelDrawCallback* callback, bool collectOnly, bool backgroundOnly,
                                      bool loadTexts) {
    QelError e = PptSlideEnsureLoaded();
    if (e != kQelOk)
        return e;
    if (!drawingOffset)
        return kQelOk;
    // The master's anchors are read before this slide's walk, which a second walk must not interleave with;
    // a master that cannot be read lends nothing, and the slide is drawn as it sets itself.
    if (callback && !collectOnly && !backgroundOnly)
        (void)PptLoadMasterAnchors();
    const uint64_t drawingEnd = uint64_t(drawingOffset) + kPptRecordHeaderSize + drawingLength;

    // A group: its first shape container is the group's own shape, the later ones its members.
    struct GroupWalker {
        DPowerPointSlide* slide;
        IPowerPointModelDrawCallback* callback;
        bool collectOnly, backgroundOnly, loadTexts;
        QelError Shape(const DrawingChild& c, ShapeProperties* parentRecord, ShapeProperties* out, uint32_t depth) {
            const uint64_t end = uint64_t(c.offset) + kPptRecordHeaderSize + c.length;
            if (backgroundOnly) {
                // Only the background shape is read in full (and drawn).
                std::vector<DrawingChild> inner;
                QelError e = DrawingChildren(slide->stream, slide->parent, c.offset + kPptRecordHeaderSize, end, &inner);
                if (e != kQelOk)
                    return e;
                for (const DrawingChild& t : inner)
                    if (t.type == kDrawShape) {
                        std::vector<uint8_t> body;
                        if ((e = ReadDrawingBody(slide->stream, t, 8, &body)) != kQelOk)
                            return e;
                        if (body.size() >= 8 && (ReadU32LE(body.data() + 4) & kShapeBackground))
                            return slide->ReadShape(callback, false, c.offset + kPptRecordHeaderSize, uint32_t(end),
                                                    nullptr, out, false, depth);
                        break;
                    }
                return kQelOk;
            }
            return slide->ReadShape(callback, collectOnly, c.offset + kPptRecordHeaderSize, uint32_t(end), parentRecord,
                                    out, loadTexts, depth);
        }
        QelError Group(const DrawingChild& g, ShapeProperties* parentRecord, uint32_t depth) {
            if (depth > kPptMaxRecordDepth)
                return oleErrCorruptFile;
            std::vector<DrawingChild> children;
            QelError e = DrawingChildren(slide->stream, slide->parent, g.offset + kPptRecordHeaderSize,
                                         uint64_t(g.offset) + kPptRecordHeaderSize + g.length, &children);
            if (e != kQelOk)
                return e;
            ShapeProperties group{};
            bool haveGroup = false;
            for (const DrawingChild& c : children) {
                if (c.type == kDrawShapeContainer) {
                    if (!haveGroup) {
                        if ((e = Shape(c, parentRecord, &group, depth + 1)) != kQelOk)
                            return e;
                        haveGroup = true;
                    } else {
                        ShapeProperties shape{};
                        if ((e = Shape(c, &group, &shape, depth + 1)) != kQelOk)
                            return e;
                    }
                } else if (c.type == kDrawGroupContainer) {
                    if ((e = Group(c, haveGroup ? &group : parentRecord, depth + 1)) != kQelOk)
                        return e;
                }
            }
            return kQelOk;
        }
    } walker{this, callback, collectOnly, backgroundOnly, loadTexts};

    std::vector<DrawingChild> top;
    if ((e = DrawingChildren(stream, parent, drawingOffset + kPptRecordHeaderSize, drawingEnd, &top)) != kQelOk)
        return e;
    for (const DrawingChild& d : top) {
        if (d.type != kDrawDgContainer)
            continue;
        std::vector<DrawingChild> children;
        if ((e = DrawingChildren(stream, parent, d.offset + kPptRecordHeaderSize,
                                 uint64_t(d.offset) + kPptRecordHeaderSize + d.length, &children)) != kQelOk)
            return e;
        for (const DrawingChild& c : children) {
            if (c.type == kDrawGroupContainer) {
                if ((e = walker.Group(c, nullptr, 1)) != kQelOk)
                    return e;
            } else if (c.type == kDrawShapeContainer) {
                ShapeProperties shape{};
                if ((e = walker.Shape(c, nullptr, &shape, 1)) != kQelOk)
                    return e;
            }
        }
    }
    return kQelOk;
}

QelError DPowerPointSlide::DrawShapes(IPowerPointModelDrawCallback* callback, uint32_t flag) {
    const bool collectOnly = flag != 0;
    if (!callback && !collectOnly)
        return generalErrNULLPointer;
    return WalkShapes(callback, collectOnly, false, !collectOnly);
}

QelError DPowerPointSlide::DrawBackground(IPowerPointModelDrawCallback* callback) {
    if (!callback)
        return generalErrNULLPointer;
    return WalkShapes(callback, false, true, false);
}

QelError DPowerPointSlide::LoadShapes() {
    if (shapesLoaded)
        return kQelOk;
    const QelError e = WalkShapes(nullptr, true, false, true);
    if (e == kQelOk)
        shapesLoaded = true;
    return e;
}

// ---- Colours ----

QelError DPowerPointSlide::PptSlideGetMasterColorScheme(uint32_t colours[8]) {
    if (!masterSchemeLoaded) {
        uint32_t masterId = 0;
        QelError e = GetMasterId(&masterId);
        if (e != kQelOk)
            return e;
        if (masterId != 0) {
            ISlide* master = nullptr;
            if ((e = parent->GetSlide(masterId, &master)) != kQelOk)
                return e;
            auto* m = static_cast<DPowerPointSlide*>(master);
            e = m->PptSlideEnsureLoaded();
            if (e == kQelOk) {
                std::memcpy(masterScheme, m->scheme, sizeof masterScheme);
                masterSchemeLoaded = true;
            }
            master->Release();
            if (e != kQelOk)
                return e;
        } else {
            std::memcpy(masterScheme, scheme, sizeof masterScheme);
        }
    }
    std::memcpy(colours, masterScheme, sizeof masterScheme);
    return kQelOk;
}

QelError DPowerPointSlide::ResolveColor(uint32_t v, uint8_t* kind, uint8_t* red, uint8_t* green, uint8_t* blue) {
    if (!kind || !red || !green || !blue)
        return generalErrNULLPointer;
    int schemeIndex = -1;
    if (v >= 0xFE000000) {
        *kind = 0;
        *red = uint8_t(v);
        *green = uint8_t(v >> 8);
        *blue = uint8_t(v >> 16);
        return kQelOk;
    }
    if (v >= 0x08000000 && v <= 0x08FFFFFF && (v & 0x00FFFFF8) == 0)
        schemeIndex = int(v & 7);
    else if ((v & 0x00FFFFFF) == 0 && v >= 0x01000000 && v <= 0x07000000)
        schemeIndex = int(v >> 24);
    if (schemeIndex < 0) {
        *kind = uint8_t(v >> 24);
        *red = uint8_t(v);
        *green = uint8_t(v >> 8);
        *blue = uint8_t(v >> 16);
        return kQelOk;
    }
    QelError e = PptSlideEnsureLoaded();
    if (e != kQelOk)
        return e;
    uint32_t colours[8];
    if (ReadU16LE(slideAtom + 20) & 0x2) {
        if (PptSlideGetMasterColorScheme(colours) != kQelOk)
            return ssdmErrUnknownError;
    } else {
        std::memcpy(colours, scheme, sizeof colours);
    }
    const uint32_t c = colours[schemeIndex];
    *kind = 0;
    *red = uint8_t(c);
    *green = uint8_t(c >> 8);
    *blue = uint8_t(c >> 16);
    return kQelOk;
}

}  // namespace vistrel
