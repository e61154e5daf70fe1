// The request framer on its own, fed every way a stream can be cut: whole,
// in two reads at every point, and one byte a read. Whatever the cuts, the
// same requests come out, or the stream is refused the same way.
#include "Dismora/ipc/IPCRequestFramer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Result = IPCRequestFramer::Result;

struct Outcome {
    Result result = Result::Taken;
    QList<QByteArray> requests;
    qsizetype pending = 0;
};

Outcome feed(const std::vector<QByteArray>& reads)
{
    IPCRequestFramer framer;
    Outcome outcome;
    for (const QByteArray& read : reads) {
        outcome.result = framer.append(read, &outcome.requests);
        if (outcome.result != Result::Taken)
            break;
    }
    outcome.pending = framer.pendingSize();
    return outcome;
}

// Every way to cut the stream that a row is checked with.
std::vector<std::vector<QByteArray>> cuts(const QByteArray& stream, bool everyPoint)
{
    std::vector<std::vector<QByteArray>> out{{stream}};
    std::vector<QByteArray> bytes;
    for (char c : stream)
        bytes.emplace_back(1, c);
    out.push_back(bytes);
    for (qsizetype at = 1; everyPoint && at < stream.size(); ++at)
        out.push_back({stream.left(at), stream.mid(at)});
    return out;
}

TEST(IPCRequestFramer, EveryCutOfAStreamGivesTheSameRequests)
{
    const QByteArray longText = R"({"setValue":")" + QByteArray(IPCRequestFramer::kMaxRequestBytes - 15, 'x') + R"("})";
    const struct {
        const char* name;
        QByteArray stream;
        QList<QByteArray> requests;
    } cases[] = {
        {"a quote and a backslash escaped inside a text", R"({"setValue":"a\"}\\"})", {R"({"setValue":"a\"}\\"})"}},
        {"braces and brackets inside a text", R"({"path":"{[}]"})", {R"({"path":"{[}]"})"}},
        {"nested objects and arrays", R"({"a":[{"b":"}"},[]],"c":{}})", {R"({"a":[{"b":"}"},[]],"c":{}})"}},
        {"the tool's form twice, white space between",
         "{\n    \"commandValue\": \"ping\"\n}\r\n\t {\n    \"path\": \"\"\n}\n",
         {"{\n    \"commandValue\": \"ping\"\n}", "{\n    \"path\": \"\"\n}"}},
        {"a character of several bytes", "{\"path\":\"/m\xc3\xa9\"}", {"{\"path\":\"/m\xc3\xa9\"}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int checked = 0;
        for (const auto& reads : cuts(c.stream, true)) {
            const Outcome o = feed(reads);
            EXPECT_EQ(o.result, Result::Taken) << reads.size() << " reads";
            EXPECT_EQ(o.requests, c.requests) << reads.size() << " reads, the first of " << reads.front().size();
            EXPECT_EQ(o.pending, 0);
            ++checked;
        }
        EXPECT_EQ(checked, c.stream.size() + 1);
    }
    // A request of the whole limit, one byte a read.
    const Outcome o = feed(cuts(longText, false).back());
    EXPECT_EQ(o.result, Result::Taken);
    EXPECT_EQ(o.requests, QList<QByteArray>{longText});
}

TEST(IPCRequestFramer, EveryCutOfAForeignStreamIsRefused)
{
    const QByteArray tooLong = R"({"setValue":")" + QByteArray(IPCRequestFramer::kMaxRequestBytes, 'x');
    const struct {
        const char* name;
        QByteArray stream;
        Result result;
        bool everyPoint;
    } cases[] = {
        {"text after a request", R"({"commandValue":"ping"} x)", Result::NotRequest, true},
        {"a control character after an escaped quote", "{\"setValue\":\"\\\"\x01\"}", Result::NotRequest, true},
        {"an HTTP request line", "GET / HTTP/1.1\r\n\r\n", Result::NotRequest, true},
        {"a stray closing brace", R"({"commandValue":"exit"}})", Result::NotRequest, true},
        {"a request not yet ended, over the limit", tooLong, Result::TooLong, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& reads : cuts(c.stream, c.everyPoint)) {
            const Outcome o = feed(reads);
            EXPECT_EQ(o.result, c.result) << reads.size() << " reads, the first of " << reads.front().size();
            EXPECT_EQ(o.pending, 0);
        }
    }
}

}  // namespace
