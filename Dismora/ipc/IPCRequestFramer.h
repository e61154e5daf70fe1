#pragma once

#include <QByteArray>
#include <QList>

// Cuts the byte stream of one client into request texts. A request is one
// JSON object (pretty-printed or not); its end is where its outermost brace
// closes, so a request split over several reads is joined and two requests
// in one read are two. Between requests only JSON white space may stand.
// Anything else (an HTTP request line, a word, an array, text that is no
// JSON object, a raw control character inside a text) means the peer does
// not speak this protocol: the port is reachable by every web page and
// local process, so such a stream is refused whole and none of its read is
// handed on. No request, whole or unfinished, is longer than
// kMaxRequestBytes.
class IPCRequestFramer {
public:
    static constexpr int kMaxRequestBytes = 65536;

    enum class Result {
        Taken,       // the requests this read completed are in out
        TooLong,     // a request, whole or unfinished, is longer than kMaxRequestBytes
        NotRequest,  // bytes that are no request object: nothing of this read is handed on
    };

    // Appends one read and moves the requests it completes to out. After
    // anything but Taken the stream is done with: the pending bytes are
    // dropped and out is left as it was.
    Result append(const QByteArray& bytes, QList<QByteArray>* out);
    qsizetype pendingSize() const { return m_pending.size(); }

private:
    // Drops everything pending and starts afresh; returns result.
    Result refuse(Result result);

    // Bytes from the start of the request not yet ended (white space before
    // it already dropped).
    QByteArray m_pending;
    // Where the scan of m_pending goes on with the next read: each byte is
    // looked at once, however the request arrives.
    qsizetype m_scanned = 0;
    // Open braces and brackets of that request; 0 between requests.
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
};
