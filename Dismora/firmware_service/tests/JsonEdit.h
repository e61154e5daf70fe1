// One value of a JSON document changed for a test of a broken file.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace fwtest {

// Sets a value at a path of keys ({"engine", "led"}); an undefined value
// removes the key.
inline void setJsonAt(QJsonObject* root, const QStringList& path, const QJsonValue& value)
{
    if (path.size() == 1) {
        if (value.isUndefined())
            root->remove(path.first());
        else
            root->insert(path.first(), value);
        return;
    }
    QJsonObject inner = root->value(path.first()).toObject();
    setJsonAt(&inner, path.mid(1), value);
    root->insert(path.first(), inner);
}

}  // namespace fwtest
