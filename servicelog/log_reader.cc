#include "servicelog/log_reader.h"

#include <vector>

namespace servicelog {

void LineSplitter::Emit(std::string_view text, bool whole) {
  LogLine line;
  line.text = text;
  line.whole = whole;
  line.tooLong = tooLong_;
  if (whole && !text.empty() && text.back() == '\r') {
    line.text.remove_suffix(1);
    line.crlf = true;
  }
  if (hash_) {
    // A CR before the newline is the line ending's; of a part of a line, it is the line's.
    if (heldCr_ && !whole) sha_.Add("\r");
    line.crlf = line.crlf || (whole && heldCr_);
    heldCr_ = false;
    line.digest = sha_.Finish();
  }
  each_(line);
  line_.clear();
  tooLong_ = false;
  pending_ = false;
}

void LineSplitter::Hash(std::string_view piece) {
  if (!hash_ || piece.empty()) return;
  if (heldCr_) sha_.Add("\r");  // more of the line came after it
  heldCr_ = piece.back() == '\r';
  sha_.Add(heldCr_ ? piece.substr(0, piece.size() - 1) : piece);
}

void LineSplitter::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    Hash(piece);
    const bool ends = newline != std::string_view::npos;
    if (ends && !pending_ && piece.size() <= kLineLimit) {
      Emit(piece, true);  // the whole line is in this chunk: no copy
    } else {
      pending_ = true;
      const std::size_t room = kLineLimit - line_.size();
      if (piece.size() > room) tooLong_ = true;
      line_.append(piece.substr(0, std::min(room, piece.size())));
      if (ends) Emit(line_, true);
    }
    bytes.remove_prefix(ends ? newline + 1 : bytes.size());
  }
}

void LineSplitter::Finish() {
  if (pending_) Emit(line_, false);
}

std::string ReadLogFile(const std::string& path, bool ownedOnly, LineSplitter& splitter,
                        const std::function<bool()>& more, bool* beingWritten) {
  LogInput input;
  if (std::string problem = input.Open(path, ownedOnly); !problem.empty()) return problem;
  // Asked before the first byte: a writer that has let go by then wrote all
  // it will, and one that lets go later may have sealed the log meanwhile,
  // which the lines then say.
  if (beingWritten != nullptr) *beingWritten = input.BeingWritten();
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    int error = 0;
    const std::size_t got = input.Read(buffer.data(), buffer.size(), error);
    if (error != 0) return ErrorText(error);
    if (got == 0) break;
    splitter.Add(std::string_view(buffer.data(), got));
    if (more && !more()) return {};
  }
  splitter.Finish();
  return {};
}

}  // namespace servicelog
