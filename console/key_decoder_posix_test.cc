/*
 * Checks KeyDecoder against the byte forms a terminal sends: plain bytes, CSI and SS3 sequences
 * with and without the xterm modifier, the rxvt and Linux console forms, sequences added at run
 * time, sequences split across reads, unknown sequences and UTF-8. Single cases call Decode with
 * overdue false, because a complete sequence must decode without waiting. DecodeAll instead passes
 * overdue true and removes each decoded length from the front, which models input that arrived and
 * then went quiet.
 */
#include "console/key_decoder_posix.h"

#include <gtest/gtest.h>

#include <vector>

namespace console {
namespace {

constexpr uint16_t kUp = scan::kUp, kDown = scan::kDown, kLeft = scan::kLeft, kRight = scan::kRight;

struct KeyCase {
  const char* name;
  std::string bytes;
  KeyEvent key;
};

// Decodes everything in `bytes` as if it all arrived at once and then went quiet.
std::vector<KeyEvent> DecodeAll(const KeyDecoder& decoder, std::string bytes) {
  std::vector<KeyEvent> keys;
  // With overdue true, a NeedMore or zero-length result would leave the bytes unchanged and loop
  // forever. So after flagging it as a failure the loop stops. Skip results are consumed but add
  // no key.
  while (!bytes.empty()) {
    const DecodeResult result = decoder.Decode(bytes, /*overdue=*/true);
    EXPECT_NE(result.status, DecodeStatus::NeedMore) << "overdue input must decode";
    EXPECT_GT(result.length, 0u);
    if (result.status == DecodeStatus::NeedMore || result.length == 0) break;
    if (result.status == DecodeStatus::Key) keys.push_back(result.key);
    bytes.erase(0, result.length);
  }
  return keys;
}

void ExpectKey(const KeyEvent& actual, const KeyEvent& expected, const std::string& what) {
  EXPECT_EQ(actual.scanCode, expected.scanCode) << what;
  EXPECT_EQ(actual.character, expected.character) << what;
  EXPECT_EQ(actual.state, expected.state) << what;
}

class KeySequenceTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeySequenceTest, DecodesToOneKey) {
  const KeyCase& c = GetParam();
  // A default decoder is not UTF-8, and its table holds only the built-in Linux console F1-F5, so
  // every other case goes through the CSI / SS3 parse.
  const KeyDecoder decoder;
  // Complete sequences need no waiting.
  const DecodeResult result = decoder.Decode(c.bytes, /*overdue=*/false);
  ASSERT_EQ(result.status, DecodeStatus::Key) << c.name;
  EXPECT_EQ(result.length, c.bytes.size()) << c.name;
  ExpectKey(result.key, c.key, c.name);
}

// The xterm modifier is one plus a bit sum (Shift 1, Alt 2, Ctrl 4): 2 gives Shift, 3 gives Alt,
// and 6 = 1+1+4 gives Shift with Ctrl. Plain bytes take their key's scan code, so "F" shares 33
// with "f" and adds Shift, and 0x03 gets C's 46 with Ctrl. CR and LF both become Enter with 13,
// DEL and BS both become Backspace with 8, and "ESC [Z" becomes Tab with Shift.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeySequenceTest,
    ::testing::Values(
        KeyCase{"letter", "f", {33, 'f', 0}}, KeyCase{"capital", "F", {33, 'F', kShiftPressed}},
        KeyCase{"digit", "1", {2, '1', 0}}, KeyCase{"zero", "0", {11, '0', 0}},
        KeyCase{"space", " ", {57, ' ', 0}}, KeyCase{"enter CR", "\r", {28, 13, 0}},
        KeyCase{"enter LF", "\n", {28, 13, 0}}, KeyCase{"DEL is Backspace", "\x7f", {14, 8, 0}},
        KeyCase{"BS is Backspace", "\b", {14, 8, 0}}, KeyCase{"tab", "\t", {15, 9, 0}},
        KeyCase{"Ctrl+C", "\x03", {46, 3, kCtrlPressed}},
        KeyCase{"up CSI", "\x1b[A", {kUp, 0, 0}}, KeyCase{"down CSI", "\x1b[B", {kDown, 0, 0}},
        KeyCase{"right CSI", "\x1b[C", {kRight, 0, 0}}, KeyCase{"left CSI", "\x1b[D", {kLeft, 0, 0}},
        KeyCase{"up SS3", "\x1bOA", {kUp, 0, 0}}, KeyCase{"down SS3", "\x1bOB", {kDown, 0, 0}},
        KeyCase{"shift up xterm", "\x1b[1;2A", {kUp, 0, kShiftPressed}},
        KeyCase{"shift down xterm", "\x1b[1;2B", {kDown, 0, kShiftPressed}},
        KeyCase{"shift up SS3", "\x1bO2A", {kUp, 0, kShiftPressed}},
        KeyCase{"ctrl+shift up", "\x1b[1;6A", {kUp, 0, kShiftPressed | kCtrlPressed}},
        KeyCase{"alt up", "\x1b[1;3A", {kUp, 0, kAltPressed}},
        KeyCase{"shift up rxvt", "\x1b[a", {kUp, 0, kShiftPressed}},
        KeyCase{"home", "\x1b[H", {scan::kHome, 0, 0}}, KeyCase{"end", "\x1b[F", {scan::kEnd, 0, 0}},
        KeyCase{"home ~", "\x1b[1~", {scan::kHome, 0, 0}}, KeyCase{"insert", "\x1b[2~", {scan::kInsert, 0, 0}},
        KeyCase{"delete", "\x1b[3~", {scan::kDelete, 0, 0}},
        KeyCase{"shift delete", "\x1b[3;2~", {scan::kDelete, 0, kShiftPressed}},
        KeyCase{"page up", "\x1b[5~", {scan::kPageUp, 0, 0}},
        KeyCase{"shift page down", "\x1b[6;2~", {scan::kPageDown, 0, kShiftPressed}},
        KeyCase{"F1 SS3", "\x1bOP", {59, 0, 0}}, KeyCase{"F4 SS3", "\x1bOS", {62, 0, 0}},
        KeyCase{"F1 Linux console", "\x1b[[A", {59, 0, 0}}, KeyCase{"F5 Linux console", "\x1b[[E", {63, 0, 0}},
        KeyCase{"F5", "\x1b[15~", {63, 0, 0}}, KeyCase{"F6", "\x1b[17~", {64, 0, 0}},
        KeyCase{"F10", "\x1b[21~", {68, 0, 0}}, KeyCase{"F11", "\x1b[23~", {87, 0, 0}},
        KeyCase{"F12", "\x1b[24~", {88, 0, 0}}, KeyCase{"shift F3", "\x1b[1;2R", {61, 0, kShiftPressed}},
        KeyCase{"back tab", "\x1b[Z", {15, 9, kShiftPressed}},
        KeyCase{"keypad enter", "\x1bOM", {28, 13, 0}}),
    [](const ::testing::TestParamInfo<KeyCase>& caseInfo) {
      // Test names may hold only letters, digits and underscores, so "enter CR" becomes
      // "enter_CR". The cast keeps bytes above 127 from reaching isalnum as negative values.
      std::string name;
      for (char ch : std::string(caseInfo.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// Added sequences override or extend the parse. The first repeats an xterm form, and the next two
// are forms of the terminal's own.
TEST(KeyDecoderTest, TerminfoSequencesOverrideAndExtendTheBuiltInOnes) {
  KeyDecoder decoder;
  // A terminal whose shifted arrows are its own sequences (terminfo kUP / kri).
  decoder.AddSequence("\x1b[1;2A", KeyEvent{scan::kUp, 0, kShiftPressed});
  decoder.AddSequence("\x1bM", KeyEvent{scan::kUp, 0, kShiftPressed});
  decoder.AddSequence("\x1b[5z", KeyEvent{scan::kDown, 0, kShiftPressed});
  decoder.AddSequence("\x7f", KeyEvent{scan::kDelete, 0, 0});  // single bytes stay characters
  // substr(1) drops the Esc byte so that the failure message prints readable text.
  for (const std::string bytes : {"\x1b[1;2A", "\x1bM"}) {
    const DecodeResult r = decoder.Decode(bytes, false);
    ASSERT_EQ(r.status, DecodeStatus::Key);
    EXPECT_EQ(r.length, bytes.size());
    ExpectKey(r.key, KeyEvent{scan::kUp, 0, kShiftPressed}, bytes.substr(1));
  }
  // A strict prefix of a known sequence waits for the rest...
  EXPECT_EQ(decoder.Decode("\x1b[5", false).status, DecodeStatus::NeedMore);
  const DecodeResult down = decoder.Decode("\x1b[5z", false);
  ASSERT_EQ(down.status, DecodeStatus::Key);
  ExpectKey(down.key, KeyEvent{scan::kDown, 0, kShiftPressed}, "kind");
  // The added one-byte entry for 0x7f changes nothing: DEL still decodes as Backspace with
  // character 8.
  ExpectKey(decoder.Decode("\x7f", false).key, KeyEvent{scan::kBackspace, 8, 0}, "DEL");
}

TEST(KeyDecoderTest, LoneEscIsToldFromASequenceByTime) {
  const KeyDecoder decoder;
  // Just Esc: wait for a possible sequence, then it is the Esc key.
  EXPECT_EQ(decoder.Decode("\x1b", false).status, DecodeStatus::NeedMore);
  // Once overdue, the same single byte is the Esc key, with scan code kEsc and character 27.
  const DecodeResult esc = decoder.Decode("\x1b", true);
  ASSERT_EQ(esc.status, DecodeStatus::Key);
  ExpectKey(esc.key, KeyEvent{scan::kEsc, 27, 0}, "lone Esc");

  // A sequence split across reads: the first part waits, the whole decodes.
  for (const std::string part : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1b[1;2"}) {
    // Every prefix of "ESC [1;2A" waits, since the final byte that ends the sequence has not come
    // yet.
    EXPECT_EQ(decoder.Decode(part, false).status, DecodeStatus::NeedMore) << part.substr(1);
  }
  ExpectKey(decoder.Decode("\x1b[1;2A", false).key, KeyEvent{scan::kUp, 0, kShiftPressed}, "joined");

  // Esc, Esc: the first one cannot begin a sequence.
  const DecodeResult twice = decoder.Decode("\x1b\x1b", false);
  // A second Esc cannot continue a sequence, so the first decodes alone with length 1 even without
  // overdue.
  ASSERT_EQ(twice.status, DecodeStatus::Key);
  EXPECT_EQ(twice.length, 1u);
  EXPECT_EQ(twice.key.character, 27);

  // Esc followed by an ordinary key: Esc, then the key; nothing is lost.
  const std::vector<KeyEvent> keys = DecodeAll(decoder, "\x1bq");
  // With overdue, "ESC q" splits into Esc followed by the letter; neither byte is dropped.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].character, 27);
  EXPECT_EQ(keys[1].character, 'q');

  // An interrupted sequence, once overdue: Esc, then the rest as typed.
  const std::vector<KeyEvent> broken = DecodeAll(decoder, "\x1b[");
  // An overdue "ESC [" gives Esc and then '[' as a plain character.
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_EQ(broken[0].character, 27);
  EXPECT_EQ(broken[1].character, '[');
}

// Skip's length reaches through the sequence's final byte and no further: "ESC [200~x" skips 6
// bytes and leaves the x. The other cases are an unknown number before '~', a '?' parameter reply,
// an unknown final letter after a modifier, and an unknown SS3 letter.
TEST(KeyDecoderTest, UnknownSequencesAreDroppedWhole) {
  const KeyDecoder decoder;
  struct Case {
    std::string bytes;
    std::size_t length;
  };
  for (const Case& c : {Case{"\x1b[99~", 5}, Case{"\x1b[?1;2c", 7}, Case{"\x1b[1;2X", 6}, Case{"\x1bOz", 3},
                        Case{"\x1b[200~x", 6}}) {
    const DecodeResult r = decoder.Decode(c.bytes, false);
    EXPECT_EQ(r.status, DecodeStatus::Skip) << c.bytes.substr(1);
    EXPECT_EQ(r.length, c.length) << c.bytes.substr(1);
  }
  // What follows an unknown sequence still decodes.
  const std::vector<KeyEvent> keys = DecodeAll(decoder, "\x1b[99~a\x1b[B");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].character, 'a');
  EXPECT_EQ(keys[1].scanCode, scan::kDown);
}

TEST(KeyDecoderTest, Utf8InputBecomesCodePage437) {
  // A UTF-8 lead byte alone waits for its continuation. A code point with no code page 437
  // character becomes '?', and a continuation byte with no lead is skipped.
  const KeyDecoder utf8(true);
  // "ä" (C3 A4) is 0x84 in code page 437; a character outside it reads as '?'.
  EXPECT_EQ(utf8.Decode("\xc3", false).status, DecodeStatus::NeedMore);
  const DecodeResult umlaut = utf8.Decode("\xc3\xa4", false);
  ASSERT_EQ(umlaut.status, DecodeStatus::Key);
  EXPECT_EQ(umlaut.length, 2u);
  EXPECT_EQ(static_cast<unsigned char>(umlaut.key.character), 0x84);
  EXPECT_EQ(utf8.Decode("\xe2\x82\xac", false).key.character, '?');  // the euro sign
  EXPECT_EQ(utf8.Decode("\xa4", false).status, DecodeStatus::Skip);  // a stray continuation byte

  // Without UTF-8 the byte is the character.
  const KeyDecoder plain(false);
  EXPECT_EQ(static_cast<unsigned char>(plain.Decode("\x84", false).key.character), 0x84);
}

}  // namespace
}  // namespace console
