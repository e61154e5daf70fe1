/*
 * Finds the registry entry of a display and reads the display's identity and name out of it. A
 * lookup takes the vendor, model and serial numbers that the display services report for the ID,
 * scans the registry entries for one carrying the same three, and passes on only its handle;
 * entry() then fetches the entry by that handle. The road decides which entry classes are scanned
 * and which properties are read. Handle 0 stands for nothing found, and entry() turns it into
 * nullopt.
 */
#include "shared/RavelAddition.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRavel, "dismora.display")
Q_LOGGING_CATEGORY(lcEdid, "dismora.edid")

namespace {

const char* const kDisplayAttributes = "DisplayAttributes";
const char* const kProductAttributes = "ProductAttributes";

// Registry numbers are read as 32-bit integers whatever their width.
std::uint32_t number32(const dmr::PropertyDict& dict, const char* key)
{
    // A missing key, like a value that is no integer, reads as 0. In the searches below an absent
    // number therefore matches a display whose number is 0.
    if (!dict.is_object() || !dict.contains(key))
        return 0;
    const dmr::PropertyDict& v = dict[key];
    // The cast keeps the low 32 bits: 4294967297 reads as 1. A signed -1 reads as 4294967295
    // further down, so both spellings of the same 32 bits compare equal.
    if (v.is_number_unsigned())
        return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    if (v.is_number_integer())
        return static_cast<std::uint32_t>(v.get<std::int64_t>());
    return 0;
}

// Shows the same 32 bits as a signed number: 4294967295 gives "-1" and 3000000000 gives
// "-1294967296". A value that is no integer gives "0".
QString signedText(const dmr::PropertyDict& dict, const char* key)
{
    return QString::asprintf("%d", static_cast<std::int32_t>(number32(dict, key)));
}

// Points into dict and copies nothing, so callers keep the entry in a local variable for as long
// as they use the result. Null covers both a missing key and a value that is no dictionary.
const dmr::PropertyDict* child(const dmr::PropertyDict& dict, const char* key)
{
    if (!dict.is_object() || !dict.contains(key) || !dict[key].is_object())
        return nullptr;
    return &dict[key];
}

}  // namespace

// The services are held by reference and must outlive this object. The parser must not be null,
// since detailedDeviceInfoFromEDID calls it as it is.
RavelAddition::RavelAddition(EdidParser parser, const dmr::DisplayServices& services)
    : m_parser(parser)
    , m_services(services)
{
}

void RavelAddition::logRoad() const
{
    qCDebug(lcRavel) << (isAppleSiliconChip() ? "Apple Silicon ChipSet" : "Intel ChipSet");
}

bool RavelAddition::isAppleSiliconChip() const
{
    return m_services.road() == dmr::DisplayRoad::Second;
}

QString RavelAddition::stringFromDisplayID(std::uint32_t displayId)
{
    return QString::asprintf("%u", displayId);
}

std::optional<QVariantMap> RavelAddition::detailedDeviceInfo(std::uint32_t displayId) const
{
    logRoad();
    return isAppleSiliconChip() ? detailedDeviceInfoFromAppleSilicon(displayId) : detailedDeviceInfoFromEDID(displayId);
}

// Starts from all registry properties of the framebuffer and lays the parsed EDID entries over
// them, replacing equal keys. The result is never nullopt: without a matching framebuffer the map
// is empty, and when the parser refuses the EDID the registry properties stand alone.
std::optional<QVariantMap> RavelAddition::detailedDeviceInfoFromEDID(std::uint32_t displayId) const
{
    QVariantMap info;
    const auto framebuffer = entry(findIOServiceForIntel(displayId));
    if (!framebuffer || !framebuffer->properties)
        return info;
    info = toVariant(*framebuffer->properties).toMap();
    const QByteArray edid = info.value(QStringLiteral("IODisplayEDID")).toByteArray();
    if (const auto parsed = m_parser(edid)) {
        for (auto it = parsed->begin(); it != parsed->end(); ++it)
            info.insert(it.key(), it.value());
    }
    return info;
}

// ManufacturerID and ProductName keep their registry type, while the three numbers become signed
// decimal text. A key is entered only when the product attributes hold its source, so callers
// cannot count on all five.
std::optional<QVariantMap> RavelAddition::detailedDeviceInfoFromAppleSilicon(std::uint32_t displayId) const
{
    const auto service = entry(findIOServiceForFirstGenAppleSilicon(displayId));
    if (!service || !service->properties)
        return std::nullopt;
    QVariantMap info;
    const dmr::PropertyDict* attributes = child(*service->properties, kDisplayAttributes);
    if (!attributes)
        return info;
    const dmr::PropertyDict* product = child(*attributes, kProductAttributes);
    if (!product || product->empty())
        return std::nullopt;
    if (product->contains("ManufacturerID"))
        info.insert(QStringLiteral("vendorName"), toVariant((*product)["ManufacturerID"]));
    if (product->contains("ProductName"))
        info.insert(QStringLiteral("modelName"), toVariant((*product)["ProductName"]));
    if (product->contains("ProductID"))
        info.insert(QStringLiteral("productID"), signedText(*product, "ProductID"));
    if (product->contains("LegacyManufacturerID"))
        info.insert(QStringLiteral("venderID"), signedText(*product, "LegacyManufacturerID"));
    if (product->contains("SerialNumber"))
        info.insert(QStringLiteral("serialNumber"), signedText(*product, "SerialNumber"));
    return info;
}

std::optional<QString> RavelAddition::displayName(std::uint32_t displayId) const
{
    logRoad();
    if (isAppleSiliconChip())
        return displayNameFromAppleSilicon(displayId);
    return displayNameFromEDID(displayId);
}

QString RavelAddition::displayNameFromEDID(std::uint32_t displayId) const
{
    const auto framebuffer = entry(findIOServiceForIntel(displayId));
    if (framebuffer && framebuffer->properties) {
        // The value is a dictionary of names; the first in its iteration order is taken, whatever
        // its key.
        const dmr::PropertyDict* names = child(*framebuffer->properties, "DisplayProductName");
        if (names && !names->empty() && names->begin()->is_string())
            return QString::fromStdString(names->begin()->get<std::string>());
    }
    return QStringLiteral("Unknown");
}

// The two failure answers differ: no service, no properties or empty product attributes give
// "Unknown", while missing display attributes or a ProductName that is no string give nullopt.
std::optional<QString> RavelAddition::displayNameFromAppleSilicon(std::uint32_t displayId) const
{
    const auto service = entry(findIOServiceForFirstGenAppleSilicon(displayId));
    if (!service || !service->properties)
        return QStringLiteral("Unknown");
    const dmr::PropertyDict* attributes = child(*service->properties, kDisplayAttributes);
    if (!attributes)
        return std::nullopt;
    const dmr::PropertyDict* product = child(*attributes, kProductAttributes);
    if (!product || product->empty())
        return QStringLiteral("Unknown");
    if (!product->contains("ProductName") || !(*product)["ProductName"].is_string())
        return std::nullopt;
    return QString::fromStdString((*product)["ProductName"].get<std::string>());
}

std::uint32_t RavelAddition::findDisplayIOService(std::uint32_t displayId) const
{
    logRoad();
    return isAppleSiliconChip() ? findIOServiceForFirstGenAppleSilicon(displayId) : findIOServiceForIntel(displayId);
}

std::optional<RavelAddition::MatchNumbers> RavelAddition::matchNumbers(std::uint32_t displayId) const
{
    const auto display = m_services.display(displayId);
    if (!display)
        return std::nullopt;
    return MatchNumbers{display->vendorNumber, display->modelNumber, display->serialNumber};
}

std::uint32_t RavelAddition::findIOServiceForIntel(std::uint32_t displayId) const
{
    const auto wanted = matchNumbers(displayId);
    if (!wanted)
        return 0;
    for (const dmr::RegistryEntry& e : m_services.registryEntries()) {
        if (e.className != dmr::kFramebufferClass)
            continue;
        // A framebuffer without display information ends the search.
        if (!e.properties)
            return 0;
        // All three numbers must agree. Displays that report the same three cannot be told apart,
        // and each of their IDs gets the first such entry listed.
        if (number32(*e.properties, "DisplayVendorID") == wanted->vendor
            && number32(*e.properties, "DisplayProductID") == wanted->model
            && number32(*e.properties, "DisplaySerialNumber") == wanted->serial)
            return e.handle;
    }
    return 0;
}

// Returns the first matching handle of one class, or 0. *hadProductAttributes is only ever set to
// true, for a service with non-empty product attributes whether or not it matches, so the caller
// must clear it beforehand.
std::uint32_t RavelAddition::searchDisplayServices(const char* className, const MatchNumbers& wanted,
                                                   bool* hadProductAttributes) const
{
    for (const dmr::RegistryEntry& e : m_services.registryEntries()) {
        if (e.className != className || !e.properties)
            continue;
        // Stays at three zeros for a service without display attributes, which therefore matches
        // only a display whose numbers are all 0. This is how such an entry can reach
        // detailedDeviceInfoFromAppleSilicon.
        MatchNumbers found;
        if (const dmr::PropertyDict* attributes = child(*e.properties, kDisplayAttributes)) {
            const dmr::PropertyDict* product = child(*attributes, kProductAttributes);
            if (!product || product->empty())
                continue;
            *hadProductAttributes = true;
            found = {number32(*product, "LegacyManufacturerID"), number32(*product, "ProductID"),
                     number32(*product, "SerialNumber")};
        }
        if (found.vendor == wanted.vendor && found.model == wanted.model && found.serial == wanted.serial)
            return e.handle;
    }
    return 0;
}

std::uint32_t RavelAddition::findIOServiceForFirstGenAppleSilicon(std::uint32_t displayId) const
{
    const auto wanted = matchNumbers(displayId);
    if (!wanted)
        return 0;
    bool hadProductAttributes = false;
    const std::uint32_t handle = searchDisplayServices(dmr::kFirstGenDisplayClass, *wanted, &hadProductAttributes);
    // The second-generation class is searched only when no first-generation service had product
    // attributes. If one had them but belongs to another display, the answer is 0 without a
    // further search.
    if (handle || hadProductAttributes)
        return handle;
    return findIOServiceForSecondGenAppleSilicon(displayId);
}

std::uint32_t RavelAddition::findIOServiceForSecondGenAppleSilicon(std::uint32_t displayId) const
{
    const auto wanted = matchNumbers(displayId);
    if (!wanted)
        return 0;
    bool hadProductAttributes = false;
    return searchDisplayServices(dmr::kSecondGenDisplayClass, *wanted, &hadProductAttributes);
}

// Asks for the registry entries again, so a handle whose entry is no longer listed gives nullopt,
// just as handle 0 does.
std::optional<dmr::RegistryEntry> RavelAddition::entry(std::uint32_t handle) const
{
    if (handle == 0)
        return std::nullopt;
    for (dmr::RegistryEntry& e : m_services.registryEntries()) {
        if (e.handle == handle)
            return std::move(e);
    }
    return std::nullopt;
}

QVariantMap RavelAddition::identityEntries(const dmr::EdidIdentity& identity)
{
    return {
        {QStringLiteral("EDIDVersion"), identity.version},
        {QStringLiteral("EDIDRevision"), identity.revision},
        {QStringLiteral("vendorName"), QString::fromStdString(identity.vendorName)},
        {QStringLiteral("modelName"), QString::fromStdString(identity.modelName)},
        {QStringLiteral("productID"), QString::fromStdString(identity.productID)},
        {QStringLiteral("serialNumber"), QString::fromStdString(identity.serialNumber)},
    };
}

// Recurses once per nesting level. A null becomes an invalid QVariant, and inside a list or map it
// keeps its place, so indexes and keys stay as they were.
QVariant RavelAddition::toVariant(const dmr::PropertyDict& value)
{
    if (value.is_object()) {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(*it));
        return map;
    }
    if (value.is_array()) {
        QVariantList list;
        for (const auto& item : value)
            list.append(toVariant(item));
        return list;
    }
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_unsigned())
        return QVariant::fromValue(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return QVariant::fromValue(value.get<std::int64_t>());
    if (value.is_number_float())
        return value.get<double>();
    return {};
}
