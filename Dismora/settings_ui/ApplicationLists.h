#pragma once

#include "platform/workspace/Workspace.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <vector>

// The data behind application presets and application positions: the
// installed applications, the current monitor's preset entries and the
// application-position monitor's entries, kept in "Dismora2.plist" per
// monitor. A preset entry is [display name, identifier, picture mode]; an
// application-position entry starts with [display name, identifier].
class ApplicationLists : public QObject {
    Q_OBJECT
public:
    static constexpr quint64 kCustomPictureMode = 11;
    // An empty installed list is asked again every second, this many times.
    static constexpr int kQueryRetries = 30;
    static constexpr int kQueryRetryMs = 1000;

    // Where the lists are stored and which monitors they belong to.
    struct Context {
        std::function<QString()> plist;
        std::function<QString()> currentStorageId;
        std::function<QString()> appPosStorageId;
        std::function<std::vector<dmr::InstalledApplication>()> installed;
        QString ownIdentifier;
    };

    explicit ApplicationLists(Context context, QObject* parent = nullptr);

    // Installed records {"DisplayName", "BundleIdentifier"}, without the
    // applications that are never offered, sorted by name.
    static QVariantList installedList(const std::vector<dmr::InstalledApplication>& apps, const QString& ownIdentifier);
    // Whether entry stays listed; an application found under another name
    // gets its current name.
    static bool updateSelectedInstalledApp(QVariantList& entry, const QVariantList& installed);
    // [name, identifier, Custom] of the default applications that are installed.
    static QVariantList defaultAppList(const QVariantList& installed);

    void updateInstalledApplications();
    void updateSelectedApplications();
    void addDefaultApplications();
    bool saveSelectedApplicationInPlist();
    bool saveSelectedApplicationInAppPosEditInPlist();

    const QVariantList& m_cObjAppsListPtr() const { return m_apps; }
    QVariantList& m_cObjSelectedAppsListPtr() { return m_selected; }
    QVariantList& m_cObjSelectedAppsListAppPosPtr() { return m_selectedAppPos; }
    int queriesRun() const { return m_queries; }

signals:
    void installedApplicationsChanged();

private:
    void runQuery();
    static QVariantList keptEntries(const QVariant& stored, const QVariantList& installed);

    Context m_context;
    QVariantList m_apps;
    QVariantList m_selected;
    QVariantList m_selectedAppPos;
    int m_retriesLeft = 0;
    int m_queries = 0;
    unsigned m_generation = 0;
};
