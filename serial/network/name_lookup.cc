#include "serial/network/name_lookup.h"

#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace serial {

namespace {

/// What the helper thread and the waiting caller share: freed by whichever
/// of them lets go last.
struct Lookup {
  WakeSignal done;
  std::mutex mutex;
  bool finished = false;
  std::vector<SocketAddress> addresses;
};

}  // namespace

LookedUp LookUp(const std::string& host, const std::string& port, Instant deadline, OperatorStop& stop,
                const Resolver& resolve) {
  LookedUp result;
  if (ParseLiteralAddress(host, port, result.addresses)) return result;

  auto shared = std::make_shared<Lookup>();
  try {
    std::thread([shared, host, port, resolve] {
      std::vector<SocketAddress> found;
      resolve(host, port, found);
      {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->addresses = std::move(found);
        shared->finished = true;
      }
      shared->done.Raise();
    }).detach();
  } catch (const std::exception&) {
    return result;  // no thread to be had: as a name that does not resolve
  }
  const Waited waited = shared->done.Wait(deadline, stop);
  const std::lock_guard<std::mutex> lock(shared->mutex);
  if (!shared->finished) {
    result.waited = waited == Waited::Stopped ? Waited::Stopped : Waited::Deadline;
    return result;
  }
  result.addresses = std::move(shared->addresses);
  return result;
}

}  // namespace serial
