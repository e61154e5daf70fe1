/*
 * Sends single VCP gets and sets to the one display that initializeEngine has bound, and checks
 * each reply before trusting its value. The binding and the backends sit behind m_mutex, which is
 * held just long enough to copy them, never across a transfer or a sleep. That keeps each field
 * whole but not a sequence: a caller that binds and then reads must hold sequenceLock itself, as
 * readCommand and writeCommand do not take it.
 */
#include "Dismora/core/M1DDCManager.h"

#include "util/Clock.h"
#include "util/protocol/DdcCi.h"

#include <QLoggingCategory>

#include <array>

Q_LOGGING_CATEGORY(lcM1DDC, "dismora.m1ddc")

namespace {

using namespace dmr::ddcci;

// The host's address goes out as the write's sub-address.
constexpr std::uint8_t kChipAddress = kDisplayBusAddress;
constexpr std::uint8_t kDataAddress = kHostAddress;
constexpr std::size_t kReplyLength = kGetReplyLength;

// A Get VCP Feature reply as the display sends it: 6E 88 02 rc code type
// max(2) current(2) checksum.
bool validReply(const std::array<std::uint8_t, kReplyLength>& r, unsigned code)
{
    // The result code must be zero and the echoed code must be the one asked for, so a refusal or
    // a reply left from another request is rejected even when its checksum fits.
    return checksum(r.data(), kReplyLength - 1, kReplySeed) == r[kReplyLength - 1] && r[0] == kDisplayAddress
        && r[1] == (kLengthFlag | 8) && r[2] == kGetVcpReply && r[3] == 0x00 && r[4] == (code & 0xFF);
}

}  // namespace

M1DDCManager& M1DDCManager::sharedManager()
{
    static M1DDCManager manager;
    return manager;
}

void M1DDCManager::setBackends(std::shared_ptr<dmr::DisplayI2C> i2c, const dmr::DisplayServices* services)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_i2c = std::move(i2c);
    m_services = services;
    // Drops the binding, since a display ID found through the earlier services may mean nothing to
    // the new ones. Bind again before the next read. The services pointer is not owned and must
    // outlive its use here.
    m_avService = 0;
}

std::shared_ptr<dmr::DisplayI2C> M1DDCManager::i2c() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_i2c ? m_i2c : dmr::DisplayI2C::instance();
}

const dmr::DisplayServices& M1DDCManager::services() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_services ? *m_services : dmr::DisplayServices::instance();
}

void M1DDCManager::initializeEngine(int ordinal)
{
    // Looked up before the lock is taken: services() locks m_mutex too, and that mutex is not
    // recursive.
    const std::uint32_t display = dmr::DisplayI2C::displayForServiceOrdinal(ordinal, services());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (display)
            m_avService = display;
    }
    qCInfo(lcM1DDC, "DDC/CI for M1 initialization completed");
}

bool M1DDCManager::isDDCEngineAvailable() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_avService != 0;
}

int M1DDCManager::readCommand(unsigned code)
{
    std::uint32_t display = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        display = m_avService;
    }
    if (!display) {
        qCWarning(lcM1DDC, "DDC/CI Engine not initialized");
        return -1;
    }
    const auto bus = i2c();
    // The get request's checksum leaves out the source address; the maker's
    // monitors answer it.
    std::array<std::uint8_t, 4> request{kLengthFlag | 2, kGetVcp, static_cast<std::uint8_t>(code), 0};
    request[3] = checksum(request.data(), 3, kRequestSeed);
    // The request goes out six times whether or not a write succeeds. A failed write is just
    // logged; the reply alone decides the result. With the wait that follows, a read takes at
    // least 160 ms.
    for (int i = 0; i < 6; ++i) {
        dmr::clock().sleepMs(10);
        if (bus->write(display, kChipAddress, kDataAddress, request.data(), request.size()) != dmr::DisplayI2C::kOk)
            qCWarning(lcM1DDC, "I2C communication failure: %s", "write failed");
    }
    dmr::clock().sleepMs(100);
    std::array<std::uint8_t, kReplyLength> reply{};
    std::size_t received = 0;
    if (bus->read(display, kChipAddress, reply.data(), reply.size(), &received) != dmr::DisplayI2C::kOk
        || received != kReplyLength || !validReply(reply, code)) {
        qCWarning(lcM1DDC, "DDC/CI read of 0x%02X failed", code & 0xFF);
        return -1;
    }
    // Bytes 8 and 9 hold the current value, high byte first: 0x01 and 0x2C give 300. The maximum
    // in bytes 6 and 7 is not used.
    return reply[8] << 8 | reply[9];
}

void M1DDCManager::writeCommand(unsigned code, int value)
{
    std::uint32_t display = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        display = m_avService;
    }
    if (!display) {
        qCWarning(lcM1DDC, "DDC/CI Engine not initialized");
        return;
    }
    const auto bus = i2c();
    // 300 is sent as 0x01 and 0x2C; bits above the low sixteen are dropped.
    const auto high = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    const auto op = static_cast<std::uint8_t>(code);
    std::array<std::uint8_t, 6> request{kLengthFlag | 4, kSetVcp, op, high, low, 0};
    // Unlike the get request, a set includes the host address in its checksum, by way of the seed.
    request[5] = checksum(request.data(), 5, kRequestSeed ^ kHostAddress);
    // Sent three times regardless of outcome, and the caller gets no word of a failure. Read the
    // value back to know whether it took.
    for (int i = 0; i < 3; ++i) {
        dmr::clock().sleepMs(10);
        if (bus->write(display, kChipAddress, kDataAddress, request.data(), request.size()) != dmr::DisplayI2C::kOk)
            qCWarning(lcM1DDC, "I2C communication failure: %s", "write failed");
    }
}
