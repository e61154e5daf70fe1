#pragma once

#include <Vantoric/VantoricExport.h>

// The settings-modified flag of the calibration, colour-setting and
// preference objects; the SDK reads it for CVantoric::IsSettingsModified.
class VANTORIC_EXPORT CMonitorParameter {
public:
    virtual ~CMonitorParameter();

    bool IsSettingsModified() const { return m_bSettingsModified; }
    void ResetDirtyFlag() { m_bSettingsModified = false; }

protected:
    void MarkModified() { m_bSettingsModified = true; }

private:
    bool m_bSettingsModified = false;
};
