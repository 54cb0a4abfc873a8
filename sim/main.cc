// carousel-sim: the carousel's controller, played on a pseudo-terminal or a
// serial port for carousel-service to talk to.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "serial/uucp_lock_posix.h"
#include "sim/options.h"
#include "sim/server.h"
#include "sim/tcp_server.h"

namespace {

int stopPipe[2] = {-1, -1};

void RequestStop(int) {
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(stopPipe[1], &byte, 1);
}

// A fatal fault leaves no lock behind: the next user of the line would
// find it held by a process that is gone, which it can tell, but need not.
void OnFatalSignal(int signal) {
  serial::RemoveHeldLocks();
  raise(signal);  // SA_RESETHAND put the default action back
}

int Fail(const std::string& message, int code) {
  std::cerr << "carousel-sim: " << message << std::endl;
  return code;
}

// True when the path names a pseudo-terminal's slave, alive or not.
bool IsPseudoTerminalPath(const std::string& path) { return path.rfind("/dev/pts/", 0) == 0; }

// Points link at the device. What stands at the path already is replaced only
// when it is a symlink left behind by a simulator that has gone: one whose
// target no longer exists. Anything else may be someone's, in use.
bool MakeLink(const std::string& link, const std::string& device, std::string& error) {
  if (symlink(device.c_str(), link.c_str()) == 0) return true;
  if (errno != EEXIST) {
    error = "cannot make the link " + link + ": " + std::strerror(errno);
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
    error = "cannot replace the stale link " + link + ": " + std::strerror(errno);
    unlink(fresh.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const sim::OptionsOutcome parsed = sim::ParseOptions({argv + 1, argv + argc});
  if (parsed.what == sim::OptionsOutcome::What::Help) {
    std::cout << sim::HelpText();
    return 0;
  }
  if (parsed.what == sim::OptionsOutcome::What::Version) {
    std::cout << sim::VersionText();
    return 0;
  }
  if (parsed.what == sim::OptionsOutcome::What::Error) return Fail(parsed.error, 2);
  const sim::SimOptions& options = parsed.options;

  std::ofstream traceFile;
  if (!options.tracePath.empty()) {
    traceFile.open(options.tracePath, std::ios::out | std::ios::trunc);
    if (!traceFile) return Fail("cannot write the trace " + options.tracePath, 1);
  }

  // Set up before the link exists, so that no end signal can leave it behind.
  if (pipe2(stopPipe, O_CLOEXEC) != 0) return Fail("cannot make the stop pipe", 1);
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
  sim::SimLine line = options.devicePath.empty() ? sim::OpenPseudoTerminal(error)
                                                 : sim::OpenSerialDevice(options.devicePath, error);
  if (line.fd < 0) return Fail(error, 1);
  if (!options.linkPath.empty() && !MakeLink(options.linkPath, line.devicePath, error)) {
    sim::CloseLine(line);
    return Fail(error, 1);
  }

  std::unique_ptr<sim::TcpRelay> relay;
  if (options.tcpPort >= 0 && !(relay = sim::TcpRelay::Listen(options.tcpPort, line.devicePath, error))) {
    if (!options.linkPath.empty()) unlink(options.linkPath.c_str());
    sim::CloseLine(line);
    return Fail(error, 1);
  }

  std::cout << line.devicePath << std::endl;
  sim::EventLog log(std::cerr, traceFile.is_open() ? &traceFile : nullptr);
  log.Note("serving on " + line.devicePath +
           (options.linkPath.empty() ? "" : " (link " + options.linkPath + ")"));

  if (relay) {
    log.Note("serving raw TCP on " + relay->Address());
    relay->Start(stopPipe[0]);
  }

  sim::CarouselModel model(options.model);
  sim::Controller controller(model, options.faults);
  sim::Server server(line, model, controller, log, options.serve);
  server.Run(stopPipe[0]);
  relay.reset();  // its thread ends on the same stop

  if (!options.linkPath.empty()) {
    char target[4096] = {};
    if (readlink(options.linkPath.c_str(), target, sizeof target - 1) > 0 &&
        line.devicePath == target) {
      unlink(options.linkPath.c_str());
    }
  }
  sim::CloseLine(line);
  lock.lock.Release();
  const uint64_t dropped = server.DroppedRequests();
  log.Note("stopped after " + std::to_string(controller.Requests()) + " requests, " +
           std::to_string(model.Collisions()) + " collisions" +
           (dropped == 0 ? "" : ", " + std::to_string(dropped) + " requests dropped at a full queue"));
  return 0;
}
