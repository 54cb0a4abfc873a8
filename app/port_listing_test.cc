/*
 * Tests the listing on a machine described by hand. Machine records a DeviceState for each path
 * and gives a PortSurvey whose inspect and identity read those states, so no device is touched.
 * Ports not passed to Survey fall back to default mappings on /dev/ttyS with the port number less
 * one, and these read as missing unless Line described them. The tests check exact fragments of
 * the text: port lines, device states, lock notes, unmapped lines with their suggested ports, the
 * file notes, and control characters made visible.
 */
#include "app/port_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace app {
namespace {

using serial::DeviceState;
using serial::MappingSource;
using ::testing::HasSubstr;
using ::testing::Not;

/// A mapping as MapPort gives it.
serial::PortMapping Mapping(int number, std::string device, MappingSource source = MappingSource::Default,
                            std::string file = "", int line = 0) {
  serial::PortMapping mapping;
  mapping.number = number;
  mapping.device = std::move(device);
  mapping.source = source;
  mapping.file = std::move(file);
  mapping.line = line;
  return mapping;
}


/// A machine described by hand: what each path is, and each path's identity.
class Machine {
 public:
  // resolved defaults to the path itself, so the path shows no second name and is its own
  // identity. Locks are always known. A lock path is made only when a holder or a stale holder is
  // given, from the resolved name past its first five characters: /dev/ttyUSB0 gives
  // /run/lock/LCK..ttyUSB0.
  void Line(const std::string& path, DeviceState::Kind kind, const std::string& resolved = "", long holder = 0,
            long stale = 0) {
    DeviceState state;
    state.kind = kind;
    state.resolved = resolved.empty() ? path : resolved;
    state.holder = holder;
    state.staleHolder = stale;
    state.locksKnown = true;
    if (holder != 0 || stale != 0) state.lockPath = "/run/lock/LCK.." + state.resolved.substr(5);
    states_[path] = state;
  }

  // Each of COM1 to COM9 comes from `mapped` when given there and is otherwise a default mapping,
  // so COM6 goes to /dev/ttyS5. The lambdas capture this, so the Machine must outlive the survey.
  // An undescribed path inspects as a default DeviceState, which the listing shows as missing, and
  // is its own identity.
  PortSurvey Survey(std::map<int, serial::PortMapping> mapped, std::vector<std::string> present) const {
    PortSurvey survey;
    survey.locations = {"/home/tess/.config/carousel-service/ports", "/etc/carousel-service/ports"};
    for (int number = 1; number <= 9; ++number) {
      if (auto found = mapped.find(number); found != mapped.end()) {
        survey.mappings.push_back(found->second);
      } else {
        survey.mappings.push_back(Mapping(number, "/dev/ttyS" + std::to_string(number - 1)));
      }
    }
    survey.present = std::move(present);
    survey.inspect = [this](const std::string& path) {
      const auto found = states_.find(path);
      return found == states_.end() ? DeviceState{} : found->second;
    };
    survey.identity = [this](const std::string& path) {
      const auto found = states_.find(path);
      return found == states_.end() ? path : found->second.resolved;
    };
    return survey;
  }

 private:
  std::map<std::string, DeviceState> states_;
};

// A mapping from the machine's ports file at the given line.
serial::PortMapping FromFile(int number, const std::string& device, int line) {
  return Mapping(number, device, MappingSource::MachineFile, "/etc/carousel-service/ports", line);
}

TEST(PortListing, EachPortShowsItsDeviceWhereTheMappingComesFromAndWhatTheDeviceIs) {
  Machine machine;
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0";
  machine.Line(byId, DeviceState::Kind::SerialLine, "/dev/ttyUSB0", 4242);
  machine.Line("/tmp/com1", DeviceState::Kind::PseudoTerminal, "/dev/pts/3");
  // No holder but a stale one of process 77, so COM1 reads as free and its stale lock file is
  // named.
  machine.Line("/dev/ttyS0", DeviceState::Kind::SerialLine, "", 0, 77);
  machine.Line("/dev/ttyS1", DeviceState::Kind::NoUart);
  machine.Line("/home/tess/notes.txt", DeviceState::Kind::NotASerialLine);
  const PortSurvey survey = machine.Survey(
      {{1, Mapping(1, "/dev/ttyS0")},
       {2, Mapping(2, "/dev/ttyS1")},
       {3, FromFile(3, byId, 4)},
       {4, Mapping(4, "/tmp/com1", MappingSource::Environment)},
       {5, Mapping(5, "/home/tess/notes.txt", MappingSource::UserFile,
                               "/home/tess/.config/carousel-service/ports", 1)}},
      {});
  const std::string listing = PortListing(survey);
  EXPECT_THAT(listing, HasSubstr("Serial ports, as looked at without opening any (nothing is sent):\n"));
  EXPECT_THAT(listing,
              HasSubstr("COM1  /dev/ttyS0  (default)\n"
                        "      serial line, free (a stale lock file /run/lock/LCK..ttyS0 of process 77, which is gone)\n"
                        "COM2  /dev/ttyS1  (default)\n"
                        "      not a line: no UART behind it\n"
                        "COM3  " + byId + "  (/etc/carousel-service/ports line 4)\n"
                        "      serial line /dev/ttyUSB0, in use by process 4242 (lock file /run/lock/LCK..ttyUSB0)\n"
                        "COM4  /tmp/com1  (environment CAROUSEL_COM4)\n"
                        "      pseudo-terminal /dev/pts/3, free\n"
                        "COM5  /home/tess/notes.txt  (/home/tess/.config/carousel-service/ports line 1)\n"
                        "      not a serial line\n"
                        "COM6  /dev/ttyS5  (default)\n"
                        "      missing\n"));
}

TEST(PortListing, ANetworkAddressIsNotContacted) {
  Machine machine;
  PortSurvey survey = machine.Survey({{1, Mapping(1, "tcp://lab:4001", MappingSource::Environment)}}, {});
  survey.inspect = [](const std::string& path) {
    DeviceState state;
    if (path.rfind("tcp://", 0) == 0) state.kind = DeviceState::Kind::Network;
    return state;
  };
  EXPECT_THAT(PortListing(survey), HasSubstr("COM1  tcp://lab:4001  (environment CAROUSEL_COM1)\n"
                                             "      network serial server, not contacted\n"));
}

TEST(PortListing, LinesNoPortMapsComeOnceEachWithALineForAFreePort) {
  Machine machine;
  const std::string byId = "/dev/serial/by-id/usb-Prolific-if00-port0";
  machine.Line(byId, DeviceState::Kind::SerialLine, "/dev/ttyUSB1");
  machine.Line("/dev/ttyUSB1", DeviceState::Kind::SerialLine);
  machine.Line("/dev/ttyACM0", DeviceState::Kind::SerialLine, "", 999);
  machine.Line("/dev/ttyS0", DeviceState::Kind::SerialLine);
  machine.Line("/dev/ttyUSB0", DeviceState::Kind::SerialLine);
  // COM1 stays with its default /dev/ttyS0, which is there; COM2 maps
  // /dev/ttyUSB0; COM3 to COM9 are left to devices that are missing.
  const PortSurvey survey = machine.Survey({{2, FromFile(2, "/dev/ttyUSB0", 1)}},
                                           {byId, "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"});
  const std::string listing = PortListing(survey);
  EXPECT_THAT(listing, HasSubstr("Serial lines no port maps, each with the line of a ports file that would map it:\n"
                                 "  " + byId + "  (serial line /dev/ttyUSB1, free)\n"
                                 "      COM3 = " + byId + "\n"
                                 "  /dev/ttyACM0  (serial line, in use by process 999 (lock file /run/lock/LCK..ttyACM0))\n"
                                 "      COM4 = /dev/ttyACM0\n"));
  // /dev/ttyUSB1 shares its identity with the by-id path listed before it, so it gets no entry of
  // its own.
  EXPECT_THAT(listing, Not(HasSubstr("  /dev/ttyUSB1  (")));
  // Only two lines are unmapped, so of the free ports COM3 to COM9 only COM3 and COM4 are
  // suggested.
  EXPECT_THAT(listing, Not(HasSubstr("COM5 =")));
}

TEST(PortListing, WhenEveryPortMapsALineAnUnmappedOneSaysSo) {
  Machine machine;
  std::map<int, serial::PortMapping> mapped;
  // Every port maps a present line from the file, so no port is free and the extra line gets the
  // COMn form.
  for (int number = 1; number <= 9; ++number) {
    const std::string device = "/dev/ttyUSB" + std::to_string(number);
    machine.Line(device, DeviceState::Kind::SerialLine);
    mapped[number] = FromFile(number, device, number);
  }
  machine.Line("/dev/ttyACM0", DeviceState::Kind::SerialLine);
  const std::string listing = PortListing(machine.Survey(mapped, {"/dev/ttyACM0"}));
  EXPECT_THAT(listing, HasSubstr("      COMn = /dev/ttyACM0   (every port maps a line: choose one to map it instead)\n"));
}

TEST(PortListing, EveryLinePresentMappedSaysSo) {
  Machine machine;
  machine.Line("/dev/ttyS0", DeviceState::Kind::SerialLine);
  // With no port given, COM1 defaults to /dev/ttyS0, which is described as a line, so the one
  // present line is mapped.
  EXPECT_THAT(PortListing(machine.Survey({}, {"/dev/ttyS0"})),
              HasSubstr("\nEvery serial line present is mapped to a port.\n"));
}

TEST(PortListing, NamesFromOutsideNeverActOnTheTerminal) {
  Machine machine;
  // A device name with control characters in it, as the environment could give one.
  const PortSurvey survey =
      machine.Survey({{1, Mapping(1, "/tmp/\x1b]2;owned\x07", MappingSource::Environment)}}, {});
  const std::string listing = PortListing(survey);
  EXPECT_THAT(listing, HasSubstr("COM1  /tmp/\\x1b]2;owned\\x07  (environment CAROUSEL_COM1)"));
  // The escape byte must not reach the output raw; Shown writes it in a visible form.
  EXPECT_EQ(listing.find('\x1b'), std::string::npos);
}

TEST(PortListing, TheFilesAreNamedWithTheirMappings) {
  Machine machine;
  PortSurvey survey = machine.Survey({}, {});
  // The entries are set directly on the files and not read through the locations, so the counts
  // come from the entries alone.
  survey.files.machine.entries = {{1, "/dev/ttyUSB0", 3}, {2, "/dev/ttyUSB1", 4}};
  survey.files.user.entries = {{1, "/dev/ttyACM0", 1}};
  const std::string listing = PortListing(survey);
  EXPECT_THAT(listing, HasSubstr("  user's ports file     /home/tess/.config/carousel-service/ports (1 mapping)\n"
                                 "  machine's ports file  /etc/carousel-service/ports (2 mappings)\n"));
  // An empty user location reads as "none named", whatever entries the user's file still holds.
  survey.locations.user.clear();
  EXPECT_THAT(PortListing(survey), HasSubstr("  user's ports file     none named\n"));
}

}  // namespace
}  // namespace app
