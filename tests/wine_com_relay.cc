// The far end of a wine COM port for the Windows line table: a fresh
// pseudo-terminal for each TCP client, its slave behind a link that wine's
// COM port points at, its master relayed to the client (sim::TcpRelay). When
// the client leaves, the next line is published first and then the master is
// closed: the COM line sees the hang-up of a device pulled out, and a rig
// that saw it finds the next line behind the port.
//
// Each line is the controlling terminal of the relay's own session while it
// is the newest: wineserver, a session leader, opens the COM device without
// O_NOCTTY and would take a free one as its own, and its hang-up would then
// make wineserver print all its objects into the test's output.
//
//   wine_com_relay LINK    prints the relay's TCP port, relays until SIGTERM
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "runtime/system_error.h"
#include "sim/tcp_relay_posix.h"

namespace {

class FreshPseudoTerminals : public sim::RelayedLine {
 public:
  /// `leadsASession`: the relay leads a session of its own (see above).
  FreshPseudoTerminals(std::string link, bool leadsASession)
      : link_(std::move(link)), leadsASession_(leadsASession) {}
  ~FreshPseudoTerminals() override {
    if (next_ >= 0) close(next_);
    unlink(link_.c_str());
  }
  /// Makes the first line; false with the reason in error.
  bool Begin(std::string& error) { return Publish(error); }

  int Open(std::string& error) override {
    if (next_ < 0 && !Publish(error)) return -1;
    return std::exchange(next_, -1);
  }
  void Close(int fd) override {
    std::string error;
    if (next_ < 0 && !Publish(error)) std::cerr << "wine_com_relay: " << error << std::endl;
    close(fd);
  }

 private:
  /// A new pseudo-terminal, raw as a serial port is, its slave behind the link.
  bool Publish(std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios line{};
    const char* slave = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    if (slave == nullptr || tcgetattr(master, &line) != 0) {
      error = "cannot make a pseudo-terminal: " + runtime::SystemErrorText(errno);
      if (master >= 0) close(master);
      return false;
    }
    cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    tcsetattr(master, TCSANOW, &line);
    HoldAsControllingTerminal(slave);
    // Renamed over the old link, so that an open through it never misses.
    const std::string made = link_ + ".new";
    unlink(made.c_str());
    if (symlink(slave, made.c_str()) != 0 || rename(made.c_str(), link_.c_str()) != 0) {
      error = "cannot link " + link_ + " to " + slave + ": " + runtime::SystemErrorText(errno);
      close(master);
      return false;
    }
    next_ = master;
    return true;
  }

  /// Makes `slave` this session's controlling terminal in place of the one
  /// before (a terminal can be that of one session only). Nothing where the
  /// relay leads no session of its own.
  void HoldAsControllingTerminal(const char* slave) {
    if (!leadsASession_) return;
    const int before = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (before >= 0) {
      ioctl(before, TIOCNOTTY);
      close(before);
    }
    const int fd = open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ioctl(fd, TIOCSCTTY, 0);
      close(fd);
    }
  }

  std::string link_;
  int next_ = -1;
  bool leadsASession_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: wine_com_relay LINK" << std::endl;
    return 2;
  }
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGINT);
  sigprocmask(SIG_BLOCK, &ends, nullptr);
  const int stop = signalfd(-1, &ends, SFD_CLOEXEC);
  // A session of its own, which no terminal of the tester's belongs to; the
  // hang-ups of its terminals are the relay's to ignore.
  const bool leadsASession = setsid() >= 0 && signal(SIGHUP, SIG_IGN) != SIG_ERR;
  auto lines = std::make_unique<FreshPseudoTerminals>(argv[1], leadsASession);
  std::string error;
  if (stop < 0 || !lines->Begin(error)) {
    std::cerr << "wine_com_relay: " << (stop < 0 ? runtime::SystemErrorText(errno) : error) << std::endl;
    return 1;
  }
  auto relay = sim::TcpRelay::Listen(0, std::move(lines), error);
  if (!relay) {
    std::cerr << "wine_com_relay: " << error << std::endl;
    return 1;
  }
  const std::string address = relay->Address();
  std::cout << address.substr(address.rfind(':') + 1) << std::endl;
  relay->Start(stop);
  return 0;  // the relay's destructor waits for the stop
}
