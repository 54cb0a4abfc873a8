#include "console/standard_streams_posix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace console {
namespace {

// True when `fd` is open on /dev/null.
bool IsDevNull(int fd) {
  struct stat opened {}, null {};
  return fstat(fd, &opened) == 0 && stat("/dev/null", &null) == 0 && opened.st_rdev == null.st_rdev &&
         S_ISCHR(opened.st_mode);
}

struct ClosedCase {
  const char* name;
  bool closed[3];
};

class StandardStreamsTest : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(StandardStreamsTest, ClosedOnesGetDevNullOpenOnesStay) {
  const ClosedCase& c = GetParam();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // In the child: a pipe stands for the descriptors that stay open.
    int keep[2];
    if (pipe(keep) != 0) _exit(10);
    for (int fd = 0; fd < 3; ++fd) {
      if (c.closed[fd]) {
        close(fd);
      } else if (dup2(keep[fd == 0 ? 0 : 1], fd) < 0) {
        _exit(11);
      }
    }
    OpenNullOnClosedStandardFds();
    for (int fd = 0; fd < 3; ++fd) {
      if (fcntl(fd, F_GETFD) == -1) _exit(20 + fd);
      if (IsDevNull(fd) != c.closed[fd]) _exit(30 + fd);
    }
    // The next descriptor opened is none of the three.
    const int next = open("/dev/null", O_RDONLY);
    _exit(next > 2 ? 0 : 40);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Closed, StandardStreamsTest,
                         ::testing::Values(ClosedCase{"Input", {true, false, false}},
                                           ClosedCase{"Output", {false, true, false}},
                                           ClosedCase{"InputAndError", {true, false, true}},
                                           ClosedCase{"All", {true, true, true}},
                                           ClosedCase{"None", {false, false, false}}),
                         [](const ::testing::TestParamInfo<ClosedCase>& caseInfo) { return caseInfo.param.name; });

}  // namespace
}  // namespace console
