/*
 * Tests BuildLineSettings from a record with every relevant flag switched on. They check that it
 * yields raw bytes, the asked speed, character size, parity and stop bits, and reads that do not
 * wait. They check that fields it does not name survive and that unknown rates and sizes give
 * nothing. A parameterized read-back suite changes one aspect of a built record at a time and
 * checks whether HoldsLineSettings still accepts it, with and without the pseudo-terminal
 * exemption for parity.
 */
#include "serial/tty/line_termios_posix.h"

#include <gtest/gtest.h>

#include <cstring>

namespace serial {
namespace {

// A record with everything the link must switch off switched on, as a line
// left behind by some other program might be.
termios Cluttered() {
  // Zero-initialised first, so only the flags set below are on.
  termios t{};
  t.c_iflag = IGNBRK | BRKINT | IGNCR | ICRNL | INLCR | ISTRIP | IXON | IXOFF | IXANY | INPCK | PARMRK |
              IMAXBEL | IGNPAR;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
  // HUPCL is outside what the builder clears; a later test checks that it survives.
  t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  t.c_cc[VMIN] = 1;
  // Non-zero VMIN and VTIME, so the checks that they become 0 mean something.
  t.c_cc[VTIME] = 5;
  // VINTR is not touched by the builder; it is compared unchanged later.
  t.c_cc[VINTR] = 3;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

termios Built(const LineSettings& settings) {
  const std::optional<termios> line = BuildLineSettings(Cluttered(), settings);
  // EXPECT rather than ASSERT: a failed build is reported, and the zeroed record lets the calling
  // test go on and fail on its own fields.
  EXPECT_TRUE(line.has_value());
  return line.value_or(termios{});
}

TEST(LineSettings, TheLinkSettingsGiveRawBytesAt9600WithEvenParity) {
  const termios t = Built(LineSettings{9600, 'E', 8, 1});
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // The mask includes CMSPAR, so a stray mark or space bit would also fail.
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), static_cast<tcflag_t>(PARENB));
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  // Each input flag that Cluttered turned on is checked alone, and the message names the bit that
  // stayed on.
  for (tcflag_t bit : {IXON, IXOFF, IXANY, PARMRK, IGNPAR, ISTRIP, ICRNL, INLCR, IGNCR, BRKINT, IGNBRK}) {
    EXPECT_EQ(t.c_iflag & bit, 0u) << "input flag " << bit;
  }
  // Received parity is checked, and a byte with an error reads as NUL
  // (neither ignored nor marked with a prefix).
  EXPECT_EQ(t.c_iflag & INPCK, static_cast<tcflag_t>(INPCK));
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  for (tcflag_t bit : {ECHO, ECHOE, ECHOK, ECHONL, ICANON, ISIG, IEXTEN}) {
    EXPECT_EQ(t.c_lflag & bit, 0u) << "local flag " << bit;
  }
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(LineSettings, FieldsTheLinkDoesNotNameKeepTheirValues) {
  const termios before = Cluttered();
  const termios t = Built(LineSettings{9600, 'E', 8, 1});
  // HUPCL and ONLCR are kept because the builder clears only the bits it names; ONLCR stays set
  // even though OPOST is off.
  EXPECT_EQ(t.c_cflag & HUPCL, static_cast<tcflag_t>(HUPCL));
  EXPECT_EQ(t.c_oflag & ONLCR, static_cast<tcflag_t>(ONLCR));
  EXPECT_EQ(t.c_cc[VINTR], before.c_cc[VINTR]);
}

struct ParityCase {
  char parity;
  tcflag_t expected;
};

class ParityCharacter : public testing::TestWithParam<ParityCase> {};

TEST_P(ParityCharacter, SelectsTheParityInEitherCase) {
  const termios t = Built(LineSettings{9600, GetParam().parity, 8, 1});
  // Every case keeps 8 bits and 1 stop bit, so only the parity bits differ between cases.
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), GetParam().expected);
  // Parity is checked on receipt only where there is one.
  EXPECT_EQ((t.c_iflag & INPCK) != 0, GetParam().expected != 0);
}

// Only E, O and their lowercase forms select a parity; 'N', space, 'M' and NUL all fall to the
// default of none.
INSTANTIATE_TEST_SUITE_P(Characters, ParityCharacter,
                         testing::Values(ParityCase{'E', PARENB}, ParityCase{'e', PARENB},
                                         ParityCase{'O', PARENB | PARODD}, ParityCase{'o', PARENB | PARODD},
                                         ParityCase{'N', 0}, ParityCase{' ', 0}, ParityCase{'M', 0},
                                         ParityCase{'\0', 0}));

TEST(LineSettings, TwoStopBitsOnlyWhenTwoAreAskedFor) {
  const struct {
    uint16_t stopBits;
    tcflag_t expected;
  } cases[] = {{1, 0}, {2, CSTOPB}, {0, 0}, {3, 0}, {15, 0}, {65535, 0}};
  for (const auto& c : cases) {
    // Only exactly 2 sets CSTOPB; 0, 3, 15 and 65535 all give one stop bit, because the builder
    // tests for equality with 2.
    const termios t = Built(LineSettings{9600, 'E', 8, c.stopBits});
    EXPECT_EQ(t.c_cflag & CSTOPB, c.expected) << "stop bits " << c.stopBits;
  }
}

TEST(LineSettings, CharacterSizeFollowsTheDataBits) {
  const struct {
    uint8_t bits;
    tcflag_t size;
  } cases[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};
  for (const auto& c : cases) {
    // Sizes outside 5 to 8 are covered by the test that expects no record.
    const termios t = Built(LineSettings{9600, 'E', c.bits, 1});
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << "data bits " << int{c.bits};
  }
}

TEST(LineSettings, SpeedFollowsTheBaudRate) {
  const struct {
    uint32_t baud;
    speed_t constant;
  } cases[] = {{300, B300}, {1200, B1200}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {115200, B115200}};
  for (const auto& c : cases) {
    // Both the input and output speeds are set from the one baud rate.
    const termios t = Built(LineSettings{c.baud, 'E', 8, 1});
    EXPECT_EQ(cfgetospeed(&t), c.constant) << c.baud;
    EXPECT_EQ(cfgetispeed(&t), c.constant) << c.baud;
  }
}

TEST(LineSettings, AnUnknownBaudOrCharacterSizeCannotBeSet) {
  const termios current = Cluttered();
  // 0, a rate one above 9600, a round rate the table lacks, and one above its highest all miss the
  // table, so both the builder and the lookup give nothing.
  for (uint32_t baud : {0u, 9601u, 10000u, 4000001u}) {
    EXPECT_FALSE(BuildLineSettings(current, LineSettings{baud, 'E', 8, 1}).has_value()) << baud;
    EXPECT_FALSE(BaudConstant(baud).has_value()) << baud;
  }
  // Each of these falls outside 5 to 8, so the character-size lookup gives nothing and the whole
  // build fails even though the baud rate is valid.
  for (int bits : {0, 4, 9, 16, 255}) {
    EXPECT_FALSE(BuildLineSettings(current, LineSettings{9600, 'E', static_cast<uint8_t>(bits), 1}).has_value()) << bits;
  }
}

struct ReadBackCase {
  const char* name;
  void (*change)(termios&);
  bool pseudoTerminal;
  bool holds;
};

class ReadBack : public testing::TestWithParam<ReadBackCase> {};

// Starts from a record that holds by construction, so each case's result comes from its single
// change.
TEST_P(ReadBack, ALineThatKeptOtherSettingsDoesNotHoldTheLinks) {
  const termios wanted = Built(LineSettings{9600, 'E', 8, 1});
  termios now = wanted;
  GetParam().change(now);
  EXPECT_EQ(HoldsLineSettings(now, wanted, GetParam().pseudoTerminal), GetParam().holds);
}

// Each case is named after its name field. Without the exemption, parity changes fail. With it,
// dropping PARENB still holds, but two stop bits and hardware flow control fail, since only parity
// is skipped. Changing only the input speed fails too, because input and output speeds are
// compared separately. Setting OPOST back, which the build cleared, fails.
INSTANTIATE_TEST_SUITE_P(
    Changes, ReadBack,
    testing::Values(
        ReadBackCase{"Unchanged", [](termios&) {}, false, true},
        ReadBackCase{"AnotherSpeed", [](termios& line) { cfsetospeed(&line, B19200); }, false, false},
        ReadBackCase{"AnotherInputSpeed", [](termios& line) { cfsetispeed(&line, B4800); }, false, false},
        ReadBackCase{"SevenBits", [](termios& line) { line.c_cflag = (line.c_cflag & ~CSIZE) | CS7; }, false, false},
        ReadBackCase{"NoParity", [](termios& line) { line.c_cflag &= ~PARENB; }, false, false},
        ReadBackCase{"OddParity", [](termios& line) { line.c_cflag |= PARODD; }, false, false},
        ReadBackCase{"NoParityOnAPseudoTerminal", [](termios& line) { line.c_cflag &= ~PARENB; }, true, true},
        ReadBackCase{"TwoStopBits", [](termios& line) { line.c_cflag |= CSTOPB; }, true, false},
        ReadBackCase{"HardwareFlowControl", [](termios& line) { line.c_cflag |= CRTSCTS; }, true, false},
        ReadBackCase{"XonXoff", [](termios& line) { line.c_iflag |= IXON; }, false, false},
        ReadBackCase{"LineMode", [](termios& line) { line.c_lflag |= ICANON; }, false, false},
        ReadBackCase{"OutputTranslation", [](termios& line) { line.c_oflag |= OPOST; }, false, false}),
    [](const testing::TestParamInfo<ReadBackCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace serial
