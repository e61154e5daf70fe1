#include "DMRCLI/CommandEngine.h"

#include "DMRCLI/ClientVocabulary.h"
#include "DMRCLI/ConsoleIO.h"
#include "DMRCLI/IPCxTCPClient.h"
#include "DMRCLI/RunningCheck.h"
#include "DMRCLI/TrackerFile.h"
#include "platform/core/Paths.h"
#include "util/Clock.h"
#include "util/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

std::uint16_t serverPort()
{
    // The same setting that moves Dismora's server.
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("DMR_CLI_PORT", &ok);
    return ok && value > 0 && value <= 65535 ? static_cast<std::uint16_t>(value) : std::uint16_t{8111};
}

// The command word after -c; both the pre-connection step and the request
// look for it, so the pattern is compiled once.
QRegularExpressionMatch commandWord(const QString& joined)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^-c\s+(\w+))"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(joined);
}

void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

CommandEngine::CommandEngine(QStringList arguments, QObject* parent)
    : QObject(parent)
    , m_arguments(std::move(arguments))
    , m_client([](const QString& t) { write(stdout, t); }, [](const QString& t) { write(stderr, t); },
               [this](int status) { end(status); })
{
}

CommandEngine::~CommandEngine()
{
    if (m_timeoutAlarm != 0)
        dmr::clock().cancelAlarm(m_timeoutAlarm);
    if (m_endWatch != 0)
        dmr::clock().cancelAlarm(m_endWatch);
    if (m_reconnectAlarm != 0)
        dmr::clock().cancelAlarm(m_reconnectAlarm);
}

void CommandEngine::out(const QString& text)
{
    write(stdout, text + QLatin1Char('\n'));
}

void CommandEngine::err(const QString& text)
{
    write(stderr, text);
}

void CommandEngine::end(int status)
{
    if (m_finished)
        return;
    m_finished = true;
    m_status = status;
    QCoreApplication::exit(status);
}

bool CommandEngine::s_patternSwitchSet = false;

void CommandEngine::interpretPatterns()
{
    static const char* const kSwitch = "QT_ENABLE_REGEXP_JIT";
    if (qEnvironmentVariableIsSet(kSwitch))
        return;
    s_patternSwitchSet = qputenv(kSwitch, "0");
}

QString CommandEngine::trackerPath(const char* fileName)
{
    return QString::fromStdString(dmr::Paths::supportDir()) + QLatin1Char('/') + QLatin1String(fileName);
}

bool CommandEngine::isMainAppRunning()
{
    return RunningCheck::isDismoraRunning();
}

std::optional<StCommandGenerated> CommandEngine::checkCommandLine()
{
    if (m_arguments.size() < 3 || m_arguments.at(1) != QLatin1String("-c")) {
        err(ConsoleIO::formatLine());
        end(ClientVocabulary::kExitUsage);
        return std::nullopt;
    }
    const QString joined = m_arguments.mid(1).join(QLatin1Char(' '));
    const QRegularExpressionMatch match = commandWord(joined);
    if (!match.hasMatch()) {
        err(ConsoleIO::formatLine());
        end(ClientVocabulary::kExitUsage);
        return std::nullopt;
    }
    StCommandGenerated record;
    record.command = match.captured(1).toLower();
    record = ConsoleIO::parseCommand(joined, record);
    if (ConsoleIO::validateCommand(record)) {
        err(ConsoleIO::usageError(record));
        end(ClientVocabulary::kExitUsage);
        return std::nullopt;
    }
    return record;
}

bool CommandEngine::handlePreConnection()
{
    if (m_arguments.size() < 3 || m_arguments.at(1) != QLatin1String("-c")) {
        err(ConsoleIO::formatLine());
        end(ClientVocabulary::kExitUsage);
        return true;
    }
    const QString joined = m_arguments.mid(1).join(QLatin1Char(' '));
    const QRegularExpressionMatch match = commandWord(joined);
    if (!match.hasMatch() || match.captured(1).toLower() != QLatin1String("run"))
        return false;
    StCommandGenerated record;
    record.command = QStringLiteral("run");
    record = ConsoleIO::parseCommand(joined, record);
    if (ConsoleIO::validateCommand(record)) {
        err(ConsoleIO::usageError(record));
        end(ClientVocabulary::kExitUsage);
        reportLaunchTracker();
        return true;
    }
    // A Dismora that is quitting will not serve again, and one that is
    // starting serves shortly: neither is taken for a launched one before
    // it has shown which it is.
    if (isMainAppRunning()) {
        switch (RunningCheck::awaitServingOrEnd(serverPort(), kRefusedWaitMs)) {
        case RunningCheck::Presence::Serves:
            out(QStringLiteral("Application is already launched."));
            end(ClientVocabulary::kExitOk);
            return true;
        case RunningCheck::Presence::Silent:
            out(QStringLiteral("Dismora is running but does not answer; it was not started again."));
            end(ClientVocabulary::kExitUnavailable);
            return true;
        case RunningCheck::Presence::Ended: break;
        }
    }
    // What a Dismora of an earlier start left there says nothing of this one.
    QFile::remove(trackerPath("DMR_App_Launch_Tracker_CLI.plist"));
    const qint64 pid = launchApp();
    if (pid == 0) {
        end(ClientVocabulary::kExitUnavailable);
        return true;
    }
    dmr::clock().sleepMs(kLaunchWaitMs);
    if (!stillRuns(pid)) {
        reportEndedLaunch();
        return true;
    }
    end(ClientVocabulary::kExitOk);
    reportLaunchTracker();
    return true;
}

QString CommandEngine::launchLogPath()
{
    return QString::fromStdString(dmr::Paths::logsDir()) + QStringLiteral("/Dismora.log");
}

bool CommandEngine::stillRuns(qint64 pid)
{
    // The started Dismora is no child of this tool; an ended one may stay a
    // zombie for a moment until whoever adopted it reaps it.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

void CommandEngine::reportEndedLaunch()
{
    // A Dismora that found another one running in this session handed over
    // to it: that one is the running application.
    if (isMainAppRunning()) {
        out(QStringLiteral("Application is already launched."));
        end(ClientVocabulary::kExitOk);
        return;
    }
    // Its last words say why.
    QStringList said;
    std::string log;
    std::string reason;
    if (dmr::readRegularFile(QFile::encodeName(launchLogPath()).toStdString(), kMaxLaunchLogBytes, &log, &reason)) {
        for (const QByteArray& line : QByteArray::fromStdString(log).split('\n')) {
            if (!line.trimmed().isEmpty())
                said.append(QString::fromUtf8(line.trimmed()));
        }
    }
    said = said.mid(std::max(0, static_cast<int>(said.size()) - kLaunchLogLines));
    out(said.isEmpty() ? QStringLiteral("Dismora ended right after it started.")
                       : QStringLiteral("Dismora ended right after it started; it said:"));
    for (const QString& line : std::as_const(said))
        out(QStringLiteral("  ") + line);
    out(QStringLiteral("Its messages are in ") + launchLogPath());
    end(ClientVocabulary::kExitUnavailable);
}

qint64 CommandEngine::launchApp()
{
    // Dismora lies beside the tool, in the build tree as in an installation;
    // it is started directly, never through a shell.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/Dismora");
    if (!QFileInfo(program).isExecutable()) {
        out(QStringLiteral("Error launching app: ") + program + QStringLiteral(" is not an executable file"));
        return 0;
    }
    // It outlives the tool: its output must not hold the tool's pipes open.
    // What it says goes to a log of its own, which tells why it ended if it
    // ends at once.
    QProcess launcher;
    launcher.setProgram(program);
    if (s_patternSwitchSet) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_ENABLE_REGEXP_JIT"));
        launcher.setProcessEnvironment(environment);
    }
    launcher.setStandardInputFile(QProcess::nullDevice());
    launcher.setStandardOutputFile(QProcess::nullDevice());
    launcher.setStandardErrorFile(dmr::Paths::ensureParentDir(launchLogPath().toStdString()) ? launchLogPath()
                                                                                              : QProcess::nullDevice());
    qint64 pid = 0;
    if (!launcher.startDetached(&pid) || pid <= 0) {
        out(QStringLiteral("Error launching app: could not start ") + program);
        return 0;
    }
    return pid;
}

void CommandEngine::reportLaunchTracker()
{
    const QString path = trackerPath("DMR_App_Launch_Tracker_CLI.plist");
    const auto tracker = TrackerFile::read(path);
    if (!tracker)
        return;
    out(QStringLiteral("Application Launched."));
    if (tracker->value(QStringLiteral("MESSAGE")).toString() == QLatin1String("JSON_KEY_LAUNCHED_WITH_POPUP"))
        out(QStringLiteral("The app process launched with notification pop-up. If you send any other commands, this "
                           "pop-up will be closed."));
    QFile::remove(path);
}

bool CommandEngine::checkReInitState()
{
    const auto tracker = TrackerFile::read(trackerPath("DMR_App_ReInit_Tracker_CLI.plist"));
    const QVariant flag = tracker ? tracker->value(QStringLiteral("MESSAGE_APP_INITIALIZING")) : QVariant();
    const bool numeric = flag.typeId() == QMetaType::Bool || flag.typeId() == QMetaType::LongLong
                         || flag.typeId() == QMetaType::Double;
    if (!numeric || flag.toDouble() == 0)
        return false;
    out(ClientVocabulary::errorTextFor(QStringLiteral("MESSAGE_APP_INITIALIZING")));
    end(ClientVocabulary::kExitUnavailable);
    return true;
}

void CommandEngine::connectToApp()
{
    if (!isMainAppRunning()) {
        out(QStringLiteral("Dismora process is terminated."));
        end(ClientVocabulary::kExitUnavailable);
        return;
    }
    // The client-count tracker lags behind a client that has just left (the
    // run before this one, in a script), so it refuses nobody: the server,
    // which knows, answers a second client with the one-instance refusal.
    if (checkReInitState())
        return;
    armAnswerTimeout();
    connectClient();
}

void CommandEngine::connectClient()
{
    IPCxTCPClient::Delegate delegate;
    delegate.connectionReady = [this] { handleConnectionReady(); };
    delegate.messageReceived = [this](const QByteArray& bytes) {
        // The end of Dismora may have spoken first.
        if (m_finished)
            return;
        armAnswerTimeout();
        m_client.handleResponse(bytes);
    };
    delegate.connectionClosed = [this](bool endOfStream) { handleDisconnect(endOfStream); };
    delegate.foreignListener = [this](const QString& why) {
        err(why + QLatin1Char('\n'));
        end(ClientVocabulary::kExitUnavailable);
    };
    if (m_tcpClient)
        m_tcpClient->deleteLater();
    m_tcpClient = new IPCxTCPClient(serverPort(), std::move(delegate), this);
    m_tcpClient->start();
}

void CommandEngine::armAnswerTimeout()
{
    if (m_timeoutAlarm != 0)
        dmr::clock().cancelAlarm(m_timeoutAlarm);
    m_timeoutAlarm = dmr::clock().setAlarmIn(std::chrono::milliseconds(kAnswerTimeoutMs), [this] {
        QMetaObject::invokeMethod(this, [this] {
            err(QStringLiteral("Dismora did not answer within %1 seconds.\n").arg(kAnswerTimeoutMs / 1000));
            end(ClientVocabulary::kExitUnavailable);
        }, Qt::QueuedConnection);
    });
}

void CommandEngine::handleConnectionReady()
{
    m_connected = true;
    const auto record = checkCommandLine();
    if (!record)
        return;
    m_client.recordSentCommand(record->command, record->displayID, record->filePath, record->optionType,
                               record->setterValue);
    sendCommand(*record);
}

QString CommandEngine::requestText(const StCommandGenerated& record, const QString& currentDir)
{
    QJsonObject request;
    request.insert(QStringLiteral("commandValue"), record.command);
    request.insert(QStringLiteral("displayID"), record.displayID);
    request.insert(QStringLiteral("optionType"), record.optionType);
    request.insert(QStringLiteral("setValue"), record.setterValue);
    request.insert(QStringLiteral("path"), ConsoleIO::packagePath(record.filePath, currentDir));
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Indented)).trimmed();
}

void CommandEngine::sendCommand(const StCommandGenerated& record)
{
    m_tcpClient->send(requestText(record, QDir::currentPath()));
    // A Dismora that was already quitting takes the request into its port
    // but answers no more: its end is the answer.
    if (record.command == QLatin1String("exit"))
        watchForEnd();
}

void CommandEngine::watchForEnd()
{
    m_endWatch = dmr::clock().setAlarmIn(std::chrono::milliseconds(kReconnectMs), [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_endWatch = 0;
                if (m_finished)
                    return;
                if (isMainAppRunning()) {
                    watchForEnd();
                    return;
                }
                out(QStringLiteral("Dismora process terminated."));
                end(ClientVocabulary::kExitOk);
            },
            Qt::QueuedConnection);
    });
}

void CommandEngine::handleDisconnect(bool endOfStream)
{
    if (endOfStream)
        m_client.handleEndOfStream();
    if (m_finished)
        return;
    const auto record = checkCommandLine();
    if (!record)
        return;
    const bool exit = record->command == QLatin1String("exit");
    // The request went out and the port closed without a word: the watch
    // tells whether Dismora has ended.
    if (exit && m_connected)
        return;
    const bool running = isMainAppRunning();
    const auto now = dmr::clock().now();
    if (running && !m_connected) {
        if (!m_refusedSince)
            m_refusedSince = now;
        if (now - *m_refusedSince < std::chrono::milliseconds(kRefusedWaitMs)) {
            m_reconnectAlarm = dmr::clock().setAlarmIn(std::chrono::milliseconds(kReconnectMs), [this] {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_reconnectAlarm = 0;
                        connectClient();
                    },
                    Qt::QueuedConnection);
            });
            return;
        }
    }
    // One refused or closed connection has one cause; say the true one. A
    // Dismora that ran when the tool began and has ended since has done
    // what exit asks, though its port no longer took the request.
    if (running) {
        out(QStringLiteral("Dismora is already running"));
        end(ClientVocabulary::kExitUnavailable);
    } else if (exit) {
        out(QStringLiteral("Dismora process terminated."));
        end(ClientVocabulary::kExitOk);
    } else {
        out(QStringLiteral("Dismora process is terminated."));
        end(ClientVocabulary::kExitUnavailable);
    }
}
