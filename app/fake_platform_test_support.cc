/*
 * Lets a test run the program on an in-memory screen: each console opened is a wrapper that
 * forwards every call to the platform's one FakeConsole, so consoles opened in turn share its
 * output and keys, and destroying a wrapper leaves the screen and what it recorded for the test to
 * inspect.
 */
#include "app/fake_platform_test_support.h"

namespace app::testing {

namespace {

/// The platform's screen, lent for one run.
class LentConsole : public console::Console {
 public:
  // Holds only a reference, so the screen must outlive the wrapper, as the FakePlatform member
  // does.
  explicit LentConsole(console::Console& screen) : screen_(screen) {}

  void Write(std::string_view text) override { screen_.Write(text); }
  void WriteGlyphs(std::string_view text) override { screen_.WriteGlyphs(text); }
  void Flush() override { screen_.Flush(); }
  void ClrScr() override { screen_.ClrScr(); }
  void GotoXY(int column, int row) override { screen_.GotoXY(column, row); }
  int WhereX() override { return screen_.WhereX(); }
  int WhereY() override { return screen_.WhereY(); }
  void TextColor(int colour) override { screen_.TextColor(colour); }
  void TextBackground(int colour) override { screen_.TextBackground(colour); }
  long ScrolledLines() override { return screen_.ScrolledLines(); }
  bool KeyPressed() override { return screen_.KeyPressed(); }
  char ReadKey() override { return screen_.ReadKey(); }
  console::KeyEvent ReadKeyEvent() override { return screen_.ReadKeyEvent(); }
  bool WaitForKey(std::chrono::milliseconds timeout) override { return screen_.WaitForKey(timeout); }
  bool WaitForKeyWatching(const std::vector<std::intptr_t>& watched,
                          std::optional<std::chrono::milliseconds> timeout) override {
    return screen_.WaitForKeyWatching(watched, timeout);
  }
  std::string ReadLine() override { return screen_.ReadLine(); }
  bool TakeEsc() override { return screen_.TakeEsc(); }
  std::vector<std::intptr_t> StopHandles() override { return screen_.StopHandles(); }
  bool EndRequested() override { return screen_.EndRequested(); }

 private:
  console::Console& screen_;
};

}  // namespace

UsageTexts FakePlatform::Usage() const {
  // Short fixed texts, one per slot, so a test can find where each lands in the help text.
  return {"About the fake platform.\n", "  -h, --help          this text\n", "Ports files: none.\n", "the key folder"};
}

std::unique_ptr<console::Console> FakePlatform::OpenConsole() {
  // Counted per call, so a test can check how many consoles a run took.
  ++consolesOpened;
  return std::make_unique<LentConsole>(screen);
}

}  // namespace app::testing
