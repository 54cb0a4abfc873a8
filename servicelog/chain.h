// The chain that makes any change to a service log show.
//
// Principles of operation:
// - Every line carries its number "n" (1, 2, 3...) and in "prev" the SHA-256
//   (hex) of the line before it, as written, without its newline. The first
//   line carries a random "seed" (hex) and in "prev" the SHA-256 of the
//   seed's bytes.
// - A changed line breaks the link to the line after it; a removed line
//   leaves a gap in the numbers; an inserted line has no place in them. The
//   check names the first such line, looking one line ahead to tell a changed
//   line from a changed link.
// - A line found out of its place is held (one line's link, so memory stays
//   constant) until the check reaches its place: a line from further on that
//   links to the line now before its place was moved up; a missing line that
//   turns up further on, linked to the line before the gap, was moved down.
// - The last line of a finished log is its seal, written after the end line:
//   it holds the end line's hash, so the end is covered like every line. A
//   line after the seal was put in. A log without its seal was cut short (or
//   is still being written): the chain cannot tell lines cut off at the end
//   from a stop, which is why the check also gives the last line's hash, to
//   be kept elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "servicelog/json_line.h"
#include "servicelog/log_platform.h"

namespace servicelog {

inline constexpr std::string_view kLineNumberField = "n";
inline constexpr std::string_view kPreviousField = "prev";
inline constexpr std::string_view kSeedField = "seed";
/// The event of the seal, the chain's last line.
inline constexpr std::string_view kSealEvent = "seal";

/// Lower-case hex of bytes.
std::string HexOf(std::string_view bytes);
std::string HexOf(const Sha256::Digest& digest);
/// The bytes of lower-case or upper-case hex; none when it is not hex.
std::optional<std::string> BytesOfHex(std::string_view hex);

/// What the check of a log's chain found.
struct ChainVerdict {
  enum class State {
    Empty,       // not one whole line
    NotChained,  // a log from before the chain: nothing to check
    Intact,
    Changed,   // `line` was changed
    Removed,   // lines `line` to `lastLine` were removed
    Inserted,  // a line was inserted after `line` (0: before the first)
    Moved,     // line `line` was moved: up before line `lastLine`, or down after it
  };
  State state = State::Empty;
  uint64_t line = 0, lastLine = 0;
  /// Whole lines that passed the check.
  uint64_t intactLines = 0;
  /// Intact, and the last line is the seal.
  bool sealed = false;
  /// The hash of the last line that passed (hex).
  std::string lastHash;
};

/// Checks a log's chain line by line, in constant memory.
class ChainCheck {
 public:
  /// One whole line: its fields (null when it is no readable line) and the
  /// SHA-256 of its bytes.
  void Line(const JsonObject* fields, const Sha256::Digest& digest);
  /// The verdict once every whole line was given.
  ChainVerdict Finish();

 private:
  struct Link {
    std::optional<uint64_t> number;
    std::optional<std::string> previous;  // hex, lower case
    std::string hash;                     // of this line, hex
    bool seal = false;
  };
  static Link LinkOf(const JsonObject* fields, const Sha256::Digest& digest);
  void First(const JsonObject* fields, const Link& link);
  bool Follows(const Link& link) const;
  /// A line after the first that is not held as a suspect.
  void Next(const Link& link);
  /// Names the fault at `suspect` now that the line after it (if any) is known.
  void Decide(const Link& suspect, const Link* next);
  /// Takes `link` as the line after the last one.
  void Advance(const Link& link);
  void Found(ChainVerdict::State state, uint64_t line, uint64_t lastLine = 0);

  /// A line out of its place, until the check reaches that place: either the
  /// line found early (`early`), or the numbers missing at a gap, the link
  /// that the first of them would carry, and the verdict when neither turns
  /// up where it belongs.
  struct OutOfPlace {
    std::optional<Link> early;
    bool atItsPlace = false;  // the line before its place was just taken
    uint64_t firstMissing = 0, lastMissing = 0;
    std::string linkOfMissing;
    ChainVerdict::State otherwise = ChainVerdict::State::Inserted;
    uint64_t line = 0, lastLine = 0;
  };

  bool started_ = false, decided_ = false, sealed_ = false;
  ChainVerdict verdict_;
  Link last_;
  std::optional<Link> suspect_;
  std::optional<OutOfPlace> outOfPlace_;
};

/// One line of text for a verdict, e.g. "line 12 was changed".
std::string VerdictText(const ChainVerdict& verdict);

}  // namespace servicelog
