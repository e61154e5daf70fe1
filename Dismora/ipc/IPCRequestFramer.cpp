#include "Dismora/ipc/IPCRequestFramer.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>

namespace {

// JSON's own white space: what the client may put between requests.
bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A whole request must read as a JSON object, as the gate will read it (with
// bytes that are not UTF-8 replaced, as every received text is).
bool isRequestObject(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(text).toUtf8(), &error);
    return error.error == QJsonParseError::NoError && document.isObject();
}

}  // namespace

IPCRequestFramer::Result IPCRequestFramer::refuse(Result result)
{
    m_pending.clear();
    m_scanned = 0;
    m_depth = 0;
    m_inString = false;
    m_escaped = false;
    return result;
}

IPCRequestFramer::Result IPCRequestFramer::append(const QByteArray& bytes, QList<QByteArray>* out)
{
    m_pending.append(bytes);
    QList<QByteArray> taken;
    // Where the request not yet ended begins in m_pending.
    qsizetype start = 0;
    qsizetype i = m_scanned;
    for (; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (m_depth == 0) {
            if (isSeparator(c)) {
                start = i + 1;
                continue;
            }
            if (c != '{')
                return refuse(Result::NotRequest);
            m_depth = 1;
            continue;
        }
        // Whole or not, a request is held to the same length.
        if (i - start >= kMaxRequestBytes)
            return refuse(Result::TooLong);
        if (m_inString) {
            // JSON has no raw control characters inside a text (the tool
            // writes them escaped); a peer that sends them is no client.
            if (static_cast<unsigned char>(c) < 0x20)
                return refuse(Result::NotRequest);
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
            continue;
        }
        if (c == '"')
            m_inString = true;
        else if (c == '{' || c == '[')
            ++m_depth;
        else if ((c == '}' || c == ']') && --m_depth == 0) {
            const QByteArray text = m_pending.mid(start, i + 1 - start);
            if (!isRequestObject(text))
                return refuse(Result::NotRequest);
            taken.append(text);
            start = i + 1;
        }
    }
    m_pending.remove(0, start);
    m_scanned = i - start;
    out->append(taken);
    return Result::Taken;
}
