/*
 * Sends host-link commands to a controller on a serial port and returns its replies with the last
 * two bytes dropped. Every command helper builds its text and goes through SendCommand.
 * SendCommand frames the text with a CR and tries up to kAttempts times, stopping at a non-empty
 * reply not starting with 'E' or at an operator abort. Each attempt is reported to a
 * TransactionRecord. WaitRelay polls one relay through SendCommand until it reads the awaited
 * state. Once an abort is requested, commands return empty without sending.
 */
#include "link/host_link.h"

#include <chrono>

#include "runtime/short_text.h"

namespace hostlink {

std::string RewriteNegativeNumber(std::string_view command) {
  const std::size_t minus = command.find('-');
  if (minus == std::string_view::npos) return std::string(command);
  // "ST -1" has its minus at index 3 and magnitude 1; 0 - 1 as a uint16_t is 65535, giving "ST
  // 65535". Everything after the minus is replaced by that number.
  const uint64_t magnitude = static_cast<uint64_t>(runtime::TextToNumber(command.substr(minus + 1)));
  const uint16_t twosComplement = static_cast<uint16_t>(0 - magnitude);
  return std::string(command.substr(0, minus)) + std::to_string(twosComplement);
}

std::string CleanReply(std::string_view received) {
  // The last two bytes are dropped without checking that they are CR LF; a reply of one byte comes
  // back unchanged.
  if (received.size() >= 2) received.remove_suffix(2);
  return std::string(received);
}

std::string TrimTimerReply(std::string_view reply) {
  if (reply.size() < 2) return std::string(reply);
  std::string trimmed(1, reply[0]);
  // Keeps the first character and everything from index 13 on; a reply of 2 to 13 characters
  // shrinks to its first character.
  if (reply.size() > 13) trimmed.append(reply.substr(13));
  return trimmed;
}

int HostLink::OpenLink(int port) {
  keyboard_.FlushKeyboard();
  // 9600 baud, even parity, 8 data bits, 1 stop bit; 0 means the port opened, as the tests assert.
  return ports_.OpenComPort(port, 9600, 'E', 8, 1);
}

std::string HostLink::SendCommand(int port, std::string_view command) {
  // After an abort nothing is sent and the reply is empty.
  if (keyboard_.AbortRequested()) return {};
  ports_.PurgePort(port);
  std::string frame = runtime::CutShort(RewriteNegativeNumber(command));
  // Leaves room for the CR so the framed text stays within kShortTextMax.
  if (frame.size() > runtime::kShortTextMax - 1) frame.resize(runtime::kShortTextMax - 1);
  frame.push_back('\r');
  TransactionRecord record(observer_, frame);
  std::string reply;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    reply.clear();
    // Purging before each attempt drops a late reply to the previous attempt, so it cannot be read
    // as this attempt's answer.
    ports_.PurgePort(port);
    // With no open port the attempt writes nothing and the record is not told, so the reply stays
    // empty and the loop tries again.
    if (serial::Port* line = ports_.Lookup(port)) {
      line->Write(frame);
      const std::string received = line->Read(kReadBytes, std::chrono::milliseconds(kReadTimeoutMs));
      record.Attempt(received);
      reply = CleanReply(received);
    }
    // Silence or an "E" error answer goes round again; any other reply ends the attempts.
    if (!reply.empty() && reply[0] != 'E') break;
    // Checked after each attempt, so an Esc typed during a read cuts the remaining attempts.
    if (keyboard_.AbortRequested()) break;
  }
  record.Finish(reply);
  return reply;
}

std::string HostLink::SetRelay(int port, int32_t relay) {
  return SendCommand(port, "ST " + std::to_string(relay));
}

std::string HostLink::ResetRelay(int port, int32_t relay) {
  return SendCommand(port, "RS " + std::to_string(relay));
}

std::string HostLink::ReadRelay(int port, int32_t relay) {
  return SendCommand(port, "RD " + std::to_string(relay));
}

std::string HostLink::ReadTimer(int port, int32_t timer) {
  return TrimTimerReply(SendCommand(port, "RD T" + std::to_string(timer)));
}

std::string HostLink::WriteDataWord(int port, uint16_t address, uint16_t value) {
  return SendCommand(port, "WR DM" + std::to_string(address) + " " + std::to_string(value));
}

std::string HostLink::ReadDataWord(int port, uint16_t address) {
  return SendCommand(port, "RD DM" + std::to_string(address));
}

void HostLink::WaitRelay(int port, int32_t relay) {
  // A positive number waits for that relay to read "1"; a negative one waits for its opposite to
  // read "0"; zero waits for relay 0 to read "0".
  const bool awaitOn = relay > 0;
  // Negate in 64 bits: the most negative relay number has no 32-bit opposite.
  const int64_t number = awaitOn ? relay : -static_cast<int64_t>(relay);
  const std::string request = "RD " + std::to_string(number);
  const std::string awaited = awaitOn ? "1" : "0";
  for (;;) {
    keyboard_.WaitTenths(2);
    if (SendCommand(port, request) == awaited) return;
    // Without this check a silent controller would be polled forever, since an empty reply never
    // equals the awaited text.
    if (keyboard_.AbortRequested()) return;
  }
}

}  // namespace hostlink
