// Copies one package image in the background, reports the copy's progress
// once a second from the target's growing size, and reports success only when
// the target's SHA-512 equals that of the image's bytes: the bytes written
// and the bytes checked are the ones the package's descriptor opened. The outcome arrives on the copy
// thread; the progress on whichever thread moves the suite's clock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Dismora/firmware/PackageImage.h"
#include "util/Clock.h"

namespace dmr::fw {

class DMRFileCopyHelperDelegate {
public:
    virtual ~DMRFileCopyHelperDelegate() = default;
    virtual void currentCopyProgress(float /*percent*/) {}
    // The copy exists and verified; `error` is what the copy itself reported.
    virtual void didFinishedCopyWithError(const std::optional<std::string>& /*error*/) {}
    virtual void didFailedCopyWithError(const std::optional<std::string>& /*error*/) {}
};

class DMRFileCopyHelper {
public:
    DMRFileCopyHelper() = default;
    // Waits for a copy still running.
    ~DMRFileCopyHelper();
    DMRFileCopyHelper(const DMRFileCopyHelper&) = delete;
    DMRFileCopyHelper& operator=(const DMRFileCopyHelper&) = delete;

    void setDelegate(std::weak_ptr<DMRFileCopyHelperDelegate> delegate) { m_delegate = std::move(delegate); }
    // Starts the copy and returns at once.
    void copyFileAtPath(const std::shared_ptr<const PackageImage>& source, const std::string& target);
    // Waits for the running copy to end.
    void wait();

private:
    // What the copy thread and the progress alarms share; they hold it, so
    // that a late alarm never reaches a helper that is gone.
    struct Copy {
        std::atomic<bool> isCopyCompleted{false};
        std::weak_ptr<DMRFileCopyHelperDelegate> delegate;
        std::shared_ptr<const PackageImage> source;
        std::string targetPath;
        std::shared_ptr<dmr::Clock> clock;
        std::mutex alarmMutex;
        dmr::Clock::AlarmId alarm = 0;
    };
    void startCopy();
    // Target size over source size, in percent; a missing file has size 0.
    static double progressOf(const Copy& copy);
    static void poll(const std::shared_ptr<Copy>& copy);
    static void run(const std::shared_ptr<Copy>& copy);

    std::weak_ptr<DMRFileCopyHelperDelegate> m_delegate;
    std::shared_ptr<Copy> m_copy;
    std::thread m_worker;
};

}  // namespace dmr::fw
