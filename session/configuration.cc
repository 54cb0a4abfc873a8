#include "session/configuration.h"

#include <string>

#include "carousel/register_map.h"

namespace session {

namespace {

struct ConfigurationWord {
  std::string_view label;  // 7 characters: every value starts in column 8
  uint16_t dataWord;
  uint16_t carousel::SessionState::*field;
};

using carousel::DataWord;
using carousel::SessionState;

constexpr ConfigurationWord kConfigurationWords[] = {
    {"Levels ", DataWord::Levels, &SessionState::Levels},
    {"CarPos ", DataWord::CarPos, &SessionState::CarPos},
    {"S-Nbr  ", DataWord::SNbr, &SessionState::SNbr},
    {"zOfs   ", DataWord::zOfs, &SessionState::zOfs},
    {"dzPlc  ", DataWord::dzPlc, &SessionState::dzPlc},
    {"zPth   ", DataWord::zPth, &SessionState::zPth},
    {"zXfer  ", DataWord::zXfer, &SessionState::zXfer},
    {"dzXfer ", DataWord::dzXfer, &SessionState::dzXfer},
};

/// The margin above the upper transfer position that the sum line adds.
constexpr uint16_t kTransferMargin = 50;

}  // namespace

void ReadConfiguration(SessionContext& session) {
  console::Console& console = session.console;
  for (const ConfigurationWord& word : kConfigurationWords) {
    console.Write(word.label);
    uint16_t& value = session.state.*word.field;
    value = session.carousel.ReadDataValue(session.Port(), word.dataWord);
    session.events.ConfigurationWord(word.label, value);
    console.Write(std::to_string(value));
    console::NewLine(console);
  }
  const auto sum = static_cast<uint16_t>(session.state.zXfer + session.state.dzXfer + kTransferMargin);
  console.Write(std::to_string(sum));
  console::NewLine(console);
}

void ActivateCarousel(SessionContext& session) {
  session.console.Write("Activate ");
  session.console.Flush();
  session.link.SetRelay(session.Port(), carousel::Relay::Activation);
  session.carousel.WaitReady(session.Port());
  console::NewLine(session.console);
  session.carousel.InitializeCarousel();
}

}  // namespace session
