/*
 * Hands out facts copied from a display's record, refusing null output pointers. Only the EDID can
 * change after construction: GetEDID() uses the stored one if it starts with a proper base block,
 * and otherwise reads the block over the channel and keeps it. A failed read stores nothing, so
 * the next call tries the bus again.
 */
#include "DisplayInfo.h"

#include "CopyText.h"

#include <algorithm>
#include <cstring>

namespace Corbisel {
namespace {

constexpr std::size_t kEdidBlockSize = 128;
constexpr byte kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

bool hasBaseBlock(const std::vector<byte>& edid)
{
    // The size test comes first, so that the header comparison cannot run past an empty or short
    // vector.
    return edid.size() >= kEdidBlockSize && std::equal(std::begin(kEdidHeader), std::end(kEdidHeader), edid.begin());
}

}  // namespace

DisplayInfo* DisplayInfo::create(const DisplayRecord& record)
{
    return new DisplayInfo(record);
}

DisplayInfo::DisplayInfo(const DisplayRecord& record)
    : m_id(record.id)
    , m_name(record.name)
    , m_deviceType(record.deviceType)
    , m_adapterId(record.adapterId)
    , m_channel(record.channel)
    , m_edid(record.edid)
{
}

int DisplayInfo::GetDisplayName(char* buffer, unsigned size)
{
    return copyText(m_name, buffer, size);
}

int DisplayInfo::readEdidFromEeprom()
{
    if (!m_channel)
        return kErrNoEdid;
    // Writing the offset sets the EEPROM's read position to 0, so that the read that follows
    // starts at the base block.
    const byte offset = 0;
    if (m_channel->write(kEdidAddress, &offset, 1) != kResultOk)
        return kErrNoEdid;
    std::vector<byte> block(kEdidBlockSize);
    std::size_t received = 0;
    if (m_channel->read(kEdidAddress, block.data(), block.size(), &received) != kResultOk || received != block.size())
        return kErrNoEdid;
    // A bus with nothing behind 0x50 reads back all ones; only a real
    // base block is kept.
    if (!hasBaseBlock(block))
        return kErrNoEdid;
    m_edid = std::move(block);
    return kResultOk;
}

int DisplayInfo::GetEDID(byte* buffer)
{
    if (!buffer)
        return kErrInvalidArgument;
    // Held across the bus read as well: a second caller waits, then finds the block already
    // stored.
    std::lock_guard<std::mutex> guard(m_edidMutex);
    if (!hasBaseBlock(m_edid)) {
        const int rc = readEdidFromEeprom();
        if (rc != kResultOk)
            return rc;
    }
    // The caller's buffer must hold 128 bytes. Extension blocks are not copied, even when a
    // 256-byte EDID is stored.
    std::memcpy(buffer, m_edid.data(), kEdidBlockSize);
    return kResultOk;
}

int DisplayInfo::GetDeviceType(int* type)
{
    if (!type)
        return kErrInvalidArgument;
    *type = m_deviceType;
    return kResultOk;
}

int DisplayInfo::GetDisplayID(unsigned* id)
{
    if (!id)
        return kErrInvalidArgument;
    *id = m_id;
    return kResultOk;
}

int DisplayInfo::GetAdapterID(int* id)
{
    if (!id)
        return kErrInvalidArgument;
    *id = m_adapterId;
    return kResultOk;
}

unsigned DisplayInfo::AddRef()
{
    return ++m_refs;
}

unsigned DisplayInfo::Release()
{
    const unsigned left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

}  // namespace Corbisel
