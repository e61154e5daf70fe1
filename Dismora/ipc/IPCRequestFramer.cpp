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

IPCRequestFramer::Scan IPCRequestFramer::scan() const
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (inString) {
            // JSON has no raw control characters inside a text (the tool
            // writes them escaped); a peer that sends them is no client.
            if (static_cast<unsigned char>(c) < 0x20)
                return {0, true};
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            return {i + 1, false};
    }
    return {0, false};
}

IPCRequestFramer::Result IPCRequestFramer::append(const QByteArray& bytes, QList<QByteArray>* out)
{
    m_pending.append(bytes);
    QList<QByteArray> taken;
    for (;;) {
        qsizetype start = 0;
        while (start < m_pending.size() && isSeparator(m_pending.at(start)))
            ++start;
        m_pending.remove(0, start);
        if (m_pending.isEmpty())
            break;
        if (m_pending.front() != '{') {
            m_pending.clear();
            return Result::NotRequest;
        }
        const Scan request = scan();
        if (request.foreign) {
            m_pending.clear();
            return Result::NotRequest;
        }
        // Whole or not, a request is held to the same length.
        if ((request.length == 0 ? m_pending.size() : request.length) > kMaxRequestBytes) {
            m_pending.clear();
            return Result::TooLong;
        }
        if (request.length == 0)
            break;
        const QByteArray text = m_pending.left(request.length);
        if (!isRequestObject(text)) {
            m_pending.clear();
            return Result::NotRequest;
        }
        taken.append(text);
        m_pending.remove(0, request.length);
    }
    out->append(taken);
    return Result::Taken;
}
