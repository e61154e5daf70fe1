/*
 * Turns connected DRM connectors into display records, each with a channel for the connector's I2C
 * bus. Channels are cached by bus number, so repeated enumerations hand out the same one. Trouble
 * with device nodes goes through a Reports object shared with the channels, which lets them report
 * even after the backend is gone. The channel cache has no lock of its own, so calls to
 * enumerate() must be serialised by the owner.
 */
#include "LinuxBackend.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

#include "Corbisel/Corbisel.h"
#include "I2cDevNode.h"
#include "platform/core/DrmConnectors.h"
#include "util/EdidText.h"

namespace Corbisel {
namespace {

bool isBuiltInPanel(const std::string& connectorName)
{
    for (const char* prefix : {"eDP", "LVDS", "DSI"}) {
        // Searching backwards from position 0 tests the prefix alone: "eDP-1" matches, while
        // "DP-1" does not.
        if (connectorName.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Each kind of trouble is told once: channels report from any thread, and a
// display list is read again on every change.
class LinuxBackend::Reports {
public:
    explicit Reports(Report report)
        : m_report(std::move(report))
    {
    }

    void missing(const std::string& path)
    {
        once(m_missingTold, "Dismora: " + path +
                                " does not exist: load the i2c-dev kernel module (modprobe i2c-dev) to control "
                                "monitors over DDC/CI");
    }

    void denied(const std::string& path)
    {
        once(m_deniedTold, "Dismora: no access to " + path +
                               ": DDC/CI needs read and write access to the i2c-dev devices (/dev/i2c-*), for "
                               "example through the group that owns them");
    }

private:
    // The flag belongs to the kind of trouble, not the path, so a second missing node stays
    // silent. The report function runs with the mutex held and must not call back into this
    // object.
    void once(bool& told, const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (told || !m_report)
            return;
        told = true;
        m_report(line);
    }

    const Report m_report;
    std::mutex m_mutex;
    bool m_missingTold = false;
    bool m_deniedTold = false;
};

LinuxBackend::Options LinuxBackend::defaultOptions()
{
    const char* devRoot = std::getenv("DISMORA_DEV_ROOT");
    // An empty variable counts as unset, so both cases give /dev.
    return Options{dmr::DrmConnectors::defaultRoot(), devRoot && *devRoot ? devRoot : "/dev", &I2cDevNode::open,
                   [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }};
}

LinuxBackend::LinuxBackend(Options options)
    : m_options(std::move(options))
    , m_reports(std::make_shared<Reports>(m_options.report))
{
}

std::string LinuxBackend::devicePath(int bus) const
{
    return m_options.devRoot + "/i2c-" + std::to_string(bus);
}

const char* LinuxBackend::name() const
{
    return "linux";
}

std::string LinuxBackend::monitorName(const std::vector<std::uint8_t>& edid)
{
    if (edid.size() < dmr::edid::kBlockSize)
        return {};
    // A descriptor starting with two zero bytes is not a detailed timing, whose first two bytes
    // hold the pixel clock; byte 3 then tells its type. Without a name descriptor the result is
    // empty, and enumerate() falls back to the connector name.
    for (std::size_t at : dmr::edid::kDescriptorOffsets) {
        if (edid[at] == 0 && edid[at + 1] == 0 && edid[at + 3] == dmr::edid::kMonitorNameTag)
            return dmr::edid::descriptorText(edid.data() + at);
    }
    return {};
}

std::shared_ptr<BusChannel> LinuxBackend::channelFor(int bus)
{
    // A reference into the map, so the assignment below fills the cache entry itself.
    std::shared_ptr<BusChannel>& channel = m_channels[bus];
    if (!channel) {
        // A negative number means no bus: the channel gets an empty path, and the record still
        // carries a channel object.
        const std::string path = bus < 0 ? std::string() : devicePath(bus);
        // The callback captures copies, not this, because a display may keep the channel longer
        // than the backend lives.
        std::shared_ptr<Reports> reports = m_reports;
        channel = std::make_shared<LinuxI2cChannel>(path, m_options.openDevice,
                                                    [reports, path] { reports->denied(path); });
    }
    return channel;
}

int LinuxBackend::enumerate(bool usbMode, std::vector<DisplayRecord>* out)
{
    out->clear();
    // This backend lists no USB monitors: the result is an empty list and success.
    if (usbMode)
        return kResultOk;
    for (dmr::DrmConnector& connector : dmr::DrmConnectors::connected(m_options.sysfsRoot)) {
        // Kernels without connector_id give no display ID to address it by.
        if (connector.connectorId == 0)
            continue;
        DisplayRecord record;
        record.id = connector.connectorId;
        record.name = monitorName(connector.edid);
        if (record.name.empty())
            record.name = connector.connectorName;
        // Moved only after monitorName() has read it.
        record.edid = std::move(connector.edid);
        record.deviceType = isBuiltInPanel(connector.connectorName) ? kDeviceTypeBuiltIn : kDeviceTypeExternal;
        record.adapterId = kNativeAdapterId;
        record.channel = channelFor(connector.i2cBus);
        // The check only warns; the display is listed anyway, with its name and EDID.
        struct stat node {};
        if (connector.i2cBus >= 0 && ::stat(devicePath(connector.i2cBus).c_str(), &node) != 0)
            m_reports->missing(devicePath(connector.i2cBus));
        out->push_back(std::move(record));
    }
    return kResultOk;
}

}  // namespace Corbisel
