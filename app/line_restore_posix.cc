/*
 * Puts the held serial lines' settings back, then removes their lock files.
 */
#include "app/line_restore_posix.h"

#include "serial/termios_device_posix.h"
#include "serial/uucp_lock_posix.h"

namespace app {

void RestoreLinesAndLocks() {
  serial::RestoreHeldLines();
  serial::RemoveHeldLocks();
}

}  // namespace app
