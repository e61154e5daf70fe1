#pragma once

// The command-line server's engine. The server is not part of this build
// yet: creating it answers NO, and the application runs without it.
class IPCServerEngine {
public:
    static IPCServerEngine& sharedInstance();
    bool createTCPServer();

private:
    IPCServerEngine() = default;
};
