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

qsizetype IPCRequestFramer::completeLength() const
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (inString) {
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
            return i + 1;
    }
    return 0;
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
        const qsizetype length = completeLength();
        if (length == 0) {
            if (m_pending.size() > kMaxRequestBytes) {
                m_pending.clear();
                return Result::TooLong;
            }
            break;
        }
        const QByteArray request = m_pending.left(length);
        if (!isRequestObject(request)) {
            m_pending.clear();
            return Result::NotRequest;
        }
        taken.append(request);
        m_pending.remove(0, length);
    }
    out->append(taken);
    return Result::Taken;
}
