// The firmware update dialog's window: one frameless child window of the main
// window whose controls switch between the offer, the release notice, the
// progress and the result views of a FirmwareUpdatePopUp, which it follows.
// The shared window shows every update; the application delegate's own
// window carries the start-up offer and hands Run over to the shared one.
#pragma once

#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"

#include <QWidget>

#include <functional>
#include <memory>

class CustomImageButton;
class QCheckBox;
class QLabel;
class QProgressBar;
class QTextEdit;

class FirmwareUpdateWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 556;
    static constexpr int kHeight = 250;
    static constexpr int kNoticeHeight = 436;

    // The shared dialog's window, made on first use over the main window.
    static FirmwareUpdateWindow& shared();
    // A window with a behaviour of its own, showing the offer.
    static FirmwareUpdateWindow* createOffer(QWidget* mainWindow);
    ~FirmwareUpdateWindow() override;

    FirmwareUpdatePopUp& popup() const { return *m_popup; }

    // The buttons.
    void closeButtonPressed();
    void confirmButtonPressed();
    void runButtonPressed();
    void fileOpenButtonPressed();
    void doNotShowButtonHandler();
    void checkNoticeButtonPressed();
    void handleWindowCloseEvent();
    // The shared dialog downloads the current model's package and updates,
    // with the main window greyed; nothing without a listed monitor.
    static void downloadFirmwareZipFileFromServer();

    QLabel* title() const { return m_popUpTitle; }
    QLabel* message() const { return m_pPopUpMessageLabel; }
    QLabel* updateNote() const { return m_pUpdateNoteLabel; }
    QProgressBar* progressBar() const { return m_pProgressBarIndicator; }
    CustomImageButton* confirmButton() const { return m_pConfirmButton; }
    CustomImageButton* closeButton() const { return m_pCloseButton; }
    CustomImageButton* fileOpenButton() const { return m_pFileOpenButton; }
    CustomImageButton* cancelButton() const { return m_pCancelButton; }
    CustomImageButton* runButton() const { return m_pRunButton; }
    CustomImageButton* detailsButton() const { return m_pCheckNoticeButton; }
    CustomImageButton* bigCancelButton() const { return m_pCloseBigButton; }
    QCheckBox* doNotShowBox() const { return m_pDoNotShowButton; }
    QTextEdit* noticeText() const { return m_pNoticeTextField; }
    QLabel* noticeVersion() const { return m_pNoticeVersionTextField; }
    QLabel* noticeDate() const { return m_pNoticeDateTextField; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    FirmwareUpdateWindow(FirmwareUpdatePopUp* popup, std::unique_ptr<FirmwareUpdatePopUp> owned, QWidget* parent);
    void buildWindow();
    void showView(FirmwareUpdatePopUp::View view);
    void showResult(FirmwareUpdatePopUp::View view);
    void showProgress();
    void showNotice();
    void showOfferView();
    void setTitle(const char* key);
    void showOnly(std::initializer_list<QWidget*> shown);
    // Frames are given from the bottom left of the window, as points.
    void place(QWidget* widget, int x, int y, int width, int height);
    void checkAndShowWindow();
    void moveWindowsToCenter();
    void closeWindow();
    void refreshMessage();
    void afterSettingsPause(std::function<void()> step);

    std::unique_ptr<FirmwareUpdatePopUp> m_owned;
    FirmwareUpdatePopUp* m_popup;
    QLabel* m_popUpTitle = nullptr;
    QLabel* m_pPopUpMessageLabel = nullptr;
    QLabel* m_pUpdateNoteLabel = nullptr;
    QProgressBar* m_pProgressBarIndicator = nullptr;
    CustomImageButton* m_pConfirmButton = nullptr;
    CustomImageButton* m_pCloseButton = nullptr;
    CustomImageButton* m_pFileOpenButton = nullptr;
    CustomImageButton* m_pCancelButton = nullptr;
    CustomImageButton* m_pRunButton = nullptr;
    CustomImageButton* m_pCheckNoticeButton = nullptr;
    CustomImageButton* m_pCloseBigButton = nullptr;
    QTextEdit* m_pNoticeTextField = nullptr;
    QLabel* m_pNoticeVersionTextField = nullptr;
    QLabel* m_pNoticeDateTextField = nullptr;
    QCheckBox* m_pDoNotShowButton = nullptr;
    bool m_closing = false;
};
