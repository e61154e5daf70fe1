/*
 * Holds the process-wide I2C backend and finds the display that belongs to a numbered display
 * service. The backend is created under a mutex on first use, or replaced by setInstance(). The
 * lookup walks the registry to the wanted service and then compares its serial and product numbers
 * with the active displays.
 */
#include "platform/i2c/DisplayI2C.h"

#include "platform/core/Backend.h"
#include "platform/i2c/LinuxDisplayI2C.h"
#include "platform/i2c/SimDisplayI2C.h"
#include "sim/WorldAccess.h"

#include <cstdio>
#include <mutex>

namespace dmr {

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<DisplayI2C> g_instance;

// The service's product attributes as the identity numbers of an active display.
bool matches(const PropertyDict& properties, const DisplayState& display)
{
    if (!properties.contains("DisplayAttributes"))
        return false;
    const PropertyDict& attributes = properties["DisplayAttributes"];
    if (!attributes.is_object() || !attributes.contains("ProductAttributes"))
        return false;
    const PropertyDict& product = attributes["ProductAttributes"];
    if (!product.is_object())
        return false;
    auto number = [&](const char* key) -> std::optional<std::uint32_t> {
        if (!product.contains(key) || !product[key].is_number_integer())
            return std::nullopt;
        // Reads 64 bits and keeps the low 32, so a serial stored as -2147483647 still equals
        // 0x80000001.
        return static_cast<std::uint32_t>(product[key].get<std::int64_t>());
    };
    const auto serial = number("SerialNumber");
    const auto productId = number("ProductID");
    return serial && productId && *serial == display.serialNumber && *productId == display.modelNumber;
}

}  // namespace

DisplayI2C::~DisplayI2C() = default;

std::uint32_t DisplayI2C::displayForServiceOrdinal(int ordinal, const DisplayServices& services)
{
    if (ordinal < 1)
        return 0;
    int position = 0;
    for (const RegistryEntry& e : services.registryEntries()) {
        if ((e.className != kFirstGenDisplayClass && e.className != kSecondGenDisplayClass) || !e.properties
            || !e.properties->contains("EDID UUID"))
            continue;
        // Only services that passed the filter are counted: if the first of three entries has no
        // "EDID UUID", ordinal 2 means the third entry.
        if (++position != ordinal)
            continue;
        for (const DisplayState& d : services.activeDisplays()) {
            if (matches(*e.properties, d))
                return d.id;
        }
        // The wanted service was found but fits no active display; a later service must not stand
        // in for it.
        return 0;
    }
    return 0;
}

std::shared_ptr<DisplayI2C> DisplayI2C::instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) {
        if (Backend::ddc() == Backend::Kind::Sim) {
            std::string error;
            auto world = dmrsim::WorldAccess::connect(&error);
            // The backend is created even without a world and then answers kErrNoDisplay. As it is
            // kept, connecting is not tried again until setInstance() clears it.
            if (!world)
                std::fprintf(stderr, "Display I2C: the virtual world cannot be reached: %s\n", error.c_str());
            g_instance = std::make_shared<SimDisplayI2C>(world);
        } else {
            g_instance = std::make_shared<LinuxDisplayI2C>();
        }
    }
    return g_instance;
}

void DisplayI2C::setInstance(std::shared_ptr<DisplayI2C> i2c)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Callers that still hold the previous backend keep it alive through their own pointer.
    g_instance = std::move(i2c);
}

}  // namespace dmr
