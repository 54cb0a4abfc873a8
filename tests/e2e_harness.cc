#include "tests/e2e_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted.push_back(c);
  }
  return quoted + "'";
}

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
  char pattern[] = "/tmp/carousel-e2e-XXXXXX";
  if (const char* made = mkdtemp(pattern)) path_ = made;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ServiceBinary() { return CAROUSEL_SERVICE_BIN; }
std::string SimulatorBinary() { return CAROUSEL_SIM_BIN; }

std::string ServiceCommand(const std::string& link) {
  return "CAROUSEL_COM1=" + Quote(link) + " " + Quote(ServiceBinary());
}

Simulator::Simulator(const ScratchDir& dir, std::vector<std::string> options)
    : link_(dir.File("com1")), trace_(dir.File("trace.jsonl")), log_(dir.File("sim.log")) {
  std::vector<std::string> args{SimulatorBinary(), "--link", link_, "--trace", trace_};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, dir.File("sim.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  started_ = pid_ > 0 && WaitUntil([&] { return access(link_.c_str(), F_OK) == 0; });
}

Simulator::~Simulator() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s)) {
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

std::vector<std::string> Simulator::Trace() const { return Lines(ReadFile(trace_)); }

std::vector<std::string> Simulator::Requests() const {
  std::vector<std::string> requests;
  const std::string key = "\"request\":\"";
  for (const std::string& line : Trace()) {
    const auto at = line.find(key);
    if (at == std::string::npos) continue;
    const auto start = at + key.size();
    requests.push_back(line.substr(start, line.find('"', start) - start));
  }
  return requests;
}

std::vector<Simulator::Exchange> Simulator::Exchanges() const {
  // Each field is read up to its closing quote: requests and replies hold no quotes.
  auto field = [](const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const auto at = line.find(key);
    if (at == std::string::npos) return std::string();
    const auto start = at + key.size();
    return line.substr(start, line.find('"', start) - start);
  };
  std::vector<Exchange> exchanges;
  for (const std::string& line : Trace()) {
    if (line.find("\"request\":\"") == std::string::npos) continue;
    exchanges.push_back({field(line, "request"), field(line, "reply")});
  }
  return exchanges;
}

bool Simulator::WaitForLastRequest(const std::string& request, std::chrono::milliseconds deadline) const {
  return WaitUntil(
      [&] {
        const std::vector<std::string> requests = Requests();
        return !requests.empty() && requests.back() == request;
      },
      deadline);
}

std::string Simulator::Log() const { return ReadFile(log_); }

int Simulator::Collisions() const {
  int count = 0;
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
  Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
       " " + Quote("sh -c " + Quote(wrapped)));
  Tmux("set-option -g status off");
  // The program waits for the notice's key before it writes anything that a
  // test needs from here, so recording from this point misses nothing of it.
  Tmux("pipe-pane -o -t 0 " + Quote("cat >> " + Quote(output_)));
  WaitUntil([&] { return access(pidFile_.c_str(), F_OK) == 0; }, 5s);
}

Terminal::~Terminal() { Tmux("kill-server"); }

std::string Terminal::Tmux(const std::string& arguments) const {
  // A UTF-8 locale for tmux and the program alike, whatever the caller's
  // environment: the screens are compared with the box-drawing glyphs.
  return Run("LC_ALL=C.UTF-8 TERM=xterm tmux -S " + Quote(socket_) + " " + arguments + " 2>/dev/null");
}

void Terminal::SendKeys(const std::vector<std::string>& keys) {
  std::string list;
  for (const std::string& k : keys) list += " " + Quote(k);
  Tmux("send-keys -t 0" + list);
}

void Terminal::SendText(const std::string& text) { Tmux("send-keys -t 0 -l " + Quote(text)); }

std::vector<std::string> Terminal::Screen() const {
  std::vector<std::string> rows = Lines(Tmux("capture-pane -p -t 0"));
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

bool Terminal::Exited() const { return access(status_.c_str(), F_OK) == 0 && !ReadFile(status_).empty(); }

bool Terminal::WaitForExit(std::chrono::milliseconds deadline) const {
  return WaitUntil([&] { return Exited(); }, deadline);
}

int Terminal::ExitStatus() const { return Exited() ? std::atoi(ReadFile(status_).c_str()) : -1; }

pid_t Terminal::ProgramPid() const {
  // The wrapper shell's child that runs our binary is the program.
  const std::string shell = ReadFile(pidFile_);
  if (shell.empty()) return 0;
  for (const std::string& line : Lines(Run("pgrep -P " + std::to_string(std::atoi(shell.c_str()))))) {
    const pid_t child = std::atoi(line.c_str());
    if (ReadFile("/proc/" + std::to_string(child) + "/comm").rfind("carousel", 0) == 0) return child;
  }
  return 0;
}

void Terminal::HangUp() { Tmux("kill-server"); }

std::string Terminal::SttyAfterExit() const { return ReadFile(stty_); }

}  // namespace e2e
