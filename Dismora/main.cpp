// Dismora, the main application: the status-bar item and main window, the
// agents of the connected monitors and the notifications between them.
#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/DismoraLog.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/core/MonitorModelTable.h"
#include "Dismora/core/SessionInstance.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_ui/FirmwareWindowKit.h"

#include "platform/notify/DelayedCall.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

// An ending Dismora tells its agents, waits their grace and ends the rest:
// a few seconds, far less than this. DMRCLI's run waits as long.
constexpr int kOwnerEndWaitMs = 20000;

void onSignal(int)
{
    // The interrupted code may be about to read errno; the write end never
    // blocks, and a full buffer already carries a pending quit.
    const int savedErrno = errno;
    const char byte = 1;
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

}  // namespace

int main(int argc, char** argv)
{
    DismoraLog::install();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dismora"));

    // A second start in the session hands over to the first and ends before
    // it writes a tracker or posts anything the first one would hear.
    SessionInstance instance;
    QString silence;
    const SessionInstance::Start start = instance.start(
        kOwnerEndWaitMs,
        [](const QString& why) {
            std::fprintf(stderr,
                         "Another Dismora of this session does not answer (%s); this start waits for it to end.\n",
                         qPrintable(why));
        },
        &silence);
    switch (start) {
    case SessionInstance::Start::Owner: break;
    case SessionInstance::Start::HandedOver:
        std::fprintf(stderr, "Dismora already runs in this session; its window was brought to the front.\n");
        return 0;
    case SessionInstance::Start::Held:
        if (silence.isEmpty())
            std::fprintf(stderr, "The session bus still gives Dismora's name to an ended Dismora; this start ends.\n");
        else
            std::fprintf(stderr, "Dismora already runs in this session (it did not answer: %s).\n",
                         qPrintable(silence));
        // Nothing answers the user after this start: not a success.
        return 1;
    case SessionInstance::Start::NoBus:
        std::fprintf(stderr,
                     "No session bus: Dismora cannot make sure that it runs only once, nor reach its agents.\n");
        break;
    }
    // Popups and the main window come and go; quitting is the delegate's call.
    QApplication::setQuitOnLastWindowClosed(false);

    // Without its model data the firmware engine would take every monitor for
    // a model of no table and flash it the wrong way: a missing or broken
    // file is an installation to repair, not one to run.
    QString tablesError;
    if (!FirmwareServiceTables::installShipped(&tablesError)) {
        std::fprintf(stderr, "Dismora: firmware model data not loaded: %s\n", qPrintable(tablesError));
        return 1;
    }
    // The other shipped tables likewise: a model table, window table or
    // strings table that is not as shipped would classify monitors, offer
    // windows or name things wrongly without a word.
    QString resourceError;
    if (!MonitorModelTable::installShipped(&resourceError) || !fwui::Tables::installShipped(&resourceError)
        || !LocalizedStrings::loadShipped(&resourceError)) {
        std::fprintf(stderr, "Dismora: shipped resource not loaded: %s\n", qPrintable(resourceError));
        return 1;
    }

    AppDelegate::Environment environment;
    // Tests and the virtual world's runs may start another agent binary.
    environment.agentProgram = qEnvironmentVariable("DISMORA_AGENT_PROGRAM");
    AppDelegate delegate(environment);
    instance.setRaiseHandler([&delegate] { delegate.applicationShouldHandleReopen(); });

    // Ctrl-C, a polite kill and the end of the session quit like the Exit
    // item, whatever window is open: the agents are told and ended, nothing
    // is left running. During a firmware update the quit waits for its end.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &delegate, [&delegate] {
            char byte = 0;
            const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
            (void)got;
            delegate.requestQuitFromSignal();
        });
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        // A start under nohup keeps running when its terminal goes.
        struct sigaction hangUp = {};
        if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
            sigaction(SIGHUP, &action, nullptr);
    }
    QObject::connect(&delegate, &AppDelegate::quitting, &instance, &SessionInstance::leave);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate, &instance] {
        instance.leave();
        delegate.applicationWillTerminate();
    });
    dmr::DelayedCall::after(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}
