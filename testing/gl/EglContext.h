// The fixture GL tests derive from: the shared headless context (HeadlessContext.h) is current
// during each test, and a test ends with no GL error left.
#pragma once

#include <gtest/gtest.h>

#include "testing/gl/HeadlessContext.h"

namespace testsupport {

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace testsupport
