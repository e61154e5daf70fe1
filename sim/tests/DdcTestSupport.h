// Frames as a DDC/CI host builds and checks them, for the sim tests.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sim/DdcResponder.h"

namespace dmrsim::test {

using Bytes = std::vector<std::uint8_t>;

// XOR of the bytes in [begin, end), starting from seed.
inline std::uint8_t xorOf(Bytes::const_iterator begin, Bytes::const_iterator end, std::uint8_t seed)
{
    for (; begin != end; ++begin)
        seed ^= *begin;
    return seed;
}

// 51 (0x80|n) body... checksum seeded with 0x6E.
inline Bytes request(const Bytes& body)
{
    Bytes out;
    out.reserve(body.size() + 3);
    out.push_back(0x51);
    out.push_back(static_cast<std::uint8_t>(0x80 | body.size()));
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(xorOf(out.begin(), out.end(), 0x6E));
    return out;
}

// True when the first (len & 0x7F) + 3 bytes form a reply from 0x6E whose
// checksum, seeded with 0x50, is right.
inline bool validReply(const Bytes& reply)
{
    if (reply.size() < 3 || reply[0] != 0x6E)
        return false;
    const std::size_t length = (reply[1] & 0x7Fu) + 3;
    if (length > reply.size())
        return false;
    const auto last = reply.begin() + static_cast<std::ptrdiff_t>(length - 1);
    return xorOf(reply.begin(), last, 0x50) == *last;
}

// One request and the reply read after it.
inline Bytes exchange(DdcResponder& monitor, const Bytes& req, std::size_t readLength, std::size_t* received = nullptr)
{
    EXPECT_EQ(monitor.write(0x37, req.data(), req.size()), kOk);
    Bytes reply(readLength);
    std::size_t got = 0;
    EXPECT_EQ(monitor.read(0x37, reply.data(), reply.size(), &got), kOk);
    if (received)
        *received = got;
    return reply;
}

}  // namespace dmrsim::test
