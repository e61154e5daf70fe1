// A process a benchmark starts that leaves nothing behind: ending it ends
// the processes it started too (an application killed on an error path
// would leave its helpers running), and every one of them is reaped. The
// process also gets a polite end should the benchmark die first.
#pragma once

#include <QProcess>

namespace dmrbench {

class BenchProcess : public QProcess {
public:
    BenchProcess();
    ~BenchProcess() override;

    // Asks the process and then what is left of its descendants to quit,
    // and kills whatever has not ended within graceMs. Nothing to do when it
    // is not running.
    void end(int graceMs = 10000);
};

}  // namespace dmrbench
