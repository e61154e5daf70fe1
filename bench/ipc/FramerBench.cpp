// Cost of framing a request of the largest size the server takes (64 KiB)
// that arrives a byte a read, as a slow or hostile client may send it, and
// the same bytes in one read: a framer that looked at the pending bytes
// again on every read would take seconds for the first.
#include "Dismora/ipc/IPCRequestFramer.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray largestRequest()
{
    return R"({"setValue":")" + QByteArray(IPCRequestFramer::kMaxRequestBytes - 15, 'x') + R"("})";
}

void frame(benchmark::State& state, qsizetype readSize)
{
    const QByteArray request = largestRequest();
    QList<QByteArray> reads;
    for (qsizetype at = 0; at < request.size(); at += readSize)
        reads.append(request.mid(at, readSize));
    for (auto _ : state) {
        IPCRequestFramer framer;
        QList<QByteArray> out;
        for (const QByteArray& read : reads)
            framer.append(read, &out);
        if (out.size() != 1)
            state.SkipWithError("the request was not framed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * request.size());
}

void BM_LargestRequestByteAtATime(benchmark::State& state)
{
    frame(state, 1);
}
BENCHMARK(BM_LargestRequestByteAtATime)->Unit(benchmark::kMillisecond);

void BM_LargestRequestInOneRead(benchmark::State& state)
{
    frame(state, IPCRequestFramer::kMaxRequestBytes);
}
BENCHMARK(BM_LargestRequestInOneRead)->Unit(benchmark::kMillisecond);

}  // namespace
