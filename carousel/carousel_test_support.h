// Test wiring for the carousel operations: the scripted controller behind the
// link on fakes, and the carousel on the session's variables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carousel/carousel.h"
#include "carousel/session_state.h"
#include "hostlink/scripted_controller_test_support.h"

namespace carousel {

using hostlink::testing::Join;
using hostlink::testing::Times;

class CarouselTest : public ::testing::Test, protected hostlink::testing::ScriptedLinkBench {
 protected:
  explicit CarouselTest(int64_t startMs = hostlink::kStartMs) : ScriptedLinkBench(25, startMs) {}

  void SetUp() override {
    ASSERT_NE(ports.Lookup(kPort), nullptr);
    Mark();
  }

  /// The controller answers `request` with the replies in turn; the last one repeats.
  void Answer(const std::string& request, std::vector<std::string> replies) {
    controller.ReplySequence(request, std::move(replies));
  }
  /// Runs `action` when `request` arrives (before it is answered).
  void OnRequest(const std::string& request, std::function<void()> action) {
    controller.OnRequest(request, std::move(action));
  }

  SessionState state;
  Carousel carousel{link, keys, state};
};

}  // namespace carousel
