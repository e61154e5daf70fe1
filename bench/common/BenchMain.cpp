// The main of every benchmark program. The code under measure logs freely
// (the engines print every exchange, the agents every read) and so do the
// processes a benchmark starts: all of that goes to a log file of the
// program, named at the top of the report, where a failure can still be
// read. The report goes to the standard output the program was started
// with, through a copy of that descriptor, so that a redirect to a file
// keeps the reports of every program in turn.
#include <benchmark/benchmark.h>

#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

std::string logPath(const char* program)
{
    const char* dir = std::getenv("DMR_BENCH_LOG_DIR");
    const std::filesystem::path folder = dir != nullptr && *dir != '\0' ? std::filesystem::path(dir)
                                                                        : std::filesystem::temp_directory_path();
    return (folder / (std::filesystem::path(program).filename().string() + ".log")).string();
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::string log = logPath(argv[0]);
    std::fflush(stdout);
    std::fflush(stderr);
    const int reportFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (reportFd < 0 || logFd < 0) {
        std::fprintf(stderr, "%s: cannot set aside the log %s: %s\n", argv[0], log.c_str(), std::strerror(errno));
        return 1;
    }
    ::dup2(logFd, STDOUT_FILENO);
    ::dup2(logFd, STDERR_FILENO);
    ::close(logFd);

    __gnu_cxx::stdio_filebuf<char> reportBuffer(reportFd, std::ios::out);
    std::ostream report(&reportBuffer);
    report << "log of the code under measure: " << log << std::endl;
    benchmark::ConsoleReporter reporter(::isatty(reportFd) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                           : benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    report.flush();
    return ran > 0 ? 0 : 1;
}
