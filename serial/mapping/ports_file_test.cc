/*
 * Tests the parsing that does not depend on the platform: ParsePortsFile on literal texts, how a
 * PortsFileFault reads, and VisibleText. Accepted texts are checked as whole lists of entries with
 * their 1-based line numbers, in file order. Refused texts are checked for the first faulting
 * line, its exact wording and the path. A refused text must leave no entries.
 */
#include "serial/mapping/ports_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace serial {
namespace {

// Mirrors PortsFileEntry with a defaulted ==, so a whole list of mappings compares in one
// expectation.
struct Mapped {
  int number;
  std::string address;
  int line;
  bool operator==(const Mapped&) const = default;
};

std::vector<Mapped> MappingsOf(const PortsFile& file) {
  std::vector<Mapped> mapped;
  for (const PortsFileEntry& entry : file.entries) mapped.push_back({entry.number, entry.address, entry.line});
  return mapped;
}

TEST(PortsFile, TakesOneMappingALineWithCommentsAndAnyAddressTheEnvironmentTakes) {
  const std::string text =
      "# The carousel on the USB adapter, the spare on the serial server.\n"
      "\n"
      "COM1 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0\n"
      "  com2=rfc2217://lab-box:2217   # in the rack\n"
      "\tCOM3\t=\ttcp://[fd00::7]:4001?latency=60\n"
      "COM9 = /dev/ttyS8\r\n"
      "   # indented comment\n"
      "COM4 = rfc2217://10.0.0.5:2217?latency=0";  // no newline at the end
  const PortsFileOutcome outcome = ParsePortsFile("/etc/carousel-service/ports", text);
  ASSERT_FALSE(outcome.fault) << outcome.fault->Message();
  EXPECT_EQ(MappingsOf(outcome.file),
            (std::vector<Mapped>{{1, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0", 3},
                                 {2, "rfc2217://lab-box:2217", 4},
                                 {3, "tcp://[fd00::7]:4001?latency=60", 5},
                                 {9, "/dev/ttyS8", 6},
                                 {4, "rfc2217://10.0.0.5:2217?latency=0", 8}}));
  EXPECT_EQ(outcome.file.Find(2)->address, "rfc2217://lab-box:2217");
  // No line maps COM5, so Find gives null.
  EXPECT_EQ(outcome.file.Find(5), nullptr);
}

TEST(PortsFile, AnEmptyFileOrOneOfCommentsMapsNothing) {
  // The last text is a byte order mark and a comment ending in CR LF, which still maps nothing.
  for (const char* text : {"", "\n\n", "# COM1 = /dev/ttyUSB0\n#COM2=/dev/ttyUSB1\n", "\xEF\xBB\xBF# saved by Notepad\r\n"}) {
    const PortsFileOutcome outcome = ParsePortsFile("ports", text);
    EXPECT_FALSE(outcome.fault) << text;
    EXPECT_TRUE(outcome.file.entries.empty()) << text;
  }
}

TEST(PortsFile, AByteOrderMarkIsNotPartOfTheFirstName) {
  // The literal is split because C would otherwise be read as a further hex digit of \xBF.
  const PortsFileOutcome outcome = ParsePortsFile("ports", "\xEF\xBB\xBF" "COM1 = /dev/ttyUSB0\r\n");
  ASSERT_FALSE(outcome.fault) << outcome.fault->Message();
  EXPECT_EQ(MappingsOf(outcome.file), (std::vector<Mapped>{{1, "/dev/ttyUSB0", 1}}));
}

TEST(PortsFile, AMalformedLineRefusesTheWholeFileNamingItsLine) {
  const struct {
    const char* text;
    int line;
    const char* what;
  } cases[] = {
      {"COM1 /dev/ttyUSB0\n", 1, "no \"=\" between a port and its address (write \"COM1 = /dev/ttyUSB0\")"},
      {"# fine\nCOM1 = /dev/ttyUSB0\n= /dev/ttyUSB1\n", 3, "no port name before \"=\" (write \"COM1 = /dev/ttyUSB0\")"},
      {"COM0 = /dev/ttyS0\n", 1, "\"COM0\" is no port: the ports file maps COM1 to COM9"},
      {"COM10 = /dev/ttyS9\n", 1, "\"COM10\" is no port: the ports file maps COM1 to COM9"},
      {"COM01 = /dev/ttyS0\n", 1, "\"COM01\" is no port: the ports file maps COM1 to COM9"},
      {"LPT1 = /dev/lp0\n", 1, "\"LPT1\" is no port: the ports file maps COM1 to COM9"},
      {"COM 1 = /dev/ttyS0\n", 1, "\"COM 1\" is no port: the ports file maps COM1 to COM9"},
      {"COM2 =\n", 1, "COM2 has no address after \"=\""},
      {"COM2 =   # later\n", 1, "COM2 has no address after \"=\""},
      {"COM2 = /dev/ttyUSB0 /dev/ttyUSB1\n", 1, "the address of COM2 holds a blank"},
      {"COM1 = /dev/ttyUSB0\n\nCOM1 = /dev/ttyUSB1\n", 3, "COM1 is mapped already on line 1"},
      {"COM1 = /dev/ttyUSB0\ncom1 = /dev/ttyUSB0\n", 2, "COM1 is mapped already on line 1"},
      {"COM3 = rfc2217://lab-box\n", 1,
       "\"rfc2217://lab-box\" is no network address (rfc2217://HOST:PORT or tcp://HOST:PORT, optionally ?latency=MS)"},
      {"COM3 = tcp://lab-box:4001?latency=fast\n", 1,
       "\"tcp://lab-box:4001?latency=fast\" is no network address (rfc2217://HOST:PORT or tcp://HOST:PORT, optionally "
       "?latency=MS)"},
      {"COM1 = /dev/tty\x1b]2;owned\x07USB0\n", 1, "the line holds a control character"},
      {"COM1 = /dev/ttyUSB0\r\rCOM2 = /dev/ttyUSB1\n", 1, "the line holds a control character"},
  };
  for (const auto& c : cases) {
    const PortsFileOutcome outcome = ParsePortsFile("/home/tess/.config/carousel-service/ports", c.text);
    ASSERT_TRUE(outcome.fault) << c.text;
    EXPECT_EQ(outcome.fault->line, c.line) << c.text;
    EXPECT_EQ(outcome.fault->what, c.what) << c.text;
    EXPECT_EQ(outcome.fault->path, "/home/tess/.config/carousel-service/ports");
    EXPECT_TRUE(outcome.file.entries.empty()) << "nothing is taken from a refused file: " << c.text;
  }
}

TEST(PortsFile, AVeryLongLineIsRefused) {
  // "COM1 = /dev/" plus 5000 bytes exceeds the 4096-byte line limit.
  const std::string text = "COM1 = /dev/" + std::string(5000, 'x') + "\n";
  const PortsFileOutcome outcome = ParsePortsFile("ports", text);
  ASSERT_TRUE(outcome.fault);
  EXPECT_EQ(outcome.fault->line, 1);
  EXPECT_EQ(outcome.fault->what, "the line is longer than 4096 bytes");
}

TEST(PortsFile, TheFaultReadsAsFileLineAndWhat) {
  EXPECT_EQ((PortsFileFault{"/etc/carousel-service/ports", 3, "COM2 has no address after \"=\""}.Message()),
            "/etc/carousel-service/ports, line 3: COM2 has no address after \"=\"");
  EXPECT_EQ((PortsFileFault{"/etc/carousel-service/ports", 0, "not a regular file"}.Message()),
            "/etc/carousel-service/ports: not a regular file");
  // A name from someone's environment never acts on the terminal.
  EXPECT_EQ((PortsFileFault{"/tmp/\x1b[2Jx/ports", 0, "not a regular file"}.Message()),
            "/tmp/\\x1b[2Jx/ports: not a regular file");
}

TEST(VisibleText, ControlCharactersAndBrokenUtf8BecomeEscapesAndTheRestStays) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"M\xC3\xBCller", "M\xC3\xBCller"},                   // ü
      {"\xE2\x94\x80\xF0\x9F\x94\x8C", "\xE2\x94\x80\xF0\x9F\x94\x8C"},  // a rule and a plug
      {"a\x1b[8mb", "a\\x1b[8mb"},
      {"\x07\x7f\t", "\\x07\\x7f\\x09"},
      {"\xC2\x9B" "2J", "\\u009b2J"},                       // C1 CSI in UTF-8
      {"\x9B" "2J", "\\x9b2J"},                             // a lone C1 byte
      {"\xC3", "\\xc3"},                                    // cut short
      {"\xC0\xAF", "\\xc0\\xaf"},                           // overlong
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},         // beyond Unicode
      {"\xFF\xB2\xB2", "\\xff\\xb2\\xb2"},                  // no lead byte at all (found by the fuzzer)
      {"\xF8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80"},  // a five-byte form
      {"/dev/\xE2\x80\xAE" "0BSUytt", "/dev/\\u202e0BSUytt"},   // right-to-left override: reverses the rest
      {"a\xE2\x81\xA6" "b\xE2\x81\xA9", "a\\u2066b\\u2069"},  // a bidirectional isolate
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace serial
