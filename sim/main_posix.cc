// carousel-sim on Linux: the carousel's controller, played on a
// pseudo-terminal or a serial port for carousel-service to talk to.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "runtime/system_error.h"
#include "serial/tty/uucp_lock_posix.h"
#include "sim/simulation.h"
#include "sim/stop_signal.h"
#include "sim/tcp_relay_posix.h"
#include "sim/tty_line_posix.h"

namespace {

sim::StopSignal* stopSignal = nullptr;

void RequestStop(int) { stopSignal->Raise(); }

// A fatal fault leaves no lock behind: the next user of the line would
// find it held by a process that is gone, which it can tell, but need not.
void OnFatalSignal(int signal) {
  serial::RemoveHeldLocks();
  raise(signal);  // SA_RESETHAND put the default action back
}

// True when the path names a pseudo-terminal's slave, alive or not.
bool IsPseudoTerminalPath(const std::string& path) { return path.rfind("/dev/pts/", 0) == 0; }

// Points link at the device. What stands at the path already is replaced only
// when it is a symlink left behind by a simulator that has gone: one whose
// target no longer exists. Anything else may be someone's, in use.
bool MakeLink(const std::string& link, const std::string& device, std::string& error) {
  if (symlink(device.c_str(), link.c_str()) == 0) return true;
  if (errno != EEXIST) {
    error = "cannot make the link " + link + ": " + runtime::SystemErrorText(errno);
    return false;
  }
  struct stat info{};
  char target[4096] = {};
  const bool isLink = lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
                      readlink(link.c_str(), target, sizeof target - 1) > 0;
  struct stat targetInfo{};
  const bool stale = isLink && stat(link.c_str(), &targetInfo) != 0 && errno == ENOENT;
  if (!stale) {
    error = "cannot make the link " + link + ": it exists" +
            (isLink ? std::string(" and points at ") + target +
                          (IsPseudoTerminalPath(target) ? ", a pseudo-terminal in use" : "")
                    : std::string()) +
            "; remove it or choose another --link";
    return false;
  }
  // A new link beside it, renamed over the stale one in one step.
  const std::string fresh = link + ".new-" + std::to_string(getpid());
  unlink(fresh.c_str());
  if (symlink(device.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
    error = "cannot replace the stale link " + link + ": " + runtime::SystemErrorText(errno);
    unlink(fresh.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using sim::Fail;
  int status = 0;
  const std::optional<sim::SimOptions> taken = sim::TakeCommandLine({argv + 1, argv + argc}, status);
  if (!taken) return status;
  const sim::SimOptions& options = *taken;

  std::ofstream traceFile;
  if (!sim::OpenTrace(options, traceFile)) return 1;

  // Set up before the link exists, so that no end signal can leave it behind.
  sim::StopSignal stop;
  if (!stop.Valid()) return Fail("cannot make the stop pipe", 1);
  stopSignal = &stop;
  struct sigaction action{};
  action.sa_handler = RequestStop;
  // A closed terminal ends the simulator as cleanly as a kill: the link goes.
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction fatal{};
  fatal.sa_handler = OnFatalSignal;
  fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signalNumber : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(signalNumber, &fatal, nullptr);

  // A serial port is looked at as the program does: a line another tool
  // holds is left alone, and ours is locked while we serve on it.
  serial::LockAttempt lock;
  if (!options.devicePath.empty()) {
    lock = serial::TakeLineLock(options.devicePath);
    for (const std::string& note : lock.notes) std::cerr << "carousel-sim: " << note << std::endl;
    if (lock.refused) {
      return Fail(lock.device + " is in use by " +
                      (lock.holder > 0 ? "process " + std::to_string(lock.holder) : std::string("another program")) +
                      " (lock file " + lock.lockPath + ")",
                  1);
    }
  }

  std::string error;
  std::unique_ptr<sim::TtyLine> line = options.devicePath.empty()
                                           ? sim::TtyLine::OpenPseudoTerminal(stop, error)
                                           : sim::TtyLine::OpenSerialDevice(options.devicePath, stop, error);
  if (!line) return Fail(error, 1);
  const std::string device = line->Address();
  if (!options.linkPath.empty() && !MakeLink(options.linkPath, device, error)) return Fail(error, 1);

  std::unique_ptr<sim::TcpRelay> relay;
  if (options.tcpPort >= 0 && !(relay = sim::TcpRelay::Listen(options.tcpPort, device, error))) {
    if (!options.linkPath.empty()) unlink(options.linkPath.c_str());
    return Fail(error, 1);
  }

  std::cout << device << std::endl;
  sim::Simulation simulation(options, traceFile);
  simulation.Note("serving on " + device + (options.linkPath.empty() ? "" : " (link " + options.linkPath + ")"));
  if (relay) {
    simulation.Note("serving raw TCP on " + relay->Address());
    relay->Start(static_cast<int>(stop.Handle()));
  }
  simulation.Serve(*line);
  relay.reset();  // its thread ends on the same stop

  if (!options.linkPath.empty()) {
    char target[4096] = {};
    if (readlink(options.linkPath.c_str(), target, sizeof target - 1) > 0 && device == target) {
      unlink(options.linkPath.c_str());
    }
  }
  line.reset();
  lock.lock.Release();
  return 0;
}
