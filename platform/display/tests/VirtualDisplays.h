// Test fixture: a virtual world installed in process, with the display
// services on it. Tests plug, unplug, mirror and rotate through world.
#pragma once

#include "platform/display/SimDisplayServices.h"
#include "testsupport/EdidBuilder.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"

#include <gtest/gtest.h>

namespace dmrtest {

class VirtualDisplays : public ::testing::Test {
protected:
    void load(const std::string& road, const std::vector<nlohmann::json>& displays)
    {
        std::string error;
        world = dmrsim::World::fromJson(worldText(road, displays), &error);
        ASSERT_TRUE(world) << error;
        dmrsim::installInProcess(world);
        auto access = dmrsim::WorldAccess::connect(&error);
        ASSERT_TRUE(access) << error;
        services = std::make_unique<dmr::SimDisplayServices>(access);
        loaded();
    }
    // Called after each load, for what a test builds on the services.
    virtual void loaded() {}
    void TearDown() override
    {
        unloading();
        services.reset();
        dmrsim::installInProcess(nullptr);
    }
    virtual void unloading() {}

    std::shared_ptr<dmrsim::World> world;
    std::unique_ptr<dmr::SimDisplayServices> services;
};

}  // namespace dmrtest
