// Test fixture: the application delegate in this process over an in-process
// virtual world, an in-process notification centre and a private HOME, with
// the firmware model data the application ships installed as it installs it.
#pragma once

#include "Dismora/core/AppDelegate.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/tests/AppWorld.h"
#include "platform/core/tests/TempTree.h"
#include "platform/display/SimDisplayServices.h"
#include "platform/i2c/DisplayI2C.h"
#include "platform/notify/DistributedNotificationCenter.h"
#include "platform/notify/InProcessNotificationCenter.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "testsupport/QtTestApp.h"

#include <gtest/gtest.h>

#include <QVariantMap>

namespace dmrtest {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        tree.setEnv("HOME", tree.root().c_str());
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR"})
            tree.setEnv(v, nullptr);
        tree.setEnv("DISMORA_BACKEND", "sim");
        center = std::make_shared<dmr::InProcessNotificationCenter>();
        dmr::DistributedNotificationCenter::setDefaultCenter(center);
        // What the application installs before it builds its delegate.
        QString tablesError;
        ASSERT_TRUE(FirmwareServiceTables::installShipped(&tablesError)) << tablesError.toStdString();
    }

    void TearDown() override
    {
        delegate.reset();
        dmr::DisplayServices::setInstance(nullptr);
        // The display's I2C service keeps the world it first reached; the
        // next case has a world of its own.
        dmr::DisplayI2C::setInstance(nullptr);
        services.reset();
        dmrsim::installInProcess(nullptr);
        dmr::DistributedNotificationCenter::setDefaultCenter(nullptr);
    }

    void loadWorld(const std::vector<MonitorSpec>& monitors, const std::string& road = "sdk",
                   const nlohmann::json& applications = nlohmann::json::array())
    {
        std::string error;
        std::shared_ptr<dmrsim::World> made = dmrsim::World::fromJson(appWorldText(monitors, road, applications),
                                                                      &error);
        ASSERT_TRUE(made) << error;
        useWorld(std::move(made));
    }

    // A world the case read itself (a world file of the suite's runs), in
    // place of one made of monitor specs.
    void useWorld(std::shared_ptr<dmrsim::World> given)
    {
        world = std::move(given);
        dmrsim::installInProcess(world);
        std::string error;
        access = dmrsim::WorldAccess::connect(&error);
        ASSERT_TRUE(access) << error;
        services = std::make_shared<dmr::SimDisplayServices>(access);
        dmr::DisplayServices::setInstance(services);
    }

    // A delegate whose agents cannot start: the replies come from the test.
    void makeDelegate(bool trusted = true, QStringList installed = {})
    {
        AppDelegate::Environment env;
        env.displays = services.get();
        env.agentProgram = QString::fromStdString(tree.path("no-agent"));
        env.accessibilityTrusted = [trusted] { return trusted; };
        env.applicationInstalled = [installed](const QString& name) { return installed.contains(name); };
        env.agentQuitGraceMs = 0;
        delegate = std::make_unique<AppDelegate>(env);
        // The main window lives as long as the process; the first
        // initialisation makes it, and each later case's application finds
        // it as it loads, on this case's centres.
        if (DMRMainWindowController* window = DMRMainWindowController::existingController())
            window->awakeFromNib();
    }

    // Launch and the probe's positive answer: the first initialisation.
    void launchAndInitialise()
    {
        delegate->applicationDidFinishLaunching();
        delegate->onDMRAccessibilityPermissionStatus({{QStringLiteral("MonitorID"), 12345}, {QStringLiteral("Value"), 1}});
    }

    // Records every post of the names.
    void record(const QStringList& names)
    {
        for (const QString& name : names) {
            center->observe(name, &recorder, [this](const QString& n, const QString&, const QVariantMap& info) {
                posted.append({n, info});
            });
        }
    }

    TempTree tree;
    std::shared_ptr<dmr::InProcessNotificationCenter> center;
    std::shared_ptr<dmrsim::World> world;
    std::shared_ptr<dmrsim::WorldAccess> access;
    std::shared_ptr<dmr::SimDisplayServices> services;
    std::unique_ptr<AppDelegate> delegate;
    QObject recorder;
    QList<QPair<QString, QVariantMap>> posted;
};

}  // namespace dmrtest
