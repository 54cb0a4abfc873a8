// The ports file: which device each COM port number stands for, kept between
// sessions, for one user or for the whole machine.
//
// Principles of operation:
// - One mapping a line: "COM1 = /dev/serial/by-id/usb-...". The address is
//   anything CAROUSEL_COM<n> takes (a device path, rfc2217://, tcp://).
//   "#" begins a comment to the end of its line; blank lines are ignored.
// - A file that is not exactly that is refused as a whole, naming its first
//   malformed line: a guessed mapping could send the session to another
//   machine's line, so nothing is taken from it.
// - The file is someone's text, read with bounded memory: at most
//   kMostBytes, and only a regular file, looked at before it is opened (a
//   FIFO would block the start, a serial line would see its DTR raised).
// - A name that is there but cannot be read is a fault, never "no mapping":
//   the port would fall back to a device nobody named.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

/// COM port numbers a ports file may map.
inline constexpr int kFirstMappedPort = 1;
inline constexpr int kLastMappedPort = 9;

struct PortsFileEntry {
  int number = 0;
  std::string address;
  int line = 0;  // 1-based
};

struct PortsFile {
  std::string path;
  std::vector<PortsFileEntry> entries;

  /// The mapping of COM port `number` in this file, or null.
  const PortsFileEntry* Find(int number) const;
};

/// Why a ports file was refused: its path, the line (0 for the file as a
/// whole) and what is wrong there.
struct PortsFileFault {
  std::string path;
  int line = 0;
  std::string what;

  /// "PATH, line N: WHAT" (or "PATH: WHAT"), control characters made visible.
  std::string Message() const;
};

struct PortsFileOutcome {
  PortsFile file;
  std::optional<PortsFileFault> fault;  // when set, `file` holds nothing
};

/// Largest ports file read; a longer one is refused.
inline constexpr std::size_t kMostPortsFileBytes = 64 * 1024;

/// A line of a configuration file that will not do: its 1-based number and why.
struct LineFault {
  int line = 0;
  std::string what;
};

/// Goes through the lines of a configuration file's text as the ports file
/// is read: a UTF-8 byte order mark skipped, CR LF taken as a line end, "#"
/// beginning a comment to the end of its line, blanks around a line
/// trimmed, blank lines skipped. `take` gets each other line with its number
/// and says why it will not do (empty when it will). The first such line,
/// or one too long or holding a control character, ends the reading.
std::optional<LineFault> ForEachConfigurationLine(std::string_view text,
                                                  const std::function<std::string(int, std::string_view)>& take);

/// Parses the text of the ports file at `path`.
PortsFileOutcome ParsePortsFile(const std::string& path, std::string_view text);

/// Reads and parses the ports file at `path`. A missing file maps nothing;
/// one that is there but cannot be read (a link to nowhere, a permission
/// error), is not a regular file or is too long is a fault.
PortsFileOutcome ReadPortsFile(const std::string& path);

/// Reads a configuration file of the user's or the machine's as the ports
/// file is read: `text` empty and no fault when nothing stands under the
/// name; the fault of one that is there but cannot be read, is not a regular
/// file or is longer than `most`.
std::optional<PortsFileFault> ReadConfigurationText(const std::string& path, std::size_t most, std::string& text);

/// Reads a regular file of at most `most` bytes without blocking on it, and
/// opens it only once it is known to be one (no device is ever opened): 0
/// and the text, ENOENT when nothing stands under the name, ENOLINK for a
/// name that leads nowhere (a link whose target is missing), EISDIR or
/// EINVAL for a folder or anything else that is no regular file, EFBIG when
/// it is longer, or the errno (Windows: an errno-like code) of the failure.
int ReadSmallRegularFile(const std::string& path, std::size_t most, std::string& text);

/// `text` with control characters (C0, DEL, C1 and the bidirectional
/// controls) written as visible escapes, so that someone's file name or line
/// never acts on the terminal (runtime::VisibleText).
std::string VisibleText(std::string_view text);

}  // namespace serial
