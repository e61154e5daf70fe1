#pragma once

#include <QByteArray>
#include <QList>

// Cuts the byte stream of one client into request texts. A request is one
// JSON value (an object or an array, pretty-printed or not); its end is
// where its outermost bracket closes, so a request split over several reads
// is joined and two requests in one read are two. Bytes that open no JSON
// value run to the next line feed or bracket, or to the end of the read, and
// reach the gate as they are (where they fail to parse).
class IPCRequestFramer {
public:
    static constexpr int kMaxRequestBytes = 65536;

    // Appends one read and moves the requests it completes to out. False when
    // the unfinished request has grown past kMaxRequestBytes: it is dropped.
    bool append(const QByteArray& bytes, QList<QByteArray>* out);
    qsizetype pendingSize() const { return m_pending.size(); }
    void clear() { m_pending.clear(); }

private:
    // Length of the request at the start of m_pending; 0 when unfinished.
    qsizetype completeLength() const;

    QByteArray m_pending;
};
