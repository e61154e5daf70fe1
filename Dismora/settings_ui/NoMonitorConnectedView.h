#pragma once

#include <QWidget>

class QLabel;

// The page shown when no maker's monitor is connected or the displays mirror.
class NoMonitorConnectedView : public QWidget {
    Q_OBJECT
public:
    explicit NoMonitorConnectedView(QWidget* parent = nullptr);

    // Sets the text, in the bold 14-point face that Chinese and Japanese need.
    void setDisplayString(const QString& text, const QString& language);
    QLabel* element() const { return m_pLableNoMonitorConnecetdInfo; }

private:
    QLabel* m_pLableNoMonitorConnecetdInfo = nullptr;
};
