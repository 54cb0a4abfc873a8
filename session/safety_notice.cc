/*
 * Shows the safety notice and reads the operator's one-key answer. NoticeRows supplies the notice
 * as 21 fixed rows, and NoticeLine writes each one with a two-blank indent. ShowSafetyNotice
 * clears the screen, writes the rows and the prompt, then uses ReadOneKey to accept only Y or y.
 * ShowRefusal appends contact text to the prompt line and waits for one more key.
 */
#include "session/safety_notice.h"

#include <array>
#include <string>

#include "console/keyboard.h"

namespace session {

namespace {

// Pads the contact rows by a run of `blanks` spaces; NoticeLine later adds its own two blanks in
// front.
std::string Indented(int blanks, std::string_view text) {
  return std::string(static_cast<std::size_t>(blanks), ' ') + std::string(text);
}

// The array size must equal the rows listed: with 21 rows and one line end each, the prompt lands
// on row 22.
std::array<std::string, 21> NoticeRows() {
  return {
      "Warning",
      "",
      "This diagnostic program operates in conjunction with Vezire HandlerCarrousel",
      "only.  This program may only be used by trained operators.  For training in-",
      "formation contact",
      "",
      Indented(30, "Dorvane AG"),
      Indented(28, kMakerTown),
      Indented(26, "Tel. " + std::string(kMakerTelephone)),
      Indented(25, "E-Mail " + std::string(kMakerEmail)),
      "",
      "Note that improper use  of  this program  may damage your equipment and will",
      "void warranty.",
      "",
      "",
      "Instruction",
      "",
      "Fill cassettes randomly to 50..80% with plates. Make sure that the lower two",
      "levels and the  upper two levels  have  plates loaded.  Mix  barcode labeled",
      "plates and non-barcode labeled plates.",
      "",
  };
}

}  // namespace

void NoticeLine(console::Console& console, std::string_view text) {
  console.Write("  ");
  console.Write(text);
  console::NewLine(console);
}

char ReadOneKey(console::Console& console) {
  // Flushing first puts the prompt on the screen before the read blocks.
  console.Flush();
  const char c = console.ReadKey();
  // An arrow or function key arrives as 0 and its code: both belong to the
  // one key, so the code must not answer the next question.
  if (c == 0) console.ReadKey();
  return c;
}

bool ShowSafetyNotice(console::Console& console) {
  console.ClrScr();
  // An empty row still goes through NoticeLine, so it writes two blanks and a line end.
  for (const std::string& row : NoticeRows()) NoticeLine(console, row);
  console.Write("  [Y]es, I am entitled to use this program and fully understood above lines ");
  const char key = ReadOneKey(console);
  // Every other key refuses, including Enter, Esc and a key without a character, which ReadOneKey
  // returns as 0.
  return key == 'Y' || key == 'y';
}

void ShowRefusal(console::Console& console) {
  // This goes on the prompt's own line with no line end, and the key read after it is discarded.
  console.Write("Please contact applications at Dorvane AG, " + std::string(kMakerTelephone) + " ");
  ReadOneKey(console);
}

}  // namespace session
