#include "serial/network/telnet_codec.h"

#include <utility>

namespace serial {

using namespace telnet;

namespace {

constexpr std::size_t kLongestSubnegotiation = 64;
// Answers kept until taken: a few more than the commands of one negotiation,
// so that a server that sends answers without end cannot fill the memory.
constexpr std::size_t kMostAnswers = 32;

std::string Command(uint8_t verb, uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

bool WeWantToPerform(uint8_t option, bool comPort) {
  return option == kBinary || option == kSuppressGoAhead || (comPort && option == kComPort);
}

bool WeWantThemToPerform(uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

bool IsAnsweredCommand(uint8_t command) {
  return (command >= kSetBaudRate && command <= kSetControl) || command == kPurgeData;
}

}  // namespace

std::string TelnetCodec::Start(bool comPort) {
  comPortWanted_ = comPort;
  std::string out;
  for (uint8_t option : {kBinary, kSuppressGoAhead}) {
    ours_[option].asked = true;
    theirs_[option].asked = true;
    out += Command(kWill, option) + Command(kDo, option);
  }
  if (comPort) {
    ours_[kComPort].asked = true;
    comPort_ = OptionState::Asked;
    out += Command(kWill, kComPort);
  }
  return out;
}

std::string TelnetCodec::EncodeData(std::string_view data) const {
  std::string out;
  out.reserve(data.size() + 2);
  for (char c : data) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
    // Outside binary mode a bare CR is "CR NUL" (RFC 854).
    if (c == '\r' && !ours_[kBinary].enabled) out.push_back('\0');
  }
  return out;
}

std::string TelnetCodec::Decode(std::string_view received) {
  std::string data;
  for (std::size_t i = 0; i < received.size(); ++i) {
    const auto byte = static_cast<uint8_t>(received[i]);
    switch (phase_) {
      case Phase::Data:
        if (byte == kIac) {
          phase_ = Phase::Command;
        } else if (!(lastWasCr_ && byte == 0 && !theirs_[kBinary].enabled)) {
          data.push_back(static_cast<char>(byte));
          lastWasCr_ = byte == '\r';
        } else {
          lastWasCr_ = false;  // the NUL of a CR NUL outside binary mode
        }
        break;
      case Phase::Command:
        phase_ = Phase::Data;
        lastWasCr_ = false;
        if (byte == kIac) {
          data.push_back(static_cast<char>(byte));
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          phase_ = Phase::Option;
        } else if (byte == kSb) {
          sub_.clear();
          phase_ = Phase::Sub;
        }  // NOP, GA and the other one-byte commands mean nothing on a serial line
        break;
      case Phase::Option:
        Negotiate(verb_, byte);
        phase_ = Phase::Data;
        break;
      case Phase::Sub:
        if (byte == kIac) {
          phase_ = Phase::SubIac;
        } else if (sub_.size() < kLongestSubnegotiation) {
          sub_.push_back(static_cast<char>(byte));
        }
        break;
      case Phase::SubIac:
        if (byte == kIac) {
          if (sub_.size() < kLongestSubnegotiation) sub_.push_back(static_cast<char>(byte));
          phase_ = Phase::Sub;
        } else {
          // SE ends it; anything else is a broken subnegotiation, ended here
          // and the byte taken as the command it is.
          EndSubnegotiation();
          phase_ = Phase::Command;
          if (byte != kSe) --i;
        }
        if (byte == kSe) phase_ = Phase::Data;
        break;
    }
  }
  return data;
}

void TelnetCodec::Negotiate(uint8_t verb, uint8_t option) {
  const bool asksUs = verb == kDo || verb == kDont;
  Side& side = asksUs ? ours_[option] : theirs_[option];
  const bool wanted = asksUs ? WeWantToPerform(option, comPortWanted_) : WeWantThemToPerform(option);
  const bool enable = verb == kDo || verb == kWill;
  const uint8_t yes = asksUs ? kWill : kDo;
  const uint8_t no = asksUs ? kWont : kDont;
  if (enable) {
    // Only a change of state is answered, and a request we made is answered
    // by this very message: that keeps the two sides from looping.
    if (!wanted) {
      replies_ += Command(no, option);
    } else if (!side.enabled) {
      if (!side.asked) replies_ += Command(yes, option);
      side.enabled = true;
    }
  } else if (side.enabled || side.asked) {
    if (!side.asked) replies_ += Command(no, option);
    side.enabled = false;
  }
  side.asked = false;
  if (asksUs && option == kComPort && comPortWanted_) {
    comPort_ = side.enabled ? OptionState::Accepted : OptionState::Refused;
  }
}

void TelnetCodec::EndSubnegotiation() {
  if (sub_.size() < 2 || static_cast<uint8_t>(sub_[0]) != kComPort) return;
  const auto code = static_cast<uint8_t>(sub_[1]);
  if (code < kServerOffset || !IsAnsweredCommand(static_cast<uint8_t>(code - kServerOffset))) return;
  // Answers count only once the server has taken the option, and only so many.
  if (comPort_ != OptionState::Accepted || answers_.size() >= kMostAnswers) return;
  answers_.push_back({static_cast<uint8_t>(code - kServerOffset), sub_.substr(2)});
}

std::string TelnetCodec::TakeReplies() { return std::exchange(replies_, {}); }

std::vector<ComPortAnswer> TelnetCodec::TakeComPortAnswers() { return std::exchange(answers_, {}); }

std::string TelnetCodec::ComPortCommand(uint8_t command, std::string_view value) {
  std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                  static_cast<char>(command)};
  for (char c : value) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
  }
  out += {static_cast<char>(kIac), static_cast<char>(kSe)};
  return out;
}

std::string TelnetCodec::LineSettingsCommands(const LineSettings& settings) {
  const uint32_t baud = settings.baud;
  const std::string baudBytes{static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
                              static_cast<char>(baud >> 8), static_cast<char>(baud)};
  // RFC 2217 numbers: parity 1 none, 2 odd, 3 even; stop size 1 one, 2 two.
  char parity = 1;
  if (settings.parity == 'E' || settings.parity == 'e') parity = 3;
  if (settings.parity == 'O' || settings.parity == 'o') parity = 2;
  const char stopSize = settings.stopBits == 2 ? 2 : 1;
  return ComPortCommand(kSetBaudRate, baudBytes) +
         ComPortCommand(kSetDataSize, std::string(1, static_cast<char>(settings.dataBits))) +
         ComPortCommand(kSetParity, std::string(1, parity)) + ComPortCommand(kSetStopSize, std::string(1, stopSize)) +
         ComPortCommand(kSetControl, std::string(1, static_cast<char>(kNoFlowControl))) +
         ComPortCommand(kSetControl, std::string(1, static_cast<char>(kDtrOff))) +
         ComPortCommand(kSetControl, std::string(1, static_cast<char>(kRtsOff)));
}

bool TelnetCodec::AnswersAgree(const std::vector<ComPortAnswer>& answers, const LineSettings& settings) {
  const std::string asked = LineSettingsCommands(settings);
  for (const ComPortAnswer& answer : answers) {
    if (answer.command == kPurgeData) continue;
    if (answer.command == kSetControl) {
      if (answer.value.size() != 1) return false;
      // One command sets one of three groups: outbound flow control, DTR, RTS.
      const auto value = static_cast<uint8_t>(answer.value[0]);
      if (value >= 1 && value <= 3 && value != kNoFlowControl) return false;
      if (value >= 7 && value <= 9 && value != kDtrOff) return false;
      if (value >= 10 && value <= 12 && value != kRtsOff) return false;
      continue;
    }
    // The other answers repeat the value asked for.
    if (asked.find(ComPortCommand(answer.command, answer.value)) == std::string::npos) return false;
  }
  return true;
}

std::string TelnetCodec::PurgeCommand() {
  return ComPortCommand(kPurgeData, std::string(1, static_cast<char>(kPurgeBoth)));
}

}  // namespace serial
