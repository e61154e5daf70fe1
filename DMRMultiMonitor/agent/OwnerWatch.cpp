/*
 * Turns two signs that the owner has gone, the end of input on a pipe or socket and SIGTERM, into
 * one ownerGone signal. Both reach the event loop through socket notifiers; SIGTERM gets there as
 * a byte that the signal handler writes into a socket pair. The two paths meet in tell(), which
 * lets only the first through.
 */
#include "DMRMultiMonitor/agent/OwnerWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Global because a signal handler is given no object to work on; -1 means no termination watch is
// set up.
int g_terminationPipe[2] = {-1, -1};

void onTermination(int)
{
    // The write end never blocks; a full buffer already carries the news.
    const int savedErrno = errno;
    const char byte = 1;
    const ssize_t written = ::write(g_terminationPipe[1], &byte, 1);
    (void)written;
    // The interrupted code may be about to test errno, which the write can change.
    errno = savedErrno;
}

}  // namespace

OwnerWatch::OwnerWatch(QObject* parent)
    : QObject(parent)
{
}

OwnerWatch::~OwnerWatch()
{
    // The default action comes back before the descriptors close, so that the handler cannot write
    // to a closed or reused one.
    if (m_termination) {
        ::signal(SIGTERM, SIG_DFL);
        ::close(g_terminationPipe[0]);
        ::close(g_terminationPipe[1]);
        g_terminationPipe[0] = g_terminationPipe[1] = -1;
    }
}

bool OwnerWatch::watchInput(int inputFd)
{
    struct stat info = {};
    if (m_input || ::fstat(inputFd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
        return false;
    m_inputFd = inputFd;
    m_input = new QSocketNotifier(inputFd, QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, &OwnerWatch::readInput);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    return true;
}

void OwnerWatch::readInput()
{
    // The application never writes: whatever comes is dropped, and only the
    // end counts.
    char buffer[256];
    const ssize_t got = ::read(m_inputFd, buffer, sizeof buffer);
    if (got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN)))
        return;
    // At its end the input stays readable, so a notifier left enabled would fire over and over.
    m_input->setEnabled(false);
    tell(got == 0 ? "the application that started it is gone (its standard input reached its end)"
                  : "its standard input failed");
}

void OwnerWatch::tell(const char* how)
{
    // The pipe's end and the parent-death signal mostly come together.
    if (!m_told)
        emit ownerGone(how);
    m_told = true;
}

bool OwnerWatch::watchTermination()
{
    if (m_termination || g_terminationPipe[0] >= 0
        || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_terminationPipe) != 0)
        return false;
    m_termination = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, this);
    connect(m_termination, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        const ssize_t got = ::read(g_terminationPipe[0], &byte, 1);
        (void)got;
        tell("SIGTERM");
    });
    // Installed only once the pair and its notifier exist, so that the handler's byte has
    // somewhere to go.
    struct sigaction action = {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    // Blocked by whoever started the application, the parent-death signal
    // would never arrive.
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);
    return true;
}
