#include "Dismora/firmware/DMRFileCopyHelper.h"

#include <filesystem>
#include <system_error>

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
    const float ratio = static_cast<float>(sizeOf(copy.targetPath)) / static_cast<float>(sizeOf(copy.sourcePath));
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

void DMRFileCopyHelper::copyFileAtPath(const std::string& source, const std::string& target)
{
    wait();
    m_copy = std::make_shared<Copy>();
    m_copy->sourcePath = source;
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
    } else if (!fs::copy_file(copy->sourcePath, copy->targetPath, fs::copy_options::overwrite_existing, ec) || ec) {
        error = ec ? ec.message() : std::string("copy failed");
    }
    copy->isCopyCompleted = true;
    {
        std::lock_guard<std::mutex> lock(copy->alarmMutex);
        if (copy->alarm != 0)
            copy->clock->cancelAlarm(copy->alarm);
        copy->alarm = 0;
    }
    const double progress = progressOf(*copy);
    bool verified = false;
    if (fs::exists(copy->targetPath, ec)) {
        const auto source = QVFileHash::sha512HashOfFileAtPath(copy->sourcePath);
        const auto target = QVFileHash::sha512HashOfFileAtPath(copy->targetPath);
        verified = static_cast<int>(progress) == 100 && source && target && *source == *target;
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
