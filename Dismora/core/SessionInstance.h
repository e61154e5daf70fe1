#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

// One Dismora per login session. The first start owns the well-known name
// org.dismora.Dismora on the session bus and answers Raise on it; a later
// start (a login item beside a start from the menu, a command-line run)
// finds the name taken, asks the owner to bring its main window to the front
// and ends before it writes or posts anything. The name goes with the
// owner's bus connection, so a crashed Dismora never blocks the next one.
//
// An owner that has begun to quit still holds the name (and its port and
// agents) for a few seconds; it stops answering Raise at once, so that a
// start meanwhile knows to wait for it to end and then take over, instead
// of handing over to an instance that is going.
class SessionInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.dismora.Dismora")
public:
    static const char* const kService;
    static const char* const kPath;

    enum class Claim {
        Owner,        // this process is the session's Dismora
        AnotherRuns,  // another process owns the name
        NoBus,        // no session bus, or it would not hand out the name
    };

    explicit SessionInstance(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~SessionInstance() override;

    Claim claim();
    // What a Raise from a later start does in the owner.
    void setRaiseHandler(std::function<void()> handler) { m_raise = std::move(handler); }
    // Asks the owner to raise its main window; false (with why) when it
    // does not answer.
    bool raiseRunning(QString* error) const;
    // The owner's quit has begun: Raise is no longer answered.
    void leave();
    // Waits, at most timeoutMs, until the process that held the name at the
    // last claim has ended; true when it has (or none was known).
    bool waitForOwnerToEnd(int timeoutMs) const;

public slots:
    Q_SCRIPTABLE void Raise();

private:
    QDBusConnection m_bus;
    std::function<void()> m_raise;
    bool m_registered = false;
    uint m_ownerPid = 0;  // the process that held the name at the last claim
};
