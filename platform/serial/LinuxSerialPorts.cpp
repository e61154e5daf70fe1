#include "platform/serial/LinuxSerialPorts.h"

#include "util/InFile.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace dmr {

namespace {

std::string readLine(const std::string& path)
{
    dmr::InFile in(path);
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
    char* resolved = ::realpath((ttyDir + "/device").c_str(), nullptr);
    if (!resolved)
        return {};
    std::string dir = resolved;
    std::free(resolved);
    for (int level = 0; level < 4 && dir.size() > 1; ++level) {
        if (exists(dir + "/idVendor"))
            return dir;
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    return {};
}

}  // namespace

std::string LinuxSerialPorts::sysfsRoot()
{
    const char* root = std::getenv("DISMORA_SYSFS_TTY");
    return (root && *root) ? root : "/sys/class/tty";
}

bool LinuxSerialPorts::list(std::vector<SerialDevice>& out)
{
    out.clear();
    return scanSysfs(sysfsRoot(), "/dev", out);
}

bool LinuxSerialPorts::scanSysfs(const std::string& root, const std::string& devDir, std::vector<SerialDevice>& out)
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
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string ttyDir = root + "/" + name;
        if (!exists(ttyDir + "/device"))
            continue;  // a virtual terminal, not a device
        SerialDevice device;
        device.ttyDevice = name;
        const std::string usb = usbDeviceOf(ttyDir);
        if (!usb.empty()) {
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

}  // namespace dmr
