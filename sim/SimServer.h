// Serves one world on a Unix socket to every process of the suite: one
// thread per connection, requests answered in order; a connection that asks
// to watch receives a notice for every change of the world, as long as it
// keeps up. Connections that stay silent are closed after a while, and the
// longest-idle one makes room when all are taken.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "sim/World.h"
#include "util/Clock.h"

namespace dmrsim {

class SimServer {
public:
    SimServer(std::shared_ptr<World> world, std::string socketPath);
    ~SimServer();

    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Makes the socket's folder (0700 when it makes it), refuses when
    // another daemon serves the socket, removes a stale socket and listens.
    // kOk, or an error with a message.
    int start(std::string* error);
    // Serves until stop(); returns when every connection has ended.
    void run();
    // Async-signal-safe.
    void stop();

    // Answers one request (the daemon's protocol), for the server and tests.
    nlohmann::json handle(const nlohmann::json& request);

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<bool> closing{false};  // dropped by the server, ending
        std::atomic<bool> busy{false};     // answering a request
        std::atomic<bool> watcher{false};
        std::atomic<std::int64_t> lastActive{0};  // the clock's time, in its ticks
    };

    nlohmann::json handleUsb(const std::string& op, const nlohmann::json& request, nlohmann::json reply);
    nlohmann::json handleWindows(const std::string& op, const nlohmann::json& request, nlohmann::json reply);
    // The monitor's drives: their list and the host's eject.
    nlohmann::json handleUsbVolumes(const std::string& op, const nlohmann::json& request, nlohmann::json reply);
    void admit(int fd, dmr::Clock::TimePoint now);
    void dropIdle(dmr::Clock::TimePoint now);
    void serve(Connection* connection);
    bool startWatching(int fd, const nlohmann::json& accepted);
    void watch(int fd);
    void broadcast(const nlohmann::json& notice);
    void reap(bool all);

    std::shared_ptr<World> m_world;
    std::string m_socketPath;
    int m_listenFd = -1;
    int m_instanceLockFd = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_subscription = 0;
    int m_windowSubscription = 0;

    std::mutex m_connectionsMutex;
    std::list<Connection> m_connections;

    std::mutex m_watchersMutex;
    std::set<int> m_watchers;
};

}  // namespace dmrsim
