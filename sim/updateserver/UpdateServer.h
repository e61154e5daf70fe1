// The maker's update server as the virtual world offers it: a small HTTP/1.1
// server on 127.0.0.1 that answers GET requests with the files of one folder
// (version files, packages, release notices, serial lists), with an
// injectable latency and faults per path, so that the firmware service is
// tested without any network. It runs on a thread of its own; every method
// may be called from any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace dmrsim {

class UpdateServer {
public:
    enum class Fault {
        None,
        Hang,       // reads the request and never answers
        Error500,   // answers 500 Internal Server Error
        Truncated,  // announces the whole length, sends half, closes
        Stop,       // stops the whole server process (SIGSTOP) before it
                    // answers, as a stalled server; continued, it answers
    };

    // Serves folder; a path that leaves it, or reaches outside it through a
    // link, is answered 404.
    explicit UpdateServer(const QString& folder);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port); false when it cannot.
    bool start(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const;  // "http://127.0.0.1:PORT"

    // Each answer waits this long first, on the suite's clock.
    void setLatencyMs(int ms);
    // A slow line for every request whose path ends in pathSuffix: the body
    // goes out in chunks of chunkBytes, each chunk after the one before by
    // pauseMs on the suite's clock (0 bytes: all at once).
    void setTrickle(const QString& pathSuffix, int chunkBytes, int pauseMs);
    // A fault for every request whose path ends in pathSuffix ("" for all).
    void setFault(const QString& pathSuffix, Fault fault);
    void clearFaults();
    // The paths asked for so far, in order.
    QStringList requests() const;

    // Reads {"updateServer": {"folder", "port", "latencyMs"}} of a world file;
    // the folder is taken relative to the world file's own folder. False when
    // the world has no such section or it is malformed.
    struct WorldSettings {
        QString folder;
        quint16 port = 0;
        int latencyMs = 0;
    };
    static bool readWorldSettings(const QString& worldFile, WorldSettings* out, QString* error);
    // The folder of a world's firmware packages: its "firmwarePackages"
    // section's {"folder"} (a world without an update server), else its
    // update server's; taken relative to the world file's own folder. False
    // when the world names neither.
    static bool readPackageFolder(const QString& worldFile, QString* folder, QString* error);

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace dmrsim
