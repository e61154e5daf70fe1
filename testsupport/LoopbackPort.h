#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

// A loopback port free at this moment, for a Dismora a test starts: each
// test's command-line port is its own, so tests beside each other never meet.
// Empty when no port could be had.
inline QString freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return QString();
    return QString::number(probe.serverPort());
}
