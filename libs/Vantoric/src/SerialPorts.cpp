/*
 * Lists serial devices from the simulated world or from a sysfs scan, as list decides through
 * Backend::isSim. Both routes fill the same record: a reported name of at most 255 characters, a
 * callout path and a path to open. A false return means that the source could not be read, while
 * true with an empty list means that it held no device.
 */
#include "SerialPorts.h"

#include "platform/core/Backend.h"
#include "sim/WorldAccess.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace vantoric {

namespace {

// The reported name is read as the platform reads a registry text: at most 255 characters.
constexpr std::size_t kMaxNameLength = 255;

// A missing file gives an empty string, just like an empty one, so callers need no separate
// existence test.
std::string readLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The USB device above a TTY's device: the first of a few parents that has a vendor ID.
std::string usbDeviceOf(const std::string& ttyDir)
{
    // The link is resolved first so that cutting path components climbs the real device tree.
    // realpath allocates the result, hence the free below.
    char* resolved = ::realpath((ttyDir + "/device").c_str(), nullptr);
    if (!resolved)
        return {};
    std::string dir = resolved;
    std::free(resolved);
    // For .../1-2/1-2:1.0/ttyUSB0 with idVendor in 1-2, the third pass finds it.
    for (int level = 0; level < 4 && dir.size() > 1; ++level) {
        if (exists(dir + "/idVendor"))
            return dir;
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    return {};
}

}  // namespace

bool SerialPorts::isPlainName(const std::string& name)
{
    // A double dot is refused anywhere, so "a..b" fails too. A single dot passes, which is why
    // scanSysfs excludes it itself.
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

std::string SerialPorts::sysfsRoot()
{
    const char* root = std::getenv("DISMORA_SYSFS_TTY");
    return (root && *root) ? root : "/sys/class/tty";
}

bool SerialPorts::list(std::vector<SerialDevice>& out)
{
    // Cleared first, so a failed listing leaves no devices from an earlier call.
    out.clear();
    if (dmr::Backend::isSim())
        return fromWorld(out);
    return scanSysfs(sysfsRoot(), "/dev", out);
}

bool SerialPorts::scanSysfs(const std::string& root, const std::string& devDir, std::vector<SerialDevice>& out)
{
    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (isPlainName(name) && name != ".")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting keeps the list stable between calls.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string ttyDir = root + "/" + name;
        if (!exists(ttyDir + "/device"))
            continue;  // a virtual terminal, not a device
        SerialDevice device;
        device.ttyDevice = name;
        const std::string usb = usbDeviceOf(ttyDir);
        if (!usb.empty()) {
            // Product and serial are joined without a separator: "Panel" and "A12" become
            // "PanelA12". Without a product text the TTY name stays and the serial is not read.
            const std::string product = readLine(usb + "/product");
            if (!product.empty())
                device.ttyDevice = product + readLine(usb + "/serial");
        }
        device.ttyDevice.resize(std::min(device.ttyDevice.size(), kMaxNameLength));
        device.calloutPath = devDir + "/" + name;
        device.openPath = device.calloutPath;
        out.push_back(std::move(device));
    }
    return true;
}

bool SerialPorts::fromWorld(std::vector<SerialDevice>& out)
{
    std::string error;
    std::shared_ptr<dmrsim::WorldAccess> world = dmrsim::WorldAccess::connect(&error);
    std::vector<dmrsim::SerialPort> ports;
    if (!world || world->serialPorts(&ports) != dmrsim::kOk)
        return false;
    for (const dmrsim::SerialPort& port : ports) {
        SerialDevice device;
        device.ttyDevice = port.ttyDevice.substr(0, kMaxNameLength);
        device.calloutPath = port.calloutDevice;
        device.openPath = port.devicePath;
        out.push_back(std::move(device));
    }
    return true;
}

}  // namespace vantoric
