#include "session/session.h"

#include <optional>
#include <string>

#include "carousel/carousel.h"
#include "console/keyboard.h"
#include "console/line_input.h"
#include "hostlink/host_link.h"
#include "runtime/short_text.h"
#include "serial/mapping/port_mapping.h"
#include "serial/port_table.h"
#include "session/configuration.h"
#include "session/keyboard_operator.h"
#include "session/link_wiring.h"
#include "session/menu_loop.h"
#include "session/menu_screen.h"
#include "session/safety_notice.h"
#include "session/stop_notices.h"

namespace session {

namespace {

/// Shown when the controller did not answer: the device's usual layout.
constexpr uint16_t kDefaultCarPos = 9;
constexpr uint16_t kDefaultLevels = 21;

void StartColours(console::Console& console) {
  console.TextBackground(console::kLightGrey);
  console.TextColor(console::kBlue);
  console.ClrScr();
}

/// How the two prompts ended.
enum class PromptOutcome { Answered, NotANumber, InputEnded };

/// The port number and the operator's name, each read or, when given
/// before the start, written after its prompt as if typed. An input that
/// ended (end of input, Ctrl+C, Ctrl+D, hang-up, termination) answers
/// neither prompt; so does an Esc typed ahead of an answered name.
PromptOutcome AskPortAndOperator(console::Console& console, console::Keyboard& keyboard, carousel::SessionState& state,
                                 SessionObserver& events, const PromptAnswers& answers) {
  const auto answer = [&console](std::string_view text) {
    console.WriteGlyphs(text);
    console.Write("\r\n");
  };
  console.Write("Enter Port Number to Travik [1,2] ");
  console.Flush();
  std::optional<int32_t> port = answers.port;
  if (port) {
    answer(std::to_string(*port));
  } else {
    port = console::ReadInteger(console);
  }
  if (!port) {
    if (console.EndRequested()) return PromptOutcome::InputEnded;
    events.PortInvalid();
    if (console.WhereX() != 1) console::NewLine(console);
    console.Write("Invalid numeric input");
    console::NewLine(console);
    console.Flush();
    return PromptOutcome::NotANumber;
  }
  state.PortNumber = *port;
  events.PortChosen(*port, serial::DevicePathFor(*port));
  console.Write("Enter Operator Name ");
  console.Flush();
  if (answers.operatorName) {
    state.OperatorName = answers.operatorName->substr(0, runtime::kShortTextMax);
    answer(state.OperatorName);
    console.Flush();
    // No key was read for it: an Esc typed ahead is the operator's stop,
    // before the port is opened, as at a prompt that waits.
    if (keyboard.LookForStop()) return PromptOutcome::InputEnded;
  } else {
    state.OperatorName = console.ReadLine();
  }
  // The link's opening flushes the keyboard and with it the Esc that the end
  // delivers: it has to be seen here, before anything is opened or sent.
  if (console.EndRequested()) return PromptOutcome::InputEnded;
  events.OperatorNamed(state.OperatorName);
  return PromptOutcome::Answered;
}

/// Opens the link and asks for communication; true on the exact answer "CC".
/// A port that could not be opened is reported, and the operator's key awaited.
bool RequestCommunication(SessionContext& session, serial::PortTable& ports) {
  console::Console& console = session.console;
  console.Write("Open Comport ");
  console.Flush();
  // Keys typed before the open belong to nobody, but an Esc or end signal
  // since the prompts is the operator's stop and stands.
  console::Keyboard& keyboard = session.keyboard;
  const bool stopped = !keyboard.AbortRequested() && keyboard.LookForStop();
  keyboard.FlushKeyboard();
  if (stopped) keyboard.RequestAbort();
  const int status = session.link.OpenLink(session.Port());
  session.events.ComportOpened(status);
  if (ports.Lookup(session.Port()) == nullptr) {
    console.Write("Invalid Port Number: " + std::to_string(session.Port()) + "   E" + std::to_string(status));
    console.Flush();
    // After the stop no key is awaited: the session ends as it stands.
    if (!session.keyboard.LookForStop()) console.ReadKey();
  }
  console.Write(std::to_string(status));
  console::NewLine(console);
  return session.link.CommRequest() == "CC";
}

}  // namespace

int RunSession(console::Console& console, console::Clock& clock, serial::Device& device,
               SessionObserver& events, hostlink::TransactionObserver* transactions, const PromptAnswers& answers) {
  // Keys typed before the start must not answer the notice. The line's
  // waits end for Esc and the end signals as the keyboard sees them.
  OperatorKeys keys{console, clock, events};
  console::Keyboard& keyboard = keys.keyboard;
  LinkWiring wired{device, keys.stop, transactions};
  serial::PortTable& ports = wired.ports;
  hostlink::HostLink& link = wired.link;
  carousel::SessionState state;
  carousel::Carousel carousel{link, keys.stop, state};
  carousel.SetObserver(&events);
  SessionContext session{console, keyboard, link, carousel, state, false, events};
  link.OnLineLost([&session](std::chrono::system_clock::time_point at) {
    session.events.LineLost(at);
    ShowOnPromptLine(session, LineLostText(at));
  });

  StartColours(console);
  const bool accepted = ShowSafetyNotice(console);
  events.NoticeAnswered(accepted);
  if (!accepted) {
    ShowRefusal(console);
    return 0;
  }

  keyboard.ClearKeyBuffer();
  state.CarPos = kDefaultCarPos;
  state.Levels = kDefaultLevels;
  session.linkUp = false;
  console.ClrScr();
  state.LastKey = 0;
  switch (AskPortAndOperator(console, keyboard, state, events, answers)) {
    case PromptOutcome::Answered:
      break;
    case PromptOutcome::NotANumber:
      return kInvalidNumericInput;
    case PromptOutcome::InputEnded:
      return 0;
  }

  const bool answered = RequestCommunication(session, ports);
  events.LinkResult(answered);
  if (answered) {
    console.Write("Communication Request to Hardware CC");
    console::NewLine(console);
    console::NewLine(console);
    ReadConfiguration(session);
    ActivateCarousel(session);
    session.linkUp = true;
  } else {
    console.Write("No Communication to Hardware...");
    console.Flush();
  }

  ShowMenuScreen(session, clock);
  events.MenuShown();
  RunMenuLoop(session);
  RunExitSteps(session);
  if (!answered) return kNoLink;
  return link.LineLostAt() ? kLineLost : 0;
}

}  // namespace session
