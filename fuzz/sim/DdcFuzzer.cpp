// Drives a virtual monitor with arbitrary transactions, faults included, on
// the display's own channel and behind the USB adapter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sim/DdcResponder.h"
#include "util/Clock.h"

// Byte 0 picks the adapter setting, and the rest is read as two-byte headers, an operation and a
// length, with payload bytes following only for writes. Each header becomes one write, one added
// fault or one read on the same monitor, so earlier steps can affect later ones. A lone trailing
// byte is ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    dmrsim::MonitorModel model;
    model.edid.assign(256, 0x5A);
    model.capabilities = "(prot(monitor)type(LCD)vcp(02 10 12 E6)mccs_ver(2.1))";
    model.vcp = {{0x10, {50, 100, dmrsim::VcpAccess::ReadWrite}}, {0x04, {0, 1, dmrsim::VcpAccess::WriteOnly}},
                 {0xC9, {1, 2, dmrsim::VcpAccess::ReadOnly}}};
    model.usbAdapter = data[0] & 1;
    // Delay faults and bus time pass on a manual clock instead of sleeping.
    static const std::shared_ptr<dmr::Clock> clock = [] {
        auto manual = std::make_shared<dmr::ManualClock>();
        dmr::setClock(manual);
        return manual;
    }();
    dmrsim::DdcResponder monitor(model);

    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::uint8_t op = data[at++];
        const std::uint8_t length = data[at++];
        const std::uint8_t address = (op & 0x40) ? 0x50 : (op & 0x20) ? 0x30 : 0x37;
        if (op & 0x80) {
            // The clamp keeps the write inside the input: a length of 200 with 3 bytes left writes
            // 3, and the loop then ends.
            const std::size_t n = std::min<std::size_t>(length, size - at);
            monitor.write(address, data + at, n);
            at += n;
        } else if (op & 0x10) {
            // Op 0x13 with length 6 gives kind 19 % 9 = 1 and a second value of 6 % 4 + 1 = 3,
            // which is never 0.
            monitor.addFault({static_cast<dmrsim::FaultKind>(op % 9), (length % 4) + 1, length});
        } else {
            std::vector<std::uint8_t> buffer(length);
            std::size_t received = 0;
            monitor.read(address, buffer.data(), buffer.size(), &received);
            if (received > buffer.size())
                std::abort();
        }
    }
    return 0;
}
