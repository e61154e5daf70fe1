#pragma once

// The auto-pivot service, as far as the application core and the main window
// call it. Its polling belongs to the application-preset subsystem; until
// that is built the service never runs.
class QVAutoPivotManager {
public:
    static QVAutoPivotManager& defaultManager();
    bool isAutoServiceRunning() const { return m_running; }
    void startService();
    void stopService();

private:
    QVAutoPivotManager() = default;
    bool m_running = false;
};
