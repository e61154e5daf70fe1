// A scripted I2C adapter for the Linux backend: records every transaction
// and answers reads from per-address queues, so frame handling is checked
// byte for byte without a device node.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Corbisel/Corbisel.h"
#include "libs/Corbisel/src/LinuxI2cChannel.h"

// Must be owned by a shared_ptr: opener() calls shared_from_this(), which throws on a bus held in
// any other way.
struct FakeI2cBus : std::enable_shared_from_this<FakeI2cBus> {
    struct Transaction {
        bool write = false;
        std::uint8_t address = 0;
        std::vector<std::uint8_t> bytes;
        bool operator==(const Transaction& o) const
        {
            return write == o.write && address == o.address && bytes == o.bytes;
        }
    };

    std::mutex mutex;
    // Paths in the order they were asked for, refused opens included.
    std::vector<std::string> opened;
    // Successful transfers only. A write to a silent address or a read with no queued reply leaves
    // no entry.
    std::vector<Transaction> log;
    // One queue entry answers one read, whatever was written before it.
    std::map<std::uint8_t, std::deque<std::vector<std::uint8_t>>> replies;
    std::set<std::uint8_t> silent;  // addresses that do not acknowledge
    int openResult = Corbisel::kResultOk;

    void queueReply(std::uint8_t address, std::vector<std::uint8_t> bytes)
    {
        std::lock_guard<std::mutex> guard(mutex);
        replies[address].push_back(std::move(bytes));
    }

    // Returns a copy, so a test can inspect the log without holding the mutex.
    std::vector<Transaction> transactions()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return log;
    }

    Corbisel::LinuxI2cChannel::DeviceOpener opener()
    {
        std::shared_ptr<FakeI2cBus> self = shared_from_this();
        return [self](const std::string& path, std::unique_ptr<Corbisel::I2cDevice>* out) -> int {
            std::lock_guard<std::mutex> guard(self->mutex);
            // Recorded before the result is checked, so a test can count failed attempts too.
            self->opened.push_back(path);
            if (self->openResult != Corbisel::kResultOk)
                return self->openResult;
            out->reset(new Device(self));
            return Corbisel::kResultOk;
        };
    }

private:
    class Device final : public Corbisel::I2cDevice {
    public:
        explicit Device(std::shared_ptr<FakeI2cBus> bus)
            : m_bus(std::move(bus))
        {
        }
        int selectAddress(std::uint8_t address) override
        {
            // Selection succeeds even for a silent address; the missing acknowledgement shows at
            // the first transfer.
            m_address = address;
            return Corbisel::kResultOk;
        }
        int write(const std::uint8_t* data, std::size_t length) override
        {
            std::lock_guard<std::mutex> guard(m_bus->mutex);
            if (m_bus->silent.count(m_address))
                return Corbisel::kErrNoAcknowledge;
            m_bus->log.push_back({true, m_address, {data, data + length}});
            return Corbisel::kResultOk;
        }
        int read(std::uint8_t* buffer, std::size_t length, std::size_t* received) override
        {
            std::lock_guard<std::mutex> guard(m_bus->mutex);
            if (m_bus->silent.count(m_address))
                return Corbisel::kErrNoAcknowledge;
            // An address never queued gets an empty queue here and so ends in kErrNoReply, like
            // one whose replies are used up.
            auto& queue = m_bus->replies[m_address];
            if (queue.empty())
                return Corbisel::kErrNoReply;
            // The entry is consumed whole. Five queued bytes read with length 32 arrive followed
            // by 27 bytes of 0xFF; a reply longer than the request is cut and its tail lost.
            std::vector<std::uint8_t> reply = std::move(queue.front());
            queue.pop_front();
            // A real adapter clocks in every byte asked for; a device with
            // nothing more to say leaves the line high.
            reply.resize(length, 0xFF);
            std::copy(reply.begin(), reply.end(), buffer);
            *received = length;
            // Logs the padded or cut bytes, so expected transactions must have the length that was
            // requested.
            m_bus->log.push_back({false, m_address, reply});
            return Corbisel::kResultOk;
        }

    private:
        // Keeps the bus alive for as long as a device stays open.
        std::shared_ptr<FakeI2cBus> m_bus;
        std::uint8_t m_address = 0;
    };
};
