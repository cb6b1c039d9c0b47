// The model interface header stands on its own: it is the first include here, and the shapes other code
// relies on hold.
#include "word/model/interface/IModel.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace scribon {

namespace {

static_assert(std::is_abstract_v<IModel>);
static_assert(std::has_virtual_destructor_v<IModel>);
static_assert(std::is_base_of_v<IDataProvider, IModel>);
static_assert(std::is_empty_v<IDataProvider>, "the empty base adds no slot before GetStoryRange");
static_assert(std::is_abstract_v<ISelectionChanger> && std::is_abstract_v<ITextBoxBoundsHelper>);
static_assert(sizeof(CpRange) == 8, "selection ranges are pairs of 32-bit positions");

TEST(IModelHeaderTest, RecordsStartEmpty) {
    PictureRecord picture{};
    EXPECT_EQ(picture.pictureData, nullptr);
    CpRange range{5, 2};
    EXPECT_GT(range.start, range.end); // a backwards selection keeps its anchor first
}

} // namespace

}  // namespace scribon
