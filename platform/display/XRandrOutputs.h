#pragma once

#include "platform/display/DisplayTypes.h"

#include <mutex>

struct xcb_connection_t;

namespace dmr {

// One connected output of the X server's RandR extension.
struct XRandrOutput {
    std::uint32_t output = 0;  // the RandR output XID
    std::uint32_t crtc = 0;    // 0 when the output shows nothing
    std::string name;          // "DP-1"
    std::vector<std::uint8_t> edid;
    DisplayBounds bounds;
    int rotation = 0;  // degrees clockwise
    bool primary = false;
};

// Reads outputs, their geometry and rotation from the X server named by
// DISPLAY (or the display given), and turns them. Without an X server (or
// without RandR) it answers nothing, so that callers fall back to what DRM
// knows.
class XRandrOutputs {
public:
    // displayName empty: $DISPLAY.
    explicit XRandrOutputs(std::string displayName = std::string());
    ~XRandrOutputs();
    XRandrOutputs(const XRandrOutputs&) = delete;
    XRandrOutputs& operator=(const XRandrOutputs&) = delete;

    // Connected outputs that show a picture; none when no X server answers.
    std::optional<std::vector<XRandrOutput>> outputs();
    // Turns the output's CRTC and sizes the screen to hold every CRTC as it
    // will be, since the server refuses a CRTC that reaches past the screen.
    bool setRotation(std::uint32_t output, int degreesClockwise);

    // RandR counts rotations counter-clockwise in single bits.
    static int degreesFromRandr(std::uint16_t rotation);
    static std::uint16_t randrFromDegrees(int degreesClockwise);

    // The smallest screen that holds every CRTC area given (never below 1x1).
    static DisplayBounds screenHolding(const std::vector<DisplayBounds>& crtcs);

private:
    bool connect();
    void disconnect();

    std::string m_displayName;
    std::mutex m_mutex;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_edidAtom = 0;
};

}  // namespace dmr
