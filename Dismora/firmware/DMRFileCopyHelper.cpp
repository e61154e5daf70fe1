#include "Dismora/firmware/DMRFileCopyHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// std::filesystem::copy_file opens both files without O_CLOEXEC: an agent
// started meanwhile would hold them. Returns why the copy failed, if it did.
std::optional<std::string> copyFile(const std::string& source, const std::string& target)
{
    const auto failure = [](const char* what) { return std::string(what) + ": " + std::strerror(errno); };
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return failure("cannot open the file to copy");
    struct stat status {};
    const int out = ::fstat(in, &status) == 0
                        ? ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                                 status.st_mode & 0777)
                        : -1;
    if (out < 0) {
        std::string why = failure("cannot create the copy");
        ::close(in);
        return why;
    }
    std::optional<std::string> error;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = failure("cannot read the file to copy");
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n && !error;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR)
                error = failure("cannot write the copy");
            else if (w > 0)
                done += w;
        }
        if (error)
            break;
    }
    ::close(in);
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
    } else {
        error = copyFile(copy->sourcePath, copy->targetPath);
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
