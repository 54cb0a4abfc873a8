/*
 * Reads the carousel's configuration words one by one into the session state, in table order. Each
 * word's label is written, its reading stored in the SessionState field the table names, reported
 * to the session's events and echoed on the console. A derived upper transfer height is written
 * last. A separate step announces activation, activates the carousel and then runs its
 * initialisation.
 */
#include "session/configuration.h"

#include <string>

#include "carousel/register_map.h"

namespace session {

namespace {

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

std::span<const ConfigurationWord> ConfigurationWords() { return kConfigurationWords; }

void ReadConfiguration(SessionContext& session) {
  console::Console& console = session.console;
  for (const ConfigurationWord& word : kConfigurationWords) {
    console.Write(word.label);
    // The pointer to member picks which SessionState field this reading lands in.
    carousel::Reading& value = session.state.*word.field;
    value = session.carousel.ReadDataValue(word.dataWord);
    session.events.ConfigurationWord(word.label, value);
    // An empty reading is written as 0.
    console.Write(std::to_string(value.value_or(0)));
    console::NewLine(console);
  }
  const carousel::SessionState& state = session.state;
  // Example: zXfer 4000 and dzXfer 12 give 4000 + 12 + 50 = 4062; the sum is cut to 16 bits, and
  // missing readings count as 0.
  const auto sum = static_cast<uint16_t>(state.zXfer.value_or(0) + state.dzXfer.value_or(0) + kTransferMargin);
  console.Write(std::to_string(sum));
  console::NewLine(console);
}

void ActivateCarousel(SessionContext& session) {
  session.console.Write("Activate ");
  // Flushing first puts "Activate " on screen before Activate runs.
  session.console.Flush();
  session.carousel.Activate();
  console::NewLine(session.console);
  session.carousel.InitializeCarousel();
}

}  // namespace session
