/*
 * Runs a three-page tour from one constant table: loadPage copies a row into the labels, spacer
 * and buttons, and showPicture scales that page's pixmap into the room left for it. Forward and
 * back step a static page number shared by all instances, while m_shownPage belongs to the
 * instance and picks the picture. The constructor starts at page 1 and the close button sets the
 * shared number back to 0. Tab keys stay inside because the focus step works on the tour's own
 * list of stops and wraps round at its ends.
 */
#include "Dismora/settings_ui/TutorialViewController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/settings_ui/PageFonts.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

int TutorialViewController::s_pageNumber = 0;

namespace {

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

// The -1 entries rely on pages being reached one step at a time. Page 1 leaves the forward button
// alone because it comes from construction or from page 2, which shows both buttons; page 3
// likewise finds the back button already shown. A direct jump from page 3 to page 1 would leave
// forward hidden.
const TutorialViewController::Page kPages[] = {
    {40, "TUTORIAL_LABEL_1_LOC_REF", "TUTORIAL_LABEL_2_LOC_REF", nullptr, 0, -1,
     "ScreenSplit image, Image description, Number 1 is the Monitor selection area located Left top , Number 2 is "
     "the Application position icon."},
    {12, "TUTORIAL_LABEL_3_LOC_REF", "TUTORIAL_LABEL_4_LOC_REF", "TUTORIAL_LABEL_5_LOC_REF", 1, 1,
     "Monitor Settings image, Image description, Number 1 is Main menu Monitor Settings, Number 2 is Main menu Game "
     "Settings, Number 3 is the \"Apply All\" button in Monitor settings."},
    {25, "TUTORIAL_LABEL_6_LOC_REF", "TUTORIAL_LABEL_7_LOC_REF", nullptr, -1, 0,
     "My Application Preset, Image description, Number 1 is My application preset table, Number 2 is My "
     "Application preset's Edit button."},
};

CustomImageButton* navButton(const QString& title, QWidget* parent)
{
    auto* button = new CustomImageButton(parent);
    button->setText(title);
    button->setMinimumSize(90, 30);
    button->cornerRadius = 6;
    button->setLookColours(QColor(60, 60, 66), QColor(90, 90, 96), QColor(236, 56, 104), QColor(236, 56, 104),
                           QColor(150, 150, 150));
    return button;
}

}  // namespace

// The number must be 1 to 3; it is not checked here, so the callers keep the range.
const TutorialViewController::Page& TutorialViewController::page(int number)
{
    return kPages[number - 1];
}

TutorialViewController::TutorialViewController(std::array<QPixmap, 3> pictures, QWidget* parent)
    : QWidget(parent)
    , m_pictures(std::move(pictures))
{
    setObjectName(QStringLiteral("TutorialViewController"));
    // A QWidget subclass paints a style sheet background only with this attribute. The type
    // selector below keeps the grey to the tour itself and off its children.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("TutorialViewController { background: #f2f2f2; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    auto* titleBar = new QWidget(this);
    titleBar->setAttribute(Qt::WA_StyledBackground);
    // Without a selector the rule reaches the bar's children too, which is what makes the title
    // text white.
    titleBar->setStyleSheet(QStringLiteral("background: black; color: white;"));
    auto* titleLayout = new QHBoxLayout(titleBar);
    m_pTutorialTitleLabel = new QLabel(text("TUTORIAL_HEADER"), titleBar);
    QFont titleFont = m_pTutorialTitleLabel->font();
    titleFont.setPointSize(13);
    titleFont.setBold(true);
    m_pTutorialTitleLabel->setFont(titleFont);
    m_pTutorialTitleLabel->setAccessibleName(m_pTutorialTitleLabel->text());
    m_pRefreshButton = CustomImageButton::closeButton(this, titleBar);
    titleLayout->addWidget(m_pTutorialTitleLabel, 1);
    titleLayout->addWidget(m_pRefreshButton);
    layout->addWidget(titleBar);

    m_pMainImageView = new QLabel(this);
    m_pMainImageView->setAlignment(Qt::AlignCenter);
    m_pMainImageView->setMinimumHeight(160);
    // The picture follows the label's size, never the other way round.
    m_pMainImageView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Sends the label's resize events to eventFilter, which scales the picture again.
    m_pMainImageView->installEventFilter(this);
    layout->addWidget(m_pMainImageView, 1);
    // Adds one row of a badge and a wrapping text. The label comes in by reference, so the call
    // fills the member; the badge is handed back only for row 3, the one that loadPage has to
    // hide.
    auto numbered = [this, layout](QLabel*& label, const char* number, QLabel** marker) {
        auto* row = new QHBoxLayout;
        auto* badge = new QLabel(QString::fromLatin1(number), this);
        badge->setFixedSize(20, 20);
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(QStringLiteral("background: #ec3868; color: white; border-radius: 10px;"));
        label = new QLabel(this);
        label->setWordWrap(true);
        row->setContentsMargins(24, 0, 24, 0);
        row->addWidget(badge);
        row->addWidget(label, 1);
        layout->addLayout(row);
        if (marker)
            *marker = badge;
    };
    numbered(m_pLabelOneInfo, "1", nullptr);
    m_pNum2Spacer = new QWidget(this);
    layout->addWidget(m_pNum2Spacer);
    numbered(m_pLabelTwoInfo, "2", nullptr);
    numbered(m_pLabelThreeInfo, "3", &m_pNumThreeImageView);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 0);
    m_pTutorialBackButton = navButton(QStringLiteral("<"), this);
    m_pTutorialForwardButton = navButton(QStringLiteral(">"), this);
    buttons->addWidget(m_pTutorialBackButton);
    buttons->addStretch();
    buttons->addWidget(m_pTutorialForwardButton);
    layout->addLayout(buttons);

    m_pRefreshButton->setAccessibleName(text("Move to MainMenu"));
    m_pTutorialForwardButton->setAccessibleName(text("next page"));
    m_pTutorialBackButton->setAccessibleName(text("previous page"));
    connect(m_pTutorialForwardButton, &QAbstractButton::clicked, this, [this] { forwardButtonPressed(); });
    connect(m_pTutorialBackButton, &QAbstractButton::clicked, this, [this] { backButtonPressed(); });
    connect(m_pRefreshButton, &QAbstractButton::clicked, this, [this] { refreshButtonPressed(); });
    // loadPage does not touch s_pageNumber, so the two are set side by side here. A new tour opens
    // on page 1 whatever number an earlier one left.
    loadPage(1);
    s_pageNumber = 1;
}

// Numbers other than 1 and 2 give the third label, which is hidden on pages with two explanations.
QLabel* TutorialViewController::explanation(int n) const
{
    return n == 1 ? m_pLabelOneInfo : n == 2 ? m_pLabelTwoInfo : m_pLabelThreeInfo;
}

QWidget* TutorialViewController::firstView() const
{
    return m_pTutorialTitleLabel;
}

// On page 3 this button is hidden, so it is not the last keyboard stop there.
QWidget* TutorialViewController::lastView() const
{
    return m_pTutorialForwardButton;
}

void TutorialViewController::loadPage(int number)
{
    const Page& p = page(number);
    // Must come before showPicture, which chooses the pixmap by this number.
    m_shownPage = number;
    showPicture();
    // A quarter of the table value in whole pixels: 40 gives 10, 12 gives 3 and 25 gives 6.
    m_pNum2Spacer->setFixedHeight(p.explanationTwoTop / 4);
    m_pLabelOneInfo->setText(text(p.one));
    m_pLabelTwoInfo->setText(text(p.two));
    // Before the application delegate exists, the interface language stands in for its current
    // language.
    const QString language =
        AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->getCurrentLanguage() : LocalizedStrings::uiLanguage();
    const bool chinese = PageFonts::scriptFor(language) == PageFonts::Script::Chinese;
    const QFont font = PageFonts::font({chinese ? PageFonts::Face::System : PageFonts::Face::Heading, false, 16});
    m_pLabelOneInfo->setFont(font);
    m_pLabelTwoInfo->setFont(font);
    // Text and badge must be hidden together, or a lone number 3 would stay on the page.
    m_pLabelThreeInfo->setVisible(p.three != nullptr);
    m_pNumThreeImageView->setVisible(p.three != nullptr);
    if (p.three) {
        m_pLabelThreeInfo->setText(text(p.three));
        m_pLabelThreeInfo->setFont(font);
    }
    if (p.back >= 0)
        m_pTutorialBackButton->setVisible(p.back == 1);
    if (p.forward >= 0)
        m_pTutorialForwardButton->setVisible(p.forward == 1);
    // The English description is itself the lookup key, so rewording it in the table also changes
    // which translation is found.
    m_pMainImageView->setAccessibleName(text(p.pictureKey));
}

bool TutorialViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The room changes with the explanations a page shows.
    if (watched == m_pMainImageView && event->type() == QEvent::Resize)
        showPicture();
    // The event is only observed; the label still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

QList<QWidget*> TutorialViewController::keyboardStops() const
{
    QList<QWidget*> stops;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // tour, and widgets outside it are filtered out.
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            stops.append(w);
    }
    return stops;
}

bool TutorialViewController::focusNextPrevChild(bool next)
{
    const QList<QWidget*> stops = keyboardStops();
    // Returning true reports the key as handled even with no stop, so the focus does not move on
    // to the covered controls.
    if (stops.isEmpty())
        return true;
    const auto at = static_cast<int>(stops.indexOf(focusWidget()));
    const auto count = static_cast<int>(stops.size());
    // A step back is written as count - 1 to keep the remainder from going negative. With 3 stops,
    // back from 0 gives (0 + 2) % 3 = 2 and forward from 2 gives 0. If no stop has the focus,
    // forward enters at the first and back at the last.
    const int to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TutorialViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const QList<QWidget*> stops = keyboardStops();
    // Focus that is already on one of the tour's stops is left where it is.
    if (!stops.isEmpty() && !stops.contains(window()->focusWidget()))
        stops.first()->setFocus(Qt::OtherFocusReason);
}

void TutorialViewController::showPicture()
{
    const QPixmap& picture = m_pictures[static_cast<std::size_t>(m_shownPage - 1)];
    // Leaves 8 pixels free on each side of the centred picture. A 400 x 216 label gives 384 x 200,
    // into which a 1600 x 1000 picture fits as 320 x 200. Scaling starts from the stored pixmap
    // each time, so repeated resizing does not blur it.
    const QSize room = m_pMainImageView->size() - QSize(16, 16);
    if (picture.isNull() || room.isEmpty()) {
        m_pMainImageView->clear();
        return;
    }
    m_pMainImageView->setPixmap(picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TutorialViewController::forwardButtonPressed()
{
    m_pTutorialForwardButton->setChecked(false);
    // On page 3 the next number is 4, so the press changes nothing.
    if (s_pageNumber + 1 >= 1 && s_pageNumber + 1 <= 3)
        loadPage(++s_pageNumber);
}

void TutorialViewController::backButtonPressed()
{
    m_pTutorialBackButton->setChecked(false);
    // On page 1 the previous number is 0, so the press changes nothing.
    if (s_pageNumber - 1 >= 1 && s_pageNumber - 1 <= 3)
        loadPage(--s_pageNumber);
}

void TutorialViewController::refreshButtonPressed()
{
    m_pRefreshButton->setChecked(false);
    s_pageNumber = 0;
    hide();
    // Without a parent the window no longer deletes the tour; whoever holds it has to. The post
    // comes last, so listeners find the tour hidden, detached and its page number 0.
    setParent(nullptr);
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("TUTORIAL_DIALOG_CLOSE_EVENT"));
}
