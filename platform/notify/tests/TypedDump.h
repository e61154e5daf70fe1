#pragma once

#include <QString>
#include <QVariantMap>

// A text that shows every value together with its type, so that two sides of
// a notification can compare what arrived, types included.
QString typedDump(const QVariant& value);

// The nested userInfo both sides of the exchange tests send.
QVariantMap sampleUserInfo();
