/*
 * Drives headless Chromium for end-to-end tests and reads back what it leaves. Run starts it in a
 * session of its own, with its home, profile and caches in the test's scratch folder, and waits up
 * to a deadline. Screenshot and Dom are built on Run. Picture loads a PNG as RGB bytes and finds
 * the box of pixels near a colour. TextOfHtml, FieldsOfDom and GridRowsOfDom take text out of a
 * dumped DOM by plain string searches.
 */
#include "tests/browser.h"

#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace e2e {

namespace {

// Chromium starts slowly beside a build: a deadline for its end, never a sleep.
constexpr auto kBrowserPatience = std::chrono::milliseconds(120'000);

// The path is fixed at build time by CAROUSEL_CHROMIUM. Without that macro it is empty, which Run
// reports as not installed.
std::string Chromium() {
#ifdef CAROUSEL_CHROMIUM
  return CAROUSEL_CHROMIUM;
#else
  return "";
#endif
}

/// The cells between `open` and its end tag, each as text.
std::vector<std::string> Cells(const std::string& row, const std::string& tag) {
  // For each "<tag", the text runs from the next '>' to the following close tag, and the search
  // then resumes there. Example: "<th>A</th><td>1 &amp; 2</td>" with "td" gives {"1 & 2"}.
  std::vector<std::string> cells;
  for (std::size_t at = 0; (at = row.find("<" + tag, at)) != std::string::npos;) {
    const std::size_t begin = row.find('>', at) + 1;
    const std::size_t end = row.find("</" + tag + ">", begin);
    cells.push_back(TextOfHtml(row.substr(begin, end - begin)));
    at = end;
  }
  return cells;
}

/// The parts of `html` between each `<table class="CLASS...` and its end.
std::vector<std::string> Tables(const std::string& html, const std::string& cssClass) {
  std::vector<std::string> tables;
  // The class is matched as a prefix of the attribute value, so a table whose class starts with
  // cssClass and goes on with more classes is also taken.
  for (std::size_t at = 0; (at = html.find("<table class=\"" + cssClass, at)) != std::string::npos;) {
    const std::size_t end = html.find("</table>", at);
    tables.push_back(html.substr(at, end - at));
    at = end;
  }
  return tables;
}

std::vector<std::string> Rows(const std::string& table) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; (at = table.find("<tr", at)) != std::string::npos;) {
    const std::size_t end = table.find("</tr>", at);
    rows.push_back(table.substr(at, end - at));
    at = end;
  }
  return rows;
}

}  // namespace

::testing::AssertionResult Browser::Run(std::vector<std::string> args, const std::string& out) const {
  // The path must be both configured and executable.
  if (Chromium().empty() || access(Chromium().c_str(), X_OK) != 0) {
    return ::testing::AssertionFailure() << "chromium is not installed (scripts/setup.sh installs it)";
  }
  // Its home, its profile and its caches in the test's scratch folder; a
  // session of its own, so that what it starts ends with it.
  std::vector<std::string> command = {"/usr/bin/setsid",
                                      "/usr/bin/env",
                                      "HOME=" + dir_.File("browser-home"),
                                      "XDG_CONFIG_HOME=" + dir_.File("browser-home/config"),
                                      "XDG_CACHE_HOME=" + dir_.File("browser-home/cache"),
                                      Chromium(),
                                      "--headless",
                                      "--no-sandbox",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--hide-scrollbars",
                                      "--user-data-dir=" + dir_.File("browser-profile")};
  // The caller's arguments follow the fixed flags, so the page and the output flags come last.
  command.insert(command.end(), args.begin(), args.end());
  const pid_t pid = Spawn(command, out, dir_.File("browser.err"));
  if (pid <= 0) return ::testing::AssertionFailure() << "chromium did not start";
  int status = 0;
  if (!WaitForChild(pid, status, kBrowserPatience)) {
    // The negative pid signals every process in the group of that number, the session that setsid
    // opened, so Chromium's helper processes end too. waitpid then reaps the child.
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return ::testing::AssertionFailure() << "chromium did not end in time:\n" << ReadFile(dir_.File("browser.err"));
  }
  // Anything but a normal exit with status 0 fails, and the browser's stderr goes with the
  // failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return ::testing::AssertionFailure() << "chromium ended with status " << status << ":\n"
                                         << ReadFile(dir_.File("browser.err"));
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Browser::Screenshot(const std::string& html, const std::string& png, int width,
                                               int height) const {
  // The window size sets the picture's size in pixels.
  const ::testing::AssertionResult ran =
      Run({"--window-size=" + std::to_string(width) + "," + std::to_string(height), "--screenshot=" + png,
           "file://" + html},
          dir_.File("browser.out"));
  if (!ran) return ran;
  // A zero exit does not prove that the picture was written, so the file is checked.
  if (access(png.c_str(), R_OK) != 0) return ::testing::AssertionFailure() << "no picture: " << png;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Browser::Dom(const std::string& html, std::string& dom) const {
  const std::string out = dir_.File("dom.html");
  const ::testing::AssertionResult ran = Run({"--dump-dom", "file://" + html}, out);
  // The dump is read even when the run failed, so the caller can see what came out.
  dom = ReadFile(out);
  if (!ran) return ran;
  // Without a closing html tag the dump is cut short, or it is not a page.
  if (dom.find("</html>") == std::string::npos) return ::testing::AssertionFailure() << "no whole DOM:\n" << dom;
  return ::testing::AssertionSuccess();
}

// Setting the format after begin_read makes finish_read convert any PNG to three bytes per pixel.
// PNG_IMAGE_SIZE sizes the buffer for that format, and a row stride of 0 means packed rows. The
// width and height change only on success.
bool Picture::Read(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

Picture::Area Picture::Find(const std::string& colour, int tolerance) const {
  // The colour is "#RRGGBB", and channel i comes from the two hex digits at 1+2i. Example:
  // "#ff8000" gives 255, 128, 0.
  const auto channel = [&colour](int i) { return static_cast<int>(std::strtol(colour.substr(1 + 2 * i, 2).c_str(), nullptr, 16)); };
  const int r = channel(0), g = channel(1), b = channel(2);
  Area area;
  // Left and top start past the last column and row, so the first match lowers them. When nothing
  // matches, count stays 0.
  area.left = width, area.top = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A pixel's offset is (y·width+x)·3, e.g. x 2, y 1, width 10 gives 36.
      const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // A pixel counts when every channel lies within the tolerance, bounds included.
      if (std::abs(p[0] - r) > tolerance || std::abs(p[1] - g) > tolerance || std::abs(p[2] - b) > tolerance) continue;
      ++area.count;
      area.left = std::min(area.left, x), area.right = std::max(area.right, x);
      area.top = std::min(area.top, y), area.bottom = std::max(area.bottom, y);
    }
  }
  return area;
}

// Three passes: tags are dropped, with each '>' turned into a space so that adjacent cells do not
// run together. References are replaced once, left to right, and runs of blanks become one space
// with none at either end. Example: "<b>1</b>&amp;lt;" gives "1 &lt;", since the "&" that comes
// out is not read again.
std::string TextOfHtml(const std::string& html) {
  constexpr std::pair<const char*, const char*> kReferences[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
  std::string text;
  bool inTag = false;
  for (const char c : html) {
    if (c == '<') inTag = true;
    else if (c == '>' && inTag) inTag = false, text += ' ';
    else if (!inTag) text += c;
  }
  std::string read;
  for (std::size_t i = 0; i < text.size();) {
    bool found = false;
    for (const auto& [reference, character] : kReferences) {
      if (text.compare(i, std::string(reference).size(), reference) == 0) {
        read += character;
        i += std::string(reference).size();
        found = true;
        break;
      }
    }
    if (!found) read += text[i++];
  }
  std::string squeezed;
  for (const char c : read) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    // A blank at the start or after a space is dropped.
    if (blank && (squeezed.empty() || squeezed.back() == ' ')) continue;
    squeezed += blank ? ' ' : c;
  }
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  return squeezed;
}

// Only rows with exactly one th and one td become name-value pairs. Header rows and rows with more
// cells are skipped.
std::vector<std::pair<std::string, std::string>> FieldsOfDom(const std::string& dom) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const std::string& table : Tables(dom, "fields")) {
    for (const std::string& row : Rows(table)) {
      const std::vector<std::string> names = Cells(row, "th"), values = Cells(row, "td");
      if (names.size() == 1 && values.size() == 1) fields.emplace_back(names[0], values[0]);
    }
  }
  return fields;
}

// Each row of a grid table becomes its th cells followed by its td cells, whatever their order in
// the row. A header row of th cells alone is kept.
std::vector<std::vector<std::string>> GridRowsOfDom(const std::string& dom) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& table : Tables(dom, "grid")) {
    for (const std::string& row : Rows(table)) {
      std::vector<std::string> cells = Cells(row, "th");
      const std::vector<std::string> data = Cells(row, "td");
      cells.insert(cells.end(), data.begin(), data.end());
      rows.push_back(std::move(cells));
    }
  }
  return rows;
}

}  // namespace e2e
