/*
 * Drives a Controller over a default CarouselModel with request texts and compares its replies
 * with tables of valid, out-of-range and malformed exchanges. Each case builds a fresh model and
 * controller, so reads show the model's start state. Further tests check that plain registers read
 * back what was written, and the width of the timer reply.
 */
#include "sim/protocol.h"

#include <gtest/gtest.h>

#include "sim/carousel_model.h"
#include "sim/controller.h"

namespace sim {
namespace {

// A request line and its expected reply, without the CR LF.
struct Exchange {
  const char* request;
  const char* reply;
};

class ProtocolReply : public ::testing::TestWithParam<Exchange> {};

// A healthy controller over a carousel in its start state, at time 1 s.
TEST_P(ProtocolReply, MatchesTheTable) {
  CarouselModel model{ModelSettings{}};
  Controller controller{model, FaultSettings{}};
  // Answer's reply ends in "\r\n", which is appended to the expected text; the time given is 1000
  // ms.
  EXPECT_EQ(controller.Answer(GetParam().request, 1000), std::string(GetParam().reply) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Valid, ProtocolReply,
    ::testing::Values(Exchange{"CR", "CC"}, Exchange{"CQ", "CF"}, Exchange{"ST 1801", "OK"},
                      Exchange{"RS 1801", "OK"}, Exchange{"ST 0", "OK"}, Exchange{"ST 9999", "OK"},
                      Exchange{"RD 1915", "1"}, Exchange{"RD 6902", "0"}, Exchange{"RD 13", "1"},
                      Exchange{"RD 4711", "0"}, Exchange{"RD T13", "1,00040,00040"},
                      Exchange{"RD T12", "0,00000,00040"}, Exchange{"RD T14", "1,00050,00050"},
                      Exchange{"RD T511", "0,00000,00000"}, Exchange{"RD DM25", "00021"},
                      Exchange{"RD DM109", "01234"}, Exchange{"RD DM9999", "00000"},
                      Exchange{"WR DM50 72", "OK"}, Exchange{"WR DM123 63450", "OK"},
                      Exchange{"WR DM9999 65535", "OK"}, Exchange{"RD DM007", "00000"}));

// Numbers that parse but pass their register's highest get E0, including the 20-digit relay number
// that WholeDecimal saturates.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, ProtocolReply,
    ::testing::Values(Exchange{"ST 10000", "E0"}, Exchange{"ST 65535", "E0"},
                      Exchange{"RD 99999999999999999999", "E0"}, Exchange{"RD T512", "E0"},
                      Exchange{"RD DM10000", "E0"}, Exchange{"WR DM10000 1", "E0"},
                      Exchange{"WR DM5 65536", "E0"}));

// Lower case, an extra or missing blank, a sign, trailing junk, a missing number, writing a timer
// or an unknown command each get E1.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ProtocolReply,
    ::testing::Values(Exchange{"", "E1"}, Exchange{"cr", "E1"}, Exchange{"CR ", "E1"},
                      Exchange{" CR", "E1"}, Exchange{"ST1801", "E1"}, Exchange{"ST  1801", "E1"},
                      Exchange{"ST 1801 ", "E1"}, Exchange{"ST -1", "E1"}, Exchange{"ST +5", "E1"},
                      Exchange{"RD T 13", "E1"}, Exchange{"RD T", "E1"}, Exchange{"RD DM 6", "E1"},
                      Exchange{"RDDM6", "E1"}, Exchange{"RD DM6x", "E1"}, Exchange{"WR DM6", "E1"},
                      Exchange{"WR DM6 ", "E1"}, Exchange{"WR DM6  5", "E1"},
                      Exchange{"WR DM6 -5", "E1"}, Exchange{"WR T13 5", "E1"},
                      Exchange{"WR DM6 5 6", "E1"}, Exchange{"XX 1", "E1"}));

// HealthyReply gives the reply without "\r\n". DM25 reads 00021 in the start state, yet after a
// write of 3 it reads back 00003.
TEST(Protocol, PlainRegistersReadBackWhatWasWritten) {
  CarouselModel model{ModelSettings{}};
  Controller controller{model, FaultSettings{}};
  EXPECT_EQ(controller.HealthyReply("RD 500", 0), "0");
  controller.HealthyReply("ST 500", 0);
  EXPECT_EQ(controller.HealthyReply("RD 500", 0), "1");
  controller.HealthyReply("RS 500", 0);
  EXPECT_EQ(controller.HealthyReply("RD 500", 0), "0");
  controller.HealthyReply("WR DM300 77", 0);
  EXPECT_EQ(controller.HealthyReply("RD DM300", 0), "00077");
  controller.HealthyReply("WR DM25 3", 0);
  EXPECT_EQ(controller.HealthyReply("RD DM25", 0), "00003");
}

// 1 contact digit + comma + 5 digits + comma + 5 digits = 13 characters.
TEST(Protocol, TimerReplyIsThirteenCharacters) {
  EXPECT_EQ(TimerReplyText(true, 0, 10), "1,00000,00010");
  EXPECT_EQ(TimerReplyText(false, 65535, 1), "0,65535,00001");
  EXPECT_EQ(TimerReplyText(true, 1, 1).size(), 13u);
}

}  // namespace
}  // namespace sim
