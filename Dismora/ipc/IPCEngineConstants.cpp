/*
 * Turns the protocol's words into the numbers the command handler switches on, and picks the
 * server's port. Both lookups share one search that ignores case and yields a word's position in
 * its table, or -1.
 */
#include "Dismora/ipc/IPCEngineConstants.h"

#include <QStringList>

namespace {

int lookUp(const QStringList& words, const QString& word)
{
    return static_cast<int>(words.indexOf(word.toLower()));
}

}  // namespace

std::uint16_t IPCEngineConstants::port()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("DMR_CLI_PORT", &ok);
    // An unset or non-numeric variable, or a number such as 70000, falls back to mAppPort; 0 is
    // accepted.
    return ok && value >= 0 && value <= 65535 ? static_cast<std::uint16_t>(value) : mAppPort;
}

int IPCEngineConstants::commandTypeFor(const QString& word)
{
    // The order matters: the Command enum in IPCServerManager.cpp repeats these positions, so a
    // new word goes at the end.
    static const QStringList words{
        QStringLiteral("brightness"), QStringLiteral("contrast"),     QStringLiteral("sharpness"),
        QStringLiteral("backlight"),  QStringLiteral("picturemode"),  QStringLiteral("help"),
        QStringLiteral("list"),       QStringLiteral("fwupdate"),     QStringLiteral("fwversion"),
        QStringLiteral("fwupdatesupported"), QStringLiteral("run"),   QStringLiteral("exit"),
        QStringLiteral("ping"),       QStringLiteral("responsetime"), QStringLiteral("blackstabilizer"),
        QStringLiteral("freesync"),   QStringLiteral("motionblur")};
    return lookUp(words, word);
}

int IPCEngineConstants::optionTypeFor(const QString& word)
{
    static const QStringList words{QStringLiteral("get"), QStringLiteral("set"), QStringLiteral("list")};
    return lookUp(words, word);
}
