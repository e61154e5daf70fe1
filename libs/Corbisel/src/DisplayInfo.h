#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Corbisel/Corbisel.h"
#include "DisplayRecord.h"

namespace Corbisel {

// What the callers learn about one display. The EDID comes from the backend
// when it has one, else from the monitor's EEPROM at 0x50 on first use.
class DisplayInfo final : public IDisplayInfo {
public:
    // Starts with one reference, held by the creator.
    static DisplayInfo* create(const DisplayRecord& record);

    int GetDisplayName(char* buffer, unsigned size) override;
    int GetEDID(byte* buffer) override;
    int GetDeviceType(int* type) override;
    int GetDisplayID(unsigned* id) override;
    int GetAdapterID(int* id) override;
    unsigned AddRef() override;
    unsigned Release() override;

private:
    explicit DisplayInfo(const DisplayRecord& record);
    ~DisplayInfo() = default;

    int readEdidFromEeprom();

    const unsigned m_id;
    const std::string m_name;
    const int m_deviceType;
    const int m_adapterId;
    const std::shared_ptr<BusChannel> m_channel;
    std::mutex m_edidMutex;
    std::vector<byte> m_edid;
    std::atomic<unsigned> m_refs{1};
};

}  // namespace Corbisel
