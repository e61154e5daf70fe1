// dmr-update-server: the maker's update server of the virtual world.
//   dmr-update-server --world FILE [--folder DIR]   (its "updateServer" section,
//                                                    serving DIR instead of its folder)
//   dmr-update-server --folder DIR [--port N]
//   either with [--stop-at SUFFIX]: the server stops itself (SIGSTOP) when a
//   request for a path ending in SUFFIX arrives, and answers it once
//   continued (SIGCONT), so that a test holds a client at that request.
// Serves on 127.0.0.1 until ended and prints its base URL once it listens.
#include "sim/updateserver/UpdateServer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    dmrsim::UpdateServer::WorldSettings settings;
    QString error;
    const int world = args.indexOf(QStringLiteral("--world"));
    const int folder = args.indexOf(QStringLiteral("--folder"));
    const int port = args.indexOf(QStringLiteral("--port"));
    const int stopAt = args.indexOf(QStringLiteral("--stop-at"));
    if (world > 0 && world + 1 < args.size()) {
        if (!dmrsim::UpdateServer::readWorldSettings(args.at(world + 1), &settings, &error)) {
            std::fprintf(stderr, "dmr-update-server: %s\n", qPrintable(error));
            return 1;
        }
        if (folder > 0 && folder + 1 < args.size())
            settings.folder = args.at(folder + 1);
    } else if (folder > 0 && folder + 1 < args.size()) {
        settings.folder = args.at(folder + 1);
        if (port > 0 && port + 1 < args.size())
            settings.port = static_cast<quint16>(args.at(port + 1).toUInt());
    } else {
        std::fprintf(stderr, "usage: dmr-update-server (--world FILE [--folder DIR] | --folder DIR [--port N])"
                             " [--stop-at SUFFIX]\n");
        return 2;
    }
    dmrsim::UpdateServer server(settings.folder);
    server.setLatencyMs(settings.latencyMs);
    if (stopAt > 0 && stopAt + 1 < args.size())
        server.setFault(args.at(stopAt + 1), dmrsim::UpdateServer::Fault::Stop);
    if (!server.start(settings.port)) {
        std::fprintf(stderr, "dmr-update-server: cannot listen on 127.0.0.1:%u\n", settings.port);
        return 1;
    }
    std::printf("update server: %s serving %s\n", qPrintable(server.baseUrl()), qPrintable(settings.folder));
    std::fflush(stdout);
    return app.exec();
}
