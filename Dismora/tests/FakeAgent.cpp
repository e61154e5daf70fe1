// A stand-in monitor agent for the application's process tests: it takes the
// four launch arguments, answers the probe, the support question and the
// status requests from its virtual monitor's VCP values, and quits when told.
//   DMR_FAKE_AGENT_LOG    file that gets one line "<pid> <arguments>" per start
//   DMR_FAKE_AGENT_TRUST  the probe's answer ("1" when unset)
#include "platform/notify/DistributedNotificationCenter.h"
#include "sim/WorldAccess.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

namespace {

// main assigns this before it registers an observer or builds a status reply. While it is null,
// vcp returns its fallback and vcpMax returns 0, so requests are still answered.
std::shared_ptr<dmrsim::WorldAccess> g_world;
int g_display = 0;

// A missing world and a failed read look alike to the caller. The fallback is thus what a reply
// carries for a code the monitor does not offer, such as 255 for 0xF9 and 0 for 0x10.
int vcp(std::uint8_t code, int fallback = 0)
{
    dmrsim::VcpValue v;
    if (!g_world || g_world->vcp(static_cast<std::uint32_t>(g_display), code, &v) != dmrsim::kOk)
        return fallback;
    // The low 16 bits are read as signed: 0xFFFF comes back as -1, while 0x4101 stays 16641.
    return static_cast<std::int16_t>(v.current);
}

// The maximum is returned without the signed conversion that vcp applies to the current value.
int vcpMax(std::uint8_t code)
{
    dmrsim::VcpValue v;
    if (!g_world || g_world->vcp(static_cast<std::uint32_t>(g_display), code, &v) != dmrsim::kOk)
        return 0;
    return v.max;
}

// With acceptAll the text "ApplyAllMonitor" matches whatever display this agent serves; otherwise
// the ID must equal g_display.
bool addressed(const QVariantMap& info, bool acceptAll)
{
    const QVariant id = info.value(QStringLiteral("MonitorID"));
    if (acceptAll && id.toString() == QLatin1String("ApplyAllMonitor"))
        return true;
    // A missing ID converts to 0, so without the contains test a request that has none would match
    // an agent whose display number is 0.
    return info.contains(QStringLiteral("MonitorID")) && id.toLongLong() == g_display;
}

// Both kinds of status reply share these entries, read afresh from the world at each call. The
// flag decides which extra keys follow: the CLI mark, or the mode list and the two update flags.
QVariantMap statusReply(bool fromCli)
{
    const int model = vcp(0xEF);
    const int extend = vcp(0xA1);
    QVariantMap r{{QStringLiteral("MonitorID"), g_display},
                  {QStringLiteral("currentBrightnesss"), vcp(0x10)},
                  {QStringLiteral("currentContrast"), vcp(0x12)},
                  {QStringLiteral("currentSharpness"), vcp(0x87)},
                  {QStringLiteral("currentPicModeIndex"), vcp(0x15)},
                  {QStringLiteral("ModelID"), model},
                  {QStringLiteral("SupportedFreeSync"), model},
                  {QStringLiteral("ExtendedMonitorID"), extend},
                  {QStringLiteral("IsDDCCIFailed"), 0},
                  {QStringLiteral("currentResponseTime"), vcp(0xF7, 255)},
                  {QStringLiteral("currentFreeSync"), vcp(0xF8, 255)},
                  {QStringLiteral("currentBlackStabilizer"), vcp(0xF9, 255)},
                  {QStringLiteral("currentGsyncBlackStabilizer"), vcp(0x2E, 255)},
                  {QStringLiteral("BlurMotionReduction"), vcp(0xFA)}};
    if (fromCli) {
        r.insert(QStringLiteral("IsFromCLI"), 1);
    } else {
        r.insert(QStringLiteral("SupportedPictureModeList"), QStringLiteral("2049#$#0#$#0"));
        // Bit 6 of the maximum, not of the current value: a maximum of 0x40 gives 1, 0x3F gives 0.
        r.insert(QStringLiteral("FWUpdateSupport"), (vcpMax(0xEF) >> 6) & 1);
        // Bit 12 of the current 0xA1 value: 0x1259 gives 1, 0x259 gives 0.
        r.insert(QStringLiteral("MultiFWSupport"), (extend >> 12) & 1);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4)
        return 2;
    g_display = args.last().toInt();
    auto center = dmr::DistributedNotificationCenter::defaultCenter();
    // The probe run ends here with its one answer. It comes before the log is opened, so probes
    // add no start line, and before the event loop, so it needs no quit message.
    if (g_display == 12345) {
        const QString trust = qEnvironmentVariable("DMR_FAKE_AGENT_TRUST", QStringLiteral("1"));
        center->post(QStringLiteral("DMRAccessibilityPermissionStatus"), QString(),
                     {{QStringLiteral("MonitorID"), 12345}, {QStringLiteral("Value"), trust}});
        return 0;
    }
    // Appending lets several agents and restarts share one log. If the file cannot be opened, the
    // agent runs on without logging.
    QFile log(qEnvironmentVariable("DMR_FAKE_AGENT_LOG"));
    if (log.open(QIODevice::Append | QIODevice::Text))
        log.write(QStringLiteral("%1 %2\n").arg(::getpid()).arg(args.join(QLatin1Char(' '))).toUtf8());
    log.close();
    std::string error;
    g_world = dmrsim::WorldAccess::connect(&error);

    center->observe(QStringLiteral("quitDMRMonitorManager"), &app,
                    [](const QString&, const QString&, const QVariantMap&) { QCoreApplication::quit(); });
    center->observe(QStringLiteral("ISDMRSupportrd"), &app, [center](const QString&, const QString&, const QVariantMap& info) {
        if (!addressed(info, false))
            return;
        const int model = vcp(0xEF);
        center->post(QStringLiteral("ResponseIsDMRSupported"), QString(),
                     {{QStringLiteral("MonitorID"), g_display},
                      {QStringLiteral("SupportedPictureModeList"), QStringLiteral("2049#$#0#$#0")},
                      {QStringLiteral("SupportedFreeSync"), model},
                      {QStringLiteral("isAutoPivotMonitor"), model},
                      {QStringLiteral("ExtendedMonitorID"), vcp(0xA1)},
                      {QStringLiteral("currentBlackStabilizer"), vcp(0xF9, 255)},
                      {QStringLiteral("IsDDCCIFailed"), 0}});
    });
    // Unlike the other two requests, this one may also be addressed to all monitors at once.
    center->observe(QStringLiteral("screenSettingsForCLI"), &app, [center](const QString&, const QString&, const QVariantMap& info) {
        if (addressed(info, true))
            center->post(QStringLiteral("GetMonitorStatusResponseCLI"), QString(), statusReply(true));
    });
    center->observe(QStringLiteral("GetMonitorStatusCmd"), &app, [center](const QString&, const QString&, const QVariantMap& info) {
        if (addressed(info, false))
            center->post(QStringLiteral("GetMonitorStatusResponse"), QString(), statusReply(false));
    });
    // The agent's one unsolicited status reply once its session is up.
    center->post(QStringLiteral("GetMonitorStatusResponseCLI"), QString(), statusReply(false));
    return app.exec();
}
