// DMRCLI: one command per run against the running Dismora, over loopback TCP.
#include "DMRCLI/ClientVocabulary.h"
#include "DMRCLI/CommandEngine.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("Please use correct command format.\n", stdout);
        return ClientVocabulary::kExitUsage;
    }
    CommandEngine::interpretPatterns();
    QCoreApplication app(argc, argv);
    CommandEngine engine(QCoreApplication::arguments());
    if (engine.handlePreConnection())
        return engine.status();
    engine.connectToApp();
    // A run already settled inside connectToApp must not enter the event loop: a quit requested
    // before exec starts has no effect, so the loop would wait with nothing left to do.
    if (!engine.finished())
        QCoreApplication::exec();
    return engine.status();
}
