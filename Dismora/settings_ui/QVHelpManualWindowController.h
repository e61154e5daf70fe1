#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

// The help manual: the HTML manual of the user's language from the Help
// folder of the installed resources (the English one for a language without
// its own), in a text browser that follows links inside that folder only and
// never goes to the network. One window per process, a dialog of the main
// window, hidden on close and with the settings window that opened it, and
// reloaded on every showing.
class QVHelpManualWindowController : public QWidget {
    Q_OBJECT
public:
    static QVHelpManualWindowController& sharedInstance();

    // The manual's path for a preferred language: its own folder's when that
    // holds a manual, else the English one.
    static QString manualPath(const QString& resourceDir, const QString& language);

    void showHelpManualWindow();
    void loadWebView();
    void closeHelpManualWindow();

    QTextBrowser* browser() const { return m_cObjWebView; }
    QString loadedPath() const { return m_loadedPath; }

private:
    QVHelpManualWindowController();
    void followLink(const QUrl& url);

    QTextBrowser* m_cObjWebView = nullptr;
    QString m_loadedPath;
};
