/*
 * Picks the launch values by their distance from the end of the line, so a shorter line loses its
 * leading arguments first.
 */
#include "DMRMultiMonitor/agent/LaunchArguments.h"

#include "DMRMultiMonitor/agent/MonitorIdFilter.h"

namespace {

std::uint32_t integerFromEnd(const QStringList& arguments, int fromEnd)
{
    const int index = arguments.size() - fromEnd;
    // Element 0 is the program path, never an argument.
    if (index < 1)
        return 0;
    return static_cast<std::uint32_t>(MonitorIdFilter::integerValue(arguments.at(index)));
}

}  // namespace

LaunchArguments::LaunchArguments(const QStringList& arguments)
    : m_displayId(integerFromEnd(arguments, 1))
    , m_appPosDisplayId(integerFromEnd(arguments, 2))
    , m_firstInitialisation(integerFromEnd(arguments, 3) != 0)
{
    // With only four elements, such as path, 1, 7, 7, element 1 is the first-initialisation flag
    // and must not be taken for the class.
    if (arguments.size() >= 5) {
        const QString gsync = arguments.at(1);
        m_gsyncClass = gsync == QLatin1String("1") ? 1 : gsync == QLatin1String("2") ? 2 : 0;
    }
}
