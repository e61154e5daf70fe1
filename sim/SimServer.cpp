/*
 * Serves one world over a Unix stream socket, with a thread for each admitted connection. start()
 * claims the path, binds it and subscribes to the world's changes; run() then polls the listening
 * socket and a wake pipe until stop() writes to that pipe. admit() gives an accepted descriptor to
 * a thread in serve(), which reads a JSON request, passes it through handle() to the world, its
 * USB table or its window server, and sends the reply. A connection that asks to watch stops
 * making requests and receives the notices of broadcast() instead. reap() joins ended threads and
 * closes their descriptors.
 */
#include "sim/SimServer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <set>
#include <unistd.h>

#include "sim/FrameIo.h"
#include "sim/HexBytes.h"
#include "sim/WireCodec.h"
#include "util/Clock.h"

namespace dmrsim {

using nlohmann::json;

namespace {

// Keys, display ids and window numbers are read as 64-bit integers and cast afterwards; this bound
// keeps the cast to 32 bits from changing the value.
constexpr std::int64_t kMaxU32 = 0xFFFFFFFFLL;
constexpr std::size_t kMaxTransfer = 255;
// Counts connections that are neither done nor closing, see admit().
constexpr std::size_t kMaxConnections = 256;
// A client that says nothing for this long gives its connection up; the
// suite's client connects again when it next speaks.
constexpr dmr::Clock::Duration kIdleTimeout = std::chrono::seconds(60);
// With a sweep about 5 seconds after the last, a silent connection ends roughly 60 to 65 seconds
// after its latest reply.
constexpr dmr::Clock::Duration kSweepInterval = std::chrono::seconds(5);
// What the wake pipe carries.
constexpr char kStopByte = 1;
// Must differ from kStopByte, since one read in run() can return both kinds together.
constexpr char kSweepByte = 2;

// A plain count that Connection::lastActive can hold; dropIdle() builds the time point again from
// it.
std::int64_t ticks(dmr::Clock::TimePoint t)
{
    return t.time_since_epoch().count();
}

// Both pipe ends are nonblocking, so the caller does not wait for run() to read. A negative
// descriptor is skipped.
void wake(int fd, char byte)
{
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
}

// "/run/x/sim.sock" gives "/run/x", "/sim.sock" gives "/", and a bare "sim.sock" gives ".".
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returning false lets a caller record the message and fail in one expression. A null error
// pointer drops the text.
bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

// The socket's folder: made 0700 when missing. It must be a real folder (not
// a link, whose target would then be changed) of this user; one named for the
// suite is kept private.
bool prepareFolder(const std::string& folder, std::string* error)
{
    // An existing name is accepted at this point and examined below. mkdir() makes the last folder
    // of the path alone, so its parent must already exist.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(error, "cannot create " + folder + ": " + std::strerror(errno));
    // O_NOFOLLOW refuses a link as the last part of the path and O_DIRECTORY refuses a plain file.
    // The checks and the fchmod() below use this descriptor, so they act on the same folder even
    // if its name is moved meanwhile.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because lstat() may overwrite errno. The lstat() serves to choose a clearer
        // message; the open has already failed either way.
        const int err = errno;
        struct stat st{};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return fail(error, folder + " is a symbolic link; the socket's folder must be a folder of its own");
        if (err == ENOTDIR)
            return fail(error, folder + " is not a folder");
        return fail(error, "cannot open " + folder + ": " + std::strerror(err));
    }
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 || fail(error, "cannot examine " + folder + ": " + std::strerror(errno));
    if (ok && st.st_uid != ::getuid())
        ok = fail(error, folder + " belongs to another user");
    const std::string base = baseOf(folder);
    // A folder with another name keeps its permissions, since other programs may rely on them.
    const bool ours = base == "dismora" || base == "dismora-" + std::to_string(::getuid());
    // For mode 0755, 0755 & 0077 is 0055, so the folder is set to 0700; for 0700 the result is 0
    // and nothing is changed.
    if (ok && ours && (st.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0)
        ok = fail(error, "cannot make " + folder + " private: " + std::strerror(errno));
    ::close(fd);
    return ok;
}

// A connect that succeeds means a process is listening; the socket file of a dead server refuses
// it. The probe sends no frame and is closed at once.
bool socketAnswers(const sockaddr_un& addr)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return answers;
}

// The counterpart of fail() for functions that return a result code instead of a bool.
int failWith(std::string* error, int rc, const std::string& message)
{
    fail(error, message);
    return rc;
}

// handle() looks here before it reads displayId, so an unknown op is reported as such and not as a
// missing displayId. A new display op needs an entry here as well as its branch in handle().
const std::set<std::string> kDisplayOps = {"display", "i2cWrite", "i2cRead", "setConnected", "setMain",
                                           "setMirror", "setRotation", "setBounds", "vcp", "setVcp",
                                           "addFault", "clearFaults"};

// Reads the nested object, as in "handle": {"key": 3, "session": 7}. *out is written after both
// numbers have passed.
bool getHandle(const json& request, UsbHandleRef* out)
{
    auto h = request.find("handle");
    std::int64_t key = 0;
    std::int64_t session = 0;
    if (h == request.end() || !WireCodec::getInt(*h, "key", 0, kMaxU32, &key) ||
        !WireCodec::getInt(*h, "session", 0, INT64_MAX, &session))
        return false;
    *out = UsbHandleRef{static_cast<std::size_t>(key), static_cast<std::uint64_t>(session)};
    return true;
}

// The id is echoed so that a client can match the reply to its request. An unsigned number comes
// back as it was, such as 7; a negative id, a string or a missing one gives 0.
json answer(const json& request, int rc)
{
    json reply{{"rc", rc}};
    auto id = request.find("id");
    reply["id"] = id != request.end() && id->is_number_unsigned() ? *id : json(0);
    return reply;
}

// Starts a new reply, so fields a handler has already filled in are not sent along with the error.
json refuse(const json& request, const std::string& why)
{
    json reply = answer(request, kErrBadArgument);
    reply["error"] = why;
    return reply;
}

}  // namespace

SimServer::SimServer(std::shared_ptr<World> world, std::string socketPath)
    : m_world(std::move(world)), m_socketPath(std::move(socketPath))
{
}

SimServer::~SimServer()
{
    // Started but never run: the socket is not left behind either.
    if (m_listenFd >= 0)
        ::unlink(m_socketPath.c_str());
    // Joining comes before the steps below because the connection threads use the world. A
    // watching thread also takes its descriptor out of m_watchers before it ends, so a late
    // broadcast() does not write to a closed one.
    reap(true);
    if (m_subscription)
        m_world->unsubscribe(m_subscription);
    if (m_windowSubscription)
        m_world->windowServer()->unsubscribe(m_windowSubscription);
    // Negative entries were not opened, or were already closed by run().
    for (int fd : {m_listenFd, m_instanceLockFd, m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0)
            ::close(fd);
}

// Call it once before run(), and run() only after kOk. An early return leaves the descriptors
// opened so far in their members, where the destructor closes them.
int SimServer::start(std::string* error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the closing zero byte: with the 108 bytes Linux gives it, 107
    // characters fit and 108 are refused.
    if (m_socketPath.empty() || m_socketPath.size() >= sizeof addr.sun_path)
        return failWith(error, kErrBadArgument, "socket path \"" + m_socketPath + "\" is empty or too long");
    std::memcpy(addr.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);

    if (!prepareFolder(folderOf(m_socketPath), error))
        return kErrIo;

    // One daemon per socket: the instance lock settles a race between two
    // starting daemons, the connect test catches any other server.
    const std::string lockPath = m_socketPath + ".lock";
    // The lock belongs to the open file, not to its name, so it ends with the process even after a
    // crash, and a leftover .lock file does no harm. The descriptor has to stay open for as long
    // as the server claims the path.
    m_instanceLockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_instanceLockFd < 0)
        return failWith(error, kErrIo, "cannot open " + lockPath + ": " + std::strerror(errno));
    // LOCK_NB makes a second daemon fail at once instead of waiting for the first to end.
    if (::flock(m_instanceLockFd, LOCK_EX | LOCK_NB) != 0)
        return failWith(error, kErrBusy, "another dmr-sim is serving " + m_socketPath);

    struct stat st{};
    // lstat() looks at the name itself, so a link is refused as not being a socket, even when it
    // leads to one.
    if (::lstat(m_socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return failWith(error, kErrBadArgument, m_socketPath + " exists and is not a socket");
        if (socketAnswers(addr))
            return failWith(error, kErrBusy, "another server is serving " + m_socketPath);
        // bind() fails on a path that exists, even when no process listens there, so the dead
        // socket has to go first.
        if (::unlink(m_socketPath.c_str()) != 0)
            return failWith(error, kErrIo, "cannot remove the stale socket " + m_socketPath + ": " + std::strerror(errno));
        std::fprintf(stderr, "dmr-sim: removed a stale socket %s\n", m_socketPath.c_str());
    }

    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return failWith(error, kErrIo, std::string("cannot create a socket: ") + std::strerror(errno));
    // The mask takes group and other access away from the socket file as bind() creates it,
    // leaving no moment with wider permissions. It applies to the whole process, so it is put back
    // right after the call.
    const mode_t oldMask = ::umask(0077);
    const int bound = ::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(oldMask);
    if (bound != 0)
        return failWith(error, kErrIo, "cannot bind " + m_socketPath + ": " + std::strerror(errno));
    // Up to 64 connections may wait in the kernel for run() to accept them.
    if (::listen(m_listenFd, 64) != 0)
        return failWith(error, kErrIo, "cannot listen on " + m_socketPath + ": " + std::strerror(errno));
    // Nonblocking reads let run() empty the pipe without hanging on it.
    if (::pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return failWith(error, kErrIo, std::string("cannot create a pipe: ") + std::strerror(errno));

    // Subscribing comes last, so a start that failed earlier leaves no callback in the world that
    // holds this. Both callbacks capture this, so the destructor has to unsubscribe them.
    m_subscription = m_world->subscribe([this](const Change& change) { broadcast({{"event", WireCodec::encode(change)}}); });
    m_windowSubscription = m_world->windowServer()->subscribe(
        [this](const SimWindowEvent& event) { broadcast({{"windowEvent", WireCodec::encode(event)}}); });
    return kOk;
}

void SimServer::stop()
{
    // Returns before the server has ended; the shutdown work is done on the thread inside run().
    wake(m_stopPipe[1], kStopByte);
}

void SimServer::run()
{
    // Held for the whole run, so the alarm is cancelled on the same clock it was set on.
    const std::shared_ptr<dmr::Clock> clock = dmr::clockHandle();
    // The alarm just writes a byte, which leaves the sweep itself to this thread. It is set again
    // after each sweep.
    dmr::Clock::AlarmId sweep = clock->setAlarmIn(kSweepInterval, [this] { wake(m_stopPipe[1], kSweepByte); });
    bool stopping = false;
    while (!stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        // No timeout is needed: stop and sweep requests both arrive through the pipe.
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (fds[1].revents & POLLIN) {
            char bytes[16];
            bool swept = false;
            // Reads until the pipe is empty, noting both kinds of byte before acting, since
            // several may have gathered.
            for (ssize_t got; (got = ::read(m_stopPipe[0], bytes, sizeof bytes)) > 0;) {
                for (ssize_t i = 0; i < got; ++i) {
                    stopping = stopping || bytes[i] == kStopByte;
                    swept = swept || bytes[i] == kSweepByte;
                }
            }
            // A stop takes precedence: no sweep is made and no new alarm is set.
            if (swept && !stopping) {
                dropIdle(clock->now());
                sweep = clock->setAlarmIn(kSweepInterval, [this] { wake(m_stopPipe[1], kSweepByte); });
            }
        }
        // When stopping, continue goes back to the loop condition, which then ends the loop
        // without accepting another client.
        if (stopping || !(fds[0].revents & POLLIN))
            continue;
        // A failed accept is passed over and the loop polls again.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            admit(fd, clock->now());
    }
    // The callback uses this, so no alarm should be left pending. Closing the listening socket
    // next keeps new clients out while the open connections are ended.
    clock->cancelAlarm(sweep);
    ::close(m_listenFd);
    // Tells the destructor that the socket is closed and its path removed, so it does neither
    // again.
    m_listenFd = -1;
    ::unlink(m_socketPath.c_str());
    // A connection inside a long Delay fault must not hold the way out.
    m_world->cancelWaits(true);
    reap(true);
    // The world is shared and may be used after this server, so the cancelling is switched off
    // once the threads are joined.
    m_world->cancelWaits(false);
}

void SimServer::admit(int fd, dmr::Clock::TimePoint now)
{
    // Clears ended connections first. It has to come before the lock below, because reap() takes
    // the same mutex and a std::mutex cannot be locked twice by one thread.
    reap(false);
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    std::size_t open = 0;
    Connection* idlest = nullptr;
    for (Connection& c : m_connections) {
        // These are on their way out and do not count toward the limit.
        if (c.done || c.closing)
            continue;
        ++open;
        // A busy connection has a request in hand, and a watcher is silent by nature, so neither
        // is chosen to make room.
        if (!c.busy && !c.watcher && (!idlest || c.lastActive < idlest->lastActive))
            idlest = &c;
    }
    // With 256 open, one is told to close and the new one takes its place, so the count stays at
    // 256.
    if (open >= kMaxConnections) {
        // Silent clients cannot lock the others out: the one idle longest
        // makes room.
        if (!idlest) {
            std::fprintf(stderr, "dmr-sim: too many busy connections, refusing one\n");
            ::close(fd);
            return;
        }
        // The entry stays in the list because its thread still uses it. The shutdown wakes that
        // thread from its receive; it then sets done, and a later reap() removes the entry.
        idlest->closing = true;
        ::shutdown(idlest->fd, SHUT_RDWR);
    }
    m_connections.emplace_back();
    // The thread keeps this pointer. List elements stay where they are when others are added or
    // removed, so it remains valid until reap() destroys the entry.
    Connection* c = &m_connections.back();
    c->fd = fd;
    c->lastActive = ticks(now);
    // Started last, because serve() reads the entry's fields from its own thread at once.
    c->thread = std::thread([this, c] { serve(c); });
}

void SimServer::dropIdle(dmr::Clock::TimePoint now)
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    for (Connection& c : m_connections) {
        // Exactly 60 seconds of silence is still allowed; the connection is dropped once more than
        // that has passed.
        if (c.done || c.closing || c.busy || c.watcher || now - dmr::Clock::TimePoint(dmr::Clock::Duration(c.lastActive)) <= kIdleTimeout)
            continue;
        // Keeps the next sweep from shutting it down again and admit() from counting it.
        c.closing = true;
        ::shutdown(c.fd, SHUT_RDWR);
    }
}

// Takes connections out of the list under the lock, then joins their threads after releasing it.
// With all false it takes those already done, so the joins are short; with true it ends the open
// ones as well.
void SimServer::reap(bool all)
{
    std::list<Connection> finished;
    {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // Wakes a thread blocked in receive() or in watch(); without it the join below could
            // wait for as long as the client stays.
            if (all && !it->done)
                ::shutdown(it->fd, SHUT_RDWR);
            if (all || it->done) {
                auto next = std::next(it);
                // splice() moves the node itself, so the Connection pointer its thread holds stays
                // valid. The next position is taken first, as the iterator then belongs to the
                // other list.
                finished.splice(finished.end(), m_connections, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (Connection& c : finished) {
        // The join comes before the close: a closed descriptor number can be given out again, and
        // a thread still running would then use another connection's socket.
        if (c.thread.joinable())
            c.thread.join();
        ::close(c.fd);
    }
}

// Handles requests one after another, so replies on a connection keep the order of its requests.
void SimServer::serve(Connection* connection)
{
    const int fd = connection->fd;
    while (true) {
        json request;
        std::string refused;
        // An empty refusal text means the stream ended, failed or sent an oversized frame, and the
        // loop is left. Otherwise the error goes out with id 0, because the request's own id could
        // not be read.
        if (!FrameIo::receive(fd, FrameIo::kMaxRequest, &request, &refused)) {
            // A request that arrived whole but cannot be read is answered;
            // the stream is still in step.
            if (refused.empty() || !FrameIo::send(fd, json{{"id", 0}, {"rc", kErrBadArgument}, {"error", refused}}))
                break;
            continue;
        }
        // Makes admit() and dropIdle() pass over this connection while its request is worked on
        // and answered.
        connection->busy = true;
        std::string op;
        // Handled here and not in handle(), because it changes the connection for good: after it,
        // no further request is read.
        if (WireCodec::getString(request, "op", &op) && op == "watch") {
            // Set before busy is cleared, so there is no moment at which the connection looks
            // idle.
            connection->watcher = true;
            connection->busy = false;
            if (startWatching(fd, answer(request, kOk)))
                watch(fd);
            break;
        }
        const bool sent = FrameIo::send(fd, handle(request));
        // Updated before busy is cleared; otherwise a sweep after a long request could measure the
        // silence from before it began.
        connection->lastActive = ticks(dmr::clock().now());
        connection->busy = false;
        if (!sent)
            break;
    }
    // The peer sees the end at once; the descriptor is closed when reaped.
    ::shutdown(fd, SHUT_RDWR);
    // The last use of the entry: once this is set, reap() may join this thread and destroy it.
    connection->done = true;
}

bool SimServer::startWatching(int fd, const json& accepted)
{
    // The answer and the registration happen under one lock: a change made
    // after the client has its answer is never missed, and no notice reaches
    // the client before the answer does.
    std::lock_guard<std::mutex> lock(m_watchersMutex);
    // Sends without waiting, because a slow client would otherwise hold the mutex that broadcast()
    // needs.
    if (!FrameIo::trySend(fd, accepted))
        return false;
    m_watchers.insert(fd);
    return true;
}

void SimServer::watch(int fd)
{
    // The client says nothing more; its end of stream (or its being
    // dropped) ends the watch.
    char sink[64];
    while (true) {
        // Whatever the client still sends is read and thrown away. A shutdown from broadcast(),
        // dropIdle(), admit() or reap() also makes this return 0.
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    std::lock_guard<std::mutex> lock(m_watchersMutex);
    // broadcast() may have removed it already, in which case this does nothing. It has to be gone
    // before reap() closes the descriptor, or notices could reach a later connection with the same
    // number.
    m_watchers.erase(fd);
}

void SimServer::broadcast(const json& notice)
{
    // Never waits for a watcher: one whose socket cannot take the notice at
    // once has fallen behind and is dropped, so the change completes.
    std::lock_guard<std::mutex> lock(m_watchersMutex);
    for (auto it = m_watchers.begin(); it != m_watchers.end();) {
        // A failed send may leave part of a frame in the stream, so this connection cannot carry
        // another notice and has to be ended.
        if (FrameIo::trySend(*it, notice)) {
            ++it;
            continue;
        }
        ::shutdown(*it, SHUT_RDWR);
        // The shutdown ends the recv() in watch(), so the connection's own thread finishes by
        // itself; erase() gives the next watcher to visit.
        it = m_watchers.erase(it);
    }
}

// Called for usbVolumes and usbEject alone, so whatever is not the first is treated as an eject.
// The reply arrives with its id and rc kOk already set.
json SimServer::handleUsbVolumes(const std::string& op, const json& request, json reply)
{
    UsbDeviceTable& usb = m_world->usb();
    if (op == "usbVolumes") {
        json list = json::array();
        for (const UsbVolumeRecord& v : usb.volumes())
            list.push_back(WireCodec::encode(v));
        reply["volumes"] = std::move(list);
        return reply;
    }
    std::int64_t key = 0;
    if (!WireCodec::getInt(request, "key", 0, kMaxU32, &key))
        return refuse(request, "usbEject needs a device key");
    reply["rc"] = usb.eject(static_cast<std::size_t>(key)) ? kOk : kErrNoDevice;
    return reply;
}

// The ops are taken in order of what they need: nothing, a device key, or a handle from an earlier
// usbOpen. The device's own result goes into "status", while rc stays kOk for a request that was
// well formed.
json SimServer::handleUsb(const std::string& op, const json& request, json reply)
{
    UsbDeviceTable& usb = m_world->usb();
    if (op == "usbDevices") {
        json list = json::array();
        for (const UsbDeviceRecord& d : usb.enumerate())
            list.push_back(WireCodec::encode(d));
        reply["devices"] = std::move(list);
        return reply;
    }
    if (op == "usbVolumes" || op == "usbEject")
        return handleUsbVolumes(op, request, std::move(reply));
    std::int64_t key = 0;
    if (op == "usbOpen" || op == "usbPlug" || op == "usbMemory") {
        if (!WireCodec::getInt(request, "key", 0, kMaxU32, &key))
            return refuse(request, op + " needs a device key");
    }
    const auto device = static_cast<std::size_t>(key);
    if (op == "usbOpen") {
        UsbHandleRef handle;
        // The client joins this session with the key it sent to form the handle for later calls.
        // The session field is present whatever the status, so the status decides whether it
        // counts.
        reply["status"] = usb.open(device, &handle);
        reply["session"] = handle.session;
        return reply;
    }
    if (op == "usbPlug") {
        bool plugged = false;
        if (!WireCodec::getBool(request, "plugged", &plugged))
            return refuse(request, "usbPlug needs plugged");
        reply["rc"] = usb.setPlugged(device, plugged) ? kOk : kErrNoDevice;
        return reply;
    }
    if (op == "usbMemory") {
        std::string part;
        std::int64_t address = 0;
        std::int64_t length = 0;
        // Hex text doubles the size: a slice of 4 MiB becomes 8 MiB of text, which still fits the
        // 16 MiB reply limit.
        if (!WireCodec::getString(request, "part", &part) || !WireCodec::getInt(request, "address", 0, kMaxU32, &address) ||
            !WireCodec::getInt(request, "length", 0, UsbDeviceTable::kMaxMemorySlice, &length))
            return refuse(request, "usbMemory needs part, address and a length of at most 4 MiB");
        std::vector<std::uint8_t> bytes;
        if (!usb.memory(device, part, static_cast<std::size_t>(address), static_cast<std::size_t>(length), &bytes))
            return refuse(request, "the device keeps no memory \"" + part + "\" with that range");
        reply["data"] = HexBytes::encode(bytes);
        return reply;
    }

    // The remaining ops work on an open handle. It is checked before the op is matched, so an
    // unknown usb or hid op without a handle is told about the handle.
    UsbHandleRef handle;
    if (!getHandle(request, &handle))
        return refuse(request, op + " needs a handle {key, session}");
    std::vector<std::uint8_t> data;
    if (op == "usbControl") {
        std::vector<std::uint8_t> setupBytes;
        // The 8 passed to getBytes() is an upper limit, so the exact size is tested as well.
        if (!WireCodec::getBytes(request, "setup", 8, &setupBytes) || setupBytes.size() != 8)
            return refuse(request, "usbControl needs an 8-byte setup packet");
        const UsbSetup setup = UsbSetup::fromBytes(setupBytes.data());
        // For a transfer to the device, the data must match the packet's length exactly: a length
        // of 4 needs 8 hex digits. For a transfer from the device, the request's data field is not
        // read.
        if (!setup.dataIn() && (!WireCodec::getBytes(request, "data", setup.length, &data) || data.size() != setup.length))
            return refuse(request, "usbControl needs as many data bytes as the setup packet says");
        reply["status"] = usb.control(handle, setup, &data);
        // A transfer to the device answers with empty text, so the bytes sent are not echoed.
        reply["data"] = HexBytes::encode(setup.dataIn() ? data : std::vector<std::uint8_t>());
        return reply;
    }
    if (op == "hidSetReport") {
        if (!WireCodec::getBytes(request, "data", UsbDeviceTable::kMaxReport, &data))
            return refuse(request, "hidSetReport needs a report of at most 4096 bytes");
        reply["status"] = usb.setReport(handle, data);
        return reply;
    }
    if (op == "hidGetReport" || op == "hidRead") {
        std::int64_t length = 0;
        if (!WireCodec::getInt(request, "length", 0, UsbDeviceTable::kMaxReport, &length))
            return refuse(request, op + " needs a length of at most 4096 bytes");
        const auto n = static_cast<std::size_t>(length);
        // The two reads share their length check and reply form and differ in this call alone.
        reply["status"] = op == "hidRead" ? usb.readReport(handle, n, &data) : usb.getReport(handle, n, &data);
        reply["data"] = HexBytes::encode(data);
        return reply;
    }
    return refuse(request, "unknown op \"" + op + "\"");
}

// Reads and input ops come first, then those that name an application, screen or display; the ones
// after the window number check act on a single window. Where the server answers yes or no, that
// goes into "done" and rc stays kOk.
json SimServer::handleWindows(const std::string& op, const json& request, json reply)
{
    WindowServer& server = *m_world->windowServer();
    // Generic, so one helper serves applications, windows and screens; the item's type picks the
    // encode() overload.
    const auto list = [](const auto& items) {
        json out = json::array();
        for (const auto& item : items)
            out.push_back(WireCodec::encode(item));
        return out;
    };
    if (op == "winApplications") {
        reply["applications"] = list(server.applications());
        return reply;
    }
    if (op == "winWindows") {
        reply["windows"] = list(server.windows());
        return reply;
    }
    if (op == "winScreens") {
        reply["screens"] = list(server.screens());
        return reply;
    }
    if (op == "winLaunches") {
        reply["launches"] = server.launches();
        return reply;
    }
    if (op == "winFrameRequests") {
        json out = json::array();
        // Each pair becomes an object with named fields, in the order the server lists them.
        for (const auto& [number, frame] : server.frameRequests())
            out.push_back({{"window", number}, {"frame", WireCodec::encode(frame)}});
        reply["requests"] = std::move(out);
        return reply;
    }
    if (op == "winPointer") {
        double x = 0, y = 0;
        server.pointer(&x, &y);
        reply["x"] = x;
        reply["y"] = y;
        return reply;
    }
    if (op == "winSettle" || op == "winPress" || op == "winRelease") {
        if (op == "winSettle")
            server.settle();
        else if (op == "winPress")
            server.pressPointer();
        else
            server.releasePointer();
        return reply;
    }
    if (op == "winMovePointer") {
        double x = 0, y = 0;
        if (!WireCodec::getDouble(request, "x", -1e6, 1e6, &x) || !WireCodec::getDouble(request, "y", -1e6, 1e6, &y))
            return refuse(request, "winMovePointer needs a point {x, y}");
        server.movePointer(x, y);
        return reply;
    }
    if (op == "winAddApplication" || op == "winOpen") {
        // Both are declared, but the op decides which one is decoded and used.
        SimApplication application;
        SimWindow window;
        // contains() has to come before the brackets: on a const json object, operator[] with a
        // missing key is undefined behaviour.
        const bool read = op == "winOpen" ? request.contains("window") && WireCodec::decode(request["window"], &window)
                                          : request.contains("application") &&
                                                WireCodec::decode(request["application"], &application);
        if (!read)
            return refuse(request, op + (op == "winOpen" ? " needs a window" : " needs an application"));
        if (op == "winOpen")
            reply["number"] = server.openWindow(window);
        else
            reply["pid"] = server.addApplication(application);
        return reply;
    }
    if (op == "winLaunch" || op == "winIdentifier") {
        std::string identifier;
        std::int64_t pid = 0;
        if (op == "winLaunch" && !WireCodec::getString(request, "identifier", &identifier))
            return refuse(request, "winLaunch needs an identifier");
        if (op == "winIdentifier" && !WireCodec::getInt(request, "pid", 0, INT32_MAX, &pid))
            return refuse(request, "winIdentifier needs a pid");
        if (op == "winLaunch")
            reply["pid"] = server.launch(identifier);
        else
            reply["identifier"] = server.applicationIdentifier(static_cast<int>(pid));
        return reply;
    }
    if (op == "winSetScreens") {
        std::vector<SimScreen> screens;
        auto given = request.find("screens");
        if (given == request.end() || !given->is_array())
            return refuse(request, "winSetScreens needs a list of screens");
        // The whole list is decoded before setScreens() is called, so one bad entry leaves the
        // current screens as they were.
        for (const json& item : *given) {
            SimScreen screen;
            if (!WireCodec::decode(item, &screen))
                return refuse(request, "a screen is {displayId, bounds, visibleFrame}");
            screens.push_back(screen);
        }
        server.setScreens(screens);
        return reply;
    }
    if (op == "winSetVisibleFrame") {
        std::int64_t displayId = 0;
        SimRect frame;
        if (!WireCodec::getInt(request, "displayId", 1, kMaxU32, &displayId) || !request.contains("frame") ||
            !WireCodec::decode(request["frame"], &frame))
            return refuse(request, "winSetVisibleFrame needs a displayId and a frame");
        reply["done"] = server.setVisibleFrame(static_cast<std::uint32_t>(displayId), frame);
        return reply;
    }

    // Everything below names a window.
    std::int64_t number = 0;
    // Checked before the op is matched, so an unknown win op without a number is told about the
    // number. Window 0 is refused.
    if (!WireCodec::getInt(request, "number", 1, kMaxU32, &number))
        return refuse(request, op + " needs a window number");
    const auto window = static_cast<std::uint32_t>(number);
    if (op == "winWindow") {
        SimWindow found;
        // A window that does not exist is an ordinary answer: "found" is false, "window" is left
        // out and rc stays kOk.
        const bool exists = server.window(window, &found);
        reply["found"] = exists;
        if (exists)
            reply["window"] = WireCodec::encode(found);
        return reply;
    }
    if (op == "winClose" || op == "winRaise") {
        reply["done"] = op == "winClose" ? server.closeWindow(window) : server.raise(window);
        return reply;
    }
    if (op == "winFullScreen") {
        bool fullScreen = false;
        if (!WireCodec::getBool(request, "fullScreen", &fullScreen))
            return refuse(request, "winFullScreen needs fullScreen");
        reply["done"] = server.setFullScreen(window, fullScreen);
        return reply;
    }
    if (op == "winRequestFrame") {
        SimRect frame;
        if (!request.contains("frame") || !WireCodec::decode(request["frame"], &frame))
            return refuse(request, "winRequestFrame needs a frame {x, y, width, height}");
        reply["done"] = server.requestFrame(window, frame);
        return reply;
    }
    return refuse(request, "unknown op \"" + op + "\"");
}

// Checks the envelope, then picks the op: world-wide ones first, then USB and windows by prefix,
// and last those that act on one display. Arguments are range-checked before the world is called,
// so a refused request changes nothing.
json SimServer::handle(const json& request)
{
    std::string op;
    std::int64_t id = 0;
    if (!WireCodec::getString(request, "op", &op))
        return refuse(request, "no op");
    // The id may be left out, but one that is given must be a number from 0 up: -3 is refused, and
    // that reply carries id 0.
    if (request.contains("id") && !WireCodec::getInt(request, "id", 0, INT64_MAX, &id))
        return refuse(request, "bad id");

    // Starts as a success; the display ops overwrite rc at the end.
    json reply = answer(request, kOk);
    if (op == "hello") {
        reply["version"] = 1;
        return reply;
    }
    if (op == "road") {
        reply["road"] = roadName(m_world->road());
        return reply;
    }
    if (op == "accessibility") {
        reply["trusted"] = m_world->accessibilityTrusted();
        return reply;
    }
    if (op == "generation") {
        reply["generation"] = m_world->generation();
        return reply;
    }
    if (op == "displays") {
        json list = json::array();
        for (const DisplaySnapshot& d : m_world->displays())
            list.push_back(WireCodec::encode(d));
        reply["displays"] = std::move(list);
        return reply;
    }
    if (op == "serialPorts") {
        json list = json::array();
        for (const SerialPort& p : m_world->serialPorts())
            list.push_back(WireCodec::encode(p));
        reply["ports"] = std::move(list);
        return reply;
    }
    if (op == "section") {
        std::string key;
        if (!WireCodec::getString(request, "key", &key))
            return refuse(request, "section needs a key");
        reply["section"] = m_world->section(key);
        return reply;
    }
    if (op == "setRoad") {
        std::string road;
        // These are the two names accepted, so the choice below can treat whatever is not "sdk" as
        // the I2C service.
        if (!WireCodec::getString(request, "road", &road) || (road != "sdk" && road != "i2c-service"))
            return refuse(request, "road must be \"sdk\" or \"i2c-service\"");
        m_world->setRoad(road == "sdk" ? Road::Sdk : Road::I2cService);
        return reply;
    }
    if (op == "setAccessibility") {
        bool trusted = false;
        if (!WireCodec::getBool(request, "trusted", &trusted))
            return refuse(request, "setAccessibility needs trusted");
        m_world->setAccessibilityTrusted(trusted);
        return reply;
    }

    // compare() looks at no more than the first three characters and copes with a shorter op,
    // which simply does not match. The hid ops share the USB handler because they use the same
    // device handles.
    if (op.compare(0, 3, "usb") == 0 || op.compare(0, 3, "hid") == 0)
        return handleUsb(op, request, std::move(reply));
    if (op.compare(0, 3, "win") == 0)
        return handleWindows(op, request, std::move(reply));
    if (kDisplayOps.count(op) == 0)
        return refuse(request, "unknown op \"" + op + "\"");

    // Everything below names a display.
    std::int64_t displayId = 0;
    // Starts at 1, so display 0 is refused here, while mirrorOf below may be 0.
    if (!WireCodec::getInt(request, "displayId", 1, kMaxU32, &displayId))
        return refuse(request, op + " needs a displayId");
    const auto did = static_cast<std::uint32_t>(displayId);
    int rc = kOk;
    if (op == "display") {
        DisplaySnapshot d;
        // The snapshot is sent on kOk alone; otherwise the reply carries just the result code.
        rc = m_world->display(did, &d);
        if (rc == kOk)
            reply["display"] = WireCodec::encode(d);
    } else if (op == "i2cWrite" || op == "i2cRead") {
        std::int64_t address = 0;
        if (!WireCodec::getInt(request, "address", 0, 0x7F, &address))
            return refuse(request, "address must be a 7-bit I2C address");
        if (op == "i2cWrite") {
            std::vector<std::uint8_t> data;
            // 255 bytes are 510 hex digits.
            if (!WireCodec::getBytes(request, "data", kMaxTransfer, &data))
                return refuse(request, "data must be hex text of at most 255 bytes");
            rc = m_world->i2cWrite(did, static_cast<std::uint8_t>(address), data.data(), data.size());
        } else {
            std::int64_t length = 0;
            if (!WireCodec::getInt(request, "length", 0, kMaxTransfer, &length))
                return refuse(request, "length must be 0 to 255");
            // Sized by the request and filled with zeros, so the text sent back has a defined
            // value throughout, even after a short or failed read.
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
            std::size_t received = 0;
            rc = m_world->i2cRead(did, static_cast<std::uint8_t>(address), buffer.data(), buffer.size(), &received);
            // Sends the whole buffer, and "received" says how much of it counts: a 4-byte read
            // that gets 2 bytes answers with 8 digits and a received of 2.
            reply["data"] = HexBytes::encode(buffer);
            reply["received"] = received;
        }
    } else if (op == "setConnected") {
        bool connected = false;
        if (!WireCodec::getBool(request, "connected", &connected))
            return refuse(request, "setConnected needs connected");
        rc = m_world->setConnected(did, connected);
    } else if (op == "setMain") {
        rc = m_world->setMain(did);
    } else if (op == "setMirror") {
        std::int64_t of = 0;
        if (!WireCodec::getInt(request, "mirrorOf", 0, kMaxU32, &of))
            return refuse(request, "setMirror needs mirrorOf");
        rc = m_world->setMirror(did, static_cast<std::uint32_t>(of));
    } else if (op == "setRotation") {
        std::int64_t rotation = 0;
        if (!WireCodec::getInt(request, "rotation", 0, 270, &rotation))
            return refuse(request, "rotation must be 0, 90, 180 or 270");
        // The check above covers the range alone; the world's own answer to the angle becomes rc.
        rc = m_world->setRotation(did, static_cast<int>(rotation));
    } else if (op == "setBounds") {
        Bounds bounds;
        if (!request.contains("bounds") || !WireCodec::decode(request["bounds"], &bounds))
            return refuse(request, "setBounds needs bounds {x, y, width, height}");
        rc = m_world->setBounds(did, bounds);
    } else if (op == "vcp" || op == "setVcp") {
        std::int64_t code = 0;
        if (!WireCodec::getInt(request, "code", 0, 0xFF, &code))
            return refuse(request, "code must be a VCP code 0 to 255");
        if (op == "vcp") {
            VcpValue value;
            rc = m_world->vcp(did, static_cast<std::uint8_t>(code), &value);
            if (rc == kOk)
                reply["vcp"] = WireCodec::encode(value);
        } else {
            std::int64_t current = 0;
            if (!WireCodec::getInt(request, "current", 0, 0xFFFF, &current))
                return refuse(request, "current must be 0 to 65535");
            // The ranges checked above, 0 to 0xFF and 0 to 0xFFFF, make both casts exact.
            rc = m_world->setVcp(did, static_cast<std::uint8_t>(code), static_cast<std::uint16_t>(current));
        }
    } else if (op == "addFault") {
        Fault fault;
        if (!request.contains("fault") || !WireCodec::decode(request["fault"], &fault))
            return refuse(request, "addFault needs fault {kind, count, value}");
        rc = m_world->addFault(did, fault);
        // A full list gets a text that names the limit; the other result codes go out as numbers
        // alone.
        if (rc == kErrFull)
            reply["error"] = "a monitor keeps at most " + std::to_string(kMaxFaults) + " faults";
    } else if (op == "clearFaults") {
        rc = m_world->clearFaults(did);
    }
    // Replaces the kOk set by answer(), so the world's refusal reaches the client.
    reply["rc"] = rc;
    return reply;
}

}  // namespace dmrsim
