#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>

// The tool's reading of Dismora's replies: the record of the request that
// was sent, the dispatch of each reply line to its printer, and the
// printers. Replies end with a line feed; a line cut by the transport waits
// for its rest.
class IPCClientEngine {
public:
    using Sink = std::function<void(const QString& text)>;
    // Called once per line that ends the run, with the exit status.
    using Finish = std::function<void(int status)>;

    IPCClientEngine(Sink out, Sink err, Finish finish);

    void recordSentCommand(const QString& command, const QString& displayID, const QString& fwPath,
                           const QString& optionType, const QString& setValue);
    const QString& sentCommand() const { return mStrSentCommand; }

    // One receive of the connection.
    void handleResponse(const QByteArray& bytes);
    // The stream ended: a last line without its line feed is read as it is.
    void handleEndOfStream();

    // Printers; false when what they printed is a refusal.
    bool printBrightnessReply(const QVariantMap& r);
    bool printContrastReply(const QVariantMap& r);
    bool printSharpnessReply(const QVariantMap& r);
    bool printResponseTimeReply(const QVariantMap& r);
    bool printFreeSyncReply(const QVariantMap& r);
    bool printMotionBlurReply(const QVariantMap& r);
    bool printBlackStabilizerReply(const QVariantMap& r);
    bool printPictureModeReply(const QVariantMap& r);
    bool printFWVersionReply(const QVariantMap& r);
    bool printFWUpdateSupportedReply(const QVariantMap& r);
    // -1 while the update goes on; on a final status the run's exit status.
    int printFirmwareUpdateStatus(const QVariantMap& r);
    void printDisplayList(const QVariantMap& r);
    bool printHelp(const QVariantMap& r);

private:
    struct Member;
    bool printSetting(const Member& member, const QVariantMap& r);
    void dispatchLines(const QList<QByteArray>& lines, bool endOfReceive);
    void println(const QString& text) { m_out(text + QLatin1Char('\n')); }
    void finish(int status);

    Sink m_out;
    Sink m_err;
    Finish m_finish;
    QByteArray m_partial;
    bool m_finished = false;

    QString mStrSentCommand;
    QString mStrSentDisplayID;
    QString mStrSentFWPath;
    QString mStrSentOptionType;
    QString mStrSentSetValue;
};
