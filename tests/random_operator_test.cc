#include "tests/random_operator_referee.h"

#include <gtest/gtest.h>

namespace random_operator {
namespace {

TEST(Placeholder, Builds) { SUCCEED(); }

}  // namespace
}  // namespace random_operator
