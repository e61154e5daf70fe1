// Fuzzes the agent's command dictionaries: a userInfo of any keys and value
// types reaches every VCP command handler of the agent of the default
// world's monitor. Whatever it holds, a handler writes only the codes its
// command's senders write, never past the maximum the monitor reports, and
// nothing else of the monitor changes.
#include "DMRMultiMonitor/agent/MonitorControlManager.h"
#include "DMRMultiMonitor/agent/VcpCommandHandlers.h"
#include "platform/display/DisplayServices.h"
#include "platform/display/SimDisplayServices.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "util/Clock.h"

#include <QCoreApplication>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

// command() writes this same number as text under "MonitorID", so the two have to change together.
constexpr std::uint32_t kDisplay = 1;

// One instance serves the whole run, so values written by one input are still in the monitor for
// the next. Members are destroyed in reverse order: the handlers go before the manager, and the
// manager before this reference to the world.
struct Agent {
    std::shared_ptr<dmrsim::World> world;
    std::shared_ptr<MonitorControlManager> manager;
    std::unique_ptr<VcpCommandHandlers> handlers;
};

Agent& agent()
{
    static Agent a;
    return a;
}

// Reads the fuzzer's bytes one piece at a time; zeros when they run out.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::int64_t integer()
    {
        // The first byte read ends up highest: six zeros, then 1 and 2, give 258.
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | byte();
        return static_cast<std::int64_t>(v);
    }
    QString text()
    {
        // Lengths run from 0 to 23. Latin-1 maps each byte to one character, so zero and control
        // characters get through as well.
        const std::size_t length = byte() % 24;
        QByteArray out;
        for (std::size_t i = 0; i < length; ++i)
            out.append(static_cast<char>(byte()));
        return QString::fromLatin1(out);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The first byte picks the type and the following ones the content. Exhausted input reads as
// zeros, which selects case 0 and gives the text "0".
QVariant value(Bytes& in, int depth = 0)
{
    switch (in.byte() % 9) {
    // Only a zero byte, one in 256, asks for a full 64-bit number; otherwise the next byte gives 0
    // to 255. The bytes 0, 5, 80 therefore yield the text "80".
    case 0: return QString::number(in.byte() % 0x100 == 0 ? in.integer() : std::int64_t(in.byte()));
    case 1: return in.text();
    case 2: return static_cast<int>(in.integer());
    case 3: {
        double d = 0;
        const std::int64_t bits = in.integer();
        // Copying the raw bits also reaches NaN, infinities and denormals, which a conversion from
        // an integer would not.
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case 4: return in.byte() % 2 == 0;
    case 5: return QByteArray(in.text().toLatin1());
    // Depth bounds the recursion: lists nest two deep at most, and a third level becomes an
    // invalid QVariant. Braces evaluate left to right, so the same input always builds the same
    // list.
    case 6: return depth < 2 ? QVariantList{value(in, depth + 1), value(in, depth + 1)} : QVariant();
    case 7: return static_cast<qulonglong>(in.integer());
    default: return QVariant();
    }
}

// Draws up to four keys. A key drawn twice keeps its last value, so the dictionary may hold fewer
// entries than draws.
QVariantMap command(Bytes& in)
{
    QVariantMap info;
    const int keys = in.byte() % 5;
    static const char* const kKeys[] = {"MonitorID", "Command", "Value", "Other"};
    for (int i = 0; i < keys; ++i) {
        const char* key = kKeys[in.byte() % 4];
        // The codes and display worth reaching, often enough to matter.
        if (std::strcmp(key, "Command") == 0 && in.byte() % 2 == 0)
            info.insert(QLatin1String(key), static_cast<int>(in.byte()));
        else if (std::strcmp(key, "MonitorID") == 0 && in.byte() % 2 == 0)
            info.insert(QLatin1String(key), QStringLiteral("1"));
        else
            info.insert(QLatin1String(key), value(in));
    }
    return info;
}

// Codes that cannot be read are left out, so the map holds just the readable ones.
std::map<int, dmrsim::VcpValue> snapshot()
{
    std::map<int, dmrsim::VcpValue> out;
    for (int code = 0; code < 0x100; ++code) {
        dmrsim::VcpValue v;
        if (agent().world->vcp(kDisplay, static_cast<std::uint8_t>(code), &v) == dmrsim::kOk)
            out[code] = v;
    }
    return out;
}

// True if at least one of the four write commands may write the code, whichever handler the input
// went to.
bool writable(int code)
{
    using W = VcpCommandHandlers::WriteCommand;
    for (W w : {W::Control, W::GameSetting, W::GameSettingForCommandLine, W::PresetPictureMode})
        if (VcpCommandHandlers::mayWrite(w, static_cast<std::uint8_t>(code)))
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    ::setenv("DISMORA_BACKEND", "sim", 1);
    // Static, so the manual clock stays in place for all inputs after this function returns.
    static dmr::ScopedClock clock(std::make_shared<dmr::ManualClock>());
    std::ifstream file(std::string(DMR_SOURCE_DIR) + "/sim/worlds/default.json");
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    agent().world = dmrsim::World::fromJson(text.str(), &error);
    // A world that fails to load ends the run at once, since no input could be checked without it.
    if (!agent().world)
        std::abort();
    dmrsim::installInProcess(agent().world);
    dmr::DisplayServices::setInstance(std::make_shared<dmr::SimDisplayServices>(dmrsim::WorldAccess::connect(&error)));
    agent().manager = std::make_shared<MonitorControlManager>();
    if (!agent().manager->initializeMonitorControlManager(kDisplay))
        std::abort();
    // The callback looks the manager up at each call instead of holding a copy of the pointer.
    agent().handlers = std::make_unique<VcpCommandHandlers>(kDisplay, 0, [] { return agent().manager; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    const auto before = snapshot();
    const QVariantMap info = command(in);
    VcpCommandHandlers& h = *agent().handlers;
    // The handler is picked by the byte after the dictionary, so its position varies with the
    // input. An empty input sends an empty dictionary to updateMonitorControl.
    switch (in.byte() % 6) {
    case 0: h.updateMonitorControl(info); break;
    case 1: h.updateGameSetting(info); break;
    case 2: h.updateGameSettingForCommandLine(info); break;
    case 3: h.applyPresetPictureMode(info); break;
    case 4: h.getOpcodeValue(info); break;
    default: h.autoPivotMode(info); break;
    }
    for (const auto& [code, now] : snapshot()) {
        // at() throws for a code that was not readable before, and the uncaught exception ends the
        // run too.
        const dmrsim::VcpValue& was = before.at(code);
        // Only changed values are judged, against the maximum read before the command: with 50 of
        // 100 before, 101 aborts, while 100 passes if the code is writable.
        if (now.current != was.current && (!writable(code) || now.current > was.max))
            std::abort();
    }
    // The world outlives the input, so the log would otherwise carry over from one input to the
    // next.
    agent().world->responder(kDisplay)->clearLog();
    return 0;
}
