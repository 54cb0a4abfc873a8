// The telnet layer of a network serial server (RFC 854/855/856/858) with the
// COM-PORT-OPTION of RFC 2217, as plain bytes in and bytes out: no socket.
//
// Principles: data bytes pass unchanged except for the doubling of IAC; the
// options we want (binary both ways, suppress-go-ahead, the com port option
// from us) are asked for once and every other option is refused, so that no
// exchange of requests can loop. Answers to our com port settings are kept
// for the port to check (a bounded number, and only once the server has taken
// the option); notifications of the server are dropped. Nothing grows
// beyond a small bound, whatever the server sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/port.h"

namespace serial {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPort = 44;

// COM-PORT-OPTION commands from the client; the server answers with 100 more.
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;

// Values of SET-CONTROL and PURGE-DATA.
inline constexpr uint8_t kNoFlowControl = 1;
inline constexpr uint8_t kDtrOff = 9;
inline constexpr uint8_t kRtsOff = 12;
inline constexpr uint8_t kPurgeBoth = 3;
}  // namespace telnet

/// One answer of the server to a COM-PORT-OPTION command: the client's
/// command number and the value bytes.
struct ComPortAnswer {
  uint8_t command = 0;
  std::string value;
};

class TelnetCodec {
 public:
  enum class OptionState { Asked, Accepted, Refused };

  /// The opening requests: binary and suppress-go-ahead both ways, and the
  /// com port option when `comPort`.
  std::string Start(bool comPort);

  /// Data bytes ready to send: IAC doubled; a CR followed by NUL while the
  /// server has not agreed that we send binary.
  std::string EncodeData(std::string_view data) const;

  /// Takes received bytes (any split) and gives the data bytes among them.
  /// Answers to the server's requests collect for TakeReplies.
  std::string Decode(std::string_view received);

  /// The bytes owed to the server since the last call.
  std::string TakeReplies();

  /// The com port option as the server has answered our offer.
  OptionState ComPort() const { return comPort_; }

  /// The server's answers to com port commands, oldest first, since the last
  /// call; the first few only, when more came.
  std::vector<ComPortAnswer> TakeComPortAnswers();

  /// SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE and SET-CONTROL for
  /// the settings with no flow control and DTR and RTS off.
  static std::string LineSettingsCommands(const LineSettings& settings);
  /// False when an answer names another value than the one the settings
  /// asked for; commands never answered count as taken.
  static bool AnswersAgree(const std::vector<ComPortAnswer>& answers, const LineSettings& settings);
  /// PURGE-DATA of both buffers of the server's port.
  static std::string PurgeCommand();
  /// One com port subnegotiation with its value bytes, IAC doubled.
  static std::string ComPortCommand(uint8_t command, std::string_view value);

 private:
  struct Side {
    bool enabled = false;
    bool asked = false;
  };
  void Negotiate(uint8_t verb, uint8_t option);
  void EndSubnegotiation();

  enum class Phase { Data, Command, Option, Sub, SubIac };
  Phase phase_ = Phase::Data;
  uint8_t verb_ = 0;
  bool lastWasCr_ = false;
  std::string sub_;
  std::string replies_;
  // Indexed by option number: options we perform (our WILL, the server's DO)
  // and options the server performs (its WILL, our DO).
  bool comPortWanted_ = false;
  Side ours_[256]{};
  Side theirs_[256]{};
  OptionState comPort_ = OptionState::Refused;
  std::vector<ComPortAnswer> answers_;
};

}  // namespace serial
