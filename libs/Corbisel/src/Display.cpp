/*
 * Checks pointers, lengths and addresses, then passes raw transfers to the channel taken from the
 * display's record. WriteRead() is built from Write(), a pause for DDC/CI and Read(), with no
 * Lock() of its own around the pair. The display also owns one reference to a DisplayInfo made
 * from the same record.
 */
#include "Display.h"

namespace Corbisel {
namespace {

// Addresses are in 7-bit form: 0x50 passes, while its shifted form 0xA0 is refused.
bool validAddress(byte address)
{
    return address < 0x80;
}

}  // namespace

Display* Display::create(const DisplayRecord& record)
{
    return new Display(record);
}

Display::Display(const DisplayRecord& record)
    : m_id(record.id)
    , m_name(record.name)
    , m_adapterId(record.adapterId)
    , m_edid(record.edid)
    , m_channel(record.channel)
    , m_info(DisplayInfo::create(record))
{
}

Display::~Display()
{
    // Gives up only this object's reference; a caller that took its own keeps the information
    // object alive.
    m_info->Release();
}

bool Display::sameAs(const DisplayRecord& record) const
{
    return record.id == m_id && record.name == m_name && record.adapterId == m_adapterId && record.edid == m_edid;
}

int Display::Write(byte address, const byte* data, byte length, int /*flags*/)
{
    if (!data || length == 0 || !validAddress(address))
        return kErrInvalidArgument;
    return m_channel->write(address, data, length);
}

int Display::Read(byte address, byte* buffer, byte length, int /*flags*/, byte* received)
{
    if (received)
        *received = 0;
    if (!buffer || length == 0 || !validAddress(address))
        return kErrInvalidArgument;
    std::size_t got = 0;
    const int rc = m_channel->read(address, buffer, length, &got);
    if (received)
        *received = static_cast<byte>(got);
    return rc;
}

int Display::WriteRead(byte writeAddress, byte readAddress, const byte* data, byte* buffer, byte writeLength,
                       byte* readLength, int flags)
{
    if (!readLength)
        return kErrInvalidArgument;
    // The length is both input and output: the wanted size is saved before clearing, so a failure
    // ahead of the read reports 0 bytes.
    const byte wanted = *readLength;
    *readLength = 0;
    if (!buffer || wanted == 0 || !validAddress(readAddress))
        return kErrInvalidArgument;
    const int rc = Write(writeAddress, data, writeLength, flags);
    if (rc != kResultOk)
        return rc;
    // Other targets, such as the EDID EEPROM, are read without a pause.
    if (writeAddress == kDdcCiAddress)
        m_channel->awaitReply(dmr::ddcci::kReplyWaitMs);
    return Read(readAddress, buffer, wanted, flags, readLength);
}

int Display::Lock()
{
    return m_channel->lock();
}

int Display::Unlock()
{
    return m_channel->unlock();
}

IDisplayInfo* Display::GetDisplayInfo()
{
    return m_info;
}

unsigned Display::AddRef()
{
    return ++m_refs;
}

unsigned Display::Release()
{
    // The count is kept in a local because no member may be touched after the delete.
    const unsigned left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

}  // namespace Corbisel
