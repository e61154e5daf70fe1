#pragma once

#include <QComboBox>

// A combo box that says when its list closes, whether or not an item was
// chosen: QComboBox itself only reports a choice. `listDismissed` comes once
// per closing, after the chosen item (if any) is current; a keyboard change
// on the closed box counts as one closing too.
class DismissComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DismissComboBox(QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

signals:
    void listDismissed();

private:
    bool m_listOpen = false;
    bool m_dismissPending = false;
};
