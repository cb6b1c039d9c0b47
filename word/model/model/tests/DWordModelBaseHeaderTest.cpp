// The model base header stands on its own, and the base stays abstract: every slot that each model
// must supply is still pure in it.
#include "word/model/model/DWordModelBase.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace scribon {

namespace {

static_assert(std::is_abstract_v<DWordModelBase>);
static_assert(std::is_base_of_v<IModel, DWordModelBase>);

TEST(DWordModelBaseHeaderTest, CompanionsForwardToTheirModel) {
    DWordModelSelectionChanger changer(nullptr);
    DWordModelTextBoxHelper helper(nullptr);
    EXPECT_EQ(changer.model, nullptr);
    EXPECT_EQ(helper.model, nullptr);
}

} // namespace

}  // namespace scribon
