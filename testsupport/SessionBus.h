#pragma once

namespace dmrtest {

// The test program's own session bus: started on first use, with its
// address in DBUS_SESSION_BUS_ADDRESS for everything started afterwards, so
// that the notices of one program's processes never reach another's; and
// stopped when the program ends, so that no daemon outlives its tests.
// False when the daemon cannot be started.
bool ownSessionBus();

}  // namespace dmrtest
