// What the firmware windows share: their placement over the main window,
// the machine facts they read (tests put their own in place), the update
// server's files fetched off the interface thread, and the configuration
// data of the service warning and the Thunderbolt-4 model.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>
#include <optional>

class AppDelegate;
class QWidget;

namespace fwui {

// The machine as the firmware windows see it. Every member has a default
// that reads the real machine; tests replace members and restore with reset().
struct Environment {
    std::function<QString()> countryCode;                         // two letters of the user's locale
    std::function<int()> standardOffsetSeconds;                   // the system time zone, daylight saving left out
    std::function<QString()> installedVersion;                    // the application's own version
    std::function<bool(const QUrl&)> openUrl;                     // the desktop's opener of addresses and folders
    std::function<QString()> downloadsFolder;                     // the user's downloads folder
    std::function<QString(const QString& name)> vendorPlistPath;  // the controller installer's record
    // The Thunderbolt controller's version over the monitor's bridge: two
    // hexadecimal digits; none when no bridge answered.
    std::function<std::optional<QString>(const QString& model)> controllerVersion;

    static Environment& current();
    static void reset();
};

// Configuration data: the service warning's product lines, product IDs and
// server folders, and the one Thunderbolt-4 model.
struct Tables {
    struct WarningLine {
        QString productLine;
        QList<int> productIds;
        QString folder;
        QString resource;  // the text shown for a listed monitor (Korea's is named after its model)
    };
    WarningLine northAmerica;  // Canada and the United States share it
    WarningLine korea;
    QString tbt4ModelName;
    QList<quint32> tbt4ModelNumbers;  // the display model numbers of that model

    // The installed tables; in a process that installed none (tests), the
    // shipped file read on first use, empty when it cannot be read (logged).
    static Tables current();
    static void install(const Tables& tables);
    // Reads and installs FirmwareWindows.json at start-up; false with the reason.
    static bool installShipped(QString* error);
    // False with "<path>: <reason>" when the file is no regular file of
    // bounded size, no JSON object, lacks a table or holds a value of the wrong type.
    static bool loadJson(const QString& path, Tables* out, QString* error);
};

// The drop of every firmware popup below the main window's centre.
constexpr int kPopupDrop = 12;

QWidget* mainWindowWidget();
// Places window centred over the main window, kPopupDrop lower; onlyWhenVisible
// leaves it where it is while the main window is hidden.
void placeOverMainWindow(QWidget* window, bool onlyWhenVisible);
// Makes window a frameless child window of the main window, above it.
void makeChildWindow(QWidget* window);
// Shows window in front of the others as the active window.
void bringToFront(QWidget* window);
// A window of the start-up chain opens: the main window greys, its own flag
// says it is up and the chain's later windows wait for it from now on.
void openChainWindow(bool AppDelegate::*ownFlag);
// A notice window opens: the main window greys, and the in-progress flag is
// cleared unless an update really runs.
void openNoticeWindow();
// Any firmware popup closes: the main window is handed back.
void restoreMainWindow();
// The application's text of a key.
QString text(const char* key);

// A file of the update server, fetched on the calling thread (never the
// interface thread); none when it could not be fetched whole.
std::optional<QByteArray> fetchServerFile(const QString& path, qint64 limit, int timeoutMs);
// The address of a path on the update server (its segments already encoded).
QUrl serverUrl(const QString& encodedPath);
// Whether url reaches the configured update server by an allowed scheme.
bool isOnUpdateServer(const QUrl& url);
// A file name the update server names, as a plain base name: letters,
// digits, '.', '_' and '-', starting with a letter or digit, no "..", at most
// 200 characters; none otherwise.
std::optional<QString> plainFileName(const QString& name);
// UTF-8 text with every CR LF pair removed; none when the bytes are no UTF-8.
std::optional<QString> serverText(const QByteArray& bytes);

}  // namespace fwui
