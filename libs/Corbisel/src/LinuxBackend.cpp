#include "LinuxBackend.h"

#include <cstdlib>

#include "Corbisel/Corbisel.h"
#include "I2cDevNode.h"
#include "platform/core/DrmConnectors.h"
#include "util/EdidText.h"

namespace Corbisel {
namespace {

bool isBuiltInPanel(const std::string& connectorName)
{
    for (const char* prefix : {"eDP", "LVDS", "DSI"}) {
        if (connectorName.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

}  // namespace

LinuxBackend::Options LinuxBackend::defaultOptions()
{
    const char* devRoot = std::getenv("DISMORA_DEV_ROOT");
    return Options{dmr::DrmConnectors::defaultRoot(), devRoot && *devRoot ? devRoot : "/dev", &I2cDevNode::open};
}

LinuxBackend::LinuxBackend(Options options)
    : m_options(std::move(options))
{
}

const char* LinuxBackend::name() const
{
    return "linux";
}

std::string LinuxBackend::monitorName(const std::vector<std::uint8_t>& edid)
{
    if (edid.size() < dmr::edid::kBlockSize)
        return {};
    for (std::size_t at : dmr::edid::kDescriptorOffsets) {
        if (edid[at] == 0 && edid[at + 1] == 0 && edid[at + 3] == dmr::edid::kMonitorNameTag)
            return dmr::edid::descriptorText(edid.data() + at);
    }
    return {};
}

std::shared_ptr<BusChannel> LinuxBackend::channelFor(int bus)
{
    std::shared_ptr<BusChannel>& channel = m_channels[bus];
    if (!channel) {
        const std::string path = bus < 0 ? std::string() : m_options.devRoot + "/i2c-" + std::to_string(bus);
        channel = std::make_shared<LinuxI2cChannel>(path, m_options.openDevice);
    }
    return channel;
}

int LinuxBackend::enumerate(bool usbMode, std::vector<DisplayRecord>* out)
{
    out->clear();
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
        record.edid = std::move(connector.edid);
        record.deviceType = isBuiltInPanel(connector.connectorName) ? kDeviceTypeBuiltIn : kDeviceTypeExternal;
        record.adapterId = kNativeAdapterId;
        record.channel = channelFor(connector.i2cBus);
        out->push_back(std::move(record));
    }
    return kResultOk;
}

}  // namespace Corbisel
