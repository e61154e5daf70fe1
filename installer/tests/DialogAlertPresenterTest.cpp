/*
 * Shows four alerts in real Qt message boxes on the offscreen platform. Each case first inspects a
 * box from makeBox and saves a picture of it, then runs the presenter once for each button of the
 * alert. A queued call presses the button from inside the modal loop, and the answer must be the
 * button's index in the alert's list.
 */
#include "installer/check/DialogAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using dmrinstall::Alert;

namespace {

// Qt allows a single application object per process, so the first test creates it and later tests
// reuse it.
void ensureQtApp()
{
    if (QCoreApplication::instance())
        return;
    // Has to be set before the QApplication is constructed, because the platform plugin is chosen
    // there. It lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they are static and declared before the
    // application that uses them.
    static int argc = 1;
    static char name[] = "dmr_installer_dialog_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

// Matches the whole button text exactly and gives null when no button carries it.
QAbstractButton* buttonNamed(const QMessageBox& box, const std::string& text)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == QString::fromStdString(text))
            return button;
    }
    return nullptr;
}

struct DialogCase {
    const char* name;
    Alert alert;
};

void PrintTo(const DialogCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogAlertPresenterTest : public ::testing::TestWithParam<DialogCase> {
protected:
    void SetUp() override { ensureQtApp(); }
};

TEST_P(DialogAlertPresenterTest, ShowsTheAlertAndAnswersTheButtonPressed)
{
    const Alert& alert = GetParam().alert;
    const std::unique_ptr<QMessageBox> box = DialogAlertPresenter::makeBox(alert);
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->text().toStdString(), alert.message);
    EXPECT_EQ(box->informativeText().toStdString(), alert.informative);
    ASSERT_EQ(box->buttons().size(), static_cast<int>(alert.buttons.size()));
    // The cast gives both sides the same pointer type. The alert's first button must be the
    // default one, which Enter presses.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), buttonNamed(*box, alert.buttons.front()));
    // The last button is what Escape or closing the window stands for.
    EXPECT_EQ(box->escapeButton(), buttonNamed(*box, alert.buttons.back()));
    // Nothing has been clicked yet, and that must not be mistaken for index 0, the first button.
    EXPECT_EQ(DialogAlertPresenter::pressedButton(*box), -1);

    box->show();
    const QString dir = QStringLiteral(DMR_BINARY_DIR "/screenshots/installer");
    // Saving a pixmap does not create folders, so the path must exist before the picture is
    // written.
    QDir().mkpath(dir);
    EXPECT_TRUE(box->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(GetParam().name) + ".png"));
    box->hide();

    // Each button of a real, modal run answers its own place in the alert.
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        const std::string text = alert.buttons[i];
        // Queued: it runs once the box's own event loop has started.
        QMetaObject::invokeMethod(
            qApp,
            [text] {
                // present() creates its own box and does not hand it out, so the running box is
                // found as the active modal widget.
                auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                EXPECT_NE(shown, nullptr);
                if (shown == nullptr)
                    return;
                buttonNamed(*shown, text)->click();
            },
            Qt::QueuedConnection);
        DialogAlertPresenter presenter;
        EXPECT_EQ(presenter.present(alert), static_cast<int>(i)) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Installer, DialogAlertPresenterTest,
                         ::testing::Values(DialogCase{"ConflictingApplication", Alert::conflictingApplication()},
                                           DialogCase{"SameVersion", Alert::sameVersion()},
                                           DialogCase{"HigherApplication", Alert::higherApplication()},
                                           DialogCase{"HigherAgent", Alert::higherAgent()}),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
