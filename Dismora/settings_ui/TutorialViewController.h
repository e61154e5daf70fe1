#pragma once

#include <QPixmap>
#include <QWidget>

#include <array>

class CustomImageButton;
class QLabel;

// The three-page guided tour over the main window's content. Forward and
// back step through the pages; the close button removes the tour and posts
// "TUTORIAL_DIALOG_CLOSE_EVENT". It covers the whole window, so it takes the
// keyboard as it shows and keeps it among its own controls: none of the
// covered ones beneath it takes a key.
class TutorialViewController : public QWidget {
    Q_OBJECT
public:
    struct Page {
        int explanationTwoTop;
        const char* one;
        const char* two;
        const char* three;  // null: explanation 3 and its marker hidden
        int back;           // 1 shown, 0 hidden, -1 unchanged
        int forward;
        const char* pictureKey;
    };
    // Pages 1 to 3.
    static const Page& page(int number);
    static int currentPage() { return s_pageNumber; }

    // The pictures of pages 1 to 3.
    explicit TutorialViewController(std::array<QPixmap, 3> pictures, QWidget* parent = nullptr);

    void forwardButtonPressed();
    void backButtonPressed();
    void refreshButtonPressed();

    QWidget* firstView() const;
    QWidget* lastView() const;
    CustomImageButton* backButton() const { return m_pTutorialBackButton; }
    CustomImageButton* forwardButton() const { return m_pTutorialForwardButton; }
    CustomImageButton* closeButton() const { return m_pRefreshButton; }
    QLabel* explanation(int n) const;
    QLabel* picture() const { return m_pMainImageView; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadPage(int number);
    // The tour's own controls that the keyboard reaches, in keyboard order.
    QList<QWidget*> keyboardStops() const;
    void showPicture();

    static int s_pageNumber;
    std::array<QPixmap, 3> m_pictures;
    int m_shownPage = 1;
    QLabel* m_pTutorialTitleLabel = nullptr;
    QLabel* m_pMainImageView = nullptr;
    QLabel* m_pLabelOneInfo = nullptr;
    QLabel* m_pLabelTwoInfo = nullptr;
    QLabel* m_pLabelThreeInfo = nullptr;
    QLabel* m_pNumThreeImageView = nullptr;
    QWidget* m_pNum2Spacer = nullptr;
    CustomImageButton* m_pTutorialBackButton = nullptr;
    CustomImageButton* m_pTutorialForwardButton = nullptr;
    CustomImageButton* m_pRefreshButton = nullptr;
};
