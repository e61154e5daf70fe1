#pragma once

#include <atomic>
#include <memory>

#include "Corbisel/Corbisel.h"
#include "DisplayInfo.h"
#include "DisplayRecord.h"

namespace Corbisel {

// One display's I2C channel as the engine sees it: raw frames in and out,
// nothing parsed, checksums left to the caller.
class Display final : public IDisplay {
public:
    // Starts with one reference, held by the creator.
    static Display* create(const DisplayRecord& record);

    int Write(byte address, const byte* data, byte length, int flags) override;
    int Read(byte address, byte* buffer, byte length, int flags, byte* received) override;
    int WriteRead(byte writeAddress, byte readAddress, const byte* data, byte* buffer, byte writeLength,
                  byte* readLength, int flags) override;
    int Lock() override;
    int Unlock() override;
    IDisplayInfo* GetDisplayInfo() override;
    unsigned AddRef() override;
    unsigned Release() override;

    unsigned id() const { return m_id; }
    // True when the record describes the same monitor under the same ID.
    bool sameAs(const DisplayRecord& record) const;

private:
    explicit Display(const DisplayRecord& record);
    ~Display();

    const unsigned m_id;
    const std::string m_name;
    const int m_adapterId;
    const std::vector<byte> m_edid;
    const std::shared_ptr<BusChannel> m_channel;
    DisplayInfo* const m_info;
    std::atomic<unsigned> m_refs{1};
};

}  // namespace Corbisel
