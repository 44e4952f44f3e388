// Files asked for before the view has started wait for it, in order; once closing has begun
// nothing more is opened, whether it was kept or comes later.
#include "viewapp/deferred_opens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gOpened;
void open(const char* path) {
  gOpened.emplace_back(path);
}

class DeferredOpensTest : public ::testing::Test {
 protected:
  void SetUp() override { gOpened.clear(); }
  DeferredOpens opens;
};

TEST_F(DeferredOpensTest, KeptUntilTheViewStartsThenOpenedInOrder) {
  EXPECT_FALSE(opens.mayOpen("a.FFB", false));
  EXPECT_FALSE(opens.mayOpen("b.MDLS", false));
  opens.openKept(open);
  EXPECT_EQ(gOpened, (std::vector<std::string>{"a.FFB", "b.MDLS"}));
  opens.openKept(open);  // each is opened once
  EXPECT_EQ(gOpened.size(), 2u);
  EXPECT_TRUE(opens.mayOpen("c.raw", true));
}

TEST_F(DeferredOpensTest, NothingIsOpenedOnceClosingHasBegun) {
  EXPECT_FALSE(opens.mayOpen("a.FFB", false));
  opens.beginClosing();
  opens.openKept(open);  // the view started just as the frame closed
  EXPECT_TRUE(gOpened.empty());
  EXPECT_FALSE(opens.mayOpen("b.FFB", true));
  EXPECT_FALSE(opens.mayOpen("c.FFB", false));
  opens.openKept(open);
  EXPECT_TRUE(gOpened.empty());
}

}  // namespace
