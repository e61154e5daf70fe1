#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// Tells the user at start-up that a conflicting application is installed.
// Its OK button, and its close button alike, let the application go on with
// its initialisation.
class DismoraPopup : public QWidget {
    Q_OBJECT
public:
    DismoraPopup(bool tilewrightInstalled, bool relaymarkInstalled, QWidget* parent = nullptr);

    void setDelegate(std::function<void()> popupWindowClosedCallback) { m_delegate = std::move(popupWindowClosedCallback); }
    void setDisplayString(const QString& text);
    QString displayString() const;
    void handleOKButtonClickEvent();

    QPushButton* okButton() const { return m_pButtonOK; }
    QPushButton* closeButton() const { return m_pBtnClose; }

    // The message key for the installed applications; empty for neither.
    static QString messageKey(bool tilewrightInstalled, bool relaymarkInstalled);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_pLableDescription = nullptr;
    QLabel* m_pLableHeader = nullptr;
    QPushButton* m_pBtnClose = nullptr;
    QPushButton* m_pButtonOK = nullptr;
    std::function<void()> m_delegate;
    bool m_done = false;
};
