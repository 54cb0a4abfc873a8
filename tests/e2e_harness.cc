/*
 * Drives the end-to-end tests' outside pieces: programs in a tmux pane, the simulator as a child
 * process, and short shell commands through popen. Nearly every check polls: WaitUntil retries a
 * predicate every 20 ms until a deadline, and the predicates read tmux screen captures, the
 * simulator's JSON-lines trace, or /proc files of the program. Each fixture keeps its files in a
 * ScratchDir. Setup at static initialisation points the XDG folders away from the tester's own.
 * LogIn and LogInToMenu walk the opening prompts, and the column helpers cut screen fields by
 * character, not by byte.
 */
#include "tests/e2e_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

// Handed whole to posix_spawn, so each child gets the XDG settings this file makes at static
// initialisation.
extern char** environ;

namespace e2e {

std::string Quote(const std::string& text) {
  // Makes text safe as a single sh word: each embedded quote closes the quoting, adds an escaped
  // quote and reopens it, so it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted.push_back(c);
  }
  return quoted + "'";
}

namespace {

// Gives only the command's standard output, or an empty string if popen fails; the exit status is
// dropped.
std::string Run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

ScratchDir::ScratchDir() {
  // mkdtemp rewrites the XXXXXX in place; on failure path_ stays empty.
  char pattern[] = "/tmp/carousel-e2e-XXXXXX";
  if (const char* made = mkdtemp(pattern)) path_ = made;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

namespace {

/// The user's folders of every program the tests start: the signing key the
/// program makes on first use, and its default log folder, in a scratch
/// folder of this process, never in the tester's own. A test that names
/// its own (a ports file's) sets them again.
struct ScratchUserFolders {
  // Runs at static initialisation, after home's constructor, so the folder exists. Within one file
  // these initialisers run in order of definition, so the setenv of kNoUserConfiguration further
  // down runs later and its XDG_CONFIG_HOME is the one children see, while the state folder set
  // here stays.
  ScratchUserFolders() {
    setenv("XDG_CONFIG_HOME", (home.Path() + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home.Path() + "/state").c_str(), 1);
  }
  ScratchDir home;
};
const ScratchUserFolders kScratchUserFolders;

}  // namespace

// The predicate runs before the deadline test, so a zero deadline still checks once, and a
// condition met during the last 20 ms sleep still counts.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// No settings or ports file of the tester's answers a prompt or maps a port
// in a test: the programs look for them in a folder that is not there (a
// test of those files names its own folder).
[[maybe_unused]] const bool kNoUserConfiguration = setenv("XDG_CONFIG_HOME", CAROUSEL_E2E_CONFIG_HOME, 1) == 0;

std::string ServiceBinary() { return CAROUSEL_SERVICE_BIN; }
std::string SimulatorBinary() { return CAROUSEL_SIM_BIN; }

std::string ServiceCommand(const std::string& link) {
  // The assignment in front of the binary makes sh put CAROUSEL_COM1 into the service's
  // environment only.
  return "CAROUSEL_COM1=" + Quote(link) + " " + Quote(ServiceBinary());
}

pid_t Spawn(std::vector<std::string> args, const std::string& outPath, const std::string& errPath) {
  // args is taken by value so that data() gives writable pointers for argv that live until the
  // spawn is done. posix_spawn does no PATH search, so args[0] must be a path. Standard input
  // comes from /dev/null and both outputs are truncated into files. The result is -1 on failure.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool WaitForChild(pid_t pid, int& status, std::chrono::milliseconds deadline) {
  // With WNOHANG, waitpid returns 0 while the child runs and the pid once it has been reaped, and
  // only then is status filled in.
  return WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, deadline);
}

Finished RunToEnd(const ScratchDir& dir, const std::vector<std::string>& command) {
  Finished run;
  const pid_t pid = Spawn(command, dir.File("run.out"), dir.File("run.err"));
  int status = 0;
  // status keeps its initial value if the spawn failed or the child outlived the deadline; a child
  // ended by a signal gives -1.
  if (pid > 0 && WaitForChild(pid, status)) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(dir.File("run.out"));
  run.err = ReadFile(dir.File("run.err"));
  return run;
}

Simulator::Simulator(const ScratchDir& dir, std::vector<std::string> options)
    : SimulatorTrace(dir.File("trace.jsonl"), dir.File("sim.log")), link_(dir.File("com1")) {
  // The link path is passed to the simulator, and the constructor waits for that file to appear:
  // started_ is false if the spawn failed or the file never showed up.
  std::vector<std::string> args{SimulatorBinary(), "--link", link_, "--trace", TracePath()};
  args.insert(args.end(), options.begin(), options.end());
  pid_ = Spawn(std::move(args), dir.File("sim.out"), dir.File("sim.log"));
  started_ = pid_ > 0 && WaitUntil([&] { return access(link_.c_str(), F_OK) == 0; });
}

Simulator::~Simulator() {
  if (pid_ <= 0) return;
  // SIGTERM first, then SIGKILL and a blocking reap if the child is not gone within the default
  // deadline; pid_ at 0 or below means Kill or EndWith already reaped it.
  kill(pid_, SIGTERM);
  int status = 0;
  if (!WaitForChild(pid_, status)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void Simulator::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool Simulator::EndWith(int signal, int& status) {
  // pid_ is cleared only once the child has been reaped, so otherwise the destructor still cleans
  // up.
  if (pid_ <= 0 || kill(pid_, signal) != 0 || !WaitForChild(pid_, status)) return false;
  pid_ = -1;
  return true;
}

std::vector<std::string> SimulatorTrace::Trace() const {
  // A line still being written is not part of the trace yet.
  std::string text = ReadFile(trace_);
  // Cuts everything after the last newline, so "a\nb" yields just "a", and text with no newline
  // yields nothing.
  text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
  return Lines(text);
}

namespace {

// The text of a string field, read up to its closing quote: requests and
// replies hold no quotes (the simulator escapes them). nullopt when absent.
std::optional<std::string> Field(const std::string& line, const std::string& name) {
  // With name "request" the key is "request":" and the value runs to the next quote.
  const std::string key = "\"" + name + "\":\"";
  const auto at = line.find(key);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + key.size();
  return line.substr(start, line.find('"', start) - start);
}

}  // namespace

std::vector<SimulatorTrace::Exchange> SimulatorTrace::Exchanges() const {
  // A request record when it came; the records of what became of the
  // requests follow in the same order.
  std::vector<Exchange> exchanges;
  // The n-th record that holds a reply key settles the n-th request. If that key holds no string,
  // the request is settled but not delivered. Reply records beyond the requests are ignored, and a
  // line with a request field always counts as a request.
  std::size_t settled = 0;
  for (const std::string& line : Trace()) {
    if (std::optional<std::string> request = Field(line, "request")) {
      exchanges.push_back({*request, "", false, false});
    } else if (line.find("\"reply\":") != std::string::npos && settled < exchanges.size()) {
      Exchange& exchange = exchanges[settled++];
      exchange.settled = true;
      if (std::optional<std::string> reply = Field(line, "reply")) {
        exchange.reply = *reply;
        exchange.delivered = true;
      }
    }
  }
  return exchanges;
}

std::vector<std::string> SimulatorTrace::Requests() const {
  std::vector<std::string> requests;
  for (const std::string& line : Trace()) {
    if (std::optional<std::string> request = Field(line, "request")) requests.push_back(*request);
  }
  return requests;
}

std::vector<std::string> SimulatorTrace::RequestsFrom(std::size_t from) const {
  const std::vector<std::string> requests = Requests();
  // from is clamped, so a start past the end gives an empty list.
  return {requests.begin() + static_cast<std::ptrdiff_t>(std::min(from, requests.size())), requests.end()};
}

std::vector<std::string> SimulatorTrace::Replies() const {
  std::vector<std::string> replies;
  for (const Exchange& exchange : Exchanges()) replies.push_back(exchange.reply);
  return replies;
}

std::string SimulatorTrace::LastReply(const std::string& request) const {
  // Empty when the request never came or its last reply was not delivered.
  std::string reply;
  for (const Exchange& exchange : Exchanges()) {
    if (exchange.request == request) reply = exchange.reply;
  }
  return reply;
}

bool SimulatorTrace::Settled() const {
  const std::vector<Exchange> exchanges = Exchanges();
  // True for an empty trace too.
  return std::all_of(exchanges.begin(), exchanges.end(), [](const Exchange& e) { return e.settled; });
}

bool SimulatorTrace::WaitUntilSettled(std::chrono::milliseconds deadline) const {
  return WaitUntil([&] { return Settled(); }, deadline);
}

bool SimulatorTrace::WaitForLastRequest(const std::string& request, std::chrono::milliseconds deadline) const {
  return WaitUntil(
      [&] {
        const std::vector<std::string> requests = Requests();
        return !requests.empty() && requests.back() == request;
      },
      deadline);
}

bool SimulatorTrace::WaitForRequest(std::size_t from, const std::string& request, std::chrono::milliseconds deadline) const {
  return WaitUntil(
      [&] {
        const std::vector<std::string> requests = RequestsFrom(from);
        return std::find(requests.begin(), requests.end(), request) != requests.end();
      },
      deadline);
}

bool SimulatorTrace::WaitForPassEnd(std::chrono::milliseconds deadline) const {
  return WaitUntil(
      [&] {
        const std::vector<std::string> requests = Requests();
        // Needs two "RD DM6" requests in a row as the trace's latest two.
        return requests.size() >= 2 && requests.back() == "RD DM6" && requests[requests.size() - 2] == "RD DM6";
      },
      deadline);
}

std::string SimulatorTrace::Log() const { return ReadFile(log_); }

int SimulatorTrace::Collisions() const {
  int count = 0;
  // Counts lines that contain the quoted word anywhere.
  for (const std::string& line : Trace()) count += line.find("\"collision\"") != std::string::npos;
  return count;
}

Terminal::Terminal(const ScratchDir& dir, const std::string& command, int columns, int rows)
    : socket_(dir.File("tmux.sock")),
      status_(dir.File("status")),
      stty_(dir.File("stty")),
      pidFile_(dir.File("pid")),
      output_(dir.File("output")) {
  // The wrapper records the program's pid, its exit status and the terminal's
  // settings after it ended; the pane stays so its last screen can be read.
  const std::string wrapped = "echo $$ > " + Quote(pidFile_) + "; exec sh -c " +
                              Quote("stty -a > " + Quote(dir.File("stty.before")) + " 2>&1; " + command +
                                    "; s=$?; stty -a > " + Quote(stty_) + " 2>&1; echo $s > " + Quote(status_) +
                                    "; exec sleep 3600");
  // -f /dev/null keeps any user tmux configuration out. In the wrapper, the outer shell writes its
  // pid and then execs the inner sh, so the recorded pid is the inner shell's, and ProgramPid
  // looks for its children. The final sleep keeps the pane open after the program ends.
  Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
       " " + Quote("sh -c " + Quote(wrapped)));
  // Without the status line the pane gets every row of the session.
  Tmux("set-option -g status off");
  // The program waits for the notice's key before it writes anything that a
  // test needs from here, so recording from this point misses nothing of it.
  Tmux("pipe-pane -o -t 0 " + Quote("cat >> " + Quote(output_)));
  // The result is not checked; ProgramPid and ShellPid read an empty pid file as 0.
  WaitUntil([&] { return access(pidFile_.c_str(), F_OK) == 0; });
}

Terminal::~Terminal() { Tmux("kill-server"); }

std::string Terminal::Tmux(const std::string& arguments) const {
  // A UTF-8 locale for tmux and the program alike, whatever the caller's
  // environment: the screens are compared with the box-drawing glyphs.
  return Run("LC_ALL=C.UTF-8 TERM=xterm tmux -S " + Quote(socket_) + " " + arguments + " 2>/dev/null");
}

void Terminal::SendKeys(const std::vector<std::string>& keys) {
  std::string list;
  // Each key is its own quoted argument, so tmux reads names such as Enter and Escape as keys;
  // SendText's -l sends text literally instead.
  for (const std::string& k : keys) list += " " + Quote(k);
  Tmux("send-keys -t 0" + list);
}

void Terminal::SendText(const std::string& text) { Tmux("send-keys -t 0 -l " + Quote(text)); }

std::vector<std::string> Terminal::Screen() const {
  std::vector<std::string> rows = Lines(Tmux("capture-pane -p -t 0"));
  // Trailing blanks are cut; for an all-blank row find_last_not_of gives npos, and npos + 1 wraps
  // to 0, so the row becomes empty.
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

std::string Terminal::ScreenText() const {
  std::string text;
  for (const std::string& row : Screen()) text += row + "\n";
  return text;
}

bool Terminal::WaitForText(const std::string& text, std::chrono::milliseconds deadline) const {
  return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; }, deadline);
}

std::string Terminal::Output() const { return ReadFile(output_); }

bool Terminal::WaitForOutput(const std::string& text, std::chrono::milliseconds deadline) const {
  return WaitUntil([&] { return Output().find(text) != std::string::npos; }, deadline);
}

// The redirection creates the status file before echo writes to it, so a file that exists but is
// empty does not yet count as exited.
bool Terminal::Exited() const { return access(status_.c_str(), F_OK) == 0 && !ReadFile(status_).empty(); }

bool Terminal::WaitForExit(std::chrono::milliseconds deadline) const {
  return WaitUntil([&] { return Exited(); }, deadline);
}

// -1 until the program has exited.
int Terminal::ExitStatus() const { return Exited() ? std::atoi(ReadFile(status_).c_str()) : -1; }

pid_t Terminal::ProgramPid() const {
  // The wrapper shell's child that runs our binary is the program.
  const std::string shell = ReadFile(pidFile_);
  if (shell.empty()) return 0;
  // Children of the shell whose /proc comm begins with "carousel"; 0 when the pid file is empty or
  // no child matches.
  for (const std::string& line : Lines(Run("pgrep -P " + std::to_string(std::atoi(shell.c_str()))))) {
    const pid_t child = std::atoi(line.c_str());
    if (ReadFile("/proc/" + std::to_string(child) + "/comm").rfind("carousel", 0) == 0) return child;
  }
  return 0;
}

pid_t Terminal::ShellPid() const { return std::atoi(ReadFile(pidFile_).c_str()); }

void Terminal::HangUp() { Tmux("kill-server"); }

std::string Terminal::SttyAfterExit() const { return ReadFile(stty_); }

namespace {

/// The processes of the terminal's session and wine's servers, with what each
/// waits in: for a start that never showed anything.
std::string ProcessesOf(const Terminal& terminal) {
  // Both ps lists go into one text, errors included.
  return Run("ps -o pid,ppid,pgid,stat,wchan:24,etime,args -s " + std::to_string(terminal.ShellPid()) +
             " 2>&1; ps -o pid,ppid,pgid,stat,wchan:24,etime,args -C wineserver,wineserver64 2>&1");
}

}  // namespace

::testing::AssertionResult LogIn(Terminal& terminal, const std::string& port, const std::string& name,
                                 std::chrono::milliseconds deadline) {
  // Each failure carries what was on screen; the first also carries the pane's output and the
  // process list.
  if (!terminal.WaitForText(kNotice, deadline)) {
    return ::testing::AssertionFailure() << "no notice\n"
                                         << terminal.ScreenText() << "\nits output:\n"
                                         << terminal.Output() << "\nthe processes:\n"
                                         << ProcessesOf(terminal);
  }
  terminal.SendKeys({"y"});
  if (!terminal.WaitForText(kPortPrompt, deadline)) {
    return ::testing::AssertionFailure() << "no port prompt\n" << terminal.ScreenText();
  }
  terminal.SendText(port);
  terminal.SendKeys({"Enter"});
  if (!terminal.WaitForText(kNamePrompt, deadline)) {
    return ::testing::AssertionFailure() << "no name prompt\n" << terminal.ScreenText();
  }
  // An empty name sends Enter alone.
  if (!name.empty()) terminal.SendText(name);
  terminal.SendKeys({"Enter"});
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult LogInToMenu(Terminal& terminal, pid_t& pid, const std::string& name,
                                       std::chrono::milliseconds startUp) {
  // Always answers the port prompt with "1".
  if (::testing::AssertionResult loggedIn = LogIn(terminal, "1", name); !loggedIn) return loggedIn;
  if (!terminal.WaitForText(kMenuPrompt, startUp)) {
    return ::testing::AssertionFailure() << "no menu\n" << terminal.ScreenText();
  }
  pid = terminal.ProgramPid();
  if (pid <= 0) return ::testing::AssertionFailure() << "no program process";
  return ::testing::AssertionSuccess();
}

bool WaitForFirstPass(const Terminal& terminal, std::chrono::milliseconds deadline) {
  return WaitUntil(
      [&] {
        // Columns 30 to 34, five characters, of the row carrying the label; a pass has shown once
        // the field reads IN or OUT, right-aligned.
        const std::string field = FieldOf(terminal.Screen(), "Shovel Position", 30, 34);
        return field == "   IN" || field == "  OUT";
      },
      deadline);
}

bool EscapeUntilEnded(Terminal& terminal, int presses, std::chrono::milliseconds perPress,
                      std::chrono::milliseconds deadline) {
  // Sends at most presses Escapes, each followed by a wait of up to perPress, and stops early once
  // the program has exited; the final wait decides the result.
  for (int press = 0; press < presses && !terminal.Exited(); ++press) {
    terminal.SendKeys({"Escape"});
    terminal.WaitForExit(perPress);
  }
  return terminal.WaitForExit(deadline);
}

namespace {

/// Where each character of a UTF-8 row begins.
std::vector<std::size_t> CharacterStarts(const std::string& row) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < row.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so only the other bytes start a character;
    // "a─b" has starts 0, 1 and 4, because ─ takes three bytes.
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

}  // namespace

int RowOf(const std::vector<std::string>& screen, const std::string& text) {
  for (std::size_t i = 0; i < screen.size(); ++i) {
    // Row numbers start at 1, and 0 means the text is on no row.
    if (screen[i].find(text) != std::string::npos) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string Row(const std::vector<std::string>& screen, int row) {
  return row >= 1 && row <= static_cast<int>(screen.size()) ? screen[static_cast<std::size_t>(row - 1)] : "";
}

int Width(const std::string& row) { return static_cast<int>(CharacterStarts(row).size()); }

std::string Columns(const std::string& row, int first, int last) {
  const std::vector<std::size_t> starts = CharacterStarts(row);
  std::string text;
  for (int column = first; column <= last; ++column) {
    const auto index = static_cast<std::size_t>(column - 1);
    // Columns start at 1 and the range includes its last column; columns past the row are padded
    // with blanks, so Columns("ab", 2, 4) is "b" followed by two blanks.
    if (index >= starts.size()) {
      text.push_back(' ');
      continue;
    }
    const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : row.size();
    text += row.substr(starts[index], end - starts[index]);
  }
  return text;
}

std::string FieldOf(const std::vector<std::string>& screen, const std::string& label, int first, int last) {
  const int row = RowOf(screen, label);
  return row == 0 ? "" : Columns(Row(screen, row), first, last);
}

std::vector<std::string> WithoutReadyPolls(std::vector<std::string> requests) {
  // Drops every "RD 2" request wherever it occurs.
  requests.erase(std::remove(requests.begin(), requests.end(), "RD 2"), requests.end());
  return requests;
}

// googletest calls PrintTo to print a parameter value, here just its name.
void PrintTo(const EndSignal& signal, std::ostream* out) { *out << signal.name; }

double CpuSeconds(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold blanks: the fields are counted after its ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Counting starts at 3 for the state field right after ") "; as in proc(5), fields 14 and 15 are
  // utime and stime in clock ticks, and sysconf(_SC_CLK_TCK) turns them into seconds. A process
  // whose stat cannot be read gives -1.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (index == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
      return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  return -1;
}

double CpuShare(pid_t pid, std::chrono::milliseconds window) {
  const double before = CpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  const double after = CpuSeconds(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (before < 0 || after < 0) return -1;
  // This is a share of one CPU over the measured wall time, which may be longer than window: 0.05
  // s of CPU over 0.5 s gives 0.1.
  return (after - before) / wall;
}

long ShownValue(const std::string& screen, const std::string& label) {
  const auto at = screen.find(label);
  if (at == std::string::npos) return -1;
  // Blanks after the label's first occurrence are skipped and the number must start with a digit,
  // so "Count:   42" gives 42, while a minus sign or missing value gives -1.
  const std::size_t digits = screen.find_first_not_of(' ', at + label.size());
  if (digits == std::string::npos || screen[digits] < '0' || screen[digits] > '9') return -1;
  return std::strtol(screen.c_str() + digits, nullptr, 10);
}

bool WaitsForKey(pid_t pid) {
  std::istringstream call(ReadFile("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  std::string fds, count, timeout;
  // /proc/pid/syscall lists the call number and then its arguments in hex; a process that is not
  // inside a call does not parse, and the result is false.
  if (!(call >> number >> fds >> count >> timeout)) return false;
#ifdef SYS_poll
  // A poll timeout of -1, which blocks with no end, shows as all ones in 32 or 64 bits; for ppoll
  // the third argument is the timeout pointer, and a null one means no timeout.
  if (number == SYS_poll) return timeout == "0xffffffff" || timeout == "0xffffffffffffffff";
#endif
  return number == SYS_ppoll && timeout == "0x0";
}

bool ReadAllTyped(pid_t pid) {
  // The terminal itself, opened anew: never as a controlling terminal.
  const int fd = open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int waiting = -1;
  // FIONREAD gives the count of bytes typed but not yet read; 0 means the program took everything.
  const bool asked = ioctl(fd, FIONREAD, &waiting) == 0;
  close(fd);
  return asked && waiting == 0;
}

namespace {

/// The read system calls the process has made so far; -1 when unknown.
long long ReadCalls(pid_t pid) {
  std::istringstream io(ReadFile("/proc/" + std::to_string(pid) + "/io"));
  for (std::string name, value; io >> name >> value;) {
    // syscr counts the read-type calls made so far; reading this file can need permission to
    // inspect the process.
    if (name == "syscr:") return std::stoll(value);
  }
  return -1;
}

}  // namespace

bool TypeMenuKey(Terminal& terminal, pid_t pid, const std::string& key) {
  if (!WaitUntil([&] { return WaitsForKey(pid); })) return false;
  // Blocked on the keyboard alone, the program reads nothing until the key
  // comes: a read after this count is the key's.
  const long long before = ReadCalls(pid);
  terminal.SendText(key);
  return WaitUntil([&] { return (ReadCalls(pid) > before && ReadAllTyped(pid)) || Gone(pid); });
}

bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  // kill with signal 0 still succeeds on an unreaped zombie, so a Z in the state field after ") "
  // also counts as gone.
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

}  // namespace e2e
