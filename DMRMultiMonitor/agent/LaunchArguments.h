#pragma once

#include <QStringList>

#include <cstdint>

// The agent's launch line, read from the end: program path, G-SYNC class,
// first-initialisation flag, application-position display ID, display ID.
// A missing element reads as 0; text that is not a number reads as 0.
class LaunchArguments {
public:
    static constexpr std::uint32_t kProbeDisplayId = 12345;

    explicit LaunchArguments(const QStringList& arguments);

    std::uint32_t displayId() const { return m_displayId; }
    std::uint32_t appPosDisplayId() const { return m_appPosDisplayId; }
    bool firstInitialisation() const { return m_firstInitialisation; }
    // 0, 1 or 2; taken from element 1 only when all four arguments are there.
    int gsyncClass() const { return m_gsyncClass; }
    bool isProbe() const { return m_displayId == kProbeDisplayId; }
    // Started for a first initialisation on the application-position display.
    bool isDmrAppLaunch() const { return m_firstInitialisation && m_appPosDisplayId == m_displayId; }

private:
    std::uint32_t m_displayId = 0;
    std::uint32_t m_appPosDisplayId = 0;
    bool m_firstInitialisation = false;
    int m_gsyncClass = 0;
};
