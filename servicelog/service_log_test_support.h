// Test support: a scratch folder and a writer with a hand-moved clock, for
// the writer's tests and the platform layer's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "servicelog/chain.h"
#include "servicelog/json_line.h"
#include "servicelog/log_platform.h"
#include "servicelog/service_log.h"

namespace servicelog::testing {

/// A path as the log names paths: UTF-8.
inline std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class ServiceLogTest : public ::testing::Test {
 protected:
  ServiceLogTest() {
    std::random_device random;
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (;;) {
      std::filesystem::path candidate = temp / ("servicelog-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {
        scratch_ = candidate;
        break;
      }
    }
    folder_ = Utf8Path(scratch_);
  }
  ~ServiceLogTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  LogSettings Settings(std::string folder) {
    LogSettings s;
    s.folder = std::move(folder);
    s.version = "9.8.7";
    s.start = {"2026-12-12T17:50:08+01:00", "2026-12-12T17-50-08"};
    s.user = "tech";
    s.host = "bench-pc";
    s.seconds = [this] { return now_; };
    return s;
  }

  /// The file's lines, parsed; fails the test on a line that is not whole.
  std::vector<JsonObject> Lines(const std::string& path) {
    int error = 0;
    const std::string text = ReadWholeFile(path, error);
    EXPECT_EQ(error, 0) << path;
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    std::vector<JsonObject> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::optional<JsonObject> o = ParseJsonLine(text.substr(start, end - start));
      EXPECT_TRUE(o.has_value()) << text.substr(start, end - start);
      if (o) lines.push_back(*o);
      start = end + 1;
    }
    return lines;
  }

  static std::string Text(const JsonObject& o, const char* name) {
    const auto it = o.find(name);
    return it == o.end() ? "<missing>" : it->second.text;
  }
  static double Number(const JsonObject& o, const char* name) {
    const auto it = o.find(name);
    return it == o.end() ? -1 : it->second.number;
  }

  static hostlink::Transaction Answered(std::string_view request, std::string_view reply) {
    return hostlink::Transaction{request, reply, 1, 12, {}};
  }

  std::filesystem::path scratch_;
  std::string folder_;
  double now_ = 0;
};

/// A file's lines, each with its newline.
inline std::vector<std::string> FileLines(const std::string& path) {
  int error = 0;
  const std::string text = ReadWholeFile(path, error);
  EXPECT_EQ(error, 0) << path;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

/// The lines chained anew from the second on, as anyone can (the chain
/// holds no secret): each "prev" the hash of the line before as it is now.
inline void Rechain(std::vector<std::string>& lines) {
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t at = lines[i].find("\"prev\":\"") + 8;
    lines[i].replace(at, 64, HexOf(Sha256::Of(lines[i - 1].substr(0, lines[i - 1].size() - 1))));
  }
}

/// Where the log goes for a given environment.
struct FolderCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  bool off;
  std::string path;
};

class LogFolderChoice : public ::testing::TestWithParam<FolderCase> {};

inline std::string FolderCaseName(const ::testing::TestParamInfo<FolderCase>& c) { return c.param.name; }

}  // namespace servicelog::testing
