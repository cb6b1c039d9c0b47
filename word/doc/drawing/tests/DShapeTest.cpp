// The drawing record tree over crafted records: the factory's levels, the sliding reader, lookups of
// shapes, groups, pictures and the picture store, and records that lie about their sizes.
#include "wince/testing/TestSupport.h"
#include "word/doc/drawing/DShape.h"
#include "word/doc/drawing/tests/DrawingTestRecords.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/streams/DataStream.h"

#include <gtest/gtest.h>

#include <memory>

namespace scribon {

namespace {

// A window over the given bytes, as the shape manager attaches it to the table stream.
class DrawingBytes {
public:
    explicit DrawingBytes(const std::string& bytes) : world(device.Root()) {
        const uint32_t stories[7] = {10, 0, 0, 0, 0, 0, 0};
        ok = world.Open(MakeTestFib(stories, {}), "abcd" + bytes, true, 0) &&
             window.Attach(world.table, &world.map, 93, 4, uint32_t(bytes.size()), uint32_t(bytes.size()), 100) == 0;
        size = uint32_t(bytes.size());
    }
    QelError Load(DEscherLayer* layer) { return layer->Load(&window, size); }

    TestDevice device;
    DocTestWorld world;
    DataStream window;
    uint32_t size = 0;
    bool ok = false;
};

// A drawing: the group's first shape (1025) describes the group; a picture shape 1026 (pib 2, child
// anchor), a text box 1027; a lone picture 1028 (pib 1, property 0x4104).
std::string DrawingSample(const std::string& between = "") {
    const std::string group = DrawingContainer(
        0xF003, {DrawingContainer(0xF004, {DrawingSp(1025)}),
                 DrawingContainer(0xF004, {DrawingSp(1026), DrawingOpt({{0x7F, 0}, {260, 2}}),
                                           DrawingChildAnchor(10, 20, 110, 70)}),
                 DrawingContainer(0xF004, {DrawingSp(1027), DrawingTextBox()})});
    const std::string drawing =
        DrawingContainer(0xF002, {DrawingRecord(0xF008, DrawingU32(3) + DrawingU32(1028)), group,
                                  DrawingContainer(0xF004, {DrawingSp(1028), DrawingOpt({{0x4104, 1}})})});
    const std::string store = DrawingContainer(0xF001, {DrawingBse(0x1000, false), DrawingBse(0x2000, true, 0xF01D0460)});
    return DrawingContainer(0xF000, {DrawingRecord(0xF006, std::string(16, '\0')), store}) + between + drawing;
}

TEST(DShapeTest, ShapesGroupsAndPictures) {
    DrawingBytes bytes(DrawingSample("\x01\x02\x03\x04\x05"));
    ASSERT_TRUE(bytes.ok);
    DEscherLayer layer;
    ASSERT_EQ(bytes.Load(&layer), 0u);
    ASSERT_EQ(layer.ChildCount(), 2u) << "the stray bytes between the records are passed over";
    DShape* shape = nullptr;
    layer.FindShape(1025, &shape);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Type(), kEscherSpgrContainer) << "a group's first shape answers the group";
    layer.FindShape(1026, &shape);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Type(), kEscherSpContainer);
    layer.FindShape(999, &shape);
    EXPECT_EQ(shape, nullptr);

    uint32_t pib = 0;
    layer.GetShapePictureIndex(1028, &pib);
    EXPECT_EQ(pib, 1u) << "0x4104 is the picture index with a flag bit";
    layer.GetShapePictureIndex(1025, &pib);
    EXPECT_EQ(pib, 2u) << "a group's picture is its first shape with one";
    layer.GetShapePictureIndex(1027, &pib);
    EXPECT_EQ(pib, kShapeNone);
    uint32_t offset = 0;
    layer.GetPictureOffset(2, &offset);
    EXPECT_EQ(offset, 0x2000u);
    layer.GetPictureOffset(3, &offset);
    EXPECT_EQ(offset, kShapeNone);

    layer.FindShape(1025, &shape);
    auto* group = static_cast<DSpgrContainer*>(shape);
    bool box = false;
    group->HasTextBox(&box);
    EXPECT_TRUE(box);
    uint32_t spid = 0;
    group->GetTextBoxSpid(&spid);
    EXPECT_EQ(spid, 1027u);
    ShapeRect rect{};
    const Fspa fspa{1025, 0, 0, 500, 600, 0, 0, 0};
    layer.GetShapeRect(fspa, &rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.width, 100);
    EXPECT_EQ(rect.height, 50);
    const Fspa lone{1028, 100, 200, 400, 260, 0, 0, 0};
    layer.GetShapeRect(lone, &rect);
    EXPECT_EQ(rect.width, 300);
    EXPECT_EQ(rect.height, 60);
}

TEST(DShapeTest, InlinePictureHeader) {
    const std::string records = DrawingContainer(0xF004, {DrawingSp(1), DrawingOpt({{260, 1}})}) +
                                DrawingBse(0, false) + DrawingBse(0, true, 0xF01E06E0);
    DrawingBytes bytes(DrawingContainer(0xF004, {DrawingSp(1)}) + DrawingBse(0, true, 0x1111) + records);
    ASSERT_TRUE(bytes.ok);
    DEscherLayer layer;
    ASSERT_EQ(bytes.Load(&layer), 0u);
    uint32_t word = 0;
    layer.GetInlinePictureHeader(&word);
    EXPECT_EQ(word, kShapeNone) << "the first entry after the picture shape holds no embedded picture";
    DrawingBytes second(DrawingContainer(0xF004, {DrawingSp(1), DrawingOpt({{260, 1}})}) + DrawingBse(0, true, 0xF01E06E0));
    DEscherLayer other;
    ASSERT_EQ(second.Load(&other), 0u);
    other.GetInlinePictureHeader(&word);
    EXPECT_EQ(word, 0xF01E06E0u);
}

TEST(DShapeTest, NestingIsBoundedByLevel) {
    struct Case {
        const char* what;
        std::string records;
        uint32_t spid;
        bool found;
    } cases[] = {
        {"a shape three groups deep is kept",
         DrawingContainer(0xF002, {DrawingContainer(0xF003, {DrawingContainer(0xF003, {DrawingContainer(
                                                                 0xF004, {DrawingSp(7)})})})}),
         7, true},
        {"a group at the fourth level is skipped",
         DrawingContainer(0xF002, {DrawingContainer(0xF003, {DrawingContainer(0xF003, {DrawingContainer(
                                                                 0xF003, {DrawingContainer(0xF004, {DrawingSp(7)})})})})}),
         7, false},
        {"a drawing group inside a shape group is skipped with its data",
         DrawingContainer(0xF002, {DrawingContainer(0xF003, {DrawingContainer(0xF000, {DrawingContainer(
                                                                 0xF004, {DrawingSp(8)})}),
                                                             DrawingContainer(0xF004, {DrawingSp(9)})})}),
         8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawingBytes bytes(c.records);
        DEscherLayer layer;
        ASSERT_EQ(bytes.Load(&layer), 0u);
        DShape* shape = nullptr;
        layer.FindShape(c.spid, &shape);
        EXPECT_EQ(shape != nullptr, c.found);
    }
    // Picture stores inside picture stores, thousands deep: skipped below the second level, no recursion.
    std::string deep = DrawingBse(0x42, false);
    for (int i = 0; i < 2000; ++i) deep = DrawingContainer(0xF001, {deep});
    DrawingBytes bytes(DrawingContainer(0xF000, {deep}));
    DEscherLayer layer;
    ASSERT_EQ(bytes.Load(&layer), 0u);
    uint32_t offset = 0;
    layer.GetPictureOffset(1, &offset);
    EXPECT_EQ(offset, kShapeNone);
}

TEST(DShapeTest, RecordsThatLieAboutTheirSize) {
    // A record whose data runs past the window.
    std::string past = DrawingContainer(0xF002, {DrawingContainer(0xF004, {DrawingSp(5)})});
    past[4] = char(0x7F);
    DrawingBytes bytes(past);
    DEscherLayer layer;
    EXPECT_EQ(bytes.Load(&layer), wpdmErrRecordPastWindow);

    // A property count larger than the record: only the properties inside it are read.
    std::string opt = DrawingRecord(0xF00B, DrawingU16(0x7F) + DrawingU32(0), 4000, 3);
    DrawingBytes bytes2(DrawingContainer(0xF002, {DrawingContainer(0xF004, {DrawingSp(6), opt})}) +
                        DrawingU16(260) + DrawingU32(9));
    DEscherLayer layer2;
    ASSERT_EQ(bytes2.Load(&layer2), 0u);
    uint32_t pib = 0;
    layer2.GetShapePictureIndex(6, &pib);
    EXPECT_EQ(pib, kShapeNone);

    // Picture store entries shorter than their fields.
    DrawingBytes bytes3(DrawingContainer(0xF000, {DrawingContainer(0xF001, {DrawingRecord(0xF007, std::string(20, '\0'))})}));
    DEscherLayer layer3;
    ASSERT_EQ(bytes3.Load(&layer3), 0u);
    uint32_t offset = 0;
    layer3.GetPictureOffset(1, &offset);
    EXPECT_EQ(offset, kShapeNone);

    // A shape record too short for its id, a child anchor too short for its rectangle.
    DrawingBytes bytes4(DrawingContainer(
        0xF002, {DrawingContainer(0xF003, {DrawingContainer(0xF004, {DrawingRecord(0xF00A, "ab")}),
                                           DrawingContainer(0xF004, {DrawingSp(3), DrawingOpt({{260, 1}}),
                                                                     DrawingRecord(0xF00F, "xy")})})}));
    DEscherLayer layer4;
    ASSERT_EQ(bytes4.Load(&layer4), 0u);
    DShape* shape = nullptr;
    layer4.FindShape(3, &shape);
    ASSERT_NE(shape, nullptr);
    ShapeRect rect{};
    EXPECT_FALSE(static_cast<DSpContainer*>(shape)->GetChildAnchor(&rect));
}

} // namespace

}  // namespace scribon
