/*
 * Declares a hot-plug monitor whose own thread waits on libudev and is woken through a pipe when
 * it has to end.
 */
#pragma once

#include "platform/hotplug/UsbMonitor.h"

#include <atomic>
#include <string>
#include <thread>

struct udev;
struct udev_monitor;

namespace dmr {

// libudev's monitor of the "usb" subsystem, whole devices only.
class LinuxUsbMonitor final : public UsbMonitor {
public:
    LinuxUsbMonitor();
    ~LinuxUsbMonitor() override;

    bool start(Callback callback, std::string* error) override;
    void stop() override;

private:
    void run();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    // Read end, then write end; -1 marks an end that is not open.
    int m_wakePipe[2] = {-1, -1};
    Callback m_callback;
    std::thread m_thread;
};

}  // namespace dmr
