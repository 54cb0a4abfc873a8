/*
 * Maps each NetworkFault to its code in kPlatformFaultCodes, the number an open reports as its
 * status.
 */
#include "serial/network/socket_io.h"

namespace serial {

int FaultCode(NetworkFault fault) {
  const FaultCodes& codes = kPlatformFaultCodes;
  switch (fault) {
    case NetworkFault::BadAddress:
      return codes.badAddress;
    case NetworkFault::NoHost:
      return codes.noHost;
    case NetworkFault::Refused:
      return codes.refused;
    case NetworkFault::Reset:
      return codes.reset;
    case NetworkFault::TimedOut:
      return codes.timedOut;
    case NetworkFault::NoComPort:
      return codes.noComPort;
    case NetworkFault::OtherSettings:
      return codes.otherSettings;
    case NetworkFault::Stopped:
      return codes.stopped;
  }
  // Only a value that no case names reaches this line, and it gets the table's catch-all code.
  return codes.other;
}

}  // namespace serial
