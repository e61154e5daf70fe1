// The start-up sequence that the SDK's start-ups share: bind the device
// manager, enumerate, bind the requested display (and, for the full
// start-ups, the second display and maybe the USB virtual serial path), then
// start the engine.
#pragma once

#include <cstdint>

class CVantoric;
struct SVantoricInternals;

namespace Corbisel {
class IDisplay;
}

namespace vantoric {

class SessionStart {
public:
    enum class Kind {
        DDCCIStack,  // the agent's: engine without the capability string
        SDK,         // capability string read and probed
        SDKList,     // capability string read, the client's codes probed
    };

    struct Request {
        Kind kind = Kind::DDCCIStack;
        const wchar_t* applicationName = nullptr;
        std::uint32_t displayId = 0;
        const std::uint32_t* opcodes = nullptr;
        std::uint32_t count = 0;
        bool enableUSB = false;
    };

    SessionStart(CVantoric& sdk, SVantoricInternals* internals, bool& usbSupported);

    std::uint32_t run(const Request& request);

private:
    std::uint32_t bind(const Request& request);
    std::uint32_t bindFirst(const Request& request);
    std::uint32_t bindSecond(const Request& request);
    std::uint32_t chooseUsb(const Request& request);
    // The answer to a failed display binding: the list start-up lets the
    // device manager go and answers 1.
    std::uint32_t bindingFailed(const Request& request, std::uint32_t code);
    char* modelFieldFor(const Request& request, std::uint32_t displayId);

    CVantoric& m_sdk;
    SVantoricInternals* m_pInternals;
    bool& m_bUSBSupported;
};

}  // namespace vantoric
