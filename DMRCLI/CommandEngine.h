#pragma once

#include "DMRCLI/IPCClientEngine.h"
#include "DMRCLI/StCommandGenerated.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

class IPCxTCPClient;

// One run of the tool: the work before any connection (run, the tracker
// checks), the request when the connection is ready, and the end of the run
// with its exit status. Whichever stage ends the run first decides.
class CommandEngine : public QObject {
    Q_OBJECT
public:
    // Silence from Dismora for this long ends the run; a firmware update's
    // progress keeps it going.
    static constexpr int kAnswerTimeoutMs = 60000;
    static constexpr int kLaunchWaitMs = 2000;
    // A running Dismora that refuses the connection is starting (its port is
    // not open yet) or ending (closed already): the tool asks again, this
    // often and this long, and so answers what Dismora says or that it ended.
    // run waits as long for a running Dismora to serve or to end.
    static constexpr int kReconnectMs = 100;
    static constexpr int kRefusedWaitMs = 20000;
    // How much of what a Dismora that ended at once said is shown.
    static constexpr int kLaunchLogLines = 5;
    // The launch log holds one run's messages; one larger is not read.
    static constexpr std::uint64_t kMaxLaunchLogBytes = 1 << 20;

    explicit CommandEngine(QStringList arguments, QObject* parent = nullptr);
    ~CommandEngine() override;

    // True when the run ended here.
    bool handlePreConnection();
    void connectToApp();
    bool finished() const { return m_finished; }
    int status() const { return m_status; }

    // Before the first pattern is matched: each of the tool's patterns is
    // matched once per run, and compiling one to machine code costs more than
    // matching it. A Dismora that the tool starts gets the user's setting.
    static void interpretPatterns();

    static bool isMainAppRunning();
    // The request as it goes on the wire: the five keys, pretty-printed,
    // every text escaped the JSON way (control characters included, which
    // Dismora refuses raw), the package path made absolute from currentDir.
    static QString requestText(const StCommandGenerated& record, const QString& currentDir);
    static QString trackerPath(const char* fileName);

private:
    std::optional<StCommandGenerated> checkCommandLine();
    void handleConnectionReady();
    void handleDisconnect(bool endOfStream);
    void connectClient();
    void sendCommand(const StCommandGenerated& record);
    // Ends the run, as exit's answer, once Dismora no longer runs.
    void watchForEnd();
    bool checkReInitState();
    // The started process, 0 when none could be started (said why).
    qint64 launchApp();
    static QString launchLogPath();
    static bool stillRuns(qint64 pid);
    void reportEndedLaunch();
    void reportLaunchTracker();
    void armAnswerTimeout();
    void end(int status);
    void out(const QString& text);
    void err(const QString& text);

    // Whether interpretPatterns() set Qt's switch, so that launchApp() leaves
    // it out of Dismora's environment.
    static bool s_patternSwitchSet;

    QStringList m_arguments;
    IPCClientEngine m_client;
    IPCxTCPClient* m_tcpClient = nullptr;
    std::uint64_t m_timeoutAlarm = 0;
    std::uint64_t m_endWatch = 0;
    std::uint64_t m_reconnectAlarm = 0;
    // When the first refusal of a running Dismora came; unset until then.
    std::optional<std::chrono::steady_clock::time_point> m_refusedSince;
    bool m_connected = false;
    bool m_finished = false;
    int m_status = 0;
};
