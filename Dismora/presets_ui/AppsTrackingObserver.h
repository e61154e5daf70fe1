#pragma once

// Application tracking for application presets, as far as the application
// core and the main window call it; it tracks nothing until the
// application-preset subsystem is built.
class AppsTrackingObserver {
public:
    static AppsTrackingObserver& sharedInstance();
    void addAllApplications() { m_tracking = true; }
    void removeAllApplications() { m_tracking = false; }
    bool isTracking() const { return m_tracking; }

private:
    AppsTrackingObserver() = default;
    bool m_tracking = false;
};
