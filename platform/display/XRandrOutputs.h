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
// DISPLAY, and turns them. Without an X server (or without RandR) it answers
// nothing, so that callers fall back to what DRM knows.
class XRandrOutputs {
public:
    XRandrOutputs();
    ~XRandrOutputs();
    XRandrOutputs(const XRandrOutputs&) = delete;
    XRandrOutputs& operator=(const XRandrOutputs&) = delete;

    // Connected outputs that show a picture; none when no X server answers.
    std::optional<std::vector<XRandrOutput>> outputs();
    bool setRotation(std::uint32_t output, int degreesClockwise);

    // RandR counts rotations counter-clockwise in single bits.
    static int degreesFromRandr(std::uint16_t rotation);
    static std::uint16_t randrFromDegrees(int degreesClockwise);

private:
    bool connect();
    void disconnect();

    std::mutex m_mutex;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_edidAtom = 0;
};

}  // namespace dmr
