#pragma once

#include <QString>

// Trace records for an outside log viewer: one line of JSON per call, posted
// as the object of the distributed notification "QVTR.Loomwatch.Notification".
// Nothing is written to a file. Class-level operations only.
class LogTracer {
public:
    static const char* const kNotificationName;

    // Builds the record {"time": ..., "priority": ..., "module": ...,
    // "errorCode": ..., "message": ..., "fileName": ..., "lineNumber": ...,
    // "filePath": ..., "functionName": ...} (members in this order, local time
    // as "yyyy-MM-dd HH:mm:ss", filePath the running executable) and posts it.
    // Records of one process are built and posted one at a time. Null texts
    // count as empty.
    static void tracerNotificationWithPriority(int priority, const QString& module, const QString& message,
                                               int errorCode, int lineNumber, const char* functionName,
                                               const char* fileName);
};
