#pragma once

#include <QString>

#include <cstdint>

// The server's words of the command-line protocol: the request's key names
// and the numbers under which command and option words are dispatched.
class IPCEngineConstants {
public:
    static QString mLocalServerIP() { return QStringLiteral("127.0.0.1"); }
    static constexpr std::uint16_t mAppPort = 8111;
    // DMR_CLI_PORT moves the server (and the tool) off 8111, so that tests
    // and a second build tree do not collide with an installed Dismora.
    static std::uint16_t port();

    static QString commandValue() { return QStringLiteral("commandValue"); }
    static QString displayID() { return QStringLiteral("displayID"); }
    static QString optionType() { return QStringLiteral("optionType"); }
    static QString setValue() { return QStringLiteral("setValue"); }
    static QString path() { return QStringLiteral("path"); }

    // -1 for a word outside the tables; no trimming, full lower-casing.
    static int commandTypeFor(const QString& word);
    static int optionTypeFor(const QString& word);
};
