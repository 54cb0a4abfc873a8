#include "console/terminal_restore_posix.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace console::terminal_restore {

namespace {

// Everything a signal handler touches is plain static data, set before the
// handlers are installed.
constexpr std::size_t kMaxBytes = 256;
char g_bytes[kMaxBytes];
std::size_t g_byteCount = 0;
termios g_modes;
bool g_hasModes = false;
int g_inputFd = -1, g_outputFd = -1;
std::atomic<bool> g_armed{false};
int g_wake[2] = {-1, -1};
volatile std::sig_atomic_t g_endSignal = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_continued = 0;

// The program's own faults: nothing more can be done safely but the restore.
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// Every other signal whose default action ends the process comes from
// outside (kill, a timer, a limit) and ends it through the exit steps. In
// raw mode the keyboard's Ctrl+C and Ctrl+\ are characters. The real-time
// signals are added at Arm.
constexpr int kEndSignals[] = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGIO, SIGXCPU,
#ifdef SIGPWR
                               SIGPWR,
#endif
#ifdef SIGSTKFLT
                               SIGSTKFLT,
#endif
};

struct SavedAction {
  int signal;
  struct sigaction action;
};
// Every signal Arm installs: the fatal ones, the end ones with the real-time
// signals, SIGWINCH, SIGPIPE, SIGXFSZ, SIGTSTP and SIGCONT.
constexpr int kInstalledSignals = std::size(kFatalSignals) + std::size(kEndSignals) + 5 + 64;
SavedAction g_saved[kInstalledSignals];
int g_savedCount = 0;
std::terminate_handler g_previousTerminate = nullptr;
void (*g_alsoRestore)() = nullptr;

/// The terminal's bytes and modes put back once; false when not armed.
bool RestoreScreenAndModes();

void Wake() {
  if (g_wake[1] >= 0) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(g_wake[1], "!", 1);
    errno = saved;
  }
}

void OnFatalSignal(int signal) {
  RestoreTerminal();
  // SA_RESETHAND put the default action back: raise again to die by it.
  raise(signal);
}

void OnEndSignal(int signal) {
  if (g_endSignal == 0) g_endSignal = signal;
  Wake();
}

void OnStop(int) {
  const int savedErrno = errno;
  RestoreScreenAndModes();
  // Stop with the default action; the process goes on here after SIGCONT. In
  // an orphaned process group the kernel drops the stop and raise returns at once.
  struct sigaction stop;
  std::memset(&stop, 0, sizeof stop);
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine;
  sigaction(SIGTSTP, &stop, &mine);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  g_continued = 1;
  Wake();
  errno = savedErrno;
}

void OnContinue(int) {
  g_continued = 1;
  Wake();
}

void OnResize(int) {
  g_resized = 1;
  Wake();
}

void OnTerminate() {
  RestoreTerminal();
  if (g_previousTerminate != nullptr) g_previousTerminate();
  std::abort();
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: a blocking call returns EINTR and the console looks
  if (g_savedCount >= kInstalledSignals) std::abort();  // a signal added without a slot
  SavedAction& saved = g_saved[g_savedCount++];
  saved.signal = signal;
  sigaction(signal, &action, &saved.action);
}

void RestoreAtExit() { RestoreTerminal(); }

}  // namespace

void Arm(int inputFd, const termios* modes, int outputFd, std::string_view bytes) {
  g_byteCount = bytes.size() < kMaxBytes ? bytes.size() : kMaxBytes;
  std::memcpy(g_bytes, bytes.data(), g_byteCount);
  g_hasModes = modes != nullptr;
  if (modes != nullptr) g_modes = *modes;
  g_inputFd = inputFd;
  g_outputFd = outputFd;
  g_endSignal = 0;
  g_resized = 0;
  g_continued = 0;
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;

  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit(RestoreAtExit) == 0;

  g_armed = true;
  g_savedCount = 0;
  for (int signal : kFatalSignals) Install(signal, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
  for (int signal : kEndSignals) Install(signal, OnEndSignal, 0);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Install(signal, OnEndSignal, 0);
  Install(SIGWINCH, OnResize, 0);
  Install(SIGPIPE, SIG_IGN, 0);  // a vanished terminal shows as EPIPE/EIO on write
  // A file-size limit met by the service log: the write fails with EFBIG,
  // which the log takes as a full disk, and the session goes on.
  Install(SIGXFSZ, SIG_IGN, 0);
  Install(SIGTSTP, OnStop, 0);
  Install(SIGCONT, OnContinue, 0);
  g_previousTerminate = std::set_terminate(OnTerminate);
}

void Disarm() {
  RestoreTerminal();
  for (int i = g_savedCount - 1; i >= 0; --i) sigaction(g_saved[i].signal, &g_saved[i].action, nullptr);
  g_savedCount = 0;
  std::set_terminate(g_previousTerminate);
  for (int& fd : g_wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void RestoreTerminal() {
  // Another device's restore runs only on the ways out, never on a stop: the
  // process goes on after SIGCONT with that device as it was.
  if (RestoreScreenAndModes() && g_alsoRestore != nullptr) g_alsoRestore();
}

namespace {
bool RestoreScreenAndModes() {
  if (!g_armed.exchange(false)) return false;
  std::size_t done = 0;
  while (done < g_byteCount) {
    const ssize_t n = write(g_outputFd, g_bytes + done, g_byteCount - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the terminal is gone: nothing left to tidy there
    }
  }
  if (g_hasModes) tcsetattr(g_inputFd, TCSANOW, &g_modes);
  return true;
}
}  // namespace

void Rearm() {
  if (g_savedCount > 0) g_armed = true;  // only while the handlers are installed
}

void AlsoRestore(void (*hook)()) { g_alsoRestore = hook; }

int WakeFd() { return g_wake[0]; }

void DrainWake() {
  char buffer[64];
  if (g_wake[0] < 0) return;
  while (read(g_wake[0], buffer, sizeof buffer) > 0) {
  }
}

int EndSignal() { return g_endSignal; }

std::string SignalName(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  if (const char* abbreviation = sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(signal);
}

bool TakeResized() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

bool TakeContinued() {
  if (g_continued == 0) return false;
  g_continued = 0;
  return true;
}

}  // namespace console::terminal_restore
