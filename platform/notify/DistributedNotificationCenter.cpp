/*
 * Holds the process-wide notification centre and creates it on first use. The slot and its mutex
 * are function-local statics, and the code here touches the slot only with that mutex held.
 */
#include "platform/notify/DistributedNotificationCenter.h"

#include "platform/notify/DBusNotificationCenter.h"
#include "platform/notify/InProcessNotificationCenter.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace dmr {
namespace {

std::mutex& defaultMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DistributedNotificationCenter>& defaultSlot()
{
    static std::shared_ptr<DistributedNotificationCenter> center;
    return center;
}

// The bus centre must go before the application object and QtDBus do.
void releaseDefaultCenter()
{
    // Declared before the lock, so it is destroyed after the unlock: the centre's destructor,
    // which makes a blocking bus call, runs without the mutex.
    std::shared_ptr<DistributedNotificationCenter> center;
    std::lock_guard<std::mutex> lock(defaultMutex());
    center.swap(defaultSlot());
}

std::shared_ptr<DistributedNotificationCenter> makeFromEnvironment()
{
    const char* choice = std::getenv("DISMORA_NOTIFICATIONS");
    if (choice && std::strcmp(choice, "inprocess") == 0)
        return std::make_shared<InProcessNotificationCenter>();
    // An unset or empty variable selects the bus silently; another unknown value does so with a
    // warning.
    if (choice && *choice && std::strcmp(choice, "dbus") != 0)
        qWarning().noquote() << "DISMORA_NOTIFICATIONS=" << choice
                             << "is neither \"dbus\" nor \"inprocess\"; using the session bus";
    if (QCoreApplication::instance())
        qAddPostRoutine(releaseDefaultCenter);
    return std::make_shared<DBusNotificationCenter>();
}

}  // namespace

std::shared_ptr<DistributedNotificationCenter> DistributedNotificationCenter::defaultCenter()
{
    std::lock_guard<std::mutex> lock(defaultMutex());
    std::shared_ptr<DistributedNotificationCenter>& center = defaultSlot();
    // Creation happens under the lock, so threads racing for the first call share one centre.
    if (!center)
        center = makeFromEnvironment();
    return center;
}

void DistributedNotificationCenter::setDefaultCenter(std::shared_ptr<DistributedNotificationCenter> center)
{
    std::lock_guard<std::mutex> lock(defaultMutex());
    // After a null, the next defaultCenter() finds the slot empty and reads the environment again.
    defaultSlot() = std::move(center);
}

}  // namespace dmr
