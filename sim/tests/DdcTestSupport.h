// Frames as a DDC/CI host builds and checks them, for the sim tests.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sim/DdcResponder.h"

namespace dmrsim::test {

using Bytes = std::vector<std::uint8_t>;

// 51 (0x80|n) body... checksum seeded with 0x6E.
inline Bytes request(const Bytes& body)
{
    Bytes out;
    out.reserve(body.size() + 3);
    out.push_back(0x51);
    out.push_back(static_cast<std::uint8_t>(0x80 | body.size()));
    for (std::uint8_t b : body)
        out.push_back(b);
    std::uint8_t sum = 0x6E;
    for (std::uint8_t b : out)
        sum ^= b;
    out.push_back(sum);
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
    std::uint8_t sum = 0x50;
    for (std::size_t i = 0; i + 1 < length; ++i)
        sum ^= reply[i];
    return sum == reply[length - 1];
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
