/*
 * Implements KeyDecoder for POSIX terminals: Decode returns either one key, a count of bytes to
 * drop, or a request for more bytes. Esc-led input goes to DecodeEscape, which first takes the
 * longest matching table entry and then parses CSI (ESC [) and SS3 (ESC O) forms. Bytes from 0x80
 * go to DecodeUtf8 only when the decoder was built for UTF-8. Every other byte becomes a key of
 * its own through KeyOfByte. The caller's overdue flag decides whether an incomplete sequence
 * keeps waiting or collapses into the Esc key.
 */
#include "console/key_decoder_posix.h"

#include "console/glyphs.h"

namespace console {

namespace {

constexpr char kEscChar = 27;
// Sequences longer than this are noise, not keys.
constexpr std::size_t kMaxSequence = 32;

// A key with character 0, so only its scan code and state identify it.
KeyEvent Plain(uint16_t scanCode, uint32_t state = 0) { return KeyEvent{scanCode, 0, state}; }

// Keys of the xterm-style "CSI n ~" sequences, by n.
uint16_t TildeKey(int n) {
  switch (n) {
    case 1: case 7: return scan::kHome;
    case 2: return scan::kInsert;
    case 3: return scan::kDelete;
    case 4: case 8: return scan::kEnd;
    case 5: return scan::kPageUp;
    case 6: return scan::kPageDown;
    // 11-15 give F1-F5 and 17-21 give F6-F10, and 16 has no key. For example, 19 gives kF1+5+2,
    // which is F8.
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint16_t>(scan::kF1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint16_t>(scan::kF1 + 5 + n - 17);
    case 23: return scan::kF11;
    case 24: return scan::kF12;
    default: return 0;
  }
}

// Keys of the sequences that end in a letter (CSI and SS3 forms alike).
uint16_t LetterKey(char final) {
  switch (final) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': return scan::kF1;
    case 'Q': return scan::kF1 + 1;
    case 'R': return scan::kF1 + 2;
    case 'S': return scan::kF1 + 3;
    default: return 0;
  }
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
uint32_t ModifierState(int parameter) {
  // Values below 2, including the default 1, mean no modifier. For example, 6 gives bits 5, which
  // is Shift plus Ctrl.
  if (parameter < 2) return 0;
  const int bits = parameter - 1;
  uint32_t state = 0;
  if (bits & 1) state |= kShiftPressed;
  if (bits & 2) state |= kAltPressed;
  if (bits & 4) state |= kCtrlPressed;
  return state;
}

bool IsParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
// '$' also ends a sequence, so the "CSI n $" forms handled in DecodeEscape are recognised.
bool IsFinalByte(char c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

// Numbers of "n;m;..." (an empty field counts as 1, as xterm defaults it).
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers;
  // A value of -1 marks a field with no digit yet. Digits are clamped at 9999 so that long runs
  // cannot overflow int.
  int value = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) value = 9999;
    } else if (c == ';') {
      numbers.push_back(value < 0 ? 1 : value);
      value = -1;
    } else {
      return {};  // private markers ('?', '<', '>'...): not a key
    }
  }
  // A trailing field counts only if it has digits or follows a ';'. So "" gives {}, ";5" gives
  // {1,5} and "5;" gives {5,1}.
  if (value >= 0 || !numbers.empty()) numbers.push_back(value < 0 ? 1 : value);
  return numbers;
}

DecodeResult Found(std::size_t length, KeyEvent key) { return {DecodeStatus::Key, length, key}; }
DecodeResult Skipped(std::size_t length) { return {DecodeStatus::Skip, length, {}}; }
DecodeResult Waiting() { return {DecodeStatus::NeedMore, 0, {}}; }
DecodeResult LoneEsc() { return Found(1, KeyOfByte(kEscChar)); }

}  // namespace

// The table starts with only the Linux console's ESC [ [ A-E sequences. Other forms are parsed in
// DecodeEscape, and AddSequence can add more.
KeyDecoder::KeyDecoder(bool utf8) : utf8_(utf8) {
  // The Linux console's F1-F5.
  for (int i = 0; i < 5; ++i) {
    table_.push_back({std::string("\x1b[[") + static_cast<char>('A' + i), Plain(static_cast<uint16_t>(scan::kF1 + i))});
  }
}

void KeyDecoder::AddSequence(std::string bytes, KeyEvent key) {
  // Single bytes (Backspace as ^H or DEL...) are decoded as characters anyway.
  if (bytes.size() < 2 || bytes[0] != kEscChar) return;
  // An entry with the same bytes is replaced, so each byte string appears at most once.
  for (Sequence& s : table_) {
    if (s.bytes == bytes) {
      s.key = key;
      return;
    }
  }
  table_.push_back({std::move(bytes), key});
}

DecodeResult KeyDecoder::Decode(std::string_view pending, bool overdue) const {
  if (pending.empty()) return Waiting();
  if (pending[0] == kEscChar) return DecodeEscape(pending, overdue);
  // With UTF-8 off, a byte from 0x80 upward is returned as one key by KeyOfByte.
  if (utf8_ && static_cast<unsigned char>(pending[0]) >= 0x80) return DecodeUtf8(pending, overdue);
  return Found(1, KeyOfByte(pending[0]));
}

DecodeResult KeyDecoder::DecodeUtf8(std::string_view pending, bool overdue) const {
  const auto lead = static_cast<unsigned char>(pending[0]);
  std::size_t length = 0;
  char32_t cp = 0;
  // Lead bytes 0x80-0xC1 and 0xF5-0xFF are dropped one at a time.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return Skipped(1);
  }
  for (std::size_t i = 1; i < length; ++i) {
    // If the sequence is short, it waits unless overdue, and then drops what arrived. A byte that
    // is not a continuation byte drops only the bytes before it, so it is decoded afresh: C3
    // followed by 'A' skips 1, then gives 'A'.
    if (i >= pending.size()) return overdue ? Skipped(i) : Waiting();
    const auto b = static_cast<unsigned char>(pending[i]);
    if ((b & 0xC0) != 0x80) return Skipped(i);
    cp = (cp << 6) | (b & 0x3F);
  }
  // The code point becomes a code-page-437 character with scan code 0, or '?' when the code page
  // has no such character.
  return Found(length, KeyEvent{0, UnicodeToCp437(cp), 0});
}

DecodeResult KeyDecoder::DecodeEscape(std::string_view pending, bool overdue) const {
  // Known sequences first: the longest one the bytes begin with.
  const Sequence* best = nullptr;
  bool prefixOfLonger = false;
  for (const Sequence& s : table_) {
    if (pending.substr(0, s.bytes.size()) == s.bytes) {
      if (best == nullptr || s.bytes.size() > best->bytes.size()) best = &s;
    } else if (s.bytes.size() > pending.size() && std::string_view(s.bytes).substr(0, pending.size()) == pending) {
      prefixOfLonger = true;
    }
  }
  if (best != nullptr) return Found(best->bytes.size(), best->key);
  // A possible longer table match waits for more bytes only while not overdue.
  if (prefixOfLonger && !overdue) return Waiting();

  if (pending.size() == 1) return overdue ? LoneEsc() : Waiting();
  const char introducer = pending[1];
  // Any other introducer yields Esc and consumes one byte, so the byte after it is decoded as its
  // own key.
  if (introducer != '[' && introducer != 'O') return LoneEsc();  // Esc, then a key of its own

  // CSI: ESC [ parameters final.  SS3: ESC O [modifier] final.
  std::size_t i = 2;
  while (i < pending.size() && i < kMaxSequence && IsParameterByte(pending[i])) ++i;
  // Scanning stops at kMaxSequence; a run of parameter bytes that long is dropped whole.
  if (i >= kMaxSequence) return Skipped(i);
  // If the bytes end before a final byte and the input is overdue, only Esc is consumed, and the
  // rest decodes as characters.
  if (i == pending.size()) return overdue ? LoneEsc() : Waiting();
  const char final = pending[i];
  if (!IsFinalByte(final)) return Skipped(i);  // a broken sequence: drop what was read
  const std::size_t length = i + 1;
  const std::vector<int> params = Parameters(pending.substr(2, i - 2));
  // Parameters returns empty when it meets a private marker, so a sequence with parameter bytes
  // but no numbers is dropped whole.
  if (i > 2 && params.empty()) return Skipped(length);

  if (introducer == 'O') {
    // SS3 takes its last parameter as the modifier: ESC O 5 A gives Up with Ctrl. 'M' is Enter
    // with character 13, and 'a'-'d' map through 'A'-'D' to Ctrl+arrows.
    const uint32_t state = params.empty() ? 0 : ModifierState(params.back());
    if (final == 'M') return Found(length, KeyEvent{scan::kEnter, 13, state});
    if (final >= 'a' && final <= 'd') return Found(length, Plain(LetterKey(static_cast<char>(final - 32)), kCtrlPressed));
    if (const uint16_t key = LetterKey(final)) return Found(length, Plain(key, state));
    return Skipped(length);
  }
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (params.empty()) return Skipped(length);
    // The second parameter is the modifier, e.g. ESC [ 5 ; 5 ~ gives PageUp with Ctrl. '$', '^'
    // and '@' add Shift, Ctrl or both, and an unknown first number is skipped.
    uint32_t state = params.size() >= 2 ? ModifierState(params[1]) : 0;
    if (final == '$') state |= kShiftPressed;  // rxvt's shifted forms
    if (final == '^') state |= kCtrlPressed;
    if (final == '@') state |= kShiftPressed | kCtrlPressed;
    if (const uint16_t key = TildeKey(params[0])) return Found(length, Plain(key, state));
    return Skipped(length);
  }
  // CSI Z is Shift+Tab and carries Tab's character 9.
  if (final == 'Z') return Found(length, KeyEvent{scan::kTab, 9, kShiftPressed});
  if (final >= 'a' && final <= 'd') {  // rxvt's shifted arrows
    return Found(length, Plain(LetterKey(static_cast<char>(final - 32)), kShiftPressed));
  }
  if (const uint16_t key = LetterKey(final)) {
    // ESC [ 1 ; 2 A gives Up with Shift; without a second parameter there is no modifier.
    const uint32_t state = params.size() >= 2 ? ModifierState(params[1]) : 0;
    return Found(length, Plain(key, state));
  }
  // Any other final byte consumes the whole sequence without producing a key.
  return Skipped(length);
}

}  // namespace console
