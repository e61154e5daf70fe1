// Result codes of the virtual USB devices. The values are those libusb uses,
// so that a log line reads the same whichever backend produced it.
#pragma once

namespace dmrsim {

enum UsbStatus : int {
    kUsbOk = 0,
    kUsbErrorIo = -1,
    kUsbErrorNoDevice = -4,
    kUsbErrorTimeout = -7,
    kUsbErrorPipe = -9,
};

}  // namespace dmrsim
