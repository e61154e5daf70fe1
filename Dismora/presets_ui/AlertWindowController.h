#pragma once

#include <QWidget>

class CustomImageButton;
class QLabel;

// A warning child window: a text, OK and a close cross. A warning that
// announces its buttons posts "onCustomButtonClickedNotification" with
// "ConfirmAlert" (OK) or "CrossAlert" (cross); every warning reports closed().
class AlertWindowController : public QWidget {
    Q_OBJECT
public:
    AlertWindowController(QWidget* parent, const QString& textKey, bool announceButtons);

    // Places the warning centred over over, dropped by the given offset, and shows it.
    void showCentredOver(const QWidget* over, int dropBy);
    // OK, the cross and the application's close-all end the warning alike.
    void handleCloseButtonClickEvent();

    CustomImageButton* okButton() const { return m_ok; }
    CustomImageButton* crossButton() const { return m_cross; }
    QLabel* textLabel() const { return m_text; }

signals:
    void closed();

private:
    void finish(const char* identifier);

    QLabel* m_text = nullptr;
    CustomImageButton* m_ok = nullptr;
    CustomImageButton* m_cross = nullptr;
    bool m_announce = false;
};
