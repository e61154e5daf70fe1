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
// of handing over to an instance that is going. The bus frees the name only
// once it has seen the owner's connection close, a moment after the owner's
// process has ended, so the start claims again until it has.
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

    enum class Start {
        Owner,       // this process is the session's Dismora
        HandedOver,  // the owner answered and raised its window
        Held,        // the name stayed another's until the bound
        NoBus,
    };

    // Whether the process with this ID has ended.
    using EndedCheck = std::function<bool(uint pid)>;

    explicit SessionInstance(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr,
                             EndedCheck ended = processEnded);
    ~SessionInstance() override;

    Claim claim();
    // A start's whole road to the name, within timeoutMs: an owner that
    // answers Raise keeps the session; one that does not is waited for
    // (waiting is told why once, when the wait begins), and the name is
    // claimed again until the bus has let go of it, which it does a moment
    // after the owner's process has ended. *silence: the owner's last
    // non-answer, empty when there was none.
    Start start(int timeoutMs, const std::function<void(const QString& why)>& waiting, QString* silence);
    // What a Raise from a later start does in the owner.
    void setRaiseHandler(std::function<void()> handler) { m_raise = std::move(handler); }
    // Asks the owner to raise its main window; false (with why) when it
    // does not answer.
    bool raiseRunning(QString* error) const;
    // The owner's quit has begun: Raise is no longer answered.
    void leave();

    // Gone, or a zombie: a process that has ended holds no name, port or
    // agent any more, whether or not its parent has reaped it yet.
    static bool processEnded(uint pid);

public slots:
    Q_SCRIPTABLE void Raise();

private:
    bool ownerEnded() const { return m_ownerPid != 0 && m_ended(m_ownerPid); }

    QDBusConnection m_bus;
    EndedCheck m_ended;
    std::function<void()> m_raise;
    bool m_registered = false;
    uint m_ownerPid = 0;  // the process that held the name at the last claim
};
