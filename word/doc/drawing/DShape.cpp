// The drawing record tree: the factory with its nesting levels, the byte-sliding reader, and the
// questions the word processor asks of shapes, groups and the picture store.
#include "word/doc/drawing/DShape.h"

#include "foundation/base/ByteOrder.h"
#include "word/model/streams/DataStream.h"

#include <new>

namespace scribon {

namespace {

// A missing window counts as empty, so range checks against it fail without a separate test for
// null.
uint32_t ShapeWindowEnd(DataStream* window) {
    return window ? window->length : 0;
}

// The sum is formed in 64 bits: offset 0xFFFFFFF8 plus 16 would wrap to 8 in 32 bits and pass the
// check. Every read seeks first, so nodes sharing the window do not depend on where an earlier
// read left it.
bool ShapeReadAt(DataStream* window, uint32_t offset, void* bytes, uint32_t count) {
    if (!window || uint64_t(offset) + count > ShapeWindowEnd(window)) return false;
    return window->Seek(0, int32_t(offset)) == kQelOk && window->ReadBytes(bytes, count) == kQelOk;
}

} // namespace

// Records where the body lies, just after the 8-byte header, without reading it. The accessors
// read on demand, so the window must outlive the node. The nesting level is ignored here because
// only containers need it.
QelError DShape::Init(DataStream* w, uint32_t offset, uint32_t, const EscherHeader& h) {
    window = w;
    dataOffset = offset;
    header = h;
    return kQelOk;
}

// Offsets are relative to the record's body. The check against the record's own length keeps a
// short record from yielding bytes of the next one; ShapeReadAt then checks the window.
bool DShape::ReadData(uint32_t offset, void* bytes, uint32_t count) const {
    if (uint64_t(offset) + count > header.length) return false;
    return ShapeReadAt(window, dataOffset + offset, bytes, count);
}

// On failure the value is left as it was, so the callers set kShapeNone themselves.
bool DShape::ReadDataU32(uint32_t offset, uint32_t* value) const {
    uint8_t b[4];
    if (!ReadData(offset, b, 4)) return false;
    *value = ReadU32LE(b);
    return true;
}

// The record stores left, top, right and bottom, while the result has a width and height: 100, 50,
// 400, 250 gives 300 by 200. A body shorter than 16 bytes returns false and leaves rect untouched,
// which GetShapeRect relies on for its fallback.
bool DChildAnchorShape::GetRect(ShapeRect* rect) const {
    uint8_t b[16];
    if (!ReadData(0, b, 16)) return false;
    const int32_t left = int32_t(ReadU32LE(b)), top = int32_t(ReadU32LE(b + 4));
    rect->left = left;
    rect->top = top;
    rect->width = int32_t(ReadU32LE(b + 8)) - left;
    rect->height = int32_t(ReadU32LE(b + 12)) - top;
    return true;
}

void DOPTShape::FindPictureProperty(bool* found, uint32_t* value) const {
    *found = false;
    *value = kShapeNone;
    // The instance counts the properties; no more of them than the record's length holds are read.
    const uint32_t count = Instance();
    // Each property takes 6 bytes, a 2-byte id and a 4-byte value, so a length of 20 holds three
    // and the remaining two bytes are ignored.
    const uint32_t fits = header.length / 6;
    for (uint32_t i = 0; i < count && i < fits; ++i) {
        uint8_t b[6];
        if (!ReadData(6 * i, b, 6)) return;
        // The top two bits of the id are flags, so the mask lets the property match whether or not
        // they are set. The first match wins.
        if ((ReadU16LE(b) & 0x3FFF) == kShapePictureProperty) {
            *found = true;
            *value = ReadU32LE(b + 2);
            return;
        }
    }
}

// The fixed fields of the record take 36 bytes, so the word at 36 is the first one after them. A
// record that ends there gives kShapeNone.
void DBSEShape::GetEmbeddedPictureHeader(uint32_t* word) const {
    if (!ReadDataU32(36, word)) *word = kShapeNone;
}

// Reads the field at byte 28, the picture's position in the delay stream. A record too short to
// have it gives kShapeNone, the same result as for a picture that is not in the store.
uint32_t DBSEShape::GetDelayOffset() const {
    uint32_t value = kShapeNone;
    if (!ReadDataU32(28, &value)) value = kShapeNone;
    return value;
}

void DSpShape::GetSpid(uint32_t* spid) {
    // kShapeNone also means "not read yet", so a successful read is kept while a failed one is
    // tried again on the next call.
    if (cachedSpid == kShapeNone && !ReadDataU32(0, &cachedSpid)) cachedSpid = kShapeNone;
    *spid = cachedSpid;
}

// ---- Containers ----

DShape* MakeShapeNode(uint16_t type, uint32_t level, bool* failed) {
    // A null result has two meanings that failed tells apart: a record type that is not wanted at
    // this level, which the caller skips, or a failed allocation, which ends the load.
    DShape* node = nullptr;
    *failed = false;
    // level is that of the parent, 0 for records at the top. Containers are created up to level 3
    // at most and each nesting adds one, so these limits also bound the recursion through Init and
    // LoadChildren, however deeply the input nests.
    switch (type) {
    case kEscherDggContainer: if (level == 0) node = new (std::nothrow) DDggContainer(); else return nullptr; break;
    case kEscherDgContainer: if (level == 0) node = new (std::nothrow) DDgContainer(); else return nullptr; break;
    // The picture store sits in the drawing group (or at the top of an inline picture): deeper it is
    // skipped, so a store inside a store cannot nest without bound.
    case kEscherBstoreContainer: if (level <= 1) node = new (std::nothrow) DBstoreContainer(); else return nullptr; break;
    // With a drawing at level 0 and its group at 1, one group inside that is still read at 2. A
    // group at level 3 is skipped together with all its shapes.
    case kEscherSpgrContainer: if (level <= 2) node = new (std::nothrow) DSpgrContainer(); else return nullptr; break;
    case kEscherSpContainer: if (level <= 3) node = new (std::nothrow) DSpContainer(); else return nullptr; break;
    // The records from here on are leaves that load no children, so they need no limit on the
    // level.
    case kEscherBse: node = new (std::nothrow) DBSEShape(); break;
    case kEscherSp: node = new (std::nothrow) DSpShape(); break;
    case kEscherOpt: node = new (std::nothrow) DOPTShape(); break;
    // A plain node is enough for a text box, as the questions below only ask whether one is
    // present.
    case kEscherClientTextbox: node = new (std::nothrow) DShape(); break;
    case kEscherChildAnchor: node = new (std::nothrow) DChildAnchorShape(); break;
    default: return nullptr;
    }
    if (!node) *failed = true;
    return node;
}

DContainer::~DContainer() {
    // The container owns its children, but the list stores them as plain integers, so they must be
    // deleted here before it is cleared.
    for (LinkedListNode* n = children.head; n; n = n->next) delete reinterpret_cast<DShape*>(n->value);
    children.Clear();
}

// Returns null for an index past the end. The node still belongs to the container, so the caller
// must not delete it.
DShape* DContainer::Child(uint32_t index) {
    uintptr_t value = 0;
    if (children.GetAt(index, &value) != kQelOk) return nullptr;
    return reinterpret_cast<DShape*>(value);
}

QelError DContainer::Init(DataStream* w, uint32_t offset, uint32_t nesting, const EscherHeader& h) {
    QelError e = DShape::Init(w, offset, nesting, h);
    // Must be set before LoadChildren, which passes it to MakeShapeNode and hands level + 1 to the
    // children.
    level = nesting;
    // The end is clamped to 0xFFFFFFFF when offset plus length does not fit 32 bits. A wrapped sum
    // would give a small end and silently drop the children.
    if (e == kQelOk) e = LoadChildren(uint32_t(uint64_t(offset) + h.length > 0xFFFFFFFFu ? 0xFFFFFFFFu : offset + h.length));
    return e;
}

// Walks the records from the start of the body up to end, which is cut back to the window when a
// length claims more. On an error the children already added stay in the list, and the destructor
// frees them.
QelError DContainer::LoadChildren(uint32_t end) {
    const uint32_t windowEnd = ShapeWindowEnd(window);
    if (end > windowEnd) end = windowEnd;
    uint32_t cursor = dataOffset;
    for (;;) {
        // A header that does not fit ends the container: its normal end.
        if (uint64_t(cursor) + 8 > end) return kQelOk;
        uint8_t b[8];
        // A failed read ends the container quietly, like a header that does not fit, and keeps
        // what has been loaded.
        if (!ShapeReadAt(window, cursor, b, 8)) return kQelOk;
        const EscherHeader h{uint16_t(ReadU16LE(b)), uint16_t(ReadU16LE(b + 2)), ReadU32LE(b + 4)};
        // If one stray byte sits between two records at 100, the header read there is shifted; a
        // type below 0xF000 moves the cursor to 101, where the real header starts.
        if (h.type < 0xF000) {
            // Not a drawing record: slide on by one byte.
            ++cursor;
            continue;
        }
        // The record's end is compared with the window and not with this container's end. A child
        // may therefore run past its parent; the cursor then lies beyond end and the loop stops. A
        // record past the window is an error that fails the whole load.
        const uint64_t next = uint64_t(cursor) + 8 + h.length;
        if (next > windowEnd) return wpdmErrRecordPastWindow;
        bool failed = false;
        DShape* node = MakeShapeNode(h.type, level, &failed);
        if (failed) return wpdmErrMemoryError;
        if (node) {
            // This recurses when the node is itself a container. Until PushBack succeeds the node
            // belongs to this function, so either failure has to delete it.
            QelError e = node->Init(window, cursor + 8, level + 1, h);
            if (e == kQelOk && children.PushBack(reinterpret_cast<uintptr_t>(node)) != kQelOk) e = generalErrMemoryError;
            if (e != kQelOk) {
                delete node;
                return e;
            }
        }
        // next is at most windowEnd, so the cast loses nothing. It moves on by at least 8 bytes,
        // even for an empty record, and a record without a node is skipped with its whole body.
        cursor = uint32_t(next);
    }
}

// Searches depth first in file order and leaves null when nothing matches. The result is a shape
// or group container that still belongs to the tree.
void DContainer::FindShape(uint32_t spid, DShape** shape) {
    *shape = nullptr;
    uint32_t index = 0;
    for (LinkedListNode* n = children.head; n; n = n->next, ++index) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        if (child->Type() == kEscherSpgrContainer) {
            static_cast<DContainer*>(child)->FindShape(spid, shape);
            if (*shape) return;
        } else if (child->Type() == kEscherSpContainer) {
            uint32_t id = kShapeNone;
            static_cast<DSpContainer*>(child)->GetSpid(&id);
            // In a group whose shapes have the ids 1026 and 1027, looking for 1026 returns the
            // group and looking for 1027 returns the second shape.
            if (id == spid) {
                // A group is found through its first shape, which describes the group itself.
                *shape = index == 0 && header.type == kEscherSpgrContainer ? static_cast<DShape*>(this) : child;
                return;
            }
        }
    }
}

// The id is held by the first kEscherSp child. It is cached here as well, so later searches need
// not walk the children again.
void DSpContainer::GetSpid(uint32_t* spid) {
    if (cachedSpid == kShapeNone)
        for (LinkedListNode* n = children.head; n; n = n->next) {
            auto* child = reinterpret_cast<DShape*>(n->value);
            if (child->Type() != kEscherSp) continue;
            static_cast<DSpShape*>(child)->GetSpid(&cachedSpid);
            break;
        }
    *spid = cachedSpid;
}

void DSpContainer::GetPictureIndex(bool* found, uint32_t* pib) {
    *found = false;
    *pib = kShapeNone;
    for (LinkedListNode* n = children.head; n; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        if (child->Type() != kEscherOpt) continue;
        // Each call resets both outputs, so after a miss they read false and kShapeNone, and the
        // next option record is tried.
        static_cast<DOPTShape*>(child)->FindPictureProperty(found, pib);
        if (*found) return;
    }
}

void DSpContainer::HasTextBox(bool* yes) {
    *yes = false;
    for (LinkedListNode* n = children.head; n; n = n->next)
        if (reinterpret_cast<DShape*>(n->value)->Type() == kEscherClientTextbox) *yes = true;
}

bool DSpContainer::GetChildAnchor(ShapeRect* rect) {
    for (LinkedListNode* n = children.head; n; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        // The first anchor decides: if it is too short, the result is false and no later one is
        // tried.
        if (child->Type() == kEscherChildAnchor) return static_cast<DChildAnchorShape*>(child)->GetRect(rect);
    }
    return false;
}

// Gives the first picture among the group's direct shapes. Shapes of nested groups are not
// searched.
void DSpgrContainer::GetPictureIndex(bool* found, uint32_t* pib) {
    *found = false;
    *pib = kShapeNone;
    for (LinkedListNode* n = children.head; n; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        if (child->Type() != kEscherSpContainer) continue;
        static_cast<DSpContainer*>(child)->GetPictureIndex(found, pib);
        if (*found) return;
    }
}

// True only for exactly one direct shape with a text box; two or more give false, which is why the
// count can stop at 2.
void DSpgrContainer::HasTextBox(bool* yes) {
    uint32_t withBox = 0;
    for (LinkedListNode* n = children.head; n && withBox < 2; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        if (child->Type() != kEscherSpContainer) continue;
        bool has = false;
        static_cast<DSpContainer*>(child)->HasTextBox(&has);
        withBox += has ? 1 : 0;
    }
    *yes = withBox == 1;
}

// There is no early exit, so with several text boxes the last one's id is returned. When
// HasTextBox is true there is just one and the result is unambiguous.
void DSpgrContainer::GetTextBoxSpid(uint32_t* spid) {
    *spid = kShapeNone;
    for (LinkedListNode* n = children.head; n; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        if (child->Type() != kEscherSpContainer) continue;
        bool has = false;
        static_cast<DSpContainer*>(child)->HasTextBox(&has);
        if (has) static_cast<DSpContainer*>(child)->GetSpid(spid);
    }
}

bool DSpgrContainer::GetPictureAnchor(ShapeRect* rect) {
    for (LinkedListNode* n = children.head; n; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        if (child->Type() != kEscherSpContainer) continue;
        bool found = false;
        uint32_t pib = 0;
        static_cast<DSpContainer*>(child)->GetPictureIndex(&found, &pib);
        // The first shape with a picture settles the answer. If it has no usable anchor, the
        // result is false even when a later shape has one.
        if (found) return static_cast<DSpContainer*>(child)->GetChildAnchor(rect);
    }
    return false;
}

// pib counts from 1, so 2 means the second picture record, and 0 means no picture and gives
// kShapeNone. Only kEscherBse children are counted, and an entry whose offset cannot be read still
// takes up its number.
void DBstoreContainer::GetPictureOffset(uint32_t pib, uint32_t* offset) {
    *offset = kShapeNone;
    uint32_t seen = 0;
    for (LinkedListNode* n = children.head; n && pib > 0; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        if (child->Type() != kEscherBse) continue;
        if (++seen == pib) {
            *offset = static_cast<DBSEShape*>(child)->GetDelayOffset();
            return;
        }
    }
}

void DDggContainer::GetPictureOffset(uint32_t pib, uint32_t* offset) {
    *offset = kShapeNone;
    for (LinkedListNode* n = children.head; n; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        if (child->Type() == kEscherBstoreContainer) {
            static_cast<DBstoreContainer*>(child)->GetPictureOffset(pib, offset);
            // Only the first store is asked, even if it does not have the picture.
            return;
        }
    }
}

// ---- The top level ----

QelError DEscherLayer::Load(DataStream* w, uint32_t length) {
    // Treats the whole window as the body of a container that has no header of its own, hence
    // offset 0 and type 0. Its direct children are the level 0 records of MakeShapeNode.
    return Init(w, 0, 0, EscherHeader{0, 0, length});
}

void DEscherLayer::FindShape(uint32_t spid, DShape** shape) {
    *shape = nullptr;
    for (LinkedListNode* n = children.head; n && !*shape; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        // Only drawings are searched; a shape container directly at the top, as
        // GetInlinePictureHeader looks for, is not found this way.
        if (child->Type() == kEscherDgContainer) static_cast<DContainer*>(child)->FindShape(spid, shape);
    }
}

void DEscherLayer::GetPictureOffset(uint32_t pib, uint32_t* offset) {
    *offset = kShapeNone;
    for (LinkedListNode* n = children.head; n; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        if (child->Type() == kEscherDggContainer) {
            static_cast<DDggContainer*>(child)->GetPictureOffset(pib, offset);
            return;
        }
    }
}

void DEscherLayer::GetShapePictureIndex(uint32_t spid, uint32_t* pib) {
    *pib = kShapeNone;
    DShape* shape = nullptr;
    FindShape(spid, &shape);
    if (!shape) return;
    bool found = false;
    // The cast relies on FindShape returning nothing but shape and group containers. For a group
    // the answer comes from its first shape that has a picture.
    static_cast<DCommonContainer*>(shape)->GetPictureIndex(&found, pib);
    if (!found) *pib = kShapeNone;
}

void DEscherLayer::GetShapeRect(const Fspa& fspa, ShapeRect* rect) {
    DShape* shape = nullptr;
    FindShape(uint32_t(fspa.spid), &shape);
    // For a group with a picture, the picture's own anchor inside the group replaces the rectangle
    // of the Fspa. In all other cases rect is still unwritten at this point and is filled in
    // below.
    if (shape && shape->Type() == kEscherSpgrContainer && static_cast<DSpgrContainer*>(shape)->GetPictureAnchor(rect))
        return;
    rect->left = fspa.xaLeft;
    rect->top = fspa.yaTop;
    // The Fspa stores edges, so left 1440 and right 4320 give a width of 2880.
    rect->width = fspa.xaRight - fspa.xaLeft;
    rect->height = fspa.yaBottom - fspa.yaTop;
}

void DEscherLayer::GetInlinePictureHeader(uint32_t* word) {
    *word = kShapeNone;
    bool afterPicture = false;
    for (LinkedListNode* n = children.head; n; n = n->next) {
        auto* child = reinterpret_cast<DShape*>(n->value);
        // Order matters: a picture record counts only after a shape that refers to a picture. In
        // the sequence record, shape, record, the second record is the one that is read.
        if (!afterPicture && child->Type() == kEscherSpContainer) {
            bool found = false;
            uint32_t pib = 0;
            static_cast<DSpContainer*>(child)->GetPictureIndex(&found, &pib);
            afterPicture = found;
        } else if (afterPicture && child->Type() == kEscherBse) {
            static_cast<DBSEShape*>(child)->GetEmbeddedPictureHeader(word);
            return;
        }
    }
}

}  // namespace scribon
