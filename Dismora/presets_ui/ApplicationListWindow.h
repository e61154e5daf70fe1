#pragma once

#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include "Dismora/presets_ui/AlertWindowController.h"

class CustomImageButton;
class InfoIcon;
class QListWidget;

// The application list editor: installed applications not in the list on
// the left, the list on the right, Add and Remove between them, desktop
// entries dropped onto the right, Save and Cancel. It edits the main
// window's in-memory preset list or application-position list, as the main
// window's flag says; Save leaves storing to the opener, Cancel reloads the
// stored lists. A list holds at most 15 applications.
class ApplicationListWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLimit = 16;  // a list reaching this many is refused
    static constexpr int kRetryMs = 1000;

    explicit ApplicationListWindow(QWidget* parent);
    ~ApplicationListWindow() override;

    void updateList();
    void updateInstalledApplications();
    void onAddBtnClicked();
    void onRemoveBtnClicked();
    void onSaveBtnClicked();
    void onCloseBtnClicked();
    void handleCloseButtonClickEvent();
    void setTraking(bool tracking);
    void rightTableRefresh();
    // A drop of files onto the right table: whether it is offered, and
    // whether it is taken.
    bool validateDrop(const QStringList& paths);
    bool acceptDrop();

    const QVariantList& leftList() const { return m_cObjLeftSideListPtr; }
    const QVariantList& rightList() const { return m_cObjRightSideListPtr; }
    QListWidget* leftTable() const { return m_left; }
    QListWidget* rightTable() const { return m_right; }
    CustomImageButton* addButton() const { return m_add; }
    CustomImageButton* removeButton() const { return m_remove; }
    CustomImageButton* saveButton() const { return m_save; }
    CustomImageButton* cancelButton() const { return m_cancel; }
    AlertWindowController* alertWindow() const { return m_cObjAlertWindowPtr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVariantList& editedList() const;
    bool preserListMode() const;
    void ShowAlertWindow();
    void dropAlert();
    void onCustomButtonClicked(const QString& identifier);
    void addSafariAppIfNotAdded();
    bool doesAddApplicationInAllApplicationsList(const QVariantList& entry) const;
    void removeMatchesFromLeft();
    void reloadTables();
    void selectionChanged(QListWidget* table);
    QString selectedNames(QListWidget* table) const;

    QListWidget* m_left = nullptr;
    QListWidget* m_right = nullptr;
    CustomImageButton* m_add = nullptr;
    CustomImageButton* m_remove = nullptr;
    CustomImageButton* m_save = nullptr;
    CustomImageButton* m_cancel = nullptr;
    CustomImageButton* m_close = nullptr;
    InfoIcon* m_cObjImageInfo = nullptr;
    QVariantList m_cObjLeftSideListPtr;
    QVariantList m_cObjRightSideListPtr;
    QVariantList m_cObjAppsListPtr;
    QVariantList m_cDragFilesInfo;
    QPointer<AlertWindowController> m_cObjAlertWindowPtr;
};
