// End-to-end support: the HTML pages in a real browser, Chromium headless,
// and what the tests read back: the page's DOM after it loaded, and the
// pixels of a picture of it.
//
// Chromium runs as root here, so without its sandbox, in a profile folder of
// its own, with everything that would reach out turned off (the machine's
// network is closed: it would wait on it). Each run is waited for until it
// ended, up to a deadline generous for a loaded machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e_harness.h"

namespace e2e {

class Browser {
 public:
  explicit Browser(const ScratchDir& dir) : dir_(dir) {}
  /// A picture of the page in the file `html`, `width` by `height` CSS
  /// pixels, into the PNG file `png`.
  ::testing::AssertionResult Screenshot(const std::string& html, const std::string& png, int width, int height) const;
  /// The page's DOM after it loaded.
  ::testing::AssertionResult Dom(const std::string& html, std::string& dom) const;

 private:
  ::testing::AssertionResult Run(std::vector<std::string> args, const std::string& out) const;
  const ScratchDir& dir_;
};

/// The pixels of a PNG file.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, row after row
  /// Reads `path`; false when it is no PNG.
  bool Read(const std::string& path);
  /// The pixels of `colour` ("#d9ecff"), each channel within `tolerance`.
  struct Area {
    int count = 0, left = 0, top = 0, right = -1, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
  };
  Area Find(const std::string& colour, int tolerance = 6) const;
};

/// The text of an HTML fragment: tags left out, character references read,
/// runs of white space one blank.
std::string TextOfHtml(const std::string& html);
/// The (name, value) pairs of the page's tables of named values, as text.
std::vector<std::pair<std::string, std::string>> FieldsOfDom(const std::string& dom);
/// The rows of the page's grid tables, each its cells as text; the first
/// row of each table is its head.
std::vector<std::vector<std::string>> GridRowsOfDom(const std::string& dom);

}  // namespace e2e
