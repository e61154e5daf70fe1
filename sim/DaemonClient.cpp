/*
 * Turns method calls into JSON requests to the simulator's daemon over a Unix socket and decodes
 * the replies. Requests pass through call, which lets one at a time use the connection; events
 * come on a second connection, opened by the first subscription and read by its own thread. Bus
 * locks are not daemon requests: lockBus takes a table shared by the threads, then a lock file
 * beside the socket. The daemon's result codes are handed on, and replies that cannot be decoded
 * become kErrIo. The window operations reduce both kinds of failure to false, 0 or an empty
 * result.
 */
#include "sim/DaemonClient.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/FrameIo.h"
#include "sim/HexBytes.h"
#include "sim/WireCodec.h"

namespace dmrsim {

using nlohmann::json;

namespace {

// The longest I2C transfer in bytes: 255 is sent, while 256 is refused with kErrBadArgument before
// anything reaches the daemon.
constexpr std::size_t kMaxTransfer = 255;

// Returns a connected descriptor that the caller must close, or -1. The error text is optional,
// since reconnects have nobody to show it to.
int connectTo(const std::string& path, std::string* error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating zero has to fit too, as the copy below takes size() + 1 bytes. With a
    // sun_path of 108 bytes, the longest path accepted has 107 characters.
    if (path.size() >= sizeof addr.sun_path) {
        if (error)
            *error = path + ": socket path too long";
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // SOCK_CLOEXEC keeps the descriptor out of programs this process executes; an inherited copy
    // would hold the connection open after it is closed here.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = std::string("cannot create a socket: ") + std::strerror(errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // The message is built before close, which may overwrite errno.
        if (error)
            *error = WorldAccess::missingWorld(path, std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Connecting only shows that something listens, so a hello exchange must succeed before the client
// is handed out. On failure the pointer returned is null and the error text, if wanted, says which
// step failed.
std::shared_ptr<DaemonClient> DaemonClient::open(const std::string& socketPath, std::string* error)
{
    const int fd = connectTo(socketPath, error);
    if (fd < 0)
        return nullptr;
    // From here the client owns the descriptor, so the early return below closes it through the
    // destructor. A shared_ptr must own the client for shared_from_this in windowServer to work.
    std::shared_ptr<DaemonClient> client(new DaemonClient(socketPath, fd));
    json reply;
    if (client->call({{"op", "hello"}}, &reply) != kOk) {
        if (error)
            *error = WorldAccess::missingWorld(socketPath, "the daemon did not answer");
        return nullptr;
    }
    return client;
}

// The window server's operations over the daemon's connection; events
// come on the watch connection's reader thread.
class DaemonClient::WindowOperations : public WindowServerAccess {
public:
    explicit WindowOperations(DaemonClient& client) : m_client(client) {}

    // Returns 0 when the request fails or the reply has no usable pid. The range up to INT32_MAX
    // makes the cast to int lossless.
    int addApplication(const SimApplication& application) override
    {
        json reply;
        std::int64_t pid = 0;
        return ask({{"op", "winAddApplication"}, {"application", WireCodec::encode(application)}}, &reply) &&
                       WireCodec::getInt(reply, "pid", 0, INT32_MAX, &pid)
                   ? static_cast<int>(pid)
                   : 0;
    }
    std::vector<SimApplication> applications() const override { return list<SimApplication>("winApplications", "applications"); }
    int launch(const std::string& identifier) override
    {
        json reply;
        std::int64_t pid = 0;
        return ask({{"op", "winLaunch"}, {"identifier", identifier}}, &reply) &&
                       WireCodec::getInt(reply, "pid", 0, INT32_MAX, &pid)
                   ? static_cast<int>(pid)
                   : 0;
    }
    std::vector<std::string> launches() const override
    {
        json reply;
        std::vector<std::string> out;
        if (!ask({{"op", "winLaunches"}}, &reply) || !reply.contains("launches") || !reply["launches"].is_array())
            return out;
        // An element that is not a string is skipped and the others are kept, unlike in list,
        // where one element that cannot be decoded empties the whole result.
        for (const json& item : reply["launches"]) {
            if (item.is_string())
                out.push_back(item.get<std::string>());
        }
        return out;
    }
    std::uint32_t openWindow(const SimWindow& window) override
    {
        json reply;
        std::int64_t number = 0;
        // Window numbers use the full unsigned 32-bit range, so they are read through a 64-bit
        // integer; 0 reports failure.
        return ask({{"op", "winOpen"}, {"window", WireCodec::encode(window)}}, &reply) &&
                       WireCodec::getInt(reply, "number", 0, 0xFFFFFFFFLL, &number)
                   ? static_cast<std::uint32_t>(number)
                   : 0;
    }
    bool closeWindow(std::uint32_t number) override { return done({{"op", "winClose"}, {"number", number}}); }
    std::vector<SimWindow> windows() const override { return list<SimWindow>("winWindows", "windows"); }
    // An unknown window is a successful request whose "found" is false, so the result code alone
    // does not settle it. The output is written only on success and may be null when just
    // existence matters.
    bool window(std::uint32_t number, SimWindow* out) const override
    {
        json reply;
        SimWindow found;
        bool exists = false;
        if (!ask({{"op", "winWindow"}, {"number", number}}, &reply) || !WireCodec::getBool(reply, "found", &exists) ||
            !exists || !reply.contains("window") || !WireCodec::decode(reply["window"], &found))
            return false;
        if (out)
            *out = std::move(found);
        return true;
    }
    std::string applicationIdentifier(int pid) const override
    {
        json reply;
        std::string identifier;
        if (ask({{"op", "winIdentifier"}, {"pid", pid}}, &reply))
            WireCodec::getString(reply, "identifier", &identifier);
        return identifier;
    }
    bool raise(std::uint32_t number) override { return done({{"op", "winRaise"}, {"number", number}}); }
    bool setFullScreen(std::uint32_t number, bool fullScreen) override
    {
        return done({{"op", "winFullScreen"}, {"number", number}, {"fullScreen", fullScreen}});
    }
    bool requestFrame(std::uint32_t number, const SimRect& frame) override
    {
        return done({{"op", "winRequestFrame"}, {"number", number}, {"frame", WireCodec::encode(frame)}});
    }
    std::vector<std::pair<std::uint32_t, SimRect>> frameRequests() const override
    {
        json reply;
        std::vector<std::pair<std::uint32_t, SimRect>> out;
        if (!ask({{"op", "winFrameRequests"}}, &reply) || !reply.contains("requests") || !reply["requests"].is_array())
            return out;
        // Entries lacking a valid window number or frame are dropped one by one; the order of the
        // others is kept.
        for (const json& item : reply["requests"]) {
            std::int64_t number = 0;
            SimRect frame;
            if (item.is_object() && WireCodec::getInt(item, "window", 0, 0xFFFFFFFFLL, &number) &&
                item.contains("frame") && WireCodec::decode(item["frame"], &frame))
                out.emplace_back(static_cast<std::uint32_t>(number), frame);
        }
        return out;
    }
    // Blocks until the daemon has answered or the exchange has failed; the outcome is dropped, as
    // the method returns nothing.
    void settle() override { ask({{"op", "winSettle"}}, nullptr); }
    void setScreens(const std::vector<SimScreen>& screens) override
    {
        json list = json::array();
        for (const SimScreen& screen : screens)
            list.push_back(WireCodec::encode(screen));
        ask({{"op", "winSetScreens"}, {"screens", std::move(list)}}, nullptr);
    }
    std::vector<SimScreen> screens() const override { return list<SimScreen>("winScreens", "screens"); }
    bool setVisibleFrame(std::uint32_t displayId, const SimRect& visibleFrame) override
    {
        return done({{"op", "winSetVisibleFrame"}, {"displayId", displayId}, {"frame", WireCodec::encode(visibleFrame)}});
    }
    void movePointer(double x, double y) override { ask({{"op", "winMovePointer"}, {"x", x}, {"y", y}}, nullptr); }
    void pressPointer() override { ask({{"op", "winPress"}}, nullptr); }
    void releasePointer() override { ask({{"op", "winRelease"}}, nullptr); }
    // Both outputs are written even when the request fails, and are then 0, 0. Either pointer may
    // be null.
    void pointer(double* x, double* y) const override
    {
        json reply;
        double px = 0, py = 0;
        if (ask({{"op", "winPointer"}}, &reply)) {
            WireCodec::getDouble(reply, "x", -1e6, 1e6, &px);
            WireCodec::getDouble(reply, "y", -1e6, 1e6, &py);
        }
        if (x)
            *x = px;
        if (y)
            *y = py;
    }
    // Tokens come from the counter that DaemonClient::subscribe also uses, so a number is never
    // shared between the two listener maps. Returns -1 when the watch connection cannot be set up.
    int subscribe(Listener listener) override
    {
        std::lock_guard<std::mutex> lock(m_client.m_watchMutex);
        if (!m_client.watchLocked())
            return -1;
        const int token = m_client.m_nextToken++;
        m_client.m_windowListeners.emplace(token, std::move(listener));
        return token;
    }
    void unsubscribe(int token) override
    {
        std::lock_guard<std::mutex> lock(m_client.m_watchMutex);
        m_client.m_windowListeners.erase(token);
    }

private:
    bool ask(json request, json* reply) const { return m_client.call(std::move(request), reply) == kOk; }
    // True needs both a kOk result and a "done" field that is true: a request that was accepted
    // but changed nothing can thus still report false.
    bool done(json request) const
    {
        json reply;
        bool result = false;
        return ask(std::move(request), &reply) && WireCodec::getBool(reply, "done", &result) && result;
    }
    template <typename T>
    std::vector<T> list(const char* op, const char* key) const
    {
        std::vector<T> out;
        if (m_client.callForList(op, key, &out) != kOk)
            out.clear();
        return out;
    }

    // Being a reference, it lets const methods such as windows() use the client's non-const call.
    // The client owns this object, so the reference stays valid.
    DaemonClient& m_client;
};

// The client is still under construction when it is passed to WindowOperations, whose constructor
// must therefore do no more than store the reference.
DaemonClient::DaemonClient(std::string socketPath, int fd)
    : m_socketPath(std::move(socketPath)), m_fd(fd), m_windows(std::make_unique<WindowOperations>(*this))
{
}

// The order matters: wake the reader thread, join it, and only then close its descriptor. Closing
// first could let the number be reused for another file while the thread still reads from it.
DaemonClient::~DaemonClient()
{
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        // shutdown ends a receive that is blocked in the reader thread, which lets watchLoop
        // return.
        if (m_watchFd >= 0)
            ::shutdown(m_watchFd, SHUT_RDWR);
    }
    // Joined after m_watchMutex is released, because watchLoop takes that mutex to copy its
    // listeners and could otherwise never finish.
    if (m_watcher.joinable())
        m_watcher.join();
    if (m_watchFd >= 0)
        ::close(m_watchFd);
    // Closing a lock file's descriptor also drops its flock, so locks still held end with the
    // client.
    for (const auto& [id, fd] : m_lockFds)
        ::close(fd);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DaemonClient::inProcess() const
{
    return false;
}

// Holds m_callMutex for the whole round trip, retry included, so that threads cannot interleave
// frames or read each other's replies. The request is taken by value because the id is added to
// it.
int DaemonClient::call(json request, json* reply)
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    request["id"] = m_nextId++;
    // The daemon closes a connection that stayed silent for long: a request
    // that meets a closed connection goes once more on a new one, which also
    // reaches a restarted daemon.
    const bool reused = m_fd >= 0;
    int rc = exchange(request, reply);
    // A failed exchange has closed the descriptor and set it to -1, so the second one reconnects.
    // A connection that was new in the first attempt gets no second try. The id stays the same, as
    // the new stream carries no older replies.
    if (rc == kErrIo && reused)
        rc = exchange(request, reply);
    return rc;
}

// Makes one round trip and needs m_callMutex held, since it may replace m_fd. It connects first if
// there is no connection, and returns either the daemon's own code or kErrIo.
int DaemonClient::exchange(const json& request, json* reply)
{
    if (m_fd < 0)
        m_fd = connectTo(m_socketPath, nullptr);
    if (m_fd < 0)
        return kErrIo;
    json answer;
    std::int64_t rc = 0;
    std::int64_t answerId = 0;
    // The id must match the request's. If request 7 were answered with id 6, every later reply
    // could be one behind too, so a mismatch is treated like a broken stream.
    if (!FrameIo::send(m_fd, request) || !FrameIo::receive(m_fd, FrameIo::kMaxReply, &answer) ||
        !WireCodec::getInt(answer, "id", 0, INT64_MAX, &answerId) || answerId != request["id"].get<std::int64_t>() ||
        !WireCodec::getInt(answer, "rc", 0, 1000, &rc)) {
        // A broken stream cannot be resynchronised: give the connection up.
        ::close(m_fd);
        m_fd = -1;
        return kErrIo;
    }
    // Filled whatever code the daemon gave, so callers have to check the result before they read
    // fields.
    if (reply)
        *reply = std::move(answer);
    return static_cast<int>(rc);
}

// Decodes into a local vector and moves it out at the end, so one bad element gives kErrIo and
// leaves the caller's vector as it was.
template <typename T>
int DaemonClient::callForList(const char* op, const char* key, std::vector<T>* out)
{
    json reply;
    const int rc = call({{"op", op}}, &reply);
    if (rc != kOk)
        return rc;
    auto list = reply.find(key);
    if (list == reply.end() || !list->is_array())
        return kErrIo;
    std::vector<T> result;
    for (const json& item : *list) {
        T decoded;
        if (!WireCodec::decode(item, &decoded))
            return kErrIo;
        result.push_back(std::move(decoded));
    }
    *out = std::move(result);
    return kOk;
}

int DaemonClient::road(Road* out)
{
    json reply;
    int rc = call({{"op", "road"}}, &reply);
    std::string name;
    if (rc == kOk && !WireCodec::getString(reply, "road", &name))
        rc = kErrIo;
    // Any name other than "i2c-service" counts as Sdk; only a reply without a readable name is an
    // error.
    if (rc == kOk)
        *out = name == "i2c-service" ? Road::I2cService : Road::Sdk;
    return rc;
}

int DaemonClient::accessibilityTrusted(bool* out)
{
    json reply;
    int rc = call({{"op", "accessibility"}}, &reply);
    if (rc == kOk && !WireCodec::getBool(reply, "trusted", out))
        rc = kErrIo;
    return rc;
}

// The counter is read as a signed 64-bit value from 0 up, so the cast to unsigned cannot change
// it. The output is written only on kOk.
int DaemonClient::generation(std::uint64_t* out)
{
    json reply;
    std::int64_t g = 0;
    int rc = call({{"op", "generation"}}, &reply);
    if (rc == kOk && !WireCodec::getInt(reply, "generation", 0, INT64_MAX, &g))
        rc = kErrIo;
    if (rc == kOk)
        *out = static_cast<std::uint64_t>(g);
    return rc;
}

int DaemonClient::displays(std::vector<DisplaySnapshot>* out)
{
    return callForList("displays", "displays", out);
}

// With a null output this serves as an existence check, as in displayExists. The snapshot is
// decoded even then, so a malformed reply still gives kErrIo.
int DaemonClient::display(std::uint32_t displayId, DisplaySnapshot* out)
{
    json reply;
    int rc = call({{"op", "display"}, {"displayId", displayId}}, &reply);
    if (rc != kOk)
        return rc;
    DisplaySnapshot d;
    if (!reply.contains("display") || !WireCodec::decode(reply["display"], &d))
        return kErrIo;
    if (out)
        *out = std::move(d);
    return kOk;
}

// There is no separate request for the EDID: the whole snapshot is fetched and its bytes are moved
// out.
int DaemonClient::edid(std::uint32_t displayId, std::vector<std::uint8_t>* out)
{
    DisplaySnapshot d;
    const int rc = display(displayId, &d);
    if (rc == kOk)
        *out = std::move(d.edid);
    return rc;
}

int DaemonClient::serialPorts(std::vector<SerialPort>* out)
{
    return callForList("serialPorts", "ports", out);
}

int DaemonClient::section(const std::string& key, json* out)
{
    json reply;
    const int rc = call({{"op", "section"}, {"key", key}}, &reply);
    // A reply without a section is not an error: the output becomes JSON null and the result is
    // still kOk.
    if (rc == kOk)
        *out = reply.contains("section") ? reply["section"] : json();
    return rc;
}

int DaemonClient::i2cWrite(std::uint32_t displayId, std::uint8_t address, const std::uint8_t* data,
                           std::size_t length)
{
    // I2C addresses have 7 bits, hence the limit of 0x7F. A null pointer is accepted only together
    // with a length of 0.
    if (address > 0x7F || length > kMaxTransfer || (length > 0 && !data))
        return kErrBadArgument;
    return call({{"op", "i2cWrite"}, {"displayId", displayId}, {"address", address},
                 {"data", HexBytes::encode(data, length)}},
                nullptr);
}

// When the daemon returns an error code, the buffer is still zeroed and the received count set to
// 0. An undecodable reply returns earlier and leaves both untouched.
int DaemonClient::i2cRead(std::uint32_t displayId, std::uint8_t address, std::uint8_t* buffer, std::size_t length,
                          std::size_t* received)
{
    if (address > 0x7F || length > kMaxTransfer || (length > 0 && !buffer))
        return kErrBadArgument;
    json reply;
    const int rc =
        call({{"op", "i2cRead"}, {"displayId", displayId}, {"address", address}, {"length", length}}, &reply);
    std::vector<std::uint8_t> bytes;
    std::int64_t got = 0;
    if (rc == kOk && (!WireCodec::getBytes(reply, "data", length, &bytes) ||
                      !WireCodec::getInt(reply, "received", 0, static_cast<std::int64_t>(length), &got)))
        return kErrIo;
    // Clearing first gives a short answer a defined tail: with a length of 8 and 3 bytes of data,
    // the last 5 bytes are 0. The copy below needs the data to stay within length, the bound given
    // to getBytes.
    if (length > 0)
        std::memset(buffer, 0, length);
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    if (received)
        *received = static_cast<std::size_t>(got);
    return rc;
}

int DaemonClient::lockFile(std::uint32_t displayId, bool wait)
{
    // Only the thread that holds the display in m_threads gets here, so the
    // table needs its mutex only to be read and written, never while waiting.
    {
        std::lock_guard<std::mutex> lock(m_lockMutex);
        // A nested lock by the same thread ends here. Opening the file again would give a second
        // open file description, whose flock conflicts with the first, so a waiting call would
        // block on itself.
        if (m_lockFds.count(displayId))
            return kOk;
    }
    // The name depends on the socket path, so processes using the same daemon path meet at the
    // same file: "/tmp/sim" and display 3 give "/tmp/sim.bus-3.lock".
    const std::string path = m_socketPath + ".bus-" + std::to_string(displayId) + ".lock";
    // O_NOFOLLOW refuses a symbolic link at this name. The file is left in place after unlocking:
    // if it were removed, one process could lock the old file while another locks a new one of the
    // same name.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return kErrIo;
    int rc;
    do {
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, reported below as kErrBusy. A
        // signal can interrupt the waiting form, so EINTR starts it again.
        rc = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? kErrBusy : kErrIo;
    }
    std::lock_guard<std::mutex> lock(m_lockMutex);
    m_lockFds[displayId] = fd;
    return kOk;
}

// A display that was found once is remembered, so later locks need no round trip. Failures are not
// remembered and are asked again. The mutex is not held during the request, so a slow daemon does
// not hold up other users of the lock table.
int DaemonClient::displayExists(std::uint32_t displayId)
{
    {
        std::lock_guard<std::mutex> lock(m_lockMutex);
        if (m_knownDisplays.count(displayId))
            return kOk;
    }
    const int exists = display(displayId, nullptr);
    if (exists == kOk) {
        std::lock_guard<std::mutex> lock(m_lockMutex);
        m_knownDisplays.insert(displayId);
    }
    return exists;
}

// Existence is checked first, so an unknown id neither enters the table nor creates a lock file.
// The thread lock comes before the file lock, because lockFile relies on it.
int DaemonClient::lockBus(std::uint32_t displayId)
{
    const int exists = displayExists(displayId);
    if (exists != kOk)
        return exists;
    m_threads.lock(displayId);
    const int rc = lockFile(displayId, true);
    // Undoes just the level taken above, so the table does not go on showing a lock that the
    // caller was told it did not get.
    if (rc != kOk)
        m_threads.unlock(displayId);
    return rc;
}

// kErrBusy means that another thread or another holder of the lock file has the display. Locks are
// not waited for, but the first use of a display still costs a request to the daemon.
int DaemonClient::tryLockBus(std::uint32_t displayId)
{
    const int exists = displayExists(displayId);
    if (exists != kOk)
        return exists;
    if (!m_threads.tryLock(displayId))
        return kErrBusy;
    const int rc = lockFile(displayId, false);
    if (rc != kOk)
        m_threads.unlock(displayId);
    return rc;
}

int DaemonClient::unlockBus(std::uint32_t displayId)
{
    bool outermost = false;
    // Fails for a thread that does not hold the display, including one that unlocks more often
    // than it locked.
    if (!m_threads.unlock(displayId, &outermost))
        return kErrBadArgument;
    if (outermost) {
        std::lock_guard<std::mutex> lock(m_lockMutex);
        auto it = m_lockFds.find(displayId);
        if (it != m_lockFds.end()) {
            ::close(it->second);
            m_lockFds.erase(it);
        }
    }
    return kOk;
}

// This and the setters that follow send their arguments unchecked and return the daemon's verdict;
// the null reply means only the code is of interest.
int DaemonClient::setConnected(std::uint32_t displayId, bool connected)
{
    return call({{"op", "setConnected"}, {"displayId", displayId}, {"connected", connected}}, nullptr);
}

int DaemonClient::setMain(std::uint32_t displayId)
{
    return call({{"op", "setMain"}, {"displayId", displayId}}, nullptr);
}

int DaemonClient::setMirror(std::uint32_t displayId, std::uint32_t mirrorOf)
{
    return call({{"op", "setMirror"}, {"displayId", displayId}, {"mirrorOf", mirrorOf}}, nullptr);
}

int DaemonClient::setRotation(std::uint32_t displayId, int rotation)
{
    return call({{"op", "setRotation"}, {"displayId", displayId}, {"rotation", rotation}}, nullptr);
}

int DaemonClient::setBounds(std::uint32_t displayId, const Bounds& bounds)
{
    return call({{"op", "setBounds"}, {"displayId", displayId}, {"bounds", WireCodec::encode(bounds)}}, nullptr);
}

int DaemonClient::vcp(std::uint32_t displayId, std::uint8_t code, VcpValue* out)
{
    json reply;
    const int rc = call({{"op", "vcp"}, {"displayId", displayId}, {"code", code}}, &reply);
    if (rc != kOk)
        return rc;
    VcpValue v;
    if (!reply.contains("vcp") || !WireCodec::decode(reply["vcp"], &v))
        return kErrIo;
    // Written only after the value has been decoded; a null output just tests whether the code can
    // be read.
    if (out)
        *out = v;
    return kOk;
}

int DaemonClient::setVcp(std::uint32_t displayId, std::uint8_t code, std::uint16_t current)
{
    return call({{"op", "setVcp"}, {"displayId", displayId}, {"code", code}, {"current", current}}, nullptr);
}

int DaemonClient::addFault(std::uint32_t displayId, const Fault& fault)
{
    return call({{"op", "addFault"}, {"displayId", displayId}, {"fault", WireCodec::encode(fault)}}, nullptr);
}

int DaemonClient::clearFaults(std::uint32_t displayId)
{
    return call({{"op", "clearFaults"}, {"displayId", displayId}}, nullptr);
}

int DaemonClient::setRoad(Road road)
{
    return call({{"op", "setRoad"}, {"road", roadName(road)}}, nullptr);
}

int DaemonClient::setAccessibilityTrusted(bool trusted)
{
    return call({{"op", "setAccessibility"}, {"trusted", trusted}}, nullptr);
}

namespace {

json handleJson(const UsbHandleRef& handle)
{
    return {{"key", handle.key}, {"session", handle.session}};
}

// The device's status of a USB answer; false when the answer lacks it.
bool usbStatus(const json& reply, int* status)
{
    // The status is separate from the result code: the code tells whether the request was handled,
    // the status how the device answered. The range keeps the cast to int lossless.
    std::int64_t s = 0;
    if (!WireCodec::getInt(reply, "status", INT32_MIN, INT32_MAX, &s))
        return false;
    *status = static_cast<int>(s);
    return true;
}

}  // namespace

int DaemonClient::usbDevices(std::vector<UsbDeviceRecord>* out)
{
    return callForList("usbDevices", "devices", out);
}

// kOk alone does not mean the device is open. With a nonzero status the session is not required
// and stays 0, so callers must check the status before using the handle.
int DaemonClient::usbOpen(std::size_t key, UsbHandleRef* out, int* status)
{
    json reply;
    const int rc = call({{"op", "usbOpen"}, {"key", key}}, &reply);
    std::int64_t session = 0;
    if (rc != kOk)
        return rc;
    if (!usbStatus(reply, status) || (*status == 0 && !WireCodec::getInt(reply, "session", 0, INT64_MAX, &session)))
        return kErrIo;
    *out = UsbHandleRef{key, static_cast<std::uint64_t>(session)};
    return kOk;
}

int DaemonClient::usbControl(const UsbHandleRef& handle, const std::array<std::uint8_t, 8>& setup,
                             std::vector<std::uint8_t>* data, int* status)
{
    // The setup packet holds its data length in bytes 6 and 7, low byte first: 0x12 and 0x01 give
    // 0x0112, or 274 bytes.
    const std::size_t length = static_cast<std::size_t>(setup[6] | (setup[7] << 8));
    // Bit 7 of the first setup byte gives the direction: set means device to host, so data is then
    // an output and its old content does not matter.
    const bool in = (setup[0] & 0x80) != 0;
    // An outgoing transfer must supply at least the announced length, or the encoding below would
    // read past the vector. Extra bytes are not sent.
    if (!in && data->size() < length)
        return kErrBadArgument;
    json request{{"op", "usbControl"}, {"handle", handleJson(handle)}, {"setup", HexBytes::encode(setup.data(), setup.size())}};
    if (!in)
        request["data"] = HexBytes::encode(data->data(), length);
    json reply;
    const int rc = call(std::move(request), &reply);
    if (rc != kOk)
        return rc;
    std::vector<std::uint8_t> bytes;
    if (!usbStatus(reply, status) || !WireCodec::getBytes(reply, "data", length, &bytes))
        return kErrIo;
    if (in) {
        // A short answer is filled up with zeros, so the vector has exactly the requested length
        // and its size does not reveal how much the device sent.
        bytes.resize(length, 0);
        *data = std::move(bytes);
    }
    return kOk;
}

int DaemonClient::hidSetReport(const UsbHandleRef& handle, const std::vector<std::uint8_t>& report, int* status)
{
    if (report.size() > UsbDeviceTable::kMaxReport)
        return kErrBadArgument;
    json reply;
    const int rc = call({{"op", "hidSetReport"}, {"handle", handleJson(handle)}, {"data", HexBytes::encode(report)}},
                        &reply);
    if (rc == kOk && !usbStatus(reply, status))
        return kErrIo;
    return rc;
}

// Common body of hidGetReport and hidRead, which differ only in the operation's name. The status
// is stored before the data is decoded, so it may already have changed when kErrIo is returned.
int DaemonClient::hidReport(const char* op, const UsbHandleRef& handle, std::size_t length,
                            std::vector<std::uint8_t>* report, int* status)
{
    if (length > UsbDeviceTable::kMaxReport)
        return kErrBadArgument;
    json reply;
    const int rc = call({{"op", op}, {"handle", handleJson(handle)}, {"length", length}}, &reply);
    if (rc != kOk)
        return rc;
    if (!usbStatus(reply, status) || !WireCodec::getBytes(reply, "data", length, report))
        return kErrIo;
    return kOk;
}

int DaemonClient::hidGetReport(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                               int* status)
{
    return hidReport("hidGetReport", handle, length, report, status);
}

int DaemonClient::hidRead(const UsbHandleRef& handle, std::size_t length, std::vector<std::uint8_t>* report,
                          int* status)
{
    return hidReport("hidRead", handle, length, report, status);
}

int DaemonClient::setUsbPlugged(std::size_t key, bool plugged)
{
    return call({{"op", "usbPlug"}, {"key", key}, {"plugged", plugged}}, nullptr);
}

int DaemonClient::usbMemory(std::size_t key, const std::string& part, std::size_t address, std::size_t length,
                            std::vector<std::uint8_t>* out)
{
    if (length > UsbDeviceTable::kMaxMemorySlice)
        return kErrBadArgument;
    json reply;
    const int rc =
        call({{"op", "usbMemory"}, {"key", key}, {"part", part}, {"address", address}, {"length", length}}, &reply);
    // A slice must have exactly the requested size: 60 bytes for a request of 64 give kErrIo
    // instead of a shortened result.
    if (rc == kOk && (!WireCodec::getBytes(reply, "data", length, out) || out->size() != length))
        return kErrIo;
    return rc;
}

// The returned pointer shares the client's reference count but points at m_windows, which the
// client goes on owning. Holding it therefore keeps the connection open.
std::shared_ptr<WindowServerAccess> DaemonClient::windowServer()
{
    // Shares the client's lifetime: the operations speak through it.
    return std::shared_ptr<WindowServerAccess>(shared_from_this(), m_windows.get());
}

// Needs m_watchMutex held, so that two first subscribers cannot each start a reader thread. Later
// calls find the descriptor set and return at once.
bool DaemonClient::watchLocked()
{
    if (m_watchFd >= 0)
        return true;
    const int fd = connectTo(m_socketPath, nullptr);
    if (fd < 0)
        return false;
    json reply;
    std::int64_t rc = -1;
    // The answer is read here, before the thread exists, so that a refusal can be reported to the
    // subscriber; from then on only the thread reads this descriptor.
    if (!FrameIo::send(fd, {{"id", 0}, {"op", "watch"}}) || !FrameIo::receive(fd, FrameIo::kMaxReply, &reply) ||
        !WireCodec::getInt(reply, "rc", 0, 1000, &rc) || rc != kOk) {
        ::close(fd);
        return false;
    }
    m_watchFd = fd;
    // The subscriber still holds m_watchMutex, which watchLoop needs to copy the listeners, so no
    // event is dispatched before the first listener is registered. The descriptor is passed by
    // value to spare the thread an unlocked read of m_watchFd.
    m_watcher = std::thread([this, fd] { watchLoop(fd); });
    return true;
}

int DaemonClient::usbVolumes(std::vector<UsbVolumeRecord>* out)
{
    json reply;
    const int rc = call({{"op", "usbVolumes"}}, &reply);
    if (rc != kOk)
        return rc;
    if (!reply.contains("volumes") || !reply.at("volumes").is_array())
        return kErrIo;
    std::vector<UsbVolumeRecord> volumes;
    for (const json& v : reply.at("volumes")) {
        UsbVolumeRecord record;
        if (!WireCodec::decode(v, &record))
            return kErrIo;
        volumes.push_back(std::move(record));
    }
    *out = std::move(volumes);
    return kOk;
}

int DaemonClient::usbEject(std::size_t key)
{
    return call({{"op", "usbEject"}, {"key", key}}, nullptr);
}

// The callback will run on the reader thread, not on the subscriber's. Returns -1 when the watch
// connection cannot be set up.
int DaemonClient::subscribe(ChangeCallback callback)
{
    std::lock_guard<std::mutex> lock(m_watchMutex);
    if (!watchLocked())
        return -1;
    const int token = m_nextToken++;
    m_callbacks.emplace(token, std::move(callback));
    return token;
}

// Does not wait for a delivery under way: watchLoop calls copies, so a callback removed during an
// event may still receive that one.
void DaemonClient::unsubscribe(int token)
{
    std::lock_guard<std::mutex> lock(m_watchMutex);
    m_callbacks.erase(token);
}

// Runs until receive fails, whether because the daemon closed the connection or because the
// destructor shut it down.
void DaemonClient::watchLoop(int fd)
{
    json message;
    while (FrameIo::receive(fd, FrameIo::kMaxReply, &message)) {
        Change change;
        SimWindowEvent windowEvent;
        // Window events are tried first. One that cannot be decoded falls through to the display
        // change check and is skipped there if it has no "event" either.
        if (message.contains("windowEvent") && WireCodec::decode(message["windowEvent"], &windowEvent)) {
            std::vector<WindowServerAccess::Listener> listeners;
            {
                std::lock_guard<std::mutex> lock(m_watchMutex);
                // Copied under the mutex and called without it, so a listener may subscribe or
                // unsubscribe without deadlocking.
                for (const auto& [token, listener] : m_windowListeners)
                    listeners.push_back(listener);
            }
            for (const WindowServerAccess::Listener& listener : listeners)
                listener(windowEvent);
            continue;
        }
        // A message of an unknown or malformed kind is passed over without ending the watch.
        if (!message.contains("event") || !WireCodec::decode(message["event"], &change))
            continue;
        std::vector<ChangeCallback> callbacks;
        {
            std::lock_guard<std::mutex> lock(m_watchMutex);
            for (const auto& [token, cb] : m_callbacks)
                callbacks.push_back(cb);
        }
        for (const ChangeCallback& cb : callbacks)
            cb(change);
    }
}

}  // namespace dmrsim
