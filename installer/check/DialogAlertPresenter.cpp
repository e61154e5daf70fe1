/*
 * Turns an alert into a modal Qt message box and the closing click back into the button's index in
 * the alert. The index travels as a property on each button, written while the box is built and
 * read after exec() returns, so the box has to stay alive until pressedButton() is done.
 */
#include "installer/check/DialogAlertPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace {

// QMessageBox keeps its buttons in layout order, not in the order they were
// added, so each button carries its place in the alert.
const char* const kAlertIndex = "dmrAlertIndex";

}  // namespace

std::unique_ptr<QMessageBox> DialogAlertPresenter::makeBox(const dmrinstall::Alert& alert)
{
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Dismora"));
    box->setText(QString::fromStdString(alert.message));
    box->setInformativeText(QString::fromStdString(alert.informative));
    QPushButton* last = nullptr;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        last = box->addButton(QString::fromStdString(alert.buttons[i]),
                              i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        last->setProperty(kAlertIndex, static_cast<int>(i));
        if (i == 0)
            box->setDefaultButton(last);
    }
    // After the loop, last is the final button: Escape on Proceed/Cancel gives 1, while a lone OK
    // is both default and escape button and gives 0.
    box->setEscapeButton(last);
    return box;
}

int DialogAlertPresenter::pressedButton(const QMessageBox& box)
{
    const QAbstractButton* clicked = box.clickedButton();
    return clicked ? clicked->property(kAlertIndex).toInt() : -1;
}

int DialogAlertPresenter::present(const dmrinstall::Alert& alert)
{
    const std::unique_ptr<QMessageBox> box = makeBox(alert);
    box->exec();
    return pressedButton(*box);
}
