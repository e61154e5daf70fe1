// Fuzzes what the bridge sends back: the input is cut into reply reports
// (and read results) that a scripted bridge hands to the transport, while
// the bridge client runs its DDC/CI and version queries over it. Whatever
// the bridge answers, the engine stays in its buffers and terminates.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "Dismora/firmware/IHidHost.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/NxpI2cTransport.h"
#include "util/Clock.h"

namespace {

struct Step {
    int result = 0;  // what the read returns: >0 a report of that many bytes
    std::vector<std::uint8_t> bytes;
};

class ScriptedDevice final : public dmr::fw::IHidDevice {
public:
    explicit ScriptedDevice(std::deque<Step>* steps) : m_steps(steps) {}
    int write(const std::uint8_t*, std::size_t length) override { return static_cast<int>(length); }
    int read(std::uint8_t* buffer, std::size_t length, int) override
    {
        if (m_steps->empty())
            return 0;
        Step s = std::move(m_steps->front());
        m_steps->pop_front();
        if (s.result <= 0)
            return s.result;
        const std::size_t n = std::min({length, s.bytes.size(), static_cast<std::size_t>(s.result)});
        std::memcpy(buffer, s.bytes.data(), n);
        return static_cast<int>(n);
    }
    std::wstring errorText() const override { return L"scripted"; }

private:
    std::deque<Step>* m_steps;
};

class ScriptedHost final : public dmr::fw::IHidHost {
public:
    std::vector<dmr::fw::HidDeviceInfo> enumerate(std::uint16_t v, std::uint16_t p) override
    {
        dmr::fw::HidDeviceInfo info;
        info.path = "scripted";
        info.vendorId = v;
        info.productId = p;
        info.usagePage = 0xFF00;
        return {info};
    }
    std::unique_ptr<dmr::fw::IHidDevice> openPath(const std::string&) override
    {
        return std::make_unique<ScriptedDevice>(&steps);
    }
    void exit() override {}
    std::wstring errorText() const override { return L"scripted"; }

    std::deque<Step> steps;
};

std::shared_ptr<ScriptedHost> g_host;
std::shared_ptr<dmr::ManualClock> g_clock;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_host = std::make_shared<ScriptedHost>();
    dmr::fw::setHidHost(g_host);
    g_clock = std::make_shared<dmr::ManualClock>();
    dmr::setClock(g_clock);
    return std::freopen("/dev/null", "w", stdout) == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    g_host->steps.clear();
    // Replies carry the sequence numbers the transport will use, unless the
    // input says otherwise, so that matching and payload copies are reached.
    std::uint8_t sequence = 0;
    while (input.remaining_bytes() > 0 && g_host->steps.size() < 256) {
        Step s;
        const std::uint8_t kind = input.ConsumeIntegral<std::uint8_t>();
        if ((kind & 0x0F) == 0) {
            s.result = (kind & 0x10) ? -1 : 0;
        } else {
            const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 70);
            s.bytes = input.ConsumeBytes<std::uint8_t>(length);
            s.bytes.resize(std::max<std::size_t>(s.bytes.size(), 2));
            if ((kind & 0x20) == 0)
                s.bytes[1] = sequence++;
            s.result = static_cast<int>(s.bytes.size());
        }
        g_host->steps.push_back(std::move(s));
    }
    {
        dmr::fw::NXP_Slave_Devices client("FUZZ");
        (void)client.getScalerFirmwareVersion();
        (void)client.getScalerFirmwareCurrentResourceVersion();
        (void)client.getNOVATEKLEDFWCurrentVersion();
        (void)client.getMICMSTARFWCurrentVersion();
        (void)client.getPDFWCurrentVersion("FUZZ");
        (void)client.getRTKPDFWCurrentVersion();
        (void)client.getTBTFWCurrentVersion();
        (void)client.getNXPFWCurrentVersion();
        (void)client.getMonitorExtendId();
        (void)client.getScreenLock();
        std::uint8_t buffer[60];
        dmr::fw::I2C_ReadData(dmr::fw::g_hI2CPort, 0x38, buffer, sizeof buffer, 0x0B);
        (void)dmr::fw::I2C_ErrorText(dmr::fw::g_hI2CPort);
    }
    if (dmr::fw::g_hI2CPort)
        dmr::fw::I2C_Close(dmr::fw::g_hI2CPort);
    dmr::fw::g_hI2CPort = nullptr;
    return 0;
}
