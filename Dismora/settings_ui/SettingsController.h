#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class CustomImageButton;
class CustomSwitchButton;
class QLabel;
class QStackedWidget;

// The settings window: the General tab (start at login, automatic update,
// version) and the Link tab (help manual, the maker's home page). Closing
// it posts "SETTINGS_DIALOG_CLOSE_EVENT".
class SettingsController : public QWidget {
    Q_OBJECT
public:
    // Opens a web address in the user's browser; tests put their own in place.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void setUrlOpener(UrlOpener opener);

    // The home page setting ("HomePageURL"), or the built-in address.
    static QUrl homePage(const QString& plist);
    // Only an https address on the maker's host is ever opened.
    static bool isHomePageAddress(const QUrl& url);

    explicit SettingsController(QWidget* parent = nullptr);
    ~SettingsController() override;

    void displaySettingsView(int tab);
    bool isGeneral() const { return m_isGeneral; }

    // General tab.
    void onAutoStartClick();
    void onAutoUpdateClick();
    // Link tab.
    void onHomepageButtonClick();
    void onHelpManualButtonClick();
    void onCloseButtonClick();

    CustomSwitchButton* autoStartSwitch() const { return m_pBtnAutoStart; }
    CustomSwitchButton* autoUpdateSwitch() const { return m_pBtnAutoUpdate; }
    CustomImageButton* generalButton() const { return m_pSettingsGeneralBtn; }
    CustomImageButton* linkButton() const { return m_pSettingsLinkBtn; }
    CustomImageButton* homePageButton() const { return m_pBtnHomepage; }
    CustomImageButton* helpManualButton() const { return m_pBtnHelpManual; }
    CustomImageButton* closeButton() const { return m_pBtnClose; }
    QWidget* currentTab() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildGeneral();
    QWidget* buildLink();
    void showSwitch(CustomSwitchButton* toggle, const char* heading, bool on);
    QString plistPath() const;
    void removeModalProperty();

    CustomImageButton* m_pBtnClose = nullptr;
    CustomImageButton* m_pSettingsGeneralBtn = nullptr;
    CustomImageButton* m_pSettingsLinkBtn = nullptr;
    QStackedWidget* m_tabs = nullptr;
    QWidget* m_pViewSettingsGeneral = nullptr;
    QWidget* m_pViewSettingsLink = nullptr;
    CustomSwitchButton* m_pBtnAutoStart = nullptr;
    CustomSwitchButton* m_pBtnAutoUpdate = nullptr;
    CustomImageButton* m_pBtnHelpManual = nullptr;
    CustomImageButton* m_pBtnHomepage = nullptr;
    bool m_isGeneral = true;
    bool m_bIsAutoUpdateOn = true;
};
