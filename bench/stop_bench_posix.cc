// The operator's stop in every state of the real program: for each state it
// presses Esc, and in a second run sends SIGTERM, and prints two figures:
// the requests that reached the controller after the stop other than the
// exit steps (the goal is none), and the time from the stop to the end of the
// program (the goal: one transaction plus the exit steps; a lost line 1 s).
//
// The program runs in a pseudo-terminal of the benchmark's own, so the moment
// of the stop is the moment its Esc was written or its signal sent (a request
// that reaches the controller within 1 ms of it was already on its way). The
// controller is the tests' own peer on a pseudo-terminal (every request with
// the moment it came), or a small network peer here for the network states.
//
// Prints figures and asserts nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/controller_peer.h"
#include "tests/e2e_harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Request = e2e::ControllerPeer::Request;

/// The requests of the exit steps: whatever else comes after the stop counts.
const std::set<std::string> kExitSteps = {"RS 1603", "ST 1600", "ST 1903", "ST 1902", "RD 2", "WR DM123 0", "CQ"};

// ---- The program in a pseudo-terminal of the benchmark's own -------------------

class Program {
 public:
  /// Starts carousel-service with COM1 at `device`.
  explicit Program(const std::string& device) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("CAROUSEL_COM1", device.c_str(), 1);
      setenv("CAROUSEL_LOG_DIR", "off", 1);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      const std::string binary = e2e::ServiceBinary();
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  void Type(std::string_view bytes) {
    if (master_ < 0) return;
    [[maybe_unused]] const ssize_t n = write(master_, bytes.data(), bytes.size());
  }
  /// Reads what the screen got so far; answers the start's cursor query.
  void Drain() {
    char buffer[4096];
    for (ssize_t n; master_ >= 0 && (n = read(master_, buffer, sizeof buffer)) > 0;) {
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
    if (!answered_ && screen_.find("\x1b[6n") != std::string::npos) {
      answered_ = true;
      Type("\x1b[1;1R");
    }
  }
  /// Waits until the screen got `text`.
  bool WaitFor(const std::string& text, std::chrono::milliseconds patience = e2e::kPatience) {
    return e2e::WaitUntil(
        [&] {
          Drain();
          return screen_.find(text) != std::string::npos;
        },
        patience);
  }
  /// Waits until the program ended, draining its screen; the moment it had ended.
  std::optional<Clock::time_point> WaitForEnd(std::chrono::milliseconds patience = 60s) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      Drain();
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        status_ = status;
        return Clock::now();
      }
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }
  /// Through the notice and both prompts.
  bool LogIn() {
    if (!WaitFor("[Y]es")) return false;
    Type("y");
    if (!WaitFor("Enter Port Number")) return false;
    Type("1\r");
    if (!WaitFor("Enter Operator Name")) return false;
    Type("Bench\r");
    return true;
  }
  bool WaitForMenu() {
    return WaitFor("Please select now >", 60s) && e2e::WaitUntil([&] {
             Drain();
             return e2e::WaitsForKey(pid_);
           });
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  bool answered_ = false;
  std::string screen_;
};

// ---- Network peers ----------------------------------------------------------------

/// A TCP listener on 127.0.0.1 that serves one connection with `serve`.
class NetworkPeer {
 public:
  /// `flood`: stream bytes without an end of line at the program for as long
  /// as it is connected; otherwise take what comes and answer nothing (a
  /// telnet server that never answers the negotiation).
  explicit NetworkPeer(bool flood) : flood_(flood) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 4) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~NetworkPeer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }
  std::vector<Request> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    int connection = -1;
    std::string pending;
    const std::string flood(4096, 'x');
    while (!stop_) {
      if (connection < 0) {
        pollfd entry{listener_, POLLIN, 0};
        if (poll(&entry, 1, 20) > 0) connection = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        continue;
      }
      pollfd entry{connection, static_cast<short>(POLLIN | (flood_ ? POLLOUT : 0)), 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      if ((entry.revents & POLLIN) != 0) {
        char buffer[512];
        const ssize_t n = read(connection, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          close(connection);
          connection = -1;
          continue;
        }
        if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
          std::string text = pending.substr(0, cr);
          pending.erase(0, cr + 1);
          // Telnet's own bytes are no request.
          text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c < 32 || c > 126; }), text.end());
          if (text.empty()) continue;
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back({text, Clock::now()});
        }
      }
      if (flood_ && (entry.revents & POLLOUT) != 0) {
        [[maybe_unused]] const ssize_t n = write(connection, flood.data(), flood.size());
      }
    }
    if (connection >= 0) close(connection);
  }

  bool flood_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- The states -------------------------------------------------------------------

/// One state: where the program is taken, and how its stop goes.
struct State {
  const char* name;
  const char* note;  // how the state is made
  /// Brings the program (already logged in where the state needs it) into the
  /// state; false when it could not.
  std::function<bool(Program&, e2e::ControllerPeer&)> enter;
  /// The controller's misbehaviour, set before the start.
  std::function<void(e2e::ControllerPeer&)> prepare = [](e2e::ControllerPeer&) {};
  bool logIn = true;
  /// Over the network instead: a peer that floods, or one that never answers the negotiation.
  enum class Network { None, Flood, SilentTelnet } network = Network::None;
  /// Esc ends the command and the menu goes on: the end is the menu waiting again.
  bool escEndsTheCommandOnly = false;
};

struct Figures {
  long requests = -1;  // after the stop, other than the exit steps; -1: not measured
  double milliseconds = -1;
  std::string problem;
};

/// A request that reaches the controller this soon after the stop was sent
/// before the program could see it: a pseudo-terminal takes some tens of
/// microseconds to carry the request, and as long to carry the Esc.
constexpr auto kOnItsWay = 1ms;

/// The requests sent after `stop`, other than the exit steps (and, when
/// `menuGoesOn`, the lift reading of the menu's next pass); each is named on
/// standard error.
long RequestsAfter(const std::vector<Request>& requests, Clock::time_point stop, bool menuGoesOn) {
  long count = 0;
  for (const Request& r : requests) {
    if (r.at <= stop + kOnItsWay || kExitSteps.count(r.text) != 0 || (menuGoesOn && r.text == "RD DM6")) continue;
    std::fprintf(stderr, "  after the stop (+%.3f ms): %s\n",
                 std::chrono::duration<double, std::milli>(r.at - stop).count(), r.text.c_str());
    ++count;
  }
  return count;
}

bool AwaitRequest(e2e::ControllerPeer& peer, const std::string& text, std::size_t from = 0) {
  return e2e::WaitUntil([&] {
    const std::vector<std::string> texts = peer.Texts();
    return std::find(texts.begin() + static_cast<std::ptrdiff_t>(std::min(from, texts.size())), texts.end(), text) !=
           texts.end();
  });
}

Figures Measure(const State& state, int signal) {
  Figures figures;
  e2e::ControllerPeer peer;
  state.prepare(peer);
  std::unique_ptr<NetworkPeer> network;
  std::string device = peer.Device();
  if (state.network != State::Network::None) {
    network = std::make_unique<NetworkPeer>(state.network == State::Network::Flood);
    device = (state.network == State::Network::Flood ? "tcp://127.0.0.1:" : "rfc2217://127.0.0.1:") +
             std::to_string(network->Port()) + "?latency=20";
  }
  Program program(device);
  if (state.logIn && !program.LogIn()) {
    figures.problem = "no prompts";
    return figures;
  }
  if (!state.enter(program, peer)) {
    figures.problem = "state not reached";
    return figures;
  }
  const Clock::time_point stop = Clock::now();
  if (signal == 0) {
    program.Type("\x1b");
  } else {
    kill(program.Pid(), signal);
  }
  std::optional<Clock::time_point> end;
  const bool menuGoesOn = signal == 0 && state.escEndsTheCommandOnly;
  if (menuGoesOn) {
    // The command ends and the menu reads its lift again, then waits for a key.
    const std::size_t before = peer.Count();
    if (e2e::WaitUntil([&] {
          program.Drain();
          return peer.Count() >= before + 2 && e2e::WaitsForKey(program.Pid());
        })) {
      end = Clock::now();
    }
    program.Type("\x1b");
    program.WaitForEnd();
  } else {
    end = program.WaitForEnd();
  }
  if (!end) {
    figures.problem = "did not end";
    return figures;
  }
  // What came after the program ended cannot have come from it; the peer's
  // thread may still be writing the last request down.
  std::this_thread::sleep_for(20ms);
  figures.requests = RequestsAfter(network ? network->Requests() : peer.Requests(), stop, menuGoesOn);
  figures.milliseconds = std::chrono::duration<double, std::milli>(*end - stop).count();
  return figures;
}

std::vector<State> States() {
  auto atMenu = [](Program& program, e2e::ControllerPeer&) { return program.WaitForMenu(); };
  return {
      {"the port prompt", "waiting at \"Enter Port Number\"",
       [](Program& program, e2e::ControllerPeer&) {
         if (!program.WaitFor("[Y]es")) return false;
         program.Type("y");
         return program.WaitFor("Enter Port Number");
       },
       [](e2e::ControllerPeer&) {}, false},
      {"the operator prompt", "waiting at \"Enter Operator Name\"",
       [](Program& program, e2e::ControllerPeer&) {
         if (!program.WaitFor("[Y]es")) return false;
         program.Type("y");
         if (!program.WaitFor("Enter Port Number")) return false;
         program.Type("1\r");
         return program.WaitFor("Enter Operator Name");
       },
       [](e2e::ControllerPeer&) {}, false},
      {"the open, tty", "the stop right behind the name's Enter: a tty opens at once",
       [](Program& program, e2e::ControllerPeer&) {
         if (!program.WaitFor("[Y]es")) return false;
         program.Type("y");
         if (!program.WaitFor("Enter Port Number")) return false;
         program.Type("1\r");
         if (!program.WaitFor("Enter Operator Name")) return false;
         program.Type("Bench\r");
         return true;
       },
       [](e2e::ControllerPeer&) {}, false},
      {"the open, rfc2217 slow negotiation", "a telnet server that never answers the negotiation",
       [](Program& program, e2e::ControllerPeer&) { return program.WaitFor("Open Comport"); },
       [](e2e::ControllerPeer&) {}, true, State::Network::SilentTelnet},
      {"the configuration readout", "replies 30 ms late; the stop once S-Nbr is read",
       [](Program&, e2e::ControllerPeer& peer) { return AwaitRequest(peer, "RD DM109"); },
       [](e2e::ControllerPeer& peer) { peer.ReplyAfter(30ms); }},
      {"the activation", "replies 30 ms late; the stop at ST 1801",
       [](Program&, e2e::ControllerPeer& peer) { return AwaitRequest(peer, "ST 1801"); },
       [](e2e::ControllerPeer& peer) { peer.ReplyAfter(30ms); }},
      {"the initialisation", "replies 30 ms late; the stop at ST 1603",
       [](Program&, e2e::ControllerPeer& peer) { return AwaitRequest(peer, "ST 1603"); },
       [](e2e::ControllerPeer& peer) { peer.ReplyAfter(30ms); }},
      {"the menu at rest", "waiting for a key", atMenu},
      {"a lift move", "F, with the lift busy for good (relay 6902 reads 1)",
       [](Program& program, e2e::ControllerPeer& peer) {
         if (!program.WaitForMenu()) return false;
         const std::size_t before = peer.Count();
         program.Type("F");
         return AwaitRequest(peer, "RD 6902", before);
       },
       [](e2e::ControllerPeer& peer) { peer.Reply("RD 6902", "1"); }},
      {"a test cycle", "N, the turn test, under way",
       [](Program& program, e2e::ControllerPeer& peer) {
         if (!program.WaitForMenu()) return false;
         const std::size_t before = peer.Count();
         program.Type("N");
         return AwaitRequest(peer, "ST 1702", before);
       },
       [](e2e::ControllerPeer&) {}, true, State::Network::None, true},
      {"an endless re-reading", "the menu's lift reading never agrees",
       [](Program& program, e2e::ControllerPeer& peer) {
         if (!program.WaitFor("Please select now >", 60s)) return false;
         const std::size_t drawn = peer.Count();
         return e2e::WaitUntil([&] { return peer.Count() >= drawn + 50; });
       },
       [](e2e::ControllerPeer& peer) { peer.NeverAgree(6); }},
      {"a flooded network line", "tcp:// to a peer that streams bytes without an end of line",
       [](Program& program, e2e::ControllerPeer&) { return program.WaitFor("Open Comport"); },
       [](e2e::ControllerPeer&) {}, true, State::Network::Flood},
      {"a lost line", "the device gone during F; the prompt line says so",
       [](Program& program, e2e::ControllerPeer& peer) {
         if (!program.WaitForMenu()) return false;
         peer.Vanish();
         program.Type("F");
         return program.WaitFor("The line was lost at ");
       }},
  };
}

/// The two figures as two cells of the table.
std::string Cell(const Figures& f) {
  if (!f.problem.empty()) return f.problem + " | -";
  char text[64];
  std::snprintf(text, sizeof text, "%ld | %.0f ms", f.requests, f.milliseconds);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 1;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--state") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_stop [--runs N] [--state TEXT]\n");
      return 2;
    }
  }
  std::printf("The stop in each state: requests after the stop other than the exit steps | time from the stop\n");
  std::printf("to the end of the program (the worst of %d run%s).\n\n", runs, runs == 1 ? "" : "s");
  std::printf("| state | Esc: requests after | Esc: end after | SIGTERM: requests after | SIGTERM: end after | how |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const State& state : States()) {
    if (std::string(state.name).find(only) == std::string::npos) continue;
    Figures worst[2];
    for (int s = 0; s < 2; ++s) {
      for (int run = 0; run < runs; ++run) {
        const Figures f = Measure(state, s == 0 ? 0 : SIGTERM);
        if (!f.problem.empty() || worst[s].requests < 0 || f.requests > worst[s].requests ||
            f.milliseconds > worst[s].milliseconds) {
          if (worst[s].problem.empty()) {
            worst[s].requests = std::max(worst[s].requests, f.requests);
            worst[s].milliseconds = std::max(worst[s].milliseconds, f.milliseconds);
            worst[s].problem = f.problem;
          }
        }
      }
    }
    std::printf("| %s | %s | %s | %s%s |\n", state.name, Cell(worst[0]).c_str(), Cell(worst[1]).c_str(), state.note,
                state.escEndsTheCommandOnly ? "; Esc ends the cycle, the end is the menu waiting again" : "");
    std::fflush(stdout);
  }
  return 0;
}
