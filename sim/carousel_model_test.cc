/*
 * Tests for CarouselModel, a timed simulation of the carousel. Relays and data words are driven
 * with SetRelay, ResetRelay and WriteWord at a given millisecond, then read back at later times
 * through ReadRelay, ReadWord, ReadTimer and WordSettled. The model keeps no clock of its own, so
 * each test chooses read times just before and at a predicted edge to pin that edge to the
 * millisecond. TakeEvents drains the event log, and Collisions counts interlock violations; the
 * parameterized Interlock suite checks that both agree.
 */
#include "sim/carousel_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "carousel/register_map.h"

namespace sim {
namespace {

using carousel::Command;
using carousel::DataWord;
using carousel::Relay;
using carousel::Timer;

// Default timings: lift 2000 units/s, shovel 400 ms, turn 500 ms, turn busy
// 300 ms, swap 400 ms, ready off 300 ms, reset done 200 ms after its step.
class ModelTest : public ::testing::Test {
 protected:
  // True when at least one event in the list has the given kind; an empty list gives false.
  bool Kinds(const std::vector<ModelEvent>& events, const std::string& kind) {
    for (const ModelEvent& event : events) {
      if (event.kind == kind) return true;
    }
    return false;
  }
  ModelSettings settings;
  // Declared after settings so that it is built from the defaults.
  CarouselModel model{settings};
};

TEST_F(ModelTest, LiftMovePassesIntermediatePositionsWhileBusy) {
  // At 2000 units/s, a move from 0 to 1000 takes 500 ms, so it arrives at 500.
  model.WriteWord(DataWord::LiftPosition, 1000, 0);
  EXPECT_TRUE(model.ReadRelay(Relay::LiftBusy, 0));
  EXPECT_EQ(model.ReadWord(DataWord::LiftPosition, 0), 0);
  // Halfway through the move, 250 ms at 2000 units/s is 500 units.
  EXPECT_EQ(model.ReadWord(DataWord::LiftPosition, 250), 500);
  // Positions are interpolated rather than stepped, so reads 10 ms apart differ: 500 at 250 and
  // 520 at 260.
  EXPECT_NE(model.ReadWord(DataWord::LiftPosition, 250), model.ReadWord(DataWord::LiftPosition, 260));
  EXPECT_FALSE(model.WordSettled(DataWord::LiftPosition, 250));
  EXPECT_TRUE(model.ReadRelay(Relay::LiftBusy, 499));
  EXPECT_FALSE(model.ReadRelay(Relay::LiftBusy, 500));
  EXPECT_EQ(model.ReadWord(DataWord::LiftPosition, 500), 1000);
  EXPECT_TRUE(model.WordSettled(DataWord::LiftPosition, 500));
  EXPECT_EQ(model.Collisions(), 0);
}

// At 250 the lift stands at 500, and the new target of 0 starts from there: 500 units down takes
// 250 ms, arriving at 500.
TEST_F(ModelTest, LiftMovesDownAndCanBeRedirectedFromWhereItStands) {
  model.WriteWord(DataWord::LiftPosition, 1000, 0);
  model.WriteWord(DataWord::LiftPosition, 0, 250);  // turned back at 500
  // 100 ms into the way down, 500 − 200 = 300.
  EXPECT_EQ(model.ReadWord(DataWord::LiftPosition, 350), 300);
  EXPECT_TRUE(model.ReadRelay(Relay::LiftBusy, 499));
  EXPECT_EQ(model.ReadWord(DataWord::LiftPosition, 500), 0);
  EXPECT_FALSE(model.ReadRelay(Relay::LiftBusy, 500));
}

// liftStart sets the position without a move, so the lift is not busy at time zero.
TEST(Model, LiftStartsWhereTold) {
  ModelSettings settings;
  settings.liftStart = 777;
  CarouselModel model{settings};
  EXPECT_EQ(model.ReadWord(DataWord::LiftPosition, 0), 777);
  EXPECT_FALSE(model.ReadRelay(Relay::LiftBusy, 0));
}

// Uses each case's name as the test-name suffix, so the names must be valid gtest identifiers.
template <typename Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& tested) {
  return tested.param.name;
}

// One drive relay with its end-position timers; turn has no set-end timer, so setEndTimer is
// optional.
struct DriveCase {
  const char* name;
  int32_t relay;
  std::optional<int32_t> setEndTimer;
  int32_t resetEndTimer;
  Millis travelMs;
};

class DriveTravel : public ::testing::TestWithParam<DriveCase> {};

TEST_P(DriveTravel, EndTimersFollowTheRelayAfterTheTravelTime) {
  const DriveCase& drive = GetParam();
  CarouselModel model{ModelSettings{}};
  // An absent timer reads as no contact, so the turn's set-end checks are always false.
  auto contact = [&](std::optional<int32_t> timer, Millis now) {
    return timer && model.ReadTimer(*timer, now).contact;
  };
  // Before any drive, each drive rests at its reset end.
  EXPECT_TRUE(contact(drive.resetEndTimer, 0));
  EXPECT_FALSE(contact(drive.setEndTimer, 0));

  model.SetRelay(drive.relay, 1000);
  EXPECT_TRUE(model.ReadRelay(drive.relay, 1000));
  const Millis arrival = 1000 + drive.travelMs;
  // Leaving the reset end is immediate; reaching the set end takes the full travel time.
  EXPECT_FALSE(contact(drive.resetEndTimer, 1000));
  EXPECT_FALSE(contact(drive.setEndTimer, arrival - 1));
  EXPECT_FALSE(contact(drive.resetEndTimer, arrival - 1));
  if (drive.setEndTimer) {
    EXPECT_TRUE(contact(drive.setEndTimer, arrival));
    // The preset is a tenth of the travel time and counts up linearly: for the shovel, 400 ms
    // gives preset 40 and current 20 at 200 ms.
    const TimerReading half = model.ReadTimer(*drive.setEndTimer, 1000 + drive.travelMs / 2);
    EXPECT_EQ(half.current, drive.travelMs / 20);
    EXPECT_EQ(half.preset, drive.travelMs / 10);
  }
  // A second set while it is out changes nothing.
  model.SetRelay(drive.relay, arrival + 10);
  // For the turn this expects false, because it has no set-end timer.
  EXPECT_EQ(contact(drive.setEndTimer, arrival + 10), drive.setEndTimer.has_value());

  // Resetting drops the set-end contact at once, and the reset end is reached one full travel time
  // later.
  model.ResetRelay(drive.relay, 5000);
  EXPECT_FALSE(model.ReadRelay(drive.relay, 5000));
  EXPECT_FALSE(contact(drive.setEndTimer, 5000));
  EXPECT_FALSE(contact(drive.resetEndTimer, 5000 + drive.travelMs - 1));
  EXPECT_TRUE(contact(drive.resetEndTimer, 5000 + drive.travelMs));
}

INSTANTIATE_TEST_SUITE_P(
    Drives, DriveTravel,
    ::testing::Values(DriveCase{"Shovel", Relay::ShovelDrive, Timer::ShovelOut, Timer::ShovelIn, 400},
                      DriveCase{"Turn", Relay::TurnDrive, std::nullopt, Timer::TurnIn, 500},
                      DriveCase{"Swap", Relay::SwapDrive, Timer::SwapAtSetEnd,
                                Timer::SwapAtResetEnd, 400}),
    NameOf<DriveCase>);

// The shovel-in relay reads false once the shovel has been driven out.
TEST_F(ModelTest, ShovelStateAtStartFollowsTheShovel) {
  EXPECT_TRUE(model.ReadRelay(Relay::ShovelInAtStart, 0));
  model.SetRelay(Relay::ShovelDrive, 0);
  EXPECT_FALSE(model.ReadRelay(Relay::ShovelInAtStart, 1000));
}

TEST_F(ModelTest, TurnCommandsKeepTheTurnBusyForAWhile) {
  // Each command runs on a fresh model so that one busy period cannot overlap the next.
  for (uint16_t command : {Command::TurnToSlot1, Command::TurnToSlot2, Command::TurnStepOut,
                           Command::TurnStepIn}) {
    CarouselModel fresh{settings};
    EXPECT_FALSE(fresh.ReadRelay(Relay::TurnBusy, 0));
    fresh.WriteWord(DataWord::TurnCommand, command, 100);
    // With a 300 ms turn-busy time, a command written at 100 keeps the turn busy through 399.
    EXPECT_TRUE(fresh.ReadRelay(Relay::TurnBusy, 399)) << command;
    EXPECT_FALSE(fresh.ReadRelay(Relay::TurnBusy, 400)) << command;
    EXPECT_EQ(fresh.ReadWord(DataWord::TurnCommand, 400), command);
  }
  // 5 is not among the turn commands, so it does not start a busy period.
  model.WriteWord(DataWord::TurnCommand, 5, 0);  // not a turn command
  EXPECT_FALSE(model.ReadRelay(Relay::TurnBusy, 0));
  // The turn drive's 500 ms travel also counts as busy: set at 1000, busy until 1499.
  model.SetRelay(Relay::TurnDrive, 1000);  // the turn busy while it travels too
  EXPECT_TRUE(model.ReadRelay(Relay::TurnBusy, 1499));
  EXPECT_FALSE(model.ReadRelay(Relay::TurnBusy, 1500));
}

TEST_F(ModelTest, TurnPositionsAreDistinct) {
  const uint16_t in = model.ReadWord(DataWord::TurnPositionIn, 0);
  const uint16_t slot2 = model.ReadWord(DataWord::TurnPositionSlot2, 0);
  const uint16_t out = model.ReadWord(DataWord::TurnPositionOut, 0);
  EXPECT_NE(in, slot2);
  EXPECT_NE(in, out);
  EXPECT_NE(slot2, out);
}

TEST_F(ModelTest, ReadyDropsAfterActivationAndEachInitCommand) {
  EXPECT_TRUE(model.ReadRelay(Relay::Ready, 0));
  // The ready relay drops for 300 ms: from 100 to 400.
  model.SetRelay(Relay::Activation, 100);
  EXPECT_FALSE(model.ReadRelay(Relay::Ready, 399));
  EXPECT_TRUE(model.ReadRelay(Relay::Ready, 400));
  for (uint16_t phase : {Command::InitFirstPhase, Command::InitSecondPhase}) {
    model.WriteWord(DataWord::InitCommand, phase, 1000);
    EXPECT_FALSE(model.ReadRelay(Relay::Ready, 1299)) << phase;
    EXPECT_TRUE(model.ReadRelay(Relay::Ready, 1300)) << phase;
  }
  // Setting the init flag does not drop the ready relay.
  model.WriteWord(DataWord::InitFlag, Command::InitFlagOn, 2000);
  EXPECT_TRUE(model.ReadRelay(Relay::Ready, 2000));
}

TEST(Model, SecondPhaseRelayFollowsTheSetting) {
  for (bool secondPhase : {false, true}) {
    ModelSettings settings;
    settings.secondPhase = secondPhase;
    CarouselModel model{settings};
    EXPECT_EQ(model.ReadRelay(Relay::SecondInitPhase, 0), secondPhase);
  }
}

// Of the seven calls, only activation, the first-phase command and the completion produce events.
TEST_F(ModelTest, InitialisationSequenceIsReported) {
  model.SetRelay(Relay::Activation, 0);
  model.SetRelay(Relay::InitEnable, 300);
  model.ResetRelay(Relay::ResetRequest, 300);
  model.WriteWord(DataWord::InitCommand, Command::InitFirstPhase, 300);
  model.WriteWord(DataWord::InitFlag, Command::InitFlagOn, 300);
  model.SetRelay(Relay::InitComplete, 700);
  model.WriteWord(DataWord::InitSignature, Command::InitSignature, 700);
  const std::vector<ModelEvent> events = model.TakeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, "activation");
  EXPECT_EQ(events[1].detail, "first phase");
  EXPECT_EQ(events[2].detail, "completed");
  // TakeEvents empties the log, so a second call returns nothing.
  EXPECT_TRUE(model.TakeEvents().empty());
  EXPECT_EQ(model.ReadWord(DataWord::InitSignature, 700), Command::InitSignature);
}

class ResetHandshake : public ModelTest {
 protected:
  // The reset handshake in the order the model expects: init enable off, then the request and both
  // steps at the same time.
  void ResetSteps(Millis now) {
    model.ResetRelay(Relay::InitEnable, now);
    model.SetRelay(Relay::ResetRequest, now);
    model.SetRelay(Relay::ResetStepOne, now);
    model.SetRelay(Relay::ResetStepTwo, now);
  }
};

TEST_F(ResetHandshake, ResetDoneComesAMomentAfterStepTwo) {
  model.SetRelay(Relay::InitEnable, 0);
  ResetSteps(1000);
  EXPECT_FALSE(model.ReadRelay(Relay::ResetDone, 1199));
  // Reset done comes 200 ms after step two: 1000 + 200.
  EXPECT_TRUE(model.ReadRelay(Relay::ResetDone, 1200));
  model.WriteWord(DataWord::InitSignature, Command::ResetSignature, 1300);
  EXPECT_TRUE(Kinds(model.TakeEvents(), "reset"));
}

TEST_F(ResetHandshake, ResetDoneDropsWithStepTwoOrTheNextInit) {
  ResetSteps(0);
  // Dropping step two clears reset done at once.
  model.ResetRelay(Relay::ResetStepTwo, 500);
  EXPECT_FALSE(model.ReadRelay(Relay::ResetDone, 500));
  ResetSteps(1000);
  EXPECT_TRUE(model.ReadRelay(Relay::ResetDone, 1500));
  // An init command also clears reset done.
  model.WriteWord(DataWord::InitCommand, Command::InitFirstPhase, 2000);
  EXPECT_FALSE(model.ReadRelay(Relay::ResetDone, 2000));
  ResetSteps(3000);  // a later reset finishes again
  EXPECT_TRUE(model.ReadRelay(Relay::ResetDone, 3200));
}

// Without step one first, reset done never rises, even 10 s later, and the out-of-order step is
// reported.
TEST_F(ResetHandshake, StepTwoBeforeStepOneNeverFinishes) {
  model.SetRelay(Relay::ResetStepTwo, 0);
  EXPECT_FALSE(model.ReadRelay(Relay::ResetDone, 10000));
  EXPECT_TRUE(Kinds(model.TakeEvents(), "sequence"));
}

TEST(Model, ConfigurationWordsComeFromTheSettings) {
  ModelSettings settings;
  settings.levels = 7;
  settings.carPos = 12;
  settings.serialNumber = 4321;
  settings.zOfs = 1;
  settings.dzPlc = 2;
  settings.zXfer = 3;
  settings.zPth = 4;
  settings.dzXfer = 5;
  CarouselModel model{settings};
  const std::pair<uint16_t, uint16_t> expected[] = {
      {DataWord::Levels, 7}, {DataWord::CarPos, 12}, {DataWord::SNbr, 4321}, {DataWord::zOfs, 1},
      {DataWord::dzPlc, 2},  {DataWord::zXfer, 3},   {DataWord::zPth, 4},    {DataWord::dzXfer, 5}};
  // Each configuration word reads back its setting unchanged at time zero.
  for (const auto& [word, value] : expected) EXPECT_EQ(model.ReadWord(word, 0), value) << word;
}

// Interlocks: a timed sequence of commands and the collisions it must cause.
struct Step {
  // value matters only for Write; for Set and Reset the address is a relay.
  enum class Op { Set, Reset, Write } op;
  Millis at;
  int32_t address;
  uint16_t value = 0;
};

struct InterlockCase {
  const char* name;
  std::vector<Step> steps;
  // Expected count, checked both against Collisions and against the number of "collision" events.
  int collisions;
};

class Interlock : public ::testing::TestWithParam<InterlockCase> {};

TEST_P(Interlock, CountsTheCollisions) {
  CarouselModel model{ModelSettings{}};  // dzPlc 150, dzXfer 120
  for (const Step& step : GetParam().steps) {
    switch (step.op) {
      case Step::Op::Set: model.SetRelay(step.address, step.at); break;
      case Step::Op::Reset: model.ResetRelay(step.address, step.at); break;
      case Step::Op::Write:
        // Word addresses share the int32 field with relays and are narrowed back here.
        model.WriteWord(static_cast<uint16_t>(step.address), step.value, step.at);
        break;
    }
  }
  EXPECT_EQ(model.Collisions(), GetParam().collisions);
  int reported = 0;
  // Each bool comparison adds 0 or 1 to the count.
  for (const ModelEvent& event : model.TakeEvents()) reported += event.kind == "collision";
  EXPECT_EQ(reported, GetParam().collisions);
}

using Op = Step::Op;
// Shortens the case tables below.
constexpr int32_t kLift = DataWord::LiftPosition;

// Default timings apply: the turn is out 500 ms after it is set, and the shovel is out 400 ms
// after it is set. For example, in LiftBeforeTurnIsBackIn the turn is reset at 600 and is back in
// only at 1100, so a lift move at 700 collides. A lift target of 151 is one past the 150 that the
// settings give and collides with the shovel out. In LiftWithBothOut, the turn out and the shovel
// out each count once, for a total of 2.
INSTANTIATE_TEST_SUITE_P(
    Collisions, Interlock,
    ::testing::Values(
        InterlockCase{"LiftWithTurnOut",
                      {{Op::Set, 0, Relay::TurnDrive}, {Op::Write, 600, kLift, 1000}}, 1},
        InterlockCase{"LiftBeforeTurnIsBackIn",
                      {{Op::Set, 0, Relay::TurnDrive},
                       {Op::Reset, 600, Relay::TurnDrive},
                       {Op::Write, 700, kLift, 1000}},
                      1},
        InterlockCase{"LiftFarWithShovelOut",
                      {{Op::Set, 0, Relay::ShovelDrive}, {Op::Write, 500, kLift, 1000}}, 1},
        InterlockCase{"LiftJustBeyondThePairWithShovelOut",
                      {{Op::Set, 0, Relay::ShovelDrive}, {Op::Write, 500, kLift, 151}}, 1},
        InterlockCase{"LiftWithBothOut",
                      {{Op::Set, 0, Relay::TurnDrive},
                       {Op::Set, 600, Relay::ShovelDrive},
                       {Op::Write, 1100, kLift, 1000}},
                      2},
        InterlockCase{"TurnOutWithShovelOut",
                      {{Op::Set, 0, Relay::ShovelDrive}, {Op::Set, 500, Relay::TurnDrive}}, 1},
        InterlockCase{"TurnInWhileShovelStillTravelsIn",
                      {{Op::Set, 0, Relay::TurnDrive},
                       {Op::Set, 600, Relay::ShovelDrive},
                       {Op::Reset, 1100, Relay::ShovelDrive},
                       {Op::Reset, 1200, Relay::TurnDrive}},
                      1},
        InterlockCase{"TurnCommandWithShovelOut",
                      {{Op::Set, 0, Relay::ShovelDrive},
                       {Op::Write, 500, DataWord::TurnCommand, Command::TurnToSlot2}},
                      1},
        InterlockCase{"TurnOutDuringLiftMove",
                      {{Op::Write, 0, kLift, 2000}, {Op::Set, 100, Relay::TurnDrive}}, 1},
        InterlockCase{"ShovelOutDuringFarLiftMove",
                      {{Op::Write, 0, kLift, 2000}, {Op::Set, 100, Relay::ShovelDrive}}, 1}),
    NameOf<InterlockCase>);

// Times are chosen so that each motion waits for the one before it. In SafeLiftMove the shovel is
// reset at 1100 and is in by 1500. The turn is reset at 1650 and is in by 2150, before the lift
// write at 2200. That move of 1000 ends at 2700, before the turn goes out at 2800 and is out by
// 3300, before the shovel at 3400. A lift move of 2000 ends at 1000, so the shovel may go out
// then. A write of the position the lift already holds is not a move and does not collide.
INSTANTIATE_TEST_SUITE_P(
    SafeSequences, Interlock,
    ::testing::Values(
        // Pull the shovel in, then the turn, move, then turn and shovel out again.
        InterlockCase{"SafeLiftMove",
                      {{Op::Set, 0, Relay::TurnDrive},
                       {Op::Set, 600, Relay::ShovelDrive},
                       {Op::Reset, 1100, Relay::ShovelDrive},
                       {Op::Reset, 1650, Relay::TurnDrive},
                       {Op::Write, 2200, kLift, 1000},
                       {Op::Set, 2800, Relay::TurnDrive},
                       {Op::Set, 3400, Relay::ShovelDrive}},
                      0},
        InterlockCase{"MoveWithinThePairWithShovelOut",
                      {{Op::Set, 0, Relay::ShovelDrive},
                       {Op::Write, 500, kLift, 150},
                       {Op::Write, 1000, kLift, 30}},
                      0},
        InterlockCase{"TurnToBothSlotsWithShovelIn",
                      {{Op::Write, 0, DataWord::TurnCommand, Command::TurnToSlot1},
                       {Op::Write, 400, DataWord::TurnCommand, Command::TurnToSlot2},
                       {Op::Set, 800, Relay::TurnDrive},
                       {Op::Reset, 1400, Relay::TurnDrive}},
                      0},
        InterlockCase{"ShovelOutAfterTheLiftArrived",
                      {{Op::Write, 0, kLift, 2000}, {Op::Set, 1000, Relay::ShovelDrive}}, 0},
        InterlockCase{"SwapDuringLiftMove",
                      {{Op::Write, 0, kLift, 2000}, {Op::Set, 100, Relay::SwapDrive}}, 0},
        InterlockCase{"LiftWriteToWhereItStands",
                      {{Op::Set, 0, Relay::TurnDrive}, {Op::Write, 600, kLift, 0}}, 0}),
    NameOf<InterlockCase>);

}  // namespace
}  // namespace sim
