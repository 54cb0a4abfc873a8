// The one way back to the operator's terminal as it was, and the signals that
// lead there.
//
// Every exit runs RestoreTerminal: the console's destructor, exit(),
// std::terminate and the fatal signals (which then re-raise with their
// default action). It writes precomputed bytes and sets the saved termios
// modes, both async-signal-safe, and runs once per arming. The fatal signals
// are the program's own faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS). Every other signal whose default ends the process is an
// end signal (SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, the
// real-time signals and the rest): it does not end the program here, but
// is noted and wakes the console's poll, so the session ends its own way,
// through its exit steps. SIGXFSZ is ignored: a file-size limit is a write
// that fails, and SIGPIPE too: a vanished terminal is one.
// SIGTSTP restores the terminal too and then stops the process for real;
// when it goes on (SIGCONT) the console is told to take the terminal back.
#pragma once

#include <string>
#include <string_view>
#include <termios.h>

namespace console::terminal_restore {

/// Remembers how to restore the terminal: `modes` for `inputFd` (when
/// `hasModes`), `bytes` for `outputFd`; installs the handlers.
void Arm(int inputFd, const termios* modes, int outputFd, std::string_view bytes);
/// Restores (if armed and not yet done) and removes the handlers again.
void Disarm();
/// Restores the terminal once; safe inside a signal handler.
void RestoreTerminal();
/// Arms the restore again after the terminal was taken back (after a stop).
void Rearm();
/// Also runs `hook` (async-signal-safe) whenever the terminal is restored:
/// for another device that must be put back on every way out.
void AlsoRestore(void (*hook)());

/// Read end of the pipe that signals write to, to wake a poll(); -1 if none.
int WakeFd();
/// Empties the wake pipe.
void DrainWake();
/// The first end signal that arrived since Arm; 0 when none did. Kept after
/// Disarm, for the exit status.
int EndSignal();
/// A signal's name as the system's headers spell it ("SIGTERM", "SIGRTMIN+2").
std::string SignalName(int signal);
/// True once an end signal arrived since Arm.
inline bool EndSignalled() { return EndSignal() != 0; }
/// True (once) after SIGWINCH.
bool TakeResized();
/// True (once) after the process went on from a stop (SIGCONT), or after a
/// SIGTSTP that could not stop it: the terminal must be taken back.
bool TakeContinued();

}  // namespace console::terminal_restore
