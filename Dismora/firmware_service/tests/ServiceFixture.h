// A firmware service on a local update server: a temporary folder served by
// the virtual world's update server, one model in the service's tables with
// its key tail in the settings, and the monitor facts and installed versions
// the availability check reads.
#pragma once

#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_service/tests/PackageBuilder.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"
#include "sim/updateserver/UpdateServer.h"
#include "testsupport/QtTestApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace fwtest {

inline const QString kModel = QStringLiteral("ZRT-FWM05");
inline const char* const kTail = "svc-test-tail-2";

// The service's tables with one model: versions over the NXP bridge without
// power delivery, an MStar scaler.
inline void installBridgeModel(const QString& model)
{
    FirmwareServiceTables t;
    t.models.insert(model,
                    FirmwareModelRow{model, QStringLiteral("getNXPSlaveVersionsWithoutPD"),
                                     QStringLiteral("compareNxpSlaveFirmwareVersionWithoutPD"), false, false});
    t.mstarScaler.insert(model);
    FirmwareServiceTables::install(t);
}

// Runs work on a thread of its own (requests never run on the interface
// thread) while the main thread's loop turns, and between turns calls
// meanwhile (a test moves its manual clock there).
template <typename T>
T offMain(std::function<T()> work, const std::function<void()>& meanwhile = {})
{
    T result{};
    std::atomic<bool> done{false};
    QThread* thread = QThread::create([&] {
        result = work();
        done = true;
    });
    thread->start();
    spinUntil(
        [&] {
            if (meanwhile)
                meanwhile();
            return done.load();
        },
        120000);
    thread->wait();
    delete thread;
    return result;
}

// Public, so that a fixture of another kind can hold one.
class ServiceFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        ensureQtApp();
        ASSERT_TRUE(root.isValid());
        installBridgeModel(kModel);
        dmr::Paths::ensureParentDir(dmr::Paths::appSettingsFile());
        PlistFile::setValueForKey(QString::fromStdString(dmr::Paths::appSettingsFile()), QString::fromLatin1(kTail),
                                  QStringLiteral("FirmwarePackageKeyTail"));
        server = std::make_unique<dmrsim::UpdateServer>(root.path());
        ASSERT_TRUE(server->start());
        PlistFile::setValueForKey(QString::fromStdString(dmr::Paths::appSettingsFile()), server->baseUrl(),
                                  QStringLiteral("FirmwareUpdateServer"));
        monitors = {{QStringLiteral("ZRT 27Q900"), QStringLiteral("12345")}};
        installed = {{"scalarversion", "3.50"}, {"nxpversion", "4.05"}};
        DownloadFirmwareFile::Environment env;
        env.monitors = [this] { return DownloadFirmwareFile::MonitorFacts{kModel, monitors}; };
        env.readVersions = [this](const QString&, const QString&) { return installed; };
        DownloadFirmwareFile::sharedManager().setEnvironment(env);
    }

    void TearDown() override
    {
        server.reset();
        FirmwareServiceTables::install({});
    }

    QString password() const { return kModel + u'!' + QString::fromLatin1(kTail); }
    QString folder() const { return root.filePath(QStringLiteral("ZadudoviRovoviz/dismora/fw/") + kModel); }

    void serveFile(const QString& name, const QByteArray& contents)
    {
        QDir().mkpath(folder());
        QFile f(folder() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    }

    // Publishes a package: the version file naming it, the zip, its notice.
    void publish(const QString& name, const std::vector<Entry>& entries, const QByteArray& notice)
    {
        serveFile(QStringLiteral("FWLatestVersion.txt"), name.toUtf8() + "\r\n");
        QDir().mkpath(folder());
        ASSERT_TRUE(writePackage(folder() + u'/' + name, entries, password().toStdString()));
        QString noticeName = name;
        noticeName.replace(QStringLiteral(".zip"), QStringLiteral("_notice.txt"));
        serveFile(noticeName, notice);
    }

    int check()
    {
        return offMain<int>([] { return DownloadFirmwareFile::sharedManager().checkForFirmwareFileOnServer(); });
    }

    QTemporaryDir root;
    std::unique_ptr<dmrsim::UpdateServer> server;
    QList<QPair<QString, QString>> monitors;
    dmr::fw::FirmwareVersionDictionary installed;
};

}  // namespace fwtest
