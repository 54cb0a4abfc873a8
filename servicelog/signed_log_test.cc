// Signed logs and the sequence of a folder's logs: what the writer records,
// and what the check of a signature and of the sequence finds when a log is
// edited and chained anew, signed by another key, unsigned, deleted,
// replaced or put in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "servicelog/chain.h"
#include "servicelog/key_format.h"
#include "servicelog/log_sequence.h"
#include "servicelog/log_state.h"
#include "servicelog/report.h"
#include "servicelog/service_log_test_support.h"
#include "servicelog/signing_key.h"

namespace servicelog {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::FileLines;
using testing::Joined;
using testing::Rechain;

// Fixture that writes real logs into the scratch folder with a fresh key pair per test, and turns
// a log's text into the state a check reports, so each test can compare what was written against
// what the checker finds.
class SignedLogTest : public testing::ServiceLogTest {
 protected:
  /// A short visit written by the real writer into `folder` (the scratch
  /// folder when empty), signed by `key` when it is given; its path.
  std::string Visit(const std::optional<ecdsa::KeyPair>& key, const std::string& stamp = "2026-12-12T17-50-08",
                    const std::string& unsignedWhy = "") {
    // A fresh stamp per call gives each log its own file name, so two Visit calls in one test
    // leave two logs that the second can name as its predecessor.
    LogSettings settings = Settings(folder_);
    settings.start.stamp = stamp;
    settings.key = key;
    settings.unsignedWhy = unsignedWhy;
    // The calls below go in a visit's order; the fourth line written is the operator's line, which
    // the edit case searches, and the exit steps are the two lines before the end line, which the
    // cut case removes.
    ServiceLog log(std::move(settings));
    log.NoticeAnswered(true);
    log.PortChosen(1, "/dev/ttyS0");
    log.OperatorNamed("Tess");
    log.ComportOpened(0);
    log.TransactionDone(Answered("CR", "CC"));
    log.LinkResult(true);
    log.MenuShown();
    log.MenuKey("Esc", "Quit");
    log.ExitSteps();
    log.End(false, false, 0);
    // The path is read after End, so it is the file's final name.
    return log.Path();
  }

  // `given` decides only how the key is named in the state's text: false reads "this
  // installation's key", true reads "the key given", as KeySource chooses; the problem is left
  // empty.
  static VerifyingKey KeyOf(const ecdsa::KeyPair& key, bool given) {
    return VerifyingKey{key.point, Fingerprint(key.point), given, {}};
  }

  // The signature is checked and stored on the record before StateOf runs, so the state's status
  // and texts reflect the signature as well as the chain.
  static LogState StateWith(const std::string& text, const VerifyingKey& key) {
    SessionRecord record = RecordOfText(text);
    record.signature = CheckSignature(record, key);
    return StateOf(record);
  }

  // Skips the folder and its separator (size + 1), leaving the bare file name as logs record it in
  // "previousLog".
  std::string Name(const std::string& path) const { return path.substr(folder_.size() + 1); }

  // Two independent key pairs: `other_` signs nothing and serves as the wrong key in the
  // AnotherKey case.
  ecdsa::KeyPair key_ = *ecdsa::Generate();
  ecdsa::KeyPair other_ = *ecdsa::Generate();
};

TEST_F(SignedLogTest, TheStartNamesTheKeyAndTheSealSignsTheEndLinesHash) {
  const std::vector<std::string> lines = FileLines(Visit(key_));
  const JsonObject start = *ParseJsonLine(lines.front());
  EXPECT_EQ(Text(start, "key"), Fingerprint(key_.point));
  EXPECT_EQ(Text(start, "signature"), "ECDSA P-256 with SHA-256");
  EXPECT_EQ(Text(start, "unsigned"), "<missing>");
  const JsonObject seal = *ParseJsonLine(lines.back());
  EXPECT_EQ(Text(seal, "event"), "seal");
  // FileLines keeps each line's newline, so one character is dropped before hashing; the
  // second-to-last line is the end line, whose hash the seal repeats as "prev" and signs.
  const std::string endHash = HexOf(Sha256::Of(lines[lines.size() - 2].substr(0, lines[lines.size() - 2].size() - 1)));
  EXPECT_EQ(Text(seal, "prev"), endHash);
  EXPECT_TRUE(SealSignatureHolds(key_.point, endHash, Text(seal, "signature")));

  // Checked with its own key given as not given, the log is intact and the text names the
  // installation's key.
  const LogState state = StateWith(Joined(lines), KeyOf(key_, false));
  EXPECT_EQ(state.status, log_status::kIntact);
  EXPECT_EQ(state.signatureText, "holds: signed by this installation's key " + Fingerprint(key_.point));
  EXPECT_EQ(state.brief, "intact, signed");
}

TEST_F(SignedLogTest, WithoutAKeyTheLogSaysWhyItIsUnsigned) {
  const std::vector<std::string> lines =
      FileLines(Visit(std::nullopt, "2026-12-12T17-50-08", "the signing key /h/k.pem is refused and left as it is: x"));
  EXPECT_EQ(Text(*ParseJsonLine(lines.front()), "unsigned"), "the signing key /h/k.pem is refused and left as it is: x");
  EXPECT_EQ(Text(*ParseJsonLine(lines.back()), "signature"), "<missing>");
  // With no key to check with, it is what it always was; with one, it cannot be vouched for.
  const LogState alone = StateWith(Joined(lines), VerifyingKey{});
  // With no point and no problem in the key, an unsigned log is judged by its chain alone.
  EXPECT_EQ(alone.status, log_status::kIntact);
  EXPECT_EQ(alone.signatureText, "unsigned: the signing key /h/k.pem is refused and left as it is: x");
  const LogState checked = StateWith(Joined(lines), KeyOf(key_, true));
  // A key was given, so an unsigned log cannot be vouched for, yet the text still reports that the
  // chain holds.
  EXPECT_EQ(checked.status, log_status::kNotSignedByKey);
  EXPECT_EQ(checked.name, "unsigned");
  EXPECT_THAT(checked.text, StartsWith("UNSIGNED (the signing key /h/k.pem is refused and left as it is: x): not signed by "
                                       "the key given " + Fingerprint(key_.point) + "; its chain is intact: "));
}

// One row of the signature table: `status` is compared with the log_status constants and `text` is
// matched as a prefix only.
struct SignatureCase {
  const char* name;
  int status;
  const char* stateName;
  const char* text;  // the start of the state's text
};

class SignatureVerdicts : public SignedLogTest, public ::testing::WithParamInterface<SignatureCase> {
 protected:
  /// The log as the case has it, and the key it is checked with.
  std::pair<std::string, VerifyingKey> Case(std::string_view name) {
    // Every case starts from the same signed visit and the key given; only the branch matching the
    // case's name changes either, so "GivenKey" is the untouched default.
    std::vector<std::string> lines = FileLines(Visit(key_));
    VerifyingKey key = KeyOf(key_, true);
    if (name == "EditedAndChainedAnew") {
      // Replaces the four-letter name with another of equal length, then rechains, so the chain is
      // valid but the seal's signed hash no longer matches the new end line.
      const std::size_t at = lines[3].find("Tess");
      lines[3].replace(at, 4, "Bert");
      Rechain(lines);
    } else if (name == "CutAndEndedAnew") {
      // The end moved up: the exit steps taken away, the end and seal chained anew.
      lines.erase(lines.end() - 4, lines.end() - 2);
      // After two lines go, each line's "n" is rewritten to its 1-based place, so the numbers run
      // on without a gap and only the signature can reveal the cut.
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // Adding 4 skips the four characters of "\"n\":"; the replaced span runs up to the next
        // comma, so a number of any width is rewritten.
        const std::size_t at = lines[i].find("\"n\":") + 4;
        lines[i].replace(at, lines[i].find(',', at) - at, std::to_string(i + 1));
      }
      Rechain(lines);
    } else if (name == "SignatureTakenAway") {
      const std::size_t at = lines.back().find(",\"signature\":");
      // 13 is the length of ",\"signature\":"; 130 is the quoted hex of a P-256 signature (r and
      // s, 32 bytes each, 128 digits, plus two quotes).
      lines.back().erase(at, 13 + 130);
    } else if (name == "AnotherKey") {
      key = KeyOf(other_, true);
    } else if (name == "NoKey") {
      // No point, only a problem, as OwnVerifyingKey reports when no key file exists yet; a signed
      // log then cannot be checked.
      key = VerifyingKey{std::nullopt, {}, false, "there is no signing key yet (/h/k.pem)"};
    } else if (name == "OwnKey") {
      // Same key as GivenKey but marked as the installation's own; the verdict is the same.
      key = KeyOf(key_, false);
    }
    return {Joined(lines), key};
  }
};

TEST_P(SignatureVerdicts, SayWhatTheSignatureVouchesFor) {
  const SignatureCase& c = GetParam();
  const auto [text, key] = Case(c.name);
  const LogState state = StateWith(text, key);
  // On failure the state's full text is printed, so the mismatched status can be read against it.
  EXPECT_EQ(state.status, c.status) << state.text;
  EXPECT_EQ(state.name, c.stateName);
  EXPECT_THAT(state.text, StartsWith(c.text));
}

// The case name both picks the branch in Case and names the generated test, so names must stay
// unique and valid test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureVerdicts,
    ::testing::Values(
        SignatureCase{"OwnKey", log_status::kIntact, "intact", "intact: "},
        SignatureCase{"GivenKey", log_status::kIntact, "intact", "intact: "},
        // The chain alone would call both intact: anyone can chain lines anew.
        SignatureCase{"EditedAndChainedAnew", log_status::kAltered, "altered",
                      "ALTERED after it was signed: the signature does not hold with the key given "},
        SignatureCase{"CutAndEndedAnew", log_status::kAltered, "altered", "ALTERED after it was signed"},
        SignatureCase{"SignatureTakenAway", log_status::kNotSignedByKey, "unsigned", "UNSIGNED (its seal carries no signature)"},
        SignatureCase{"AnotherKey", log_status::kNotSignedByKey, "other key", "SIGNED BY ANOTHER KEY: key "},
        SignatureCase{"NoKey", log_status::kNotSignedByKey, "signature not checked",
                      "SIGNATURE NOT CHECKED: signed by key "}),
    [](const ::testing::TestParamInfo<SignatureCase>& c) { return std::string(c.param.name); });

TEST_F(SignedLogTest, EachLogNamesTheOneBeforeItAndItsLastLine) {
  const std::string first = Visit(key_, "2026-12-12T17-50-08");
  const std::string second = Visit(key_, "2026-12-12T18-00-00");
  const JsonObject start1 = *ParseJsonLine(FileLines(first).front());
  // The first log in an empty folder names no predecessor: an empty file name and no hash.
  EXPECT_EQ(Text(start1, "previousLog"), "");
  EXPECT_EQ(Text(start1, "previousHash"), "<missing>");
  const std::vector<std::string> lines1 = FileLines(first);
  const JsonObject start2 = *ParseJsonLine(FileLines(second).front());
  EXPECT_EQ(Text(start2, "previousLog"), Name(first));
  // Each predecessor line is hashed without its newline, the same form the chain uses, so
  // previousFirst, previousHash and previousLine identify the earlier log's first and last lines
  // and its line count.
  EXPECT_EQ(Text(start2, "previousFirst"), HexOf(Sha256::Of(lines1.front().substr(0, lines1.front().size() - 1))));
  EXPECT_EQ(Text(start2, "previousHash"), HexOf(Sha256::Of(lines1.back().substr(0, lines1.back().size() - 1))));
  EXPECT_EQ(Number(start2, "previousLine"), static_cast<double>(lines1.size()));
  // The reader gets them back.
  const SessionRecord record = RecordOfText(Joined(FileLines(second)));
  ASSERT_TRUE(record.previous);
  EXPECT_EQ(record.previous->file, Name(first));
  EXPECT_EQ(record.previous->lastNumber, static_cast<int64_t>(lines1.size()));
}

// Three runs of the same kind that start within one second get file names that do not sort in
// creation order; the links between them must restore that order.
TEST_F(SignedLogTest, LogsOfOneSecondNameEachTheOneMadeBeforeItThoughTheirNamesChange) {
  // Three checks in one second: each is renamed for its port, and the names
  // made then do not sort as the logs were made.
  for (int i = 0; i < 3; ++i) {
    LogSettings settings = Settings(folder_);
    settings.kind = RunKind::Check;
    settings.key = key_;
    ServiceLog log(std::move(settings));
    log.PortChosen(1, "/dev/ttyS0");
    log.End("check", 0);
  }
  std::vector<SequenceEntry> entries;
  // The problem text from each read is ignored here; the entries carry only what CheckSequence
  // needs.
  for (const std::string& name : LogNamesNewestFirst(ListLogFiles(folder_))) {
    std::string problem;
    const SessionRecord r = ReadSessionRecord(JoinPath(folder_, name), true, problem);
    entries.push_back({name, r.startIso, r.firstLineHash, r.lastLineHash, r.lastLineNumber, r.previous});
  }
  ASSERT_EQ(entries.size(), 3u);
  // An empty lookup: no log's earlier line hashes can be consulted, so each link must match the
  // named log's current last line.
  const SequenceVerdict v = CheckSequence(entries, {});
  EXPECT_TRUE(v.Intact()) << v.findings.front().text;
  // Three logs in one unbroken sequence give two links; the newest by link is the third made,
  // whatever its name sorts as.
  EXPECT_EQ(v.linked, 2);
  EXPECT_TRUE(v.notes.empty()) << v.notes.front();
  EXPECT_EQ(v.newestFile, "2026-12-12T17-50-08-COM1-check-3.jsonl");
}

TEST_F(SignedLogTest, ALogStillBeingWrittenIsNamedAsFarAsItWent) {
  LogSettings settings = Settings(folder_);
  // This log stays open while another is written, so the next log must name it as it stood then.
  ServiceLog running(std::move(settings));
  running.NoticeAnswered(true);
  running.PortChosen(1, "/dev/ttyS0");
  const std::string next = Visit(key_, "2026-12-12T18-00-00");
  running.OperatorNamed("Tess");
  running.End(false, false, 0);
  const std::vector<std::string> lines = FileLines(running.Path());
  const JsonObject start = *ParseJsonLine(FileLines(next).front());
  EXPECT_EQ(Number(start, "previousLine"), 3);
  EXPECT_EQ(Text(start, "previousHash"), HexOf(Sha256::Of(lines[2].substr(0, lines[2].size() - 1))));
  // HashOfLine reproduces that hash from the file, which lets a checker confirm a link to a log
  // that kept growing; a line past the end gives nothing.
  EXPECT_EQ(HashOfLine(running.Path(), 3), Text(start, "previousHash"));
  EXPECT_EQ(HashOfLine(running.Path(), 99), std::nullopt);
}

TEST_F(SignedLogTest, TheEndsOfALogAreReadWithoutTheRest) {
  const std::string path = Visit(key_);
  const std::vector<std::string> lines = FileLines(path);
  const LogEnds ends = ReadLogEnds(path);
  EXPECT_EQ(ends.problem, "");
  EXPECT_EQ(ends.firstHash, HexOf(Sha256::Of(lines.front().substr(0, lines.front().size() - 1))));
  EXPECT_EQ(ends.lastHash, HexOf(Sha256::Of(lines.back().substr(0, lines.back().size() - 1))));
  EXPECT_EQ(ends.lastNumber, static_cast<int64_t>(lines.size()));
  // Copied through Windows: the same hashes, as the chain has them.
  std::string crlf;
  // Each newline becomes CRLF and an unterminated fragment is appended; the ends must still hash
  // as the chain does, so the CR is dropped and the partial last line is ignored.
  for (const std::string& line : lines) crlf += line.substr(0, line.size() - 1) + "\r\n";
  const std::string copy = folder_ + "/copy.jsonl";
  std::ofstream(std::filesystem::u8path(copy), std::ios::binary) << crlf << "{\"t\":9,\"partial";
  const LogEnds copied = ReadLogEnds(copy);
  EXPECT_EQ(copied.firstHash, ends.firstHash);
  EXPECT_EQ(copied.lastHash, ends.lastHash);
  // A last line longer than any the log writes is none of its.
  std::ofstream(std::filesystem::u8path(copy), std::ios::binary | std::ios::trunc)
      << lines.front() << std::string(200000, 'x') << "\n";
  // 200000 characters after the first line are more than any log line, so the file is refused
  // rather than read as a log.
  EXPECT_EQ(ReadLogEnds(copy).problem, "its last line is longer than a log's");
}

// ---- the sequence ----

SequenceEntry Entry(const std::string& file, const std::string& first, const std::string& last,
                    std::optional<PreviousLog> previous = PreviousLog{}) {
  // Begun as its name says: 2026-12-01T10-00-00 is 2026-12-01T10:00:00.
  std::string start = file.substr(0, 19) + "+00:00";
  // Positions 13 and 16 are the hyphens between hour, minute and second in a file name's stamp;
  // turning them into colons makes an ISO time with a zero offset.
  start[13] = start[16] = ':';
  return SequenceEntry{file, start, first, last, 10, std::move(previous)};
}

PreviousLog Names(const std::string& file, const std::string& first, const std::string& last, int64_t line = 10) {
  return PreviousLog{file, first, last, line, {}};
}

// 64 repeats of one character: the length of a SHA-256 hex hash, and easy to tell apart in
// findings.
std::string H(char c) { return std::string(64, c); }

// Four names one day apart, so their stamps order them; the third is a check run.
const std::string kA = "2026-12-01T10-00-00-COM1.jsonl", kB = "2026-12-02T10-00-00-COM1.jsonl",
                  kC = "2026-12-03T10-00-00-COM1-check.jsonl", kD = "2026-12-04T10-00-00-COM1.jsonl";

// `notes` counts remarks that do not break the sequence; `findings` and `texts` must match in
// order.
struct SequenceCase {
  const char* name;
  std::vector<SequenceEntry> entries;
  std::vector<SequenceFinding::Kind> findings;
  std::vector<std::string> texts;
  std::size_t notes = 0;
};

class SequenceVerdicts : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceVerdicts, NameEachLogMissingReplacedChangedOrPutIn) {
  const SequenceCase& c = GetParam();
  // kB was still being written when kC began: its line 4 was then its last.
  const SequenceVerdict v = CheckSequence(c.entries, [](const std::string& file, int64_t line) -> std::optional<std::string> {
    if (file == kB && line == 4) return H('4');
    return std::nullopt;
  });
  std::vector<SequenceFinding::Kind> kinds;
  std::vector<std::string> texts;
  // The comma operator fills both lists in one pass, keeping kinds and texts in the same order.
  for (const SequenceFinding& f : v.findings) kinds.push_back(f.kind), texts.push_back(f.text);
  EXPECT_EQ(kinds, c.findings) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts, c.texts);
  EXPECT_EQ(v.notes.size(), c.notes) << ::testing::PrintToString(v.notes);
  // Notes never affect Intact: only findings do.
  EXPECT_EQ(v.Intact(), c.findings.empty());
}

using Kind = SequenceFinding::Kind;

INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceVerdicts,
    ::testing::Values(
        SequenceCase{"Intact",
                     {Entry(kA, H('a'), H('A')), Entry(kB, H('b'), H('B'), Names(kA, H('a'), H('A'))),
                      Entry(kC, H('c'), H('C'), Names(kB, H('b'), H('B'))), Entry(kD, H('d'), H('D'), Names(kC, H('c'), H('C')))},
                     {},
                     {}},
        SequenceCase{"InAnyOrderAndAfterLogsOfAnEarlierVersion",
                     {Entry(kD, H('d'), H('D'), Names(kC, H('c'), H('C'))), Entry(kA, H('a'), H('A'), std::nullopt),
                      Entry(kC, H('c'), H('C'), Names(kB, H('b'), H('B'))), Entry(kB, H('b'), H('B'), Names(kA, H('a'), H('A')))},
                     {},
                     {}},
        SequenceCase{"OneStillBeingWrittenWhenTheNextBegan",
                     {Entry(kA, H('a'), H('A')), Entry(kB, H('b'), H('B'), Names(kA, H('a'), H('A'))),
                      Entry(kC, H('c'), H('C'), Names(kB, H('b'), H('4'), 4))},
                     {},
                     {}},
        SequenceCase{"Deleted",
                     {Entry(kA, H('a'), H('A')), Entry(kC, H('c'), H('C'), Names(kB, H('b'), H('B'))),
                      Entry(kD, H('d'), H('D'), Names(kC, H('c'), H('C')))},
                     {Kind::Missing},
                     {"the log before " + kC + " is missing: " + kB + " is not in the folder (deleted, or moved away)"}},
        SequenceCase{"ReplacedByAnotherUnderItsName",
                     {Entry(kA, H('a'), H('A')), Entry(kB, H('x'), H('X'), Names("2026-11-30T09-00-00.jsonl", H('w'), H('W'))),
                      Entry(kC, H('c'), H('C'), Names(kB, H('b'), H('B')))},
                     {Kind::Replaced},
                     {kB + " stands where the log before " + kC + " (" + kB + ") was: it is another log, put in its place"}},
        SequenceCase{"EditedAndChainedAnew",
                     {Entry(kA, H('a'), H('A')), Entry(kB, H('b'), H('E'), Names(kA, H('a'), H('A'))),
                      Entry(kC, H('c'), H('C'), Names(kB, H('b'), H('B')))},
                     {Kind::Changed},
                     {kB + " was changed after " + kC + " began: its line 10 is no longer the line " + kC +
                      " recorded (its lines were written anew)"}},
        SequenceCase{"TwoThatRanAtTheSameTime",
                     {Entry(kA, H('a'), H('A')), Entry(kB, H('x'), H('X'), Names(kA, H('a'), H('A'))),
                      Entry(kC, H('c'), H('C'), Names(kA, H('a'), H('A'))), Entry(kD, H('d'), H('D'), Names(kC, H('c'), H('C')))},
                     {},
                     {},
                     1},
        SequenceCase{"PutInFromElsewhere",
                     {Entry(kA, H('a'), H('A')), Entry(kB, H('x'), H('X'), Names("2026-11-30T09-00-00.jsonl", H('w'), H('W'))),
                      Entry(kD, H('d'), H('D'), Names(kA, H('a'), H('A')))},
                     {Kind::Missing, Kind::PutIn},
                     {"the log before " + kB + " is missing: 2026-11-30T09-00-00.jsonl is not in the folder (deleted, or moved away)",
                      kB + " was put in: it began between " + kA + " and " + kD + ", which names " + kA +
                          " before it, and no log names it"}},
        SequenceCase{"ACopy",
                     {Entry(kA, H('a'), H('A')), Entry(kB, H('b'), H('B'), Names(kA, H('a'), H('A'))),
                      Entry(kC, H('b'), H('B'), Names(kA, H('a'), H('A')))},
                     {Kind::Copy},
                     {kC + " is a copy of " + kB + " (the same first line)"}}),
    [](const ::testing::TestParamInfo<SequenceCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace servicelog
