// The numbered ports and the link over the lines, as the session and the
// check wire them: the lines' waits and the link's requests end for the
// same stop, and every transaction is heard by the same observer.
#pragma once

#include "hostlink/host_link.h"
#include "hostlink/transaction_observer.h"
#include "serial/operator_stop.h"
#include "serial/port.h"
#include "serial/port_table.h"

namespace session {

struct LinkWiring {
  LinkWiring(serial::Device& device, serial::OperatorStop& stop, hostlink::TransactionObserver* transactions)
      : ports(device, stop), link(ports, stop) {
    link.SetObserver(transactions);
  }
  LinkWiring(const LinkWiring&) = delete;
  LinkWiring& operator=(const LinkWiring&) = delete;

  serial::PortTable ports;
  hostlink::HostLink link;
};

}  // namespace session
