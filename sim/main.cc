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

#include "sim/options.h"
#include "sim/server.h"
#include "sim/tcp_server.h"

namespace {

int stopPipe[2] = {-1, -1};

void RequestStop(int) {
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(stopPipe[1], &byte, 1);
}

int Fail(const std::string& message, int code) {
  std::cerr << "carousel-sim: " << message << std::endl;
  return code;
}

// Points link at the device; an old symlink is replaced, anything else is kept.
bool MakeLink(const std::string& link, const std::string& device, std::string& error) {
  if (symlink(device.c_str(), link.c_str()) == 0) return true;
  struct stat info{};
  if (errno == EEXIST && lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
      unlink(link.c_str()) == 0 && symlink(device.c_str(), link.c_str()) == 0) {
    return true;
  }
  error = "cannot make the link " + link + ": " + std::strerror(errno);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const sim::OptionsOutcome parsed = sim::ParseOptions({argv + 1, argv + argc});
  if (parsed.what == sim::OptionsOutcome::What::Help) {
    std::cout << sim::HelpText();
    return 0;
  }
  if (parsed.what == sim::OptionsOutcome::What::Error) return Fail(parsed.error, 2);
  const sim::SimOptions& options = parsed.options;

  std::ofstream traceFile;
  if (!options.tracePath.empty()) {
    traceFile.open(options.tracePath, std::ios::out | std::ios::trunc);
    if (!traceFile) return Fail("cannot write the trace " + options.tracePath, 1);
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
    sim::CloseLine(line);
    return Fail(error, 1);
  }

  if (pipe2(stopPipe, O_CLOEXEC) != 0) return Fail("cannot make the stop pipe", 1);
  struct sigaction action{};
  action.sa_handler = RequestStop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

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
    char target[256] = {};
    if (readlink(options.linkPath.c_str(), target, sizeof target - 1) > 0 &&
        line.devicePath == target) {
      unlink(options.linkPath.c_str());
    }
  }
  sim::CloseLine(line);
  log.Note("stopped after " + std::to_string(controller.Requests()) + " requests, " +
           std::to_string(model.Collisions()) + " collisions");
  return 0;
}
