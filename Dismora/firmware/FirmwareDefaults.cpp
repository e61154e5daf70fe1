/*
 * Keeps lists of texts by key, either in a map or through callbacks the application installs. All
 * calls go through one store and its mutex, which stays locked while a callback runs, so a reader
 * or writer must not call back into this class.
 */
#include "Dismora/firmware/FirmwareDefaults.h"

#include <map>
#include <mutex>

namespace dmr::fw {
namespace {

struct Store {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> memory;
    FirmwareDefaults::Reader reader;
    FirmwareDefaults::Writer writer;
};

Store& store()
{
    static Store s;
    return s;
}

}  // namespace

void FirmwareDefaults::setStringList(const std::string& key, const std::vector<std::string>& list)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.writer)
        s.writer(key, list);
    else
        s.memory[key] = list;
}

std::optional<std::vector<std::string>> FirmwareDefaults::stringList(const std::string& key)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The reader's answer is final: a key it lacks is not looked up in memory.
    if (s.reader)
        return s.reader(key);
    const auto it = s.memory.find(key);
    if (it == s.memory.end())
        return std::nullopt;
    return it->second;
}

void FirmwareDefaults::install(Reader reader, Writer writer)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Swapped together under the lock, so no call sees a new reader with an old writer. Lists
    // already in memory are not handed to the new writer.
    s.reader = std::move(reader);
    s.writer = std::move(writer);
}

}  // namespace dmr::fw
