// The Office drawing records of a Word 97-2003 document, read into a tree over a stream window: the
// document's drawing data in the table stream, or an inline picture's records in the "Data" stream. Only
// the kinds the word processor asks about are kept (shape containers, shape ids, picture properties,
// child anchors, text-box markers, picture store entries); the tree is never written back. The records
// are outside input: every read stays inside its record and the nesting is bounded.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/containers/LinkedList.h"

#include <cstdint>

namespace scribon {

class DataStream;

constexpr uint32_t kShapeNone = 0x7fff7fff;
constexpr uint16_t kShapePictureProperty = 260;

enum : uint16_t {
    kEscherDggContainer = 0xF000,
    kEscherBstoreContainer = 0xF001,
    kEscherDgContainer = 0xF002,
    kEscherSpgrContainer = 0xF003,
    kEscherSpContainer = 0xF004,
    kEscherBse = 0xF007,
    kEscherSp = 0xF00A,
    kEscherOpt = 0xF00B,
    kEscherClientTextbox = 0xF00D,
    kEscherChildAnchor = 0xF00F,
};

// A record header: version and instance, type, data length.
struct EscherHeader {
    uint16_t versionInstance;
    uint16_t type;
    uint32_t length;
};

struct ShapeRect {
    int32_t left, top, width, height;
};

// The anchor of a floating drawing (FSPA), as its plex keeps it in memory.
struct Fspa {
    int32_t spid;
    int32_t xaLeft, yaTop, xaRight, yaBottom;
    uint16_t flags;
    uint16_t padding;
    int32_t cTxbx;
};

class DShape {
public:
    DShape() = default;
    virtual ~DShape() = default;
    DShape(const DShape&) = delete;
    DShape& operator=(const DShape&) = delete;

    // Keeps where the record's data lies; containers load their children.
    [[nodiscard]] virtual QelError Init(DataStream* window, uint32_t dataOffset, uint32_t level,
                                        const EscherHeader& header);

    uint16_t Type() const { return header.type; }
    uint16_t Instance() const { return uint16_t(header.versionInstance >> 4); }
    // A 32-bit value at offset of the record's data; false when it does not lie inside the record.
    bool ReadDataU32(uint32_t offset, uint32_t* value) const;
    bool ReadData(uint32_t offset, void* bytes, uint32_t count) const;

    DataStream* window = nullptr; // borrowed
    uint32_t dataOffset = 0;
    EscherHeader header{};
};

class DChildAnchorShape : public DShape {
public:
    // (left, top, right - left, bottom - top); false for a record too short.
    bool GetRect(ShapeRect* rect) const;
};

class DOPTShape : public DShape {
public:
    // The first property whose id (without its flag bits) is the picture index.
    void FindPictureProperty(bool* found, uint32_t* value) const;
};

class DBSEShape : public DShape {
public:
    // The first header word of the embedded picture record (kShapeNone when the entry holds none).
    void GetEmbeddedPictureHeader(uint32_t* word) const;
    // The picture's offset in the "WordDocument" stream (kShapeNone for a short entry).
    uint32_t GetDelayOffset() const;
};

class DSpShape : public DShape {
public:
    void GetSpid(uint32_t* spid);
    uint32_t cachedSpid = kShapeNone;
};

class DContainer : public DShape {
public:
    ~DContainer() override;
    [[nodiscard]] QelError Init(DataStream* window, uint32_t dataOffset, uint32_t level,
                                const EscherHeader& header) override;
    // The shape container with that id, or the container holding it when it is its first child.
    void FindShape(uint32_t spid, DShape** shape);

    uint32_t ChildCount() const { return children.count; }
    DShape* Child(uint32_t index);

    LinkedList children; // values: DShape*, owned
    uint32_t level = 0;

protected:
    [[nodiscard]] QelError LoadChildren(uint32_t end);
};

class DCommonContainer : public DContainer {
public:
    virtual void GetPictureIndex(bool* found, uint32_t* pib) = 0;
    virtual void HasTextBox(bool* yes) = 0;
    virtual void GetTextBoxSpid(uint32_t* spid) = 0;
};

class DSpContainer : public DCommonContainer {
public:
    void GetPictureIndex(bool* found, uint32_t* pib) override;
    void HasTextBox(bool* yes) override;
    void GetTextBoxSpid(uint32_t* spid) override { GetSpid(spid); }
    bool GetChildAnchor(ShapeRect* rect);
    void GetSpid(uint32_t* spid);
    uint32_t cachedSpid = kShapeNone;
};

class DSpgrContainer : public DCommonContainer {
public:
    void GetPictureIndex(bool* found, uint32_t* pib) override;
    void HasTextBox(bool* yes) override;
    void GetTextBoxSpid(uint32_t* spid) override;
    bool GetPictureAnchor(ShapeRect* rect);
};

class DBstoreContainer : public DContainer {
public:
    // The offset of picture pib (counting from 1); kShapeNone when there are fewer entries.
    void GetPictureOffset(uint32_t pib, uint32_t* offset);
};

class DDggContainer : public DContainer {
public:
    void GetPictureOffset(uint32_t pib, uint32_t* offset);
};

class DDgContainer : public DContainer {};

// The top level: the records of [0, length) of the window.
class DEscherLayer : public DContainer {
public:
    [[nodiscard]] QelError Load(DataStream* window, uint32_t length);
    void FindShape(uint32_t spid, DShape** shape);
    void GetPictureOffset(uint32_t pib, uint32_t* offset);
    void GetShapePictureIndex(uint32_t spid, uint32_t* pib);
    void GetShapeRect(const Fspa& fspa, ShapeRect* rect);
    void GetInlinePictureHeader(uint32_t* word);
};

// The node for a record of the type met at a container's nesting level, or null when that record is
// skipped there; *failed for no memory.
DShape* MakeShapeNode(uint16_t type, uint32_t level, bool* failed);

}  // namespace scribon
