#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class CustomImageButton;
class QLabel;
class QPushButton;

// The application-position monitor chooser: up to four connected monitors
// with their names and layout previews. OK makes the marked monitor the
// application-position monitor (stored, with a default application list for
// a monitor without one); Cancel and a display change store nothing.
class MonitorSelectionWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlots = 4;

    explicit MonitorSelectionWindowController(QWidget* parent);
    ~MonitorSelectionWindowController() override;

    // The image name of a slot in that layout.
    static QString getMonitorImageName(const QString& layoutId, bool selected);

    void UpdateConnectedMonitorView();
    void selectMonitor(int slot);  // 1 to 4
    void onOkButtonClicked();
    void onCancelButtonClicked();

    QPushButton* monitorButton(int slot) const { return m_buttons.at(static_cast<std::size_t>(slot - 1)); }
    QLabel* monitorName(int slot) const { return m_names.at(static_cast<std::size_t>(slot - 1)); }
    CustomImageButton* okButton() const { return m_ok; }
    CustomImageButton* cancelButton() const { return m_cancel; }
    std::uint32_t currentSelectedIndex() const { return m_iCurrentSelectedMonitorIndex; }

private:
    void showImage(int slot, const QString& name, const QString& layoutId, bool selected);
    void closeChooser();

    std::array<QPushButton*, kSlots> m_buttons{};
    std::array<QLabel*, kSlots> m_names{};
    std::array<QString, kSlots> m_modes;
    CustomImageButton* m_ok = nullptr;
    CustomImageButton* m_cancel = nullptr;
    CustomImageButton* m_close = nullptr;
    std::uint32_t m_iCurrentSelectedMonitorIndex = 0;
    std::uint32_t m_iConnectedMonitorIndex = 0;
    bool m_closed = false;
};
