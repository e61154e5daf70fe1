#include "Dismora/ipc/IPCServerEngine.h"

IPCServerEngine& IPCServerEngine::sharedInstance()
{
    static IPCServerEngine engine;
    return engine;
}

bool IPCServerEngine::createTCPServer()
{
    return false;
}
