#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <memory>

namespace dmr {

// USB hot-plug: devices that arrive or leave after start() are reported with
// their vendor and product IDs. Devices present when watching starts give no
// event. Callbacks run on a watcher thread; receivers hand the work on.
class UsbMonitor {
public:
    struct Event {
        bool added = false;
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        bool idsKnown = false;  // false when the device's IDs could not be read
    };
    using Callback = std::function<void(const Event&)>;

    virtual ~UsbMonitor();

    // False (with a message) when hot-plug events cannot be had; the caller
    // runs on without them.
    virtual bool start(Callback callback, std::string* error) = 0;
    virtual void stop() = 0;

    // The backend that DISMORA_BACKEND selects.
    static std::unique_ptr<UsbMonitor> create();
};

}  // namespace dmr
