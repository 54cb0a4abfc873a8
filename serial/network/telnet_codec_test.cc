/*
 * Tests TelnetCodec without any socket. Each test builds wire bytes, feeds them to a fresh codec
 * and checks the encoded output, the decoded data, the replies owed, the com port state and the
 * kept answers. Most tests call Start before Decode, because Start marks our own requests as
 * asked, so the server's answers to them draw no reply. kServerGreeting is a full accepting
 * handshake that several tests reuse, and the chunked decoding checks that the parse state carries
 * across calls.
 */
#include "serial/network/telnet_codec.h"

#include <gtest/gtest.h>

namespace serial {
namespace {

using namespace telnet;

// Takes ints so that zero and values above 127 can be written plainly; each is narrowed to a char,
// so 0xFF becomes the IAC byte.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

std::string Cmd(int verb, int option) { return Bytes({kIac, verb, option}); }

// Fields in the order baud, parity, data bits, stop bits: 9600 baud, even parity, 8 data bits, 1
// stop bit.
constexpr LineSettings kLink{9600, 'E', 8, 1};

// What a server with the com port option sends when a client connects.
const std::string kServerGreeting = Cmd(kWill, kSuppressGoAhead) + Cmd(kDo, kSuppressGoAhead) + Cmd(kWill, 1) +
                                    Cmd(kDont, 1) + Cmd(kDo, kBinary) + Cmd(kWill, kBinary) + Cmd(kDo, kComPort);

TEST(TelnetCodec, StartAsksForBinaryAndSuppressGoAheadBothWaysAndOffersTheComPortOption) {
  TelnetCodec codec;
  EXPECT_EQ(codec.Start(true), Cmd(kWill, kBinary) + Cmd(kDo, kBinary) + Cmd(kWill, kSuppressGoAhead) +
                                   Cmd(kDo, kSuppressGoAhead) + Cmd(kWill, kComPort));
  EXPECT_EQ(codec.ComPort(), TelnetCodec::OptionState::Asked);
}

TEST(TelnetCodec, DataGoesOutWithIacDoubledAndCrAloneOnceBinaryIsAgreed) {
  TelnetCodec codec;
  codec.Start(true);
  // Before the server agrees, a CR is CR NUL as plain telnet wants it.
  EXPECT_EQ(codec.EncodeData("CR\r"), Bytes({'C', 'R', '\r', 0}));
  // The greeting's DO BINARY turns on our binary side, so from here a CR goes out alone.
  codec.Decode(kServerGreeting);
  EXPECT_EQ(codec.EncodeData("CR\r"), "CR\r");
  // Each 0xFF is doubled, so the five bytes become eight.
  EXPECT_EQ(codec.EncodeData(Bytes({'A', 0xFF, 'B', 0xFF, 0xFF})), Bytes({'A', 0xFF, 0xFF, 'B', 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(TelnetCodec, DoubledIacComesInAsOneDataByteHoweverTheBytesAreSplit) {
  // The NOP after IAC is swallowed by the command phase and yields no data, while the doubled IAC
  // yields a single 0xFF.
  const std::string wire = kServerGreeting + Bytes({'1', 0xFF, 0xFF, '2', kIac, 241 /* NOP */, '\r', '\n'});
  const std::string expected = Bytes({'1', 0xFF, '2', '\r', '\n'});
  // A chunk of 1 splits IAC IAC and every three-byte command across Decode calls, so phase_ must
  // hold between calls.
  for (std::size_t chunk : {1u, 2u, 3u, 5u, 100u}) {
    SCOPED_TRACE(chunk);
    TelnetCodec codec;
    codec.Start(true);
    std::string data;
    for (std::size_t at = 0; at < wire.size(); at += chunk) data += codec.Decode(wire.substr(at, chunk));
    EXPECT_EQ(data, expected);
    EXPECT_EQ(codec.ComPort(), TelnetCodec::OptionState::Accepted);
  }
}

TEST(TelnetCodec, CrNulComesInAsCrWhileTheServerDoesNotSendBinary) {
  TelnetCodec codec;
  codec.Start(true);
  // The server has not agreed to send binary, so the NUL after the first CR is dropped; the second
  // CR is followed by LF, which stays.
  EXPECT_EQ(codec.Decode(Bytes({'C', 'C', '\r', 0, '\r', '\n'})), "CC\r\r\n");
  // This WILL BINARY answers the DO that Start sent, so binary is now on and CR NUL passes through
  // unchanged.
  codec.Decode(Cmd(kWill, kBinary));
  EXPECT_EQ(codec.Decode(Bytes({'\r', 0})), Bytes({'\r', 0}));
}

struct NegotiationCase {
  const char* name;
  std::string fromServer;
  std::string replies;
  TelnetCodec::OptionState comPort;
};

class Negotiation : public testing::TestWithParam<NegotiationCase> {};

TEST_P(Negotiation, AnswersOnlyChangesAndRefusesWhatItDoesNotWant) {
  const NegotiationCase& c = GetParam();
  TelnetCodec codec;
  codec.Start(true);
  codec.Decode(c.fromServer);
  EXPECT_EQ(codec.TakeReplies(), c.replies);
  // Replies are handed over only once; a second take is empty.
  EXPECT_EQ(codec.TakeReplies(), "");
  EXPECT_EQ(codec.ComPort(), c.comPort);
}

using State = TelnetCodec::OptionState;
// AcceptedTwice shows that a second DO for an option already on draws no reply. In Withdrawn, the
// first DONT BINARY is confirmed with WONT, while the repeat finds binary off and not asked and
// stays silent. NoAnswerYet leaves the com port Asked, because only a DO or DONT of that option
// changes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Negotiation,
    testing::Values(
        // Our own requests answered: nothing more to say.
        NegotiationCase{"ServerGreeting", kServerGreeting, Cmd(kDont, 1), State::Accepted},
        NegotiationCase{"AcceptedTwice", Cmd(kDo, kComPort) + Cmd(kDo, kComPort) + Cmd(kWill, kBinary) +
                                             Cmd(kWill, kBinary),
                        "", State::Accepted},
        NegotiationCase{"ComPortRefused", Cmd(kDont, kComPort), "", State::Refused},
        NegotiationCase{"NoAnswerYet", Cmd(kDo, kBinary), "", State::Asked},
        // The server's own requests for options we do not have.
        NegotiationCase{"UnknownDo", Cmd(kDo, 24) + Cmd(kDo, 31), Cmd(kWont, 24) + Cmd(kWont, 31), State::Asked},
        NegotiationCase{"UnknownWill", Cmd(kWill, 1), Cmd(kDont, 1), State::Asked},
        NegotiationCase{"DontForWhatIsOff", Cmd(kDont, 1) + Cmd(kWont, 1), "", State::Asked},
        // Agreed options withdrawn by the server are confirmed once.
        NegotiationCase{"Withdrawn", kServerGreeting + Cmd(kDont, kBinary) + Cmd(kWont, kSuppressGoAhead) +
                                         Cmd(kDont, kBinary) + Cmd(kDont, kComPort),
                        Cmd(kDont, 1) + Cmd(kWont, kBinary) + Cmd(kDont, kSuppressGoAhead) + Cmd(kWont, kComPort),
                        State::Refused}),
    [](const testing::TestParamInfo<NegotiationCase>& param) { return std::string(param.param.name); });

TEST(TelnetCodec, ComPortOptionNotOfferedIsRefusedWhenTheServerAsks) {
  TelnetCodec codec;
  // Without the offer, WeWantToPerform rejects the com port option, so the server's DO draws WONT.
  codec.Start(false);
  codec.Decode(Cmd(kDo, kComPort));
  EXPECT_EQ(codec.TakeReplies(), Cmd(kWont, kComPort));
}

TEST(TelnetCodec, LineSettingsAreSentAsComPortCommands) {
  const std::string sb = Bytes({kIac, kSb, kComPort});
  const std::string se = Bytes({kIac, kSe});
  // 9600 is 0x00002580 sent high byte first, and parity E maps to 3. The three SET-CONTROL values
  // are 1 for no flow control, 9 for DTR off and 12 for RTS off.
  EXPECT_EQ(TelnetCodec::LineSettingsCommands(kLink),
            sb + Bytes({1, 0, 0, 0x25, 0x80}) + se + sb + Bytes({2, 8}) + se + sb + Bytes({3, 3}) + se + sb +
                Bytes({4, 1}) + se + sb + Bytes({5, 1}) + se + sb + Bytes({5, 9}) + se + sb + Bytes({5, 12}) + se);
  EXPECT_EQ(TelnetCodec::PurgeCommand(), sb + Bytes({12, 3}) + se);
  // A value byte of 255 is doubled inside the subnegotiation.
  EXPECT_EQ(TelnetCodec::ComPortCommand(kSetBaudRate, Bytes({0, 0, 0, 0xFF})), sb + Bytes({1, 0, 0, 0, 0xFF, 0xFF}) + se);
}

TEST(TelnetCodec, ServerAnswersAreCollectedAndNotificationsDropped) {
  TelnetCodec codec;
  codec.Start(true);
  const std::string sb = Bytes({kIac, kSb, kComPort});
  const std::string se = Bytes({kIac, kSe});
  // Server codes are the client command plus 100. Codes 107 and 106 map to commands that are not
  // answered, so they are dropped as notifications. The 101 value 0,0,0xFF,0xFF decodes to three
  // bytes, because the doubled IAC collapses.
  const std::string wire = kServerGreeting + sb + Bytes({107, 0}) + se + "A" + sb + Bytes({101, 0, 0, 0xFF, 0xFF}) +
                           se + "B" + sb + Bytes({102, 8}) + se + sb + Bytes({106, 0x60}) + se + sb + Bytes({112, 3}) +
                           se + "C";
  std::string data;
  // Feeding one byte at a time checks that subnegotiations survive splits between the sub and
  // SubIac phases.
  for (char c : wire) data += codec.Decode(std::string(1, c));
  EXPECT_EQ(data, "ABC");
  const std::vector<ComPortAnswer> answers = codec.TakeComPortAnswers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].command, kSetBaudRate);
  EXPECT_EQ(answers[0].value, Bytes({0, 0, 0xFF}));
  EXPECT_EQ(answers[1].command, kSetDataSize);
  EXPECT_EQ(answers[1].value, Bytes({8}));
  EXPECT_EQ(answers[2].command, kPurgeData);
  EXPECT_TRUE(codec.TakeComPortAnswers().empty());
}

TEST(TelnetCodec, AnswersCountOnlyOnceTheOptionIsTakenAndOnlySoMany) {
  TelnetCodec codec;
  codec.Start(true);
  const std::string answer = Bytes({kIac, kSb, kComPort, 102, 8, kIac, kSe});
  // The com port state is still Asked here, so EndSubnegotiation drops this answer.
  codec.Decode(answer);
  EXPECT_TRUE(codec.TakeComPortAnswers().empty()) << "before the server took the com port option";
  codec.Decode(kServerGreeting);
  ASSERT_EQ(codec.ComPort(), TelnetCodec::OptionState::Accepted);
  std::string flood;
  // Ten thousand answers arrive, but kMostAnswers caps what is kept, so the count lands between
  // the two bounds below.
  for (int i = 0; i < 10000; ++i) flood += answer;
  EXPECT_EQ(codec.Decode(flood), "");
  const std::size_t kept = codec.TakeComPortAnswers().size();
  EXPECT_GT(kept, 8u) << "every answer of one negotiation";
  EXPECT_LT(kept, 100u);
}

TEST(TelnetCodec, BrokenSubnegotiationEndsAtTheNextCommand) {
  TelnetCodec codec;
  codec.Start(true);
  codec.Decode(kServerGreeting);
  codec.TakeReplies();
  // IAC WILL inside a subnegotiation: the subnegotiation ends, the WILL counts.
  const std::string data = codec.Decode(Bytes({kIac, kSb, kComPort, 102, 8, kIac, kWill, 1, 'x'}));
  EXPECT_EQ(data, "x");
  EXPECT_EQ(codec.TakeReplies(), Cmd(kDont, 1));
  EXPECT_EQ(codec.TakeComPortAnswers().size(), 1u);
}

struct AnswersCase {
  const char* name;
  std::vector<ComPortAnswer> answers;
  bool agree;
};

class Answers : public testing::TestWithParam<AnswersCase> {};

TEST_P(Answers, AgreeOnlyWithWhatWasAskedFor) {
  EXPECT_EQ(TelnetCodec::AnswersAgree(GetParam().answers, kLink), GetParam().agree);
}

// The value 9600 as four bytes, high byte first, exactly as LineSettingsCommands asks.
const ComPortAnswer kBaud{kSetBaudRate, Bytes({0, 0, 0x25, 0x80})};
// Answers that never come count as taken, so an empty list agrees. A SET-CONTROL value disagrees
// only inside its own group: 8 falls in the DTR group 7 to 9 but is not 9, and 3 falls in the flow
// group 1 to 3 but is not 1. OtherBaud carries 0x12C0, which is 4800.
INSTANTIATE_TEST_SUITE_P(
    Cases, Answers,
    testing::Values(
        AnswersCase{"NoneAtAll", {}, true},
        AnswersCase{"ModemLinesUnanswered",
                    {kBaud, {kSetDataSize, "\x08"}, {kSetParity, "\x03"}, {kSetStopSize, "\x01"},
                     {kSetControl, "\x01"}, {kPurgeData, "\x03"}},
                    true},
        AnswersCase{"AllAnswered", {kBaud, {kSetControl, "\x09"}, {kSetControl, "\x0c"}}, true},
        AnswersCase{"OtherBaud", {{kSetBaudRate, Bytes({0, 0, 0x12, 0xC0})}}, false},
        AnswersCase{"NoParity", {kBaud, {kSetParity, "\x01"}}, false},
        AnswersCase{"SevenBits", {{kSetDataSize, "\x07"}}, false},
        AnswersCase{"TwoStopBits", {{kSetStopSize, "\x02"}}, false},
        AnswersCase{"HardwareFlow", {{kSetControl, "\x03"}}, false},
        AnswersCase{"DtrOn", {{kSetControl, "\x08"}}, false},
        AnswersCase{"RtsOn", {{kSetControl, "\x0b"}}, false}),
    [](const testing::TestParamInfo<AnswersCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace serial
