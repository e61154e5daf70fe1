/*
 * Writes a package image to a target path on a worker thread, then checks the result by size and
 * hash before telling the delegate. copyFileAtPath fills a fresh shared Copy, sends a first
 * progress report and starts run, while poll rearms a one-second alarm until the completed flag is
 * set. The worker and the alarms meet only in that Copy: the flag is atomic, alarmMutex guards the
 * alarm id, and the other fields are set before either side starts.
 */
#include "Dismora/firmware/DMRFileCopyHelper.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/QVFileHash.h"

namespace dmr::fw {
namespace {

namespace fs = std::filesystem;

std::uintmax_t sizeOf(const std::string& path)
{
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

// The image's bytes into a new file at target, opened close-on-exec and
// never through a link. Returns why the copy failed, if it did.
std::optional<std::string> copyFile(const PackageImage& source, const std::string& target)
{
    // Reads errno when called, so it must directly follow the system call that failed.
    const auto failure = [](const char* what) { return std::string(what) + ": " + std::strerror(errno); };
    const std::vector<std::uint8_t>* bytes = source.bytes();
    if (!bytes)
        return std::string("cannot read the file to copy");
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (out < 0)
        return failure("cannot create the copy");
    std::optional<std::string> error;
    constexpr std::size_t kChunk = 1 << 16;
    // A short write only advances done, and EINTR leaves it as it was, so the same bytes are tried
    // again. An image of 150000 bytes goes out as 65536, 65536 and 18928 when each write is
    // complete.
    for (std::size_t done = 0; done < bytes->size() && !error;) {
        const ssize_t w = ::write(out, bytes->data() + done, std::min(kChunk, bytes->size() - done));
        if (w < 0 && errno != EINTR)
            error = failure("cannot write the copy");
        else if (w > 0)
            done += static_cast<std::size_t>(w);
    }
    // close can be the first to report a failed write; an earlier error is kept, as it names the
    // first cause.
    if (::close(out) != 0 && !error)
        error = failure("cannot write the copy");
    return error;
}

}  // namespace

DMRFileCopyHelper::~DMRFileCopyHelper()
{
    wait();
}

void DMRFileCopyHelper::wait()
{
    if (m_worker.joinable())
        m_worker.join();
}

double DMRFileCopyHelper::progressOf(const Copy& copy)
{
    const std::vector<std::uint8_t>* source = copy.source ? copy.source->bytes() : nullptr;
    // No image, or an empty one, is nothing copied: never a share of it.
    if (!source || source->empty())
        return 0.0;
    // A source of 1000 bytes with 500 written gives 50. Equal sizes turn into the same float, so a
    // full copy gives exactly 100.
    const float ratio = static_cast<float>(sizeOf(copy.targetPath)) / static_cast<float>(source->size());
    return static_cast<double>(ratio) * 100.0;
}

void DMRFileCopyHelper::poll(const std::shared_ptr<Copy>& copy)
{
    std::lock_guard<std::mutex> lock(copy->alarmMutex);
    copy->alarm = 0;
    if (copy->isCopyCompleted)
        return;
    if (auto delegate = copy->delegate.lock())
        delegate->currentCopyProgress(static_cast<float>(progressOf(*copy)));
    copy->alarm = copy->clock->setAlarmIn(std::chrono::seconds(1), [copy] { poll(copy); });
}

void DMRFileCopyHelper::copyFileAtPath(const std::shared_ptr<const PackageImage>& source, const std::string& target)
{
    // Assigning to a std::thread that is still joinable ends the process, so the earlier worker
    // must be joined first.
    wait();
    m_copy = std::make_shared<Copy>();
    m_copy->source = source;
    m_copy->targetPath = target;
    m_copy->delegate = m_delegate;
    m_copy->clock = dmr::clockHandle();
    std::error_code ec;
    if (fs::exists(target, ec)) {
        FirmwareLog::line("Error_> Monitor USB FW file already placed in Memory. Deleting the OLD FW file.");
        fs::remove(target, ec);
    }
    poll(m_copy);
    startCopy();
}

void DMRFileCopyHelper::startCopy()
{
    std::shared_ptr<Copy> copy = m_copy;
    m_worker = std::thread([copy] { run(copy); });
}

void DMRFileCopyHelper::run(const std::shared_ptr<Copy>& copy)
{
    std::error_code ec;
    std::optional<std::string> error;
    if (fs::exists(copy->targetPath, ec) && (!fs::remove(copy->targetPath, ec) || ec)) {
        error = ec ? ec.message() : std::string("the old file could not be removed");
    } else {
        error = copy->source ? copyFile(*copy->source, copy->targetPath) : std::string("no file to copy");
    }
    // The flag is set before the mutex is taken. A poll already holding the mutex leaves an alarm
    // id to cancel below, and a later one sees the flag and arms nothing.
    copy->isCopyCompleted = true;
    {
        std::lock_guard<std::mutex> lock(copy->alarmMutex);
        if (copy->alarm != 0)
            copy->clock->cancelAlarm(copy->alarm);
        copy->alarm = 0;
    }
    const double progress = progressOf(*copy);
    bool verified = false;
    const std::vector<std::uint8_t>* source = copy->source ? copy->source->bytes() : nullptr;
    if (source && fs::exists(copy->targetPath, ec)) {
        const auto target = QVFileHash::sha512HashOfFileAtPath(copy->targetPath);
        // Verification, not the error, chooses the callback. The cast cuts 99.9 to 99, so a short
        // file fails here, and an empty image has progress 0 and never verifies.
        verified = static_cast<int>(progress) == 100 && target && *target == QVFileHash::sha512HashOfData(*source);
    }
    auto delegate = copy->delegate.lock();
    if (!delegate)
        return;
    if (verified)
        delegate->didFinishedCopyWithError(error);
    else
        delegate->didFailedCopyWithError(error);
}

}  // namespace dmr::fw
