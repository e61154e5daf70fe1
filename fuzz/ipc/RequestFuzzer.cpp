// Fuzzes the command-line server's request path. The first byte is the
// size of the reads the client's bytes arrive in (0: all in one read); the
// rest are the bytes. Whatever arrives, the framer holds no more than its
// limit, hands on only JSON objects no longer than the limit and the read
// that completed them, hands on nothing from a read it refused, and every
// request parses to a record whose words map into the tables.
#include "Dismora/ipc/IPCEngineConstants.h"
#include "Dismora/ipc/IPCRequestFramer.h"
#include "Dismora/ipc/JSONParser.h"

#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QByteArray& request)
{
    if (request.isEmpty() || request.front() != '{' || request.back() != '}'
        || request.size() > IPCRequestFramer::kMaxRequestBytes)
        std::abort();
    const std::optional<JSONParser> record = JSONParser::commandFromJSON(QString::fromUtf8(request));
    if (!record)
        std::abort();
    const int command = IPCEngineConstants::commandTypeFor(record->commandValue.value_or(QString()));
    const int option = IPCEngineConstants::optionTypeFor(record->optionType.value_or(QString()));
    if (command < -1 || command > 16 || option < -1 || option > 2)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const qsizetype readSize = data[0] == 0 ? bytes.size() : data[0];
    IPCRequestFramer framer;
    for (qsizetype at = 0; at < bytes.size(); at += readSize) {
        QList<QByteArray> requests;
        const IPCRequestFramer::Result result = framer.append(bytes.mid(at, readSize), &requests);
        // Refused: nothing of the read is handed on, and the server lets the
        // client go.
        if (result != IPCRequestFramer::Result::Taken) {
            if (!requests.isEmpty() || framer.pendingSize() != 0)
                std::abort();
            return 0;
        }
        for (const QByteArray& request : requests)
            check(request);
        if (framer.pendingSize() > IPCRequestFramer::kMaxRequestBytes)
            std::abort();
    }
    return 0;
}
