#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "DeviceBackend.h"
#include "LinuxI2cChannel.h"

namespace Corbisel {

// The machine's own displays: connected DRM connectors (display ID =
// connector_id), DDC/CI and EDID over the connector's /dev/i2c-N.
class LinuxBackend final : public DeviceBackend {
public:
    // Where the user is told, in one line each, that the i2c-dev nodes are
    // missing or may not be opened.
    using Report = std::function<void(const std::string& line)>;

    struct Options {
        std::string sysfsRoot;  // the DRM class folder
        std::string devRoot;    // where the i2c-N nodes live
        LinuxI2cChannel::DeviceOpener openDevice;
        Report report;
    };

    // DISMORA_SYSFS_DRM (default /sys/class/drm), DISMORA_DEV_ROOT (default
    // /dev), real i2c-dev nodes, reports on standard error.
    static Options defaultOptions();

    explicit LinuxBackend(Options options);

    const char* name() const override;
    // usbMode finds nothing: this backend knows no USB adapter.
    int enumerate(bool usbMode, std::vector<DisplayRecord>* out) override;

    // The monitor name of an EDID's 0xFC descriptor, empty when it has none.
    static std::string monitorName(const std::vector<std::uint8_t>& edid);

private:
    class Reports;

    std::shared_ptr<BusChannel> channelFor(int bus);
    std::string devicePath(int bus) const;

    const Options m_options;
    const std::shared_ptr<Reports> m_reports;
    std::map<int, std::shared_ptr<BusChannel>> m_channels;
};

}  // namespace Corbisel
