/*
 * Declares the command runner that starts a child process and waits for it.
 */
#pragma once

#include "installer/core/ICommandRunner.h"

namespace dmrinstall {

class SpawnCommandRunner : public ICommandRunner {
public:
    int run(const std::vector<std::string>& argv) override;
};

}  // namespace dmrinstall
