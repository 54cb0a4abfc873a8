#include "session/check.h"

#include "carousel/register_map.h"
#include "hostlink/host_link.h"
#include "runtime/short_text.h"
#include "serial/mapping/port_mapping.h"
#include "serial/port_table.h"
#include "session/configuration.h"
#include "session/link_wiring.h"

namespace session {

namespace {

std::string_view Trimmed(std::string_view label) {
  while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
  return label;
}

/// Pairs of readings taken of one word before it counts as not read.
constexpr int kMostReadingPairs = 5;

/// A configuration word as the controller writes it (five digits and CR LF),
/// read twice alike. Anything else is no answer and the word is not read: a
/// peer that is not the controller, or streams digits, reads as nothing.
std::optional<uint16_t> ReadWellFormedWord(hostlink::HostLink& link, serial::OperatorStop& stop, uint16_t dataWord) {
  for (int pair = 0; pair < kMostReadingPairs; ++pair) {
    const std::optional<uint16_t> first = runtime::WellFormedWord(link.ReadDataWord(dataWord));
    if (!first) return std::nullopt;
    const std::optional<uint16_t> second = runtime::WellFormedWord(link.ReadDataWord(dataWord));
    if (!second) return std::nullopt;
    if (*first == *second) return first;
    if (stop.Requested() || link.LineLostAt()) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint16_t> CheckResult::SerialNumber() const {
  for (const CheckedWord& word : words) {
    if (word.dataWord == carousel::DataWord::SNbr) return word.value;
  }
  return std::nullopt;
}

std::vector<std::string_view> CheckResult::NotRead() const {
  std::vector<std::string_view> missing;
  for (const CheckedWord& word : words) {
    if (!word.value) missing.push_back(word.label);
  }
  return missing;
}

std::string_view CheckResultName(int status) {
  switch (status) {
    case check_status::kAnswered: return "answered";
    case check_status::kLineNotOpened: return "line not opened";
    case check_status::kNoCommunication: return "no communication";
    case check_status::kWordsNotRead: return "words not read";
    case check_status::kStopped: return "stopped";
    default: break;
  }
  constexpr int kSignalStatusBase = 128;  // a shell's 128 + n for "ended by signal n"
  return status > kSignalStatusBase && status < kSignalStatusBase + 65 ? "stopped" : "";
}

std::string_view CheckResultInWords(int status) {
  switch (status) {
    case check_status::kAnswered: return "the controller answered, and every word was read";
    case check_status::kLineNotOpened: return "the line did not open: nothing was sent";
    case check_status::kNoCommunication: return "no \"CC\" from the controller";
    case check_status::kWordsNotRead: return "the controller answered, but not every word could be read";
    case check_status::kStopped: return "stopped by Esc";
    default: break;
  }
  return CheckResultName(status) == "stopped" ? "stopped by a signal" : "";
}

int CheckResult::Status() const {
  if (stopped) return check_status::kStopped;
  if (!opened) return check_status::kLineNotOpened;
  if (!linkUp) return check_status::kNoCommunication;
  if (!NotRead().empty()) return check_status::kWordsNotRead;
  return check_status::kAnswered;
}

CheckResult RunCheck(serial::OperatorStop& stop, serial::Device& device, int port, SessionObserver& events,
                     hostlink::TransactionObserver* transactions) {
  // Wired as the session wires them; the words are believed only as the
  // controller writes them.
  LinkWiring wired{device, stop, transactions};
  hostlink::HostLink& link = wired.link;

  CheckResult result;
  result.port = port;
  result.device = serial::DevicePathFor(port);
  events.PortChosen(port, result.device);
  result.openStatus = link.OpenLink(port);
  events.ComportOpened(result.openStatus);
  // A line whose settings did not take would carry garbled requests: in
  // doubt, nothing goes out on it.
  result.opened = wired.ports.Lookup(port) != nullptr && result.openStatus == 0;
  if (!result.opened) return result;

  result.reply = link.CommRequest();
  result.linkUp = result.reply == "CC";
  events.LinkResult(result.linkUp);
  if (result.linkUp) {
    for (const ConfigurationWord& word : ConfigurationWords()) {
      CheckedWord checked{Trimmed(word.label), word.dataWord, std::nullopt};
      // Only Esc is taken here: a key typed ahead is no stop.
      if (!stop.Requested() && !stop.Ended()) {
        checked.value = ReadWellFormedWord(link, stop, word.dataWord);
        events.ConfigurationWord(word.label, checked.value);
      }
      result.words.push_back(checked);
    }
  }
  result.stopped = stop.Requested() || stop.Ended();

  // The goodbye, as the session's exit steps send it: also after a stop,
  // which has to be let go of for it to go out, and whole.
  stop.LetGo();
  link.RunWhole(true);
  link.SendCQ();
  result.saidGoodbye = true;
  return result;
}

}  // namespace session
