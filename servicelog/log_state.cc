/*
 * Turns a checked session record into a LogState: a kind, a short name, a status, a sentence and a
 * brief form. ChainStateOf judges the record's chain verdict first. Only an ended, intact log then
 * weighs its signature through AddSignature, which may mark it altered or not signed by the key
 * and put its own headline before the chain's text. StateOf adds the brief form and reads
 * r.signature, a SignatureCheck such as CheckSignature makes from the record and a verifying key,
 * so that check has to be in the record before StateOf is asked.
 */
#include "servicelog/log_state.h"

namespace servicelog {

namespace {

// Gives "1 line", else the plural: "0 lines", "12 lines".
std::string Lines(uint64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

std::string_view RunOf(const SessionRecord& r) { return r.kind == RecordKind::Check ? "check" : "session"; }

/// The signature's part in an ended log's state.
void AddSignature(LogState& s, const SignatureCheck& c) {
  using State = SignatureCheck::State;
  // Names the key the log was checked with, by where it came from and by its fingerprint.
  const std::string key = std::string(KeySource(c.givenKey)) + " " + c.checkedWith;
  const std::string signer = c.signedBy.empty() ? std::string("a key it does not name") : "key " + c.signedBy;
  // Overrides the chain's kind, name and status and puts the signature's headline first: "intact:
  // 12 lines ..." becomes "SIGNED BY ANOTHER KEY: ...; its chain is intact: 12 lines ...".
  const auto notByTheKey = [&s](std::string_view name, const std::string& text) {
    s.kind = LogState::Kind::NotSignedByKey, s.name = name, s.status = log_status::kNotSignedByKey;
    s.text = text + "; its chain is " + s.text;
  };
  switch (c.state) {
    case State::NotChecked:
      // Nothing was checked, so the state stays as the chain left it.
      return;
    case State::Holds:
      s.signatureText = "holds: signed by " + key;
      return;
    case State::DoesNotHold:
      // The chain's text is replaced, not kept: an intact chain whose signature fails counts as
      // altered.
      s.kind = LogState::Kind::Altered, s.name = "altered", s.status = log_status::kAltered;
      s.text = "ALTERED after it was signed: the signature does not hold with " + key +
               ", which it names: lines were changed and chained anew, or its seal was changed";
      s.signatureText = "DOES NOT HOLD with " + key;
      return;
    case State::OtherKey:
      s.signatureText = "signed by ANOTHER KEY: " + signer + ", not " + key;
      notByTheKey("other key", "SIGNED BY ANOTHER KEY: " + signer + ", not " + key);
      return;
    case State::NoKey:
      s.signatureText = "not checked: signed by " + signer + ", and " + c.why + " (give its public key with --key)";
      notByTheKey("signature not checked", "SIGNATURE NOT CHECKED: signed by " + signer + ", and " + c.why);
      return;
    case State::Unsigned:
      s.signatureText = "unsigned: " + c.why;
      // Without a key to check with, an unsigned log is what it always was.
      if (!c.checkedWith.empty()) notByTheKey("unsigned", "UNSIGNED (" + c.why + "): not signed by " + key);
      return;
  }
}

}  // namespace

std::string_view SignatureStateName(SignatureCheck::State state) {
  using State = SignatureCheck::State;
  switch (state) {
    case State::NotChecked: return "not checked";
    case State::Unsigned: return "unsigned";
    case State::Holds: return "holds";
    case State::DoesNotHold: return "does not hold";
    case State::OtherKey: return "other key";
    case State::NoKey: return "no key";
  }
  return "";
}

// The check is made only for a chain intact up to its seal; otherwise the state stays at
// SignatureCheck's default, with only the key fields filled in.
SignatureCheck CheckSignature(const SessionRecord& r, const VerifyingKey& key) {
  using State = SignatureCheck::State;
  SignatureCheck c;
  c.givenKey = key.given;
  c.checkedWith = key.fingerprint;
  c.signedBy = r.keyFingerprint;
  // Only a chain intact to its seal has a signature worth checking.
  if (r.chain.state != ChainVerdict::State::Intact || !r.chain.sealed) return c;
  if (r.sealSignature.empty()) {
    c.state = State::Unsigned;
    // The most specific reason comes first: the seal's, then the record's, then a format below 3,
    // else a seal without a signature.
    c.why = !r.sealUnsignedWhy.empty() ? r.sealUnsignedWhy
            : !r.unsignedWhy.empty()   ? r.unsignedWhy
            : r.formatVersion < 3      ? "written before logs were signed"
                                       : "its seal carries no signature";
    return c;
  }
  if (!key.point) {
    c.state = State::NoKey;
    c.why = key.problem.empty() ? "there is no key to check it with" : key.problem;
    return c;
  }
  // A signature that holds with the given key holds whatever fingerprint the record names. One
  // that fails counts as another key's when the record names another fingerprint, else it does not
  // hold.
  if (SealSignatureHolds(*key.point, r.sealPrev, r.sealSignature)) c.state = State::Holds;
  else if (r.keyFingerprint != key.fingerprint) c.state = State::OtherKey;
  else c.state = State::DoesNotHold;
  return c;
}

namespace {

LogState ChainStateOf(const SessionRecord& r) {
  using State = ChainVerdict::State;
  const ChainVerdict& v = r.chain;
  LogState s;
  // Set for every kind, so that StateOf can mention converted endings.
  s.lineEndingsConverted = r.crlfLines > 0;
  switch (v.state) {
    // An empty log reports the unreadable status.
    case State::Empty:
      s.kind = LogState::Kind::Empty, s.name = "empty", s.status = log_status::kUnreadable;
      s.text = VerdictText(v);
      return s;
    case State::NotChained:
      s.kind = LogState::Kind::NotChained, s.name = "not chained", s.status = log_status::kNotChained;
      s.text = VerdictText(v);
      return s;
    case State::Changed:
    case State::Removed:
    case State::Inserted:
    case State::Moved:
      s.kind = LogState::Kind::Altered, s.name = "altered", s.status = log_status::kAltered;
      s.text = "ALTERED after it was written: " + VerdictText(v);
      return s;
    case State::Intact:
      break;
  }
  const std::string run(RunOf(r));
  // The first format has no seal: there the end line, last, is the end.
  const bool endIsLast = r.endT && r.formatVersion < 2 && !r.cutShort;
  s.ended = v.sealed || endIsLast;
  const std::string intact = s.lineEndingsConverted ? "intact, line endings converted" : "intact";
  if (s.ended) {
    s.kind = LogState::Kind::Intact, s.name = "intact", s.status = log_status::kIntact;
    // A full log reads as intact yet incomplete, and this text takes precedence over the sealed
    // and first-format texts.
    if (r.logFull) {
      s.text = intact + ", but incomplete: it could not be written to the end (" + r.logFullDetail + "); " +
               Lines(v.intactLines) + " chained to its end";
    } else if (v.sealed) {
      s.text = intact + ": " + Lines(v.intactLines) + " chained from the start to the seal after the " + run + "'s end";
    } else {
      s.text = intact + ": " + Lines(v.intactLines) + " chained from the start to the " + run +
               "'s end (a log of the first format: no line after the end covers it)";
    }
    // Only an ended log's signature is weighed; an incomplete one keeps its chain state.
    AddSignature(s, r.signature);
    return s;
  }
  s.kind = LogState::Kind::Incomplete, s.status = log_status::kIncomplete;
  const std::string upTo = intact + " up to line " + std::to_string(v.intactLines);
  // A writer still holding the file accounts for the missing end, so the log is not called cut
  // short.
  if (r.beingWritten) {
    s.name = "being written";
    s.text = "STILL BEING WRITTEN: its " + run + " is running; " + upTo;
    return s;
  }
  s.name = "cut short";
  // From the second format on, an end line without its seal means the seal is missing.
  if (r.endT && r.formatVersion >= 2) {
    s.text = "CUT SHORT: " + upTo + ", the " + run + "'s end, without the seal that covers it: cut off there, or "
             "its end changed";
  } else if (r.logFull) {
    s.text = "CUT SHORT: " + upTo + ": it could not be written to the end (" + r.logFullDetail + ")";
  } else {
    s.text = "CUT SHORT: " + upTo + ", where it stops without the " + run +
             "'s end: the program was stopped, or the file was cut";
  }
  // A trailing part of a line is noted, whatever else cut the log short.
  if (r.cutShort) s.text += "; the file ends in a part of a line, left out";
  return s;
}

}  // namespace

LogState StateOf(const SessionRecord& r) {
  using Check = SignatureCheck::State;
  LogState s = ChainStateOf(r);
  const std::string converted = s.lineEndingsConverted ? ", line endings converted" : "";
  switch (s.kind) {
    case LogState::Kind::Intact:
      s.brief = "intact" + converted + (r.signature.state == Check::Holds      ? ", signed"
                                        : r.signature.state == Check::Unsigned ? ", unsigned"
                                                                               : "");
      if (r.logFull) s.brief += ", but incomplete (log full)";
      break;
    case LogState::Kind::Altered:
      // Altered with an intact chain comes only from AddSignature, when the signature does not
      // hold.
      s.brief = r.chain.state == ChainVerdict::State::Intact ? "ALTERED: the signature does not hold"
                                                             : "ALTERED: " + VerdictText(r.chain);
      break;
    case LogState::Kind::Incomplete:
      s.brief = (r.beingWritten ? "STILL BEING WRITTEN, intact up to line " : "CUT SHORT after line ") +
                std::to_string(r.chain.intactLines);
      break;
    case LogState::Kind::NotSignedByKey:
      // Shows the first 16 characters of the signing key's fingerprint.
      s.brief = r.signature.state == Check::OtherKey ? "intact, SIGNED BY ANOTHER KEY " + r.signature.signedBy.substr(0, 16)
                : r.signature.state == Check::Unsigned ? "intact, UNSIGNED"
                                                       : "intact, SIGNATURE NOT CHECKED";
      break;
    case LogState::Kind::NotChained:
      s.brief = "not chained (nothing to check)";
      break;
    case LogState::Kind::Empty:
      s.brief = "empty";
      break;
  }
  return s;
}

}  // namespace servicelog
