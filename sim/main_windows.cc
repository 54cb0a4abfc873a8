// carousel-sim on Windows: the carousel's controller, played over raw TCP on
// 127.0.0.1 (Windows has no pseudo-terminal) for carousel-service to reach
// as CAROUSEL_COM1=tcp://127.0.0.1:PORT.
#include <fcntl.h>
#include <io.h>
#include <winsock2.h>
#include <windows.h>
#include <timeapi.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/utf16_windows.h"
#include "sim/simulation.h"
#include "sim/stop_signal.h"
#include "sim/tcp_line_windows.h"

namespace {

sim::StopSignal* stopSignal = nullptr;
HANDLE finished = nullptr;

// Ctrl+C and Ctrl+Break end the simulator as SIGINT does on Linux. Closing
// the window, logging off and shutting down end the process as soon as the
// handler returns: it waits (as long as the system allows) for the trace's
// last lines first.
BOOL WINAPI OnConsoleControl(DWORD event) {
  stopSignal->Raise();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(finished, 4000);
  }
  return TRUE;
}

}  // namespace

// wmain: the arguments as typed, whatever the code page (a trace's path may
// hold any name); they are passed on as UTF-8.
int wmain(int argc, wchar_t** wideArgv) {
  // The same bytes as on Linux: lines end in LF alone, also in a file or a pipe.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(runtime::Utf8FromUtf16(wideArgv[i]));
  int status = 0;
  const std::optional<sim::SimOptions> taken = sim::TakeCommandLine(args, status);
  if (!taken) return status;
  const sim::SimOptions& options = *taken;
  if (const std::optional<std::string> refused = sim::RefusalWithoutPseudoTerminal(options)) {
    return sim::Fail(*refused, 2);
  }

  std::ofstream traceFile;
  if (!sim::OpenTrace(options, traceFile)) return 1;

  sim::StopSignal stop;
  finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop.Valid() || finished == nullptr) return sim::Fail("cannot make the stop event", 1);
  stopSignal = &stop;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  // Replies are paced byte by byte at the line's rate (about a millisecond a
  // byte): the waits need the system's finest timer, not its 15.6 ms tick.
  timeBeginPeriod(1);
  std::string error;
  std::unique_ptr<sim::TcpLine> line = sim::TcpLine::Listen(options.tcpPort, stop, error);
  if (!line) return sim::Fail(error, 1);

  std::cout << line->Address() << std::endl;
  sim::Simulation simulation(options, traceFile);
  simulation.Note("serving raw TCP on " + line->Address());
  simulation.Serve(*line);
  line.reset();
  traceFile.close();
  timeEndPeriod(1);
  SetEvent(finished);
  return 0;
}
