// What every part of the suite says when the virtual backend is chosen and
// no world runs: what goes without it, and how to start one on the socket
// that was asked.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace dmrsim::test {

inline void expectHowToStartAWorld(const std::string& said, const std::string& what, const std::string& socket)
{
    EXPECT_NE(said.find("Dismora: " + what + ": "), std::string::npos) << said;
    EXPECT_NE(said.find("no virtual world runs at " + socket), std::string::npos) << said;
    EXPECT_NE(said.find("scripts/run"), std::string::npos) << said;
    EXPECT_NE(said.find("dmr-sim --world sim/worlds/default.json --socket " + socket), std::string::npos) << said;
}

}  // namespace dmrsim::test
