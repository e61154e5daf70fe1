#include "Hubwire/src/HubwireBackend.h"

#include <mutex>
#include <string>
#include <utility>

#include "Hubwire/src/LinuxUsbHost.h"
#include "Hubwire/src/SimUsbHost.h"
#include "Hubwire/src/GenFun.h"
#include "platform/core/Backend.h"
#include "sim/WorldAccess.h"
#include "sim/usb/UsbWorld.h"

namespace hubwire {
namespace {

std::mutex g_mutex;
std::shared_ptr<UsbHost> g_host;
std::shared_ptr<UsbHost> g_worldHost;  // the world's devices keep their state for the process

}  // namespace

void HubwireBackend::install(std::shared_ptr<UsbHost> host)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_host = std::move(host);
}

std::shared_ptr<UsbHost> HubwireBackend::host()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_host)
            return g_host;
    }
    if (!dmr::Backend::isSim())
        return std::make_shared<LinuxUsbHost>();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_worldHost)
        g_worldHost = worldHost();
    return g_worldHost;
}

std::shared_ptr<UsbHost> HubwireBackend::worldHost()
{
    auto bus = std::make_shared<dmrsim::VirtualUsbBus>();
    std::string error;
    std::shared_ptr<dmrsim::WorldAccess> world = dmrsim::WorldAccess::connect(&error);
    nlohmann::json section;
    if (!world || world->section("usb", &section) != dmrsim::kOk) {
        GenFun::AppendLine("Hubwire: no virtual world: %s", error.c_str());
        return std::make_shared<SimUsbHost>(bus);
    }
    auto ddc = [world](std::uint32_t displayId) -> std::shared_ptr<dmrsim::I2cDevice> {
        return std::make_shared<dmrsim::RelayI2cDevice>(
            [world, displayId](const std::uint8_t* data, std::size_t length) {
                return world->i2cWrite(displayId, dmrsim::kDdcAddress, data, length) == dmrsim::kOk;
            },
            [world, displayId](std::uint8_t* out, std::size_t length) {
                std::size_t received = 0;
                return world->i2cRead(displayId, dmrsim::kDdcAddress, out, length, &received) == dmrsim::kOk;
            });
    };
    if (!dmrsim::UsbWorld::load(section, *bus, ddc, &error))
        GenFun::AppendLine("Hubwire: %s", error.c_str());
    return std::make_shared<SimUsbHost>(bus);
}

}  // namespace hubwire
