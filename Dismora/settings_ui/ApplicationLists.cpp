/*
 * Finds the installed applications and brings the stored per-monitor entries into line with them.
 * updateInstalledApplications starts a round, and runQuery repeats it on a timer while the answer
 * is empty. Once there are applications, it either filters the stored lists or, where the monitor
 * has no preset list, writes the defaults. The filtered lists stay in memory until a save method
 * writes them. The context's functions are called afresh at each use, so the result follows
 * whichever monitor is current then.
 */
#include "Dismora/settings_ui/ApplicationLists.h"

#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "platform/notify/DelayedCall.h"

#include <QLoggingCategory>
#include <QVariantMap>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAppLists, "dismora.applists")

namespace {

// Compared whole and case-sensitively with the bundle identifier, so a variant of an identifier
// needs its own entry.
const char* const kExcludedIdentifiers[] = {"com.apple.launchpad.launcher", "kr.ravelwork.Tilewright",
                                            "com.QVTR.-.Twinhelm",          "qvx.Dismora",
                                            "com.QVTR.-.Dismora",           "QVTR.Huebench"};
const char* const kExcludedNames[] = {"Huescout", "Panelcourt"};
// The order here is the order of the default entries. The table also decides in
// updateSelectedInstalledApp whether entries of missing applications stay, so a change affects
// both.
const char* const kDefaultApplications[] = {"com.apple.Safari", "com.apple.QuickTimePlayerX", "com.apple.FaceTime",
                                            "com.apple.Photos", "com.apple.PhotoBooth"};

QString nameOf(const QVariant& record)
{
    return record.toMap().value(QStringLiteral("DisplayName")).toString();
}

QString identifierOf(const QVariant& record)
{
    return record.toMap().value(QStringLiteral("BundleIdentifier")).toString();
}

}  // namespace

ApplicationLists::ApplicationLists(Context context, QObject* parent) : QObject(parent), m_context(std::move(context))
{
}

QVariantList ApplicationLists::installedList(const std::vector<dmr::InstalledApplication>& apps,
                                             const QString& ownIdentifier)
{
    QVariantList out;
    for (const dmr::InstalledApplication& app : apps) {
        const QString id = QString::fromStdString(app.bundleIdentifier);
        const QString name = QString::fromStdString(app.displayName);
        const bool excluded =
            id == ownIdentifier
            || std::any_of(std::begin(kExcludedIdentifiers), std::end(kExcludedIdentifiers),
                           [&id](const char* e) { return id == QLatin1String(e); })
            || std::any_of(std::begin(kExcludedNames), std::end(kExcludedNames),
                           [&name](const char* e) { return name == QLatin1String(e); });
        if (excluded)
            continue;
        // Exclusion was tested on the raw name; the no-break spaces are replaced only in the name
        // that is shown and sorted.
        QString shown = name;
        shown.replace(QChar(0x00A0), QLatin1Char(' '));
        out.append(QVariantMap{{QStringLiteral("DisplayName"), shown}, {QStringLiteral("BundleIdentifier"), id}});
    }
    // Names compare by character code, so "Zoom" comes before "apple". Equal names keep the order
    // in which they were reported.
    std::stable_sort(out.begin(), out.end(), [](const QVariant& a, const QVariant& b) { return nameOf(a) < nameOf(b); });
    return out;
}

// The first record that matches by identifier or by name decides. An identifier match also
// refreshes the name: ["Old", "a.b", 11] with an installed "New" under "a.b" becomes ["New",
// "a.b", 11]. A name match leaves the entry as it is.
bool ApplicationLists::updateSelectedInstalledApp(QVariantList& entry, const QVariantList& installed)
{
    const QString name = entry.value(0).toString();
    const QString id = entry.value(1).toString();
    for (const QVariant& record : installed) {
        // Records without an identifier are passed over here, otherwise one would match any entry
        // whose identifier is empty as well.
        if (!identifierOf(record).isEmpty() && identifierOf(record) == id) {
            if (!entry.isEmpty())
                entry[0] = nameOf(record);
            return true;
        }
        if (nameOf(record) == name)
            return true;
    }
    // While any default application is installed, entries of applications
    // that are gone stay listed.
    return std::any_of(installed.begin(), installed.end(), [](const QVariant& record) {
        return std::any_of(std::begin(kDefaultApplications), std::end(kDefaultApplications),
                           [&record](const char* d) { return identifierOf(record) == QLatin1String(d); });
    });
}

QVariantList ApplicationLists::defaultAppList(const QVariantList& installed)
{
    QVariantList out;
    for (const char* id : kDefaultApplications) {
        for (const QVariant& record : installed) {
            if (identifierOf(record) == QLatin1String(id)) {
                // The explicit QVariant keeps the three values together as one nested entry;
                // appending the bare list would add them as three separate elements.
                out.append(QVariant(QVariantList{nameOf(record), identifierOf(record), kCustomPictureMode}));
                break;
            }
        }
    }
    return out;
}

void ApplicationLists::updateInstalledApplications()
{
    m_apps.clear();
    m_retriesLeft = kQueryRetries;
    // Makes a retry still pending from an earlier round do nothing, so two chains of retries never
    // run side by side.
    ++m_generation;
    runQuery();
}

void ApplicationLists::runQuery()
{
    ++m_queries;
    m_apps = installedList(m_context.installed(), m_context.ownIdentifier);
    // With 30 retries the first empty answer leaves 29 and waits a second; the 31st finds 0 and
    // gives up, after about 30 seconds. Giving up emits no signal.
    if (m_apps.isEmpty()) {
        // The desktop's application index may not be ready just after login.
        if (m_retriesLeft-- <= 0) {
            qCWarning(lcAppLists, "no installed applications found; giving up until the next monitor change");
            return;
        }
        const unsigned generation = m_generation;
        dmr::DelayedCall::after(kQueryRetryMs, this, [this, generation] {
            if (generation == m_generation)
                runQuery();
        });
        return;
    }
    const QString plist = m_context.plist();
    // Before the first initialisation there is no monitor to keep lists for.
    if (plist.isEmpty() || m_context.currentStorageId().isEmpty()) {
        emit installedApplicationsChanged();
        return;
    }
    // Only an invalid value, meaning no list, brings the defaults. A list that is valid but empty
    // goes through the normal update, so it is not filled again.
    if (MonitorSettingsStore::getApplicationPresetList(plist, m_context.currentStorageId()).isValid())
        updateSelectedApplications();
    else
        addDefaultApplications();
    emit installedApplicationsChanged();
}

// Filters a copy: dropped entries and refreshed names show in the result, not in the stored value.
QVariantList ApplicationLists::keptEntries(const QVariant& stored, const QVariantList& installed)
{
    QVariantList out;
    for (const QVariant& item : stored.toList()) {
        QVariantList entry = item.toList();
        if (updateSelectedInstalledApp(entry, installed))
            out.append(QVariant(entry));
    }
    return out;
}

void ApplicationLists::updateSelectedApplications()
{
    const QString plist = m_context.plist();
    m_selected = keptEntries(MonitorSettingsStore::getApplicationPresetList(plist, m_context.currentStorageId()), m_apps);
    m_selectedAppPos =
        keptEntries(MonitorSettingsStore::getApplicationPosEditList(plist, m_context.appPosStorageId()), m_apps);
    // Sorted after the names were refreshed. Only the position list is sorted; the preset list
    // keeps its stored order.
    std::stable_sort(m_selectedAppPos.begin(), m_selectedAppPos.end(), [](const QVariant& a, const QVariant& b) {
        return a.toList().value(0).toString() < b.toList().value(0).toString();
    });
}

void ApplicationLists::addDefaultApplications()
{
    const QVariantList defaults = defaultAppList(m_apps);
    const QString plist = m_context.plist();
    MonitorSettingsStore::saveApplicationPresetList(plist, m_context.currentStorageId(), defaults);
    MonitorSettingsStore::saveApplicationPosEditList(plist, m_context.appPosStorageId(), defaults);
    // Reads both lists back, so memory holds what the store returns and not the local defaults.
    updateSelectedApplications();
}

bool ApplicationLists::saveSelectedApplicationInPlist()
{
    return MonitorSettingsStore::saveApplicationPresetList(m_context.plist(), m_context.currentStorageId(), m_selected);
}

bool ApplicationLists::saveSelectedApplicationInAppPosEditInPlist()
{
    return MonitorSettingsStore::saveApplicationPosEditList(m_context.plist(), m_context.appPosStorageId(),
                                                            m_selectedAppPos);
}
