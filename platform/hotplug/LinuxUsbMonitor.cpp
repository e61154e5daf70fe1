/*
 * Watches udev for USB devices that come and go and passes each arrival or removal to a callback.
 * start() sets up the monitor and a wake pipe and then launches a thread; run() sleeps there until
 * either has something to read. stop() writes to the pipe, joins the thread and only then releases
 * what the thread was using. It must not be called from the callback, which runs on the very
 * thread it joins.
 */
#include "platform/hotplug/LinuxUsbMonitor.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dmr {

namespace {

// Accepts text only if it is a hexadecimal number to its last character and fits 16 bits: "1a2b"
// gives 0x1A2B, while "1a2g" and "12345" fail. On failure *out keeps its value.
bool hexId(const char* text, std::uint16_t* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 16);
    if (*end != '\0' || v > 0xFFFF)
        return false;
    *out = static_cast<std::uint16_t>(v);
    return true;
}

}  // namespace

LinuxUsbMonitor::LinuxUsbMonitor() = default;

LinuxUsbMonitor::~LinuxUsbMonitor()
{
    stop();
}

bool LinuxUsbMonitor::start(Callback callback, std::string* error)
{
    stop();
    m_udev = udev_new();
    if (!m_udev) {
        if (error)
            *error = "udev is not available";
        return false;
    }
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0
        || udev_monitor_enable_receiving(m_monitor) < 0 || ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        if (error)
            *error = "the udev monitor cannot be started";
        // Releases whatever part of the setup succeeded; the thread does not exist yet, so stop()
        // skips the join.
        stop();
        return false;
    }
    // Set before the thread starts, since run() reads it without a lock.
    m_callback = std::move(callback);
    m_thread = std::thread([this] { run(); });
    return true;
}

void LinuxUsbMonitor::stop()
{
    if (m_thread.joinable()) {
        const char wake = 1;
        const ssize_t written = ::write(m_wakePipe[1], &wake, 1);
        (void)written;  // an empty pipe of our own always takes one byte
        m_thread.join();
    }
    // Resetting each descriptor to -1, and the pointers below to null, lets stop() run again, as
    // it does from start() and the destructor.
    for (int& fd : m_wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
}

void LinuxUsbMonitor::run()
{
    pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Checked first, so a stop request wins over device events still waiting.
        if (fds[1].revents)
            return;
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (!device)
            continue;
        const char* action = udev_device_get_action(device);
        Event event;
        // For other actions both flags stay false, and the event is dropped at the end of the
        // loop.
        event.added = action && std::strcmp(action, "add") == 0;
        const bool removed = action && std::strcmp(action, "remove") == 0;
        // A removed device has no attributes left; its uevent still names it.
        const char* vendor = udev_device_get_property_value(device, "ID_VENDOR_ID");
        const char* product = udev_device_get_property_value(device, "ID_MODEL_ID");
        if (!vendor || !product) {
            const char* productText = udev_device_get_property_value(device, "PRODUCT");
            if (productText) {
                unsigned v = 0, p = 0, r = 0;
                // PRODUCT holds vendor, product and revision in hexadecimal: "1a2b/3c4d/100" gives
                // 0x1A2B and 0x3C4D. The revision is parsed only to confirm the form.
                if (std::sscanf(productText, "%x/%x/%x", &v, &p, &r) == 3 && v <= 0xFFFF && p <= 0xFFFF) {
                    event.vendorId = static_cast<std::uint16_t>(v);
                    event.productId = static_cast<std::uint16_t>(p);
                    event.idsKnown = true;
                }
            }
        } else {
            event.idsKnown = hexId(vendor, &event.vendorId) && hexId(product, &event.productId);
        }
        // The strings read above belong to the device, so they must not be used after this; event
        // holds plain numbers.
        udev_device_unref(device);
        if ((event.added || removed) && m_callback)
            m_callback(event);
    }
}

}  // namespace dmr
