#pragma once

#include "platform/hotplug/UsbMonitor.h"

namespace dmr {

// The virtual world serves its USB devices inside the processes that open
// them and announces no plug events across processes, so this monitor starts
// and stays silent; display plug events reach the application through the
// display services.
class SimUsbMonitor final : public UsbMonitor {
public:
    bool start(Callback callback, std::string* error) override;
    void stop() override;
};

}  // namespace dmr
