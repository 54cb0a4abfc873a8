/*
 * Exercises the POSIX reading of ports files against real objects made in a fresh temporary
 * folder: regular files, a FIFO, a folder, symbolic links and a pseudo-terminal. Each test builds
 * its objects through ScratchFolder, then calls ReadSmallRegularFile, ReadPortsFile,
 * ReadPortsFiles or PlatformPortsFiles. It checks the returned error code or fault message, and
 * that nothing is kept from a refused file. The terminal test watches the device with inotify to
 * show that refusing it never opened it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdlib.h>
#include <fstream>
#include <map>
#include <string>

#include "serial/mapping/port_mapping.h"
#include "serial/mapping/ports_file.h"

namespace serial {
namespace {

// One folder per test, so tests share no names; it is removed with everything in it when the test
// ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/ports-file-test-XXXXXX";
    // mkdtemp rewrites the six X's in place into a unique name and creates the folder, so path_
    // copies the result before the pattern goes out of scope.
    path_ = mkdtemp(pattern);
  }
  // Removed through the shell with rm -rf so that FIFOs, folders and links left inside go too.
  ~ScratchFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The temporary ofstream is flushed and closed at the end of the statement, so the text is on
  // disk before the next read.
  void Write(const std::string& name, const std::string& text) const { std::ofstream(File(name)) << text; }

 private:
  std::string path_;
};

TEST(PortsFilePosix, ReadsOnlyARegularFileOfBoundedSizeAndNeverBlocks) {
  ScratchFolder folder;
  folder.Write("ports", "COM1 = /dev/ttyUSB0\n");
  // One byte over the bound; "just" below is exactly the bound, which still reads: the check
  // refuses only text.size() plus the new bytes greater than most.
  folder.Write("big", std::string(kMostPortsFileBytes + 1, '#'));
  folder.Write("just", std::string(kMostPortsFileBytes, '#'));
  ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.File("folder").c_str(), 0700), 0);
  // stat follows the link, so it reads exactly like "ports".
  ASSERT_EQ(symlink(folder.File("ports").c_str(), folder.File("link").c_str()), 0);
  // "ports" holds 20 bytes: "COM1 = " is 7, "/dev/ttyUSB0" 12, and the newline 1.
  const struct {
    std::string name;
    int error;
    std::size_t size;
  } cases[] = {
      {"ports", 0, 20}, {"link", 0, 20},          {"just", 0, kMostPortsFileBytes}, {"big", EFBIG, 0},
      {"fifo", EINVAL, 0}, {"folder", EISDIR, 0}, {"missing", ENOENT, 0},
  };
  for (const auto& c : cases) {
    // Starting from "stale" shows every path clears the text: an error leaves size 0, never the
    // old 5 bytes.
    std::string text = "stale";
    EXPECT_EQ(ReadSmallRegularFile(folder.File(c.name), kMostPortsFileBytes, text), c.error) << c.name;
    EXPECT_EQ(text.size(), c.size) << c.name;
  }
}

TEST(PortsFilePosix, AMissingFileMapsNothingAndAnUnusableOneIsAFaultOfTheFile) {
  ScratchFolder folder;
  ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
  folder.Write("big", std::string(kMostPortsFileBytes + 1, '#'));
  folder.Write("plain", "not a mapping\n");

  // stat of "plain/ports" fails with ENOTDIR, as "plain" is a file; that too counts as no ports
  // file.
  PortsFileOutcome missing = ReadPortsFile(folder.File("missing"));
  EXPECT_FALSE(missing.fault);
  EXPECT_TRUE(missing.file.entries.empty());
  // A folder on the way that is a file: there is no ports file either.
  EXPECT_FALSE(ReadPortsFile(folder.File("plain") + "/ports").fault);

  // The FIFO has no writer, so a blocking open would hang; stat sees it is no regular file and it
  // is refused with EINVAL before any open.
  const PortsFileOutcome fifo = ReadPortsFile(folder.File("fifo"));
  ASSERT_TRUE(fifo.fault);
  EXPECT_EQ(fifo.fault->Message(), folder.File("fifo") + ": not a regular file");
  const PortsFileOutcome big = ReadPortsFile(folder.File("big"));
  ASSERT_TRUE(big.fault);
  // 65536 is kMostPortsFileBytes, 64 * 1024.
  EXPECT_EQ(big.fault->Message(), folder.File("big") + ": longer than 65536 bytes");
  const PortsFileOutcome plain = ReadPortsFile(folder.File("plain"));
  ASSERT_TRUE(plain.fault);
  EXPECT_EQ(plain.fault->line, 1);
}

// A name that is there is never taken for "no ports file": a link to
// nowhere would let COM1 fall back to a device nobody named.
TEST(PortsFilePosix, ALinkToNowhereIsAFaultOfTheFileNotAMissingFile) {
  ScratchFolder folder;
  // "gone" is never created, so stat fails with ENOENT while lstat finds the link, giving ENOLINK.
  ASSERT_EQ(symlink(folder.File("gone").c_str(), folder.File("ports").c_str()), 0);
  std::string text;
  EXPECT_EQ(ReadSmallRegularFile(folder.File("ports"), kMostPortsFileBytes, text), ENOLINK);
  const PortsFileOutcome outcome = ReadPortsFile(folder.File("ports"));
  ASSERT_TRUE(outcome.fault);
  EXPECT_EQ(outcome.fault->Message(), folder.File("ports") + ": cannot be read: a link to nothing (its target is missing)");
  // A link to a link to nowhere, too.
  ASSERT_EQ(symlink(folder.File("ports").c_str(), folder.File("again").c_str()), 0);
  // stat follows both links and fails with ENOENT; lstat of "again" itself succeeds, so it is
  // ENOLINK too.
  EXPECT_TRUE(ReadPortsFile(folder.File("again")).fault);
}

// A ports file that leads to a device is refused without being opened: an
// open alone raises a serial line's DTR.
TEST(PortsFilePosix, ALinkToATerminalIsRefusedWithoutOpeningIt) {
  ScratchFolder folder;
  // A pseudo-terminal stands in for a serial line; grantpt and unlockpt make its slave side
  // openable, and ptsname gives its path.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  ASSERT_EQ(symlink(slave.c_str(), folder.File("ports").c_str()), 0);
  // A watch with IN_OPEN queues an event for any open of the slave, including one made by
  // ReadPortsFile.
  const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(opens, 0);
  ASSERT_GE(inotify_add_watch(opens, slave.c_str(), IN_OPEN), 0);
  // stat follows the link to a character device, which is no regular file, so the read stops
  // before open.
  const PortsFileOutcome outcome = ReadPortsFile(folder.File("ports"));
  ASSERT_TRUE(outcome.fault);
  EXPECT_EQ(outcome.fault->Message(), folder.File("ports") + ": not a regular file");
  alignas(inotify_event) char events[4096];
  // The inotify descriptor is non-blocking: with no event queued, read returns -1, so any positive
  // count means the terminal was opened.
  EXPECT_LE(read(opens, events, sizeof events), 0) << "the terminal was opened";
  close(opens);
  close(master);
}

// A fault in either file empties both, so a broken machine file also drops the user's good
// mapping.
TEST(PortsFilePosix, BothFilesAreReadAndTheFirstFaultRefusesBoth) {
  ScratchFolder folder;
  folder.Write("user", "COM1 = /dev/ttyUSB0\n");
  folder.Write("machine", "COM2 = /dev/ttyUSB1\n");
  folder.Write("broken", "COM1 = /dev/ttyUSB0\nCOM2 /dev/ttyUSB1\n");

  // The first location is the user's, the second the machine's.
  const LoadedPortsFiles both = ReadPortsFiles({folder.File("user"), folder.File("machine")});
  ASSERT_FALSE(both.fault);
  EXPECT_EQ(both.files.user.Find(1)->address, "/dev/ttyUSB0");
  EXPECT_EQ(both.files.machine.Find(2)->address, "/dev/ttyUSB1");

  for (const PortsFileLocations& locations : {PortsFileLocations{folder.File("broken"), folder.File("machine")},
                                              PortsFileLocations{folder.File("user"), folder.File("broken")}}) {
    const LoadedPortsFiles loaded = ReadPortsFiles(locations);
    ASSERT_TRUE(loaded.fault);
    EXPECT_EQ(loaded.fault->Message(), folder.File("broken") + ", line 2: no \"=\" between a port and its address "
                                                                "(write \"COM1 = /dev/ttyUSB0\")");
    EXPECT_TRUE(loaded.files.user.entries.empty());
    EXPECT_TRUE(loaded.files.machine.entries.empty());
  }
}

TEST(PortsFilePosix, TheUsersFileIsInTheXdgConfigFolderElseInHomeAndTheMachinesInEtc) {
  // The map is copied into the lambda, so the lookup outlives the call that built it.
  const auto environment = [](std::map<std::string, std::string> variables) -> EnvironmentLookup {
    return [variables](const std::string& name) -> std::optional<std::string> {
      const auto found = variables.find(name);
      return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
  };
  // An absolute XDG_CONFIG_HOME wins; an unset, empty or relative one falls back to HOME; with
  // neither, the user's path stays empty. The machine's path never depends on the environment.
  const struct {
    std::map<std::string, std::string> variables;
    std::string user;
  } cases[] = {
      {{{"XDG_CONFIG_HOME", "/srv/config"}, {"HOME", "/home/tess"}}, "/srv/config/carousel-service/ports"},
      {{{"HOME", "/home/tess"}}, "/home/tess/.config/carousel-service/ports"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/tess"}}, "/home/tess/.config/carousel-service/ports"},
      // A relative XDG folder is not to be used.
      {{{"XDG_CONFIG_HOME", "config"}, {"HOME", "/home/tess"}}, "/home/tess/.config/carousel-service/ports"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    const PortsFileLocations locations = PlatformPortsFiles(environment(c.variables));
    EXPECT_EQ(locations.user, c.user);
    EXPECT_EQ(locations.machine, "/etc/carousel-service/ports");
  }
}

TEST(PortsFilePosix, TheShippedExampleMapsNothingAndItsExamplesAreWellFormed) {
  // The example as shipped must parse with no fault and map nothing.
  const PortsFileOutcome example = ReadPortsFile(CAROUSEL_PORTS_EXAMPLE);
  ASSERT_FALSE(example.fault) << example.fault->Message();
  EXPECT_TRUE(example.file.entries.empty()) << "every line of the machine's file as shipped is a comment";
  // Its example lines, taken in, are mappings the program accepts.
  std::string text;
  ASSERT_EQ(ReadSmallRegularFile(CAROUSEL_PORTS_EXAMPLE, kMostPortsFileBytes, text), 0);
  std::string uncommented;
  // Splits on "\n"; a last line without one has end npos, so substr takes the rest and at jumps to
  // the end.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    // Only lines beginning exactly "# COM" count; substr(2) drops the "# ", turning "# COM1 = x"
    // into "COM1 = x".
    if (line.rfind("# COM", 0) == 0) uncommented += line.substr(2) + "\n";
    at = end == std::string::npos ? text.size() : end + 1;
  }
  const PortsFileOutcome taken = ParsePortsFile("example", uncommented);
  ASSERT_FALSE(taken.fault) << taken.fault->Message();
  // The example is expected to carry exactly three such commented mappings.
  EXPECT_EQ(taken.file.entries.size(), 3u);
}

}  // namespace
}  // namespace serial
