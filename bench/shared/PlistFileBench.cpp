// Cost of one settings store and one read on a property list of the size the
// applications keep (tens of keys): every store reads, locks, syncs and renames.
#include "shared/PlistFile.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

QString filledFile(const QTemporaryDir& dir, int keys)
{
    const QString file = dir.filePath(QStringLiteral("Dismora2.plist"));
    for (int i = 0; i < keys; ++i)
        PlistFile::createFileAtPath(file, QStringLiteral("Mode %1").arg(i * 7), QStringLiteral("key%1").arg(i));
    return file;
}

void BM_Store(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = filledFile(dir, static_cast<int>(state.range(0)));
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(PlistFile::createFileAtPath(file, ++value, QStringLiteral("AutoUpdate")));
}
BENCHMARK(BM_Store)->Arg(10)->Arg(50);

void BM_Read(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = filledFile(dir, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PlistFile::getDataFromPath(file, QStringLiteral("key3")));
}
BENCHMARK(BM_Read)->Arg(10)->Arg(50);

}  // namespace
