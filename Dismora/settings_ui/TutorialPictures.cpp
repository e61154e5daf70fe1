#include "Dismora/settings_ui/TutorialPictures.h"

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

}  // namespace

const QColor& TutorialPictures::markerColour()
{
    static const QColor colour(236, 56, 104);
    return colour;
}

TutorialPictures::Picture TutorialPictures::render(const DMRMainWindowController& window, int page)
{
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
    std::vector<QRect> targets;
    if (page == 1) {
        QRect strip;
        for (int k = 0; k < 4; ++k)
            strip |= rectIn(window.monitorButton(k), top);
        targets = {strip, rectIn(window.screenSplitPage()->positionButton(), top)};
    } else if (page == 2) {
        targets = {rectIn(window.categoryView()->tab(2), top), rectIn(window.categoryView()->tab(4), top),
                   rectIn(window.picturePage()->applyAllButton(), top)};
    } else {
        MyApplicationPresetController* presets = window.readMyApplicationPresetController();
        targets = {rectIn(presets->table(), top), rectIn(presets->editButton(), top)};
    }

    QPainter painter(&picture.image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(16);
    painter.setFont(font);
    const QRect bounds = picture.image.rect();
    for (std::size_t i = 0; i < targets.size(); ++i) {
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
