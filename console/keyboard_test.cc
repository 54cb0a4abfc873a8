/*
 * Tests Keyboard against a FakeConsole that shares a ManualClock, so a key can be typed to appear
 * at a given clock time and waits move the manual clock instead of sleeping. The cases cover how
 * long WaitTenths lasts, Esc and the abort flag, the key buffer's Backspace handling and
 * 255-character limit, ShiftHeld, cursor save and restore, the end of input, and LookForStop
 * taking an Esc while every other key stays queued.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "console/fake_console.h"
#include "console/key_queue.h"
#include "console/scan_codes.h"

namespace console {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  ManualClock clock;
  FakeConsole screen{clock};
  Keyboard keyboard{screen, clock};
};

TEST_F(KeyboardTest, WaitLastsTheTicksOfItsUnits) {
  // The wait ends once ticks*10/18 > units. 0 needs 2 ticks (20/18 = 1). 10 needs 20 ticks (190/18
  // = 10, 200/18 = 11). -1 ends after the first tick, where 0 > -1.
  for (auto [units, ticks] : {std::pair{0, 2}, {1, 4}, {2, 6}, {3, 8}, {10, 20}, {-1, 1}}) {
    const int64_t before = clock.Ticks();
    keyboard.WaitTenths(units);
    EXPECT_EQ(clock.Ticks() - before, ticks) << "units " << units;
  }
}

TEST_F(KeyboardTest, EscEndsAWaitAndStaysSetUntilFlushed) {
  // The Esc appears 200 ms in and ends a 20-tick wait within 6 ticks.
  screen.TypeChar(27, clock.NowMs() + 200);
  const int64_t before = clock.Ticks();
  keyboard.WaitTenths(10);
  EXPECT_LT(clock.Ticks() - before, 6);
  EXPECT_TRUE(keyboard.AbortRequested());
  keyboard.WaitTenths(10);  // ends at once while the flag is set
  EXPECT_LE(clock.Ticks() - before, 6);
  keyboard.FlushKeyboard();
  EXPECT_FALSE(keyboard.AbortRequested());
}

TEST_F(KeyboardTest, KeysTypedDuringWaitsGoToKeyBufferWithBackspaceApplied) {
  screen.TypeText("ab\bc");
  keyboard.WaitTenths(2);
  EXPECT_EQ(keyboard.KeyBuffer(), "ac");
  keyboard.FlushKeyboard();
  EXPECT_EQ(keyboard.KeyBuffer(), "");
}

TEST_F(KeyboardTest, BackspaceOnAnEmptyKeyBufferIsReturnedAndChangesNothing) {
  screen.TypeChar(8);
  EXPECT_EQ(keyboard.PollKeyboard(), 8);
  EXPECT_EQ(keyboard.KeyBuffer(), "");
  EXPECT_EQ(keyboard.PollKeyboard(), 0);  // nothing waits any more
}

TEST_F(KeyboardTest, KeyBufferKeeps255CharactersAndDropsTheRest) {
  screen.TypeText(std::string(255, 'k'));
  screen.TypeChar('z');
  for (int i = 0; i < 255; ++i) ASSERT_EQ(keyboard.PollKeyboard(), 'k');
  EXPECT_EQ(keyboard.PollKeyboard(), 'z');  // returned, but not stored
  EXPECT_EQ(keyboard.KeyBuffer(), std::string(255, 'k'));
  screen.TypeChar(8);  // Backspace still works on a full buffer
  EXPECT_EQ(keyboard.PollKeyboard(), 8);
  EXPECT_EQ(keyboard.KeyBuffer().size(), 254u);
}

TEST_F(KeyboardTest, WhileAbortedThePollReadsNothingAndWaitsEndAfterOnePass) {
  keyboard.RequestAbort();
  screen.TypeText("xy");
  // With the flag set, PollKeyboard returns 0 without reading, so both keys stay pending.
  EXPECT_EQ(keyboard.PollKeyboard(), 0);
  EXPECT_EQ(screen.PendingKeys(), 2);
  const int64_t before = clock.NowMs();
  keyboard.WaitTenths(10);  // returns at once, without waiting for the clock
  EXPECT_EQ(clock.NowMs(), before);
  EXPECT_EQ(screen.PendingKeys(), 2);
  EXPECT_EQ(keyboard.KeyBuffer(), "");
  keyboard.FlushKeyboard();  // drops the waiting keys and the flag
  EXPECT_EQ(screen.PendingKeys(), 0);
  EXPECT_FALSE(keyboard.AbortRequested());
}

TEST_F(KeyboardTest, KeysTypedLaterInTheWaitAreCollectedWithoutEndingIt) {
  // Keys arriving 100 ms and 300 ms into the wait are collected while the wait still runs its full
  // 20 ticks.
  screen.TypeChar('a', clock.NowMs() + 100);
  screen.TypeChar('b', clock.NowMs() + 300);
  const int64_t before = clock.Ticks();
  keyboard.WaitTenths(10);
  EXPECT_EQ(clock.Ticks() - before, 20);
  EXPECT_EQ(keyboard.KeyBuffer(), "ab");
  EXPECT_FALSE(keyboard.AbortRequested());
}

TEST_F(KeyboardTest, AKeyWithoutCharacterArrivesInTheWaitAsZeroThenItsCode) {
  screen.TypeKey(KeyEvent{scan::kUp, 0, 0});
  keyboard.WaitTenths(0);
  // Up enters the buffer as a 0 byte followed by its scan code, which reads as the character 'H'.
  EXPECT_EQ(keyboard.KeyBuffer(), std::string("\0H", 2));
}

TEST_F(KeyboardTest, FlushKeyboardAlsoDropsTheSecondHalfOfAKey) {
  screen.TypeKey(KeyEvent{scan::kDown, 0, 0});
  EXPECT_EQ(screen.ReadKey(), 0);
  // FlushKeyboard reads until KeyPressed is false, and that includes the waiting scan code of the
  // half-read Down key.
  keyboard.FlushKeyboard();
  EXPECT_FALSE(screen.KeyPressed());
}

TEST_F(KeyboardTest, ShiftHeldFollowsTheLastKeyEvent) {
  EXPECT_FALSE(keyboard.ShiftHeld());  // before the first key
  struct Case {
    KeyEvent key;
    bool shift;
  };
  // Only Shift counts among the low modifier bits; the console's bits above
  // them (0x100) neither make nor hide it.
  for (const Case& c : {Case{{scan::kUp, 0, kShiftPressed}, true}, Case{{scan::kUp, 0, 0}, false},
                        Case{{scan::kDown, 0, 0x100 | kShiftPressed}, true}, Case{{scan::kDown, 0, 0x100}, false},
                        Case{{scan::kDown, 0, kCtrlPressed}, false}, Case{{scan::kDown, 0, kAltPressed}, false},
                        Case{{scan::kUp, 0, kShiftPressed | kCtrlPressed | kAltPressed}, true},
                        Case{{ScanCodeOfChar('F'), 'F', kShiftPressed}, true}, Case{{scan::kUp, 0, 0}, false}}) {
    screen.TypeKey(c.key);
    const KeyEvent read = keyboard.ReadKeyEvent();
    EXPECT_EQ(read.scanCode, c.key.scanCode);
    EXPECT_EQ(read.character, c.key.character);
    EXPECT_EQ(keyboard.ShiftHeld(), c.shift) << std::hex << c.key.state;
  }
}

// ReadKeyEvent goes around the poll, so an Esc read this way sets no abort flag and nothing
// reaches the buffer.
TEST_F(KeyboardTest, ReadKeyEventLeavesTheKeyboardStateAlone) {
  screen.TypeChar(27);
  screen.TypeChar('q');
  EXPECT_EQ(keyboard.ReadKeyEvent().character, 27);
  EXPECT_EQ(keyboard.ReadKeyEvent().character, 'q');
  EXPECT_FALSE(keyboard.AbortRequested());
  EXPECT_EQ(keyboard.KeyBuffer(), "");
}

TEST_F(KeyboardTest, RestoreCursorGoesBackToTheLastSavedPlace) {
  screen.GotoXY(30, 22);
  keyboard.SaveCursor();
  screen.GotoXY(5, 5);
  screen.Write("text");
  keyboard.RestoreCursor();
  EXPECT_EQ(screen.WhereX(), 30);
  EXPECT_EQ(screen.WhereY(), 22);
  screen.GotoXY(67, 22);
  keyboard.SaveCursor();  // a second save overwrites the first
  screen.GotoXY(1, 1);
  keyboard.RestoreCursor();
  EXPECT_EQ(screen.WhereX(), 67);
}

TEST(KeyboardCursorTest, SavedPlaceKeepsTheLow8Bits) {
  ManualClock clock;
  FakeConsole wide(clock, 300, 25);
  Keyboard keyboard(wide, clock);
  wide.GotoXY(260, 3);
  keyboard.SaveCursor();
  wide.GotoXY(1, 1);
  keyboard.RestoreCursor();
  EXPECT_EQ(wide.WhereX(), 4);  // 260 - 256
  EXPECT_EQ(wide.WhereY(), 3);
}

TEST_F(KeyboardTest, EndOfInputEndsTheWaitAndReadsAsEsc) {
  screen.RequestEnd();
  // The end of input delivers an Esc, which ends the wait and sets the flag.
  keyboard.WaitTenths(10);
  EXPECT_TRUE(keyboard.AbortRequested());
  EXPECT_TRUE(screen.EndRequested());
  EXPECT_EQ(keyboard.ReadKeyEvent().scanCode, scan::kEsc);  // nothing left: still Esc, never a hang
}

TEST_F(KeyboardTest, LookingForTheStopTakesEscAloneAndLeavesEveryOtherKeyQueued) {
  int heard = 0;
  keyboard.OnEsc([&heard] { ++heard; });
  screen.TypeKey(KeyEvent{scan::kUp, 0, kShiftPressed});
  screen.TypeText("s\x1b" "w");
  // Four keys wait: shifted Up, s, Esc, w. LookForStop takes only the Esc and calls the handler
  // once, which leaves three keys and an empty key buffer.
  EXPECT_TRUE(keyboard.LookForStop());
  EXPECT_TRUE(keyboard.AbortRequested());
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(keyboard.KeyBuffer(), "");
  EXPECT_EQ(screen.PendingKeys(), 3);
  // While the stop stands nothing more is taken.
  screen.TypeChar(27);
  // With the flag set, TakeEsc is not called, so the new Esc stays queued behind w and the handler
  // does not run again.
  EXPECT_TRUE(keyboard.LookForStop());
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(keyboard.ReadKeyEvent().scanCode, scan::kUp);
  EXPECT_TRUE(keyboard.ShiftHeld());
  EXPECT_EQ(screen.ReadKey(), 's');
  EXPECT_EQ(screen.ReadKey(), 'w');
  EXPECT_EQ(screen.ReadKey(), 27);
}

TEST_F(KeyboardTest, LookingForTheStopWithoutEscTakesNothing) {
  screen.TypeText("ab");
  screen.TypeChar(27, clock.NowMs() + 100);  // not typed yet
  // An Esc scheduled for later counts as pending but is not there to take yet.
  EXPECT_FALSE(keyboard.LookForStop());
  EXPECT_FALSE(keyboard.AbortRequested());
  EXPECT_EQ(screen.PendingKeys(), 3);
}

TEST_F(KeyboardTest, TheEndIsAStopAndTheFlushOfTheExitStepsClearsIt) {
  screen.TypeText("a");
  screen.RequestEnd();
  EXPECT_TRUE(keyboard.LookForStop());
  // The first LookForStop took End's Esc. After the flush, no further Esc is due until
  // kEndedEscRepeat passes.
  keyboard.FlushKeyboard();
  EXPECT_FALSE(keyboard.LookForStop()) << "the exit steps may send";
  // A poll that never ends is stopped by the Esc repeated after the end.
  clock.Advance(KeyQueue::kEndedEscRepeat.count());
  EXPECT_TRUE(keyboard.LookForStop());
}

TEST(NewLineTest, GoesToColumnOneOfTheNextLine) {
  ManualClock clock;
  FakeConsole screen(clock);
  screen.Write("abc");
  NewLine(screen);
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 2);
  // NewLine writes a lone carriage return and then CR LF, and the transcript shows both.
  EXPECT_EQ(screen.Transcript(), "abc\r\r\n");
}

}  // namespace
}  // namespace console
