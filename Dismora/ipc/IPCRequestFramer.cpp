#include "Dismora/ipc/IPCRequestFramer.h"

namespace {

// The white space that trimming removes, so that what is left of stray
// text once it is trimmed is never empty.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool opens(char c)
{
    return c == '{' || c == '[';
}

}  // namespace

qsizetype IPCRequestFramer::completeLength() const
{
    if (!opens(m_pending.front())) {
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            const char c = m_pending.at(i);
            if (c == '\n')
                return i + 1;
            if (opens(c))
                return i;
        }
        return 0;
    }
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
        else if (opens(c))
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            return i + 1;
    }
    return 0;
}

bool IPCRequestFramer::append(const QByteArray& bytes, QList<QByteArray>* out)
{
    m_pending.append(bytes);
    for (;;) {
        qsizetype start = 0;
        while (start < m_pending.size() && isBlank(m_pending.at(start)))
            ++start;
        m_pending.remove(0, start);
        if (m_pending.isEmpty())
            return true;
        const qsizetype length = completeLength();
        if (length == 0)
            break;
        out->append(m_pending.left(length).trimmed());
        m_pending.remove(0, length);
    }
    // Stray text that came whole in this read is one (unparsable) request;
    // only an opened JSON value waits for the next read.
    if (!opens(m_pending.front())) {
        out->append(m_pending.trimmed());
        m_pending.clear();
        return true;
    }
    if (m_pending.size() > kMaxRequestBytes) {
        m_pending.clear();
        return false;
    }
    return true;
}
