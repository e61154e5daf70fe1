// Checks that a lock keeps threads, and processes, out of each other's way.
#pragma once

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

// Runs several threads that each take a lock, stay inside for a moment and
// let go, and tells whether two of them were ever inside at once.
inline bool threadsOverlap(const std::vector<std::function<int()>>& locks,
                           const std::vector<std::function<int()>>& unlocks, int rounds = 40)
{
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < locks.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                if (locks[t]() != 0) {
                    failed = true;
                    return;
                }
                if (++inside > 1)
                    overlap = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --inside;
                if (unlocks[t]() != 0)
                    failed = true;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return overlap || failed;
}

// Two processes taking turns on one bus: each writes an opening mark into a
// shared journal once it holds the bus, waits a moment and writes the
// closing mark before it lets go.
inline void markTurn(const std::string& journal, char open, char close)
{
    std::ofstream(journal, std::ios::app) << open;
    usleep(1000);
    std::ofstream(journal, std::ios::app) << close;
}

// Runs turns('(', ')') in a forked child and turns('[', ']') here at the same
// time; fails when either side failed or two turns overlapped in the journal.
inline ::testing::AssertionResult processesTakeTurns(const std::string& journal,
                                                     const std::function<bool(char, char)>& turns)
{
    const pid_t child = fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "fork failed";
    if (child == 0)
        _exit(turns('(', ')') ? 0 : 1);
    const bool parentOk = turns('[', ']');
    int status = 0;
    waitpid(child, &status, 0);
    if (!parentOk || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "a process could not take its turns";
    std::ifstream in(journal);
    std::string text;
    std::getline(in, text);
    if (text.empty() || text.size() % 2 != 0)
        return ::testing::AssertionFailure() << "journal: " << text;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        if (pair != "()" && pair != "[]")
            return ::testing::AssertionFailure() << "turns overlap at " << i << ": " << text;
    }
    return ::testing::AssertionSuccess();
}
