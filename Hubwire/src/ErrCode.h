// Reason of the last failure inside Hubwire: 2 device matching failed, 3 no
// plug-in for a device, 4 no device interface, 5 no matching device or it
// cannot be opened, 6 image file missing, unreadable or empty, 7 image under
// 256 bytes, 12 the hub is not in ROM code after a reset to ROM. Only set,
// never cleared; kept for diagnosis.
#pragma once

namespace hubwire {

class ErrCode {
public:
    static void set(int code);
    static int last();
};

}  // namespace hubwire
