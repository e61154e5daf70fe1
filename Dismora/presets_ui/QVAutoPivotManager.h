#pragma once

#include "platform/notify/ClockTimer.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <cstdint>
#include <string>

// Auto pivot: every 3.0 s it asks the current monitor's agent for the
// monitor's orientation and turns the display to match when they differ.
// On the second road it asks and decides but never turns the display. A turn
// that the display refused is not asked for again until the monitor's
// orientation or the displays change.
class QVAutoPivotManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 3000;

    static QVAutoPivotManager& defaultManager();
    // A manager of its own (tests); it observes the answers from now on.
    QVAutoPivotManager();
    ~QVAutoPivotManager() override;

    bool isAutoServiceRunning() const { return m_held != nullptr; }
    // Replaces a running poller; the old one ends at its next tick unheard.
    void startService();
    // The poller ends at its next tick, sending nothing more.
    void stopService();
    void onCommandAutoPivotResponse(const QVariantMap& userInfo);
    void setOrientationWithAngle(int angle, std::uint32_t displayId);

    // The framebuffer set-transform request with the rotation code of the angle.
    static unsigned angle2options(int angle);
    // The clockwise rotation in degrees that a request's rotation code asks for.
    static int degreesOfOptions(unsigned options);

private:
    void checkAutoPivotStatus(dmr::ClockTimer* timer);
    static bool settingAllows();
    // The displays as they stand: IDs, places, rotations and mirroring.
    static std::string displaysNow();

    QPointer<dmr::ClockTimer> m_held;
    // The last refused turn: the display, the monitor's orientation index
    // and the displays as they stood; empty when none was refused.
    struct Refusal {
        std::uint32_t displayId = 0;
        int index = -1;
        std::string displays;
    } m_refused;
};
