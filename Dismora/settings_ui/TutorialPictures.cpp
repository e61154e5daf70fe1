#include "Dismora/settings_ui/TutorialPictures.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/presets_ui/MyApplicationPresetController.h"
#include "Dismora/presets_ui/ScreenSplitViewController.h"
#include "Dismora/settings_ui/CategoryViewController.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/MonitorSettingsPicture.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"

#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include <vector>

namespace {

constexpr int kDisc = 28;

QRect rectIn(const QWidget* w, const QWidget* top)
{
    return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

// A control that an explanation names, and the widget (the pictured page or
// the window) that shows it when that is shown.
struct Target {
    const QWidget* control;
    const QWidget* shownWith;
};

}  // namespace

void TutorialPictures::setUp(const DMRMainWindowController& window, int page)
{
    AppDelegate* d = AppDelegate::sharedInstance();
    if (page == 1) {
        window.screenSplitPage()->updateView();
    } else if (page == 2) {
        const auto record = d ? d->readDisplayInfoByID(d->m_cCurrentDisplayID) : nullptr;
        if (record && !record->m_lastStatus.isEmpty())
            window.picturePage()->showStatusNow(record->m_lastStatus);
        window.picturePage()->enableDisbaleMonitorCtlApplyAllButton();
    } else {
        window.readMyApplicationPresetController()->initMyApplicationPresetUI();
    }
}

const QColor& TutorialPictures::markerColour()
{
    static const QColor colour(236, 56, 104);
    return colour;
}

TutorialPictures::Picture TutorialPictures::render(const DMRMainWindowController& window, int page)
{
    setUp(window, page);
    QWidget* top = window.window();
    QWidget* shown = page == 1   ? static_cast<QWidget*>(window.screenSplitPage())
                     : page == 2 ? static_cast<QWidget*>(window.picturePage())
                                 : static_cast<QWidget*>(window.readMyApplicationPresetController());
    // The page takes the detail area's place even while another page shows.
    QWidget* area = shown->parentWidget();
    shown->setGeometry(area->rect());
    if (shown->layout())
        shown->layout()->activate();

    // The menu shows the pictured page's tab as chosen, then goes back to
    // the tab the user has chosen.
    CategoryViewController* menu = window.categoryView();
    int chosen = 0;
    for (int id = 1; id <= 4; ++id) {
        if (menu->tab(id)->isChecked())
            chosen = id;
    }
    // Pictures 1 to 3 show the pages of views 1 to 3.
    menu->updateSelectedTabButton(page);

    Picture picture;
    picture.image = QPixmap(top->size());
    picture.image.fill(Qt::white);
    top->render(&picture.image);
    shown->render(&picture.image, area->mapTo(top, QPoint(0, 0)));
    menu->updateSelectedTabButton(chosen);
    // Rendering lays the page out; its controls' places are known after it.
    // A control that the window would not show gets no marker: a frame
    // around empty space names nothing.
    std::vector<std::vector<Target>> named;
    if (page == 1) {
        std::vector<Target> strip;
        for (int k = 0; k < 4; ++k)
            strip.push_back({window.monitorButton(k), top});
        named = {strip, {{window.screenSplitPage()->positionButton(), shown}}};
    } else if (page == 2) {
        named = {{{window.categoryView()->tab(2), top}},
                 {{window.categoryView()->tab(4), top}},
                 {{window.picturePage()->applyAllButton(), shown}}};
    } else {
        MyApplicationPresetController* presets = window.readMyApplicationPresetController();
        named = {{{presets->table(), shown}}, {{presets->editButton(), shown}}};
    }
    std::vector<QRect> targets;
    for (const std::vector<Target>& controls : named) {
        QRect united;
        for (const Target& t : controls) {
            if (t.control->isVisibleTo(t.shownWith))
                united |= rectIn(t.control, top);
        }
        targets.push_back(united);
    }

    QPainter painter(&picture.image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(16);
    painter.setFont(font);
    const QRect bounds = picture.image.rect();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].isNull()) {
            picture.markers.append(QRect());
            continue;
        }
        const QRect target = targets[i].adjusted(-3, -3, 3, 3);
        painter.setPen(QPen(markerColour(), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(target, 6, 6);
        // The disc sits on the target's top left corner, inside the picture.
        QRect disc(0, 0, kDisc, kDisc);
        disc.moveCenter(target.topLeft());
        disc.moveLeft(qBound(bounds.left(), disc.left(), bounds.right() - kDisc));
        disc.moveTop(qBound(bounds.top(), disc.top(), bounds.bottom() - kDisc));
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(markerColour());
        painter.drawEllipse(disc);
        painter.drawText(disc, Qt::AlignCenter, QString::number(i + 1));
        picture.markers.append(disc);
    }
    return picture;
}
