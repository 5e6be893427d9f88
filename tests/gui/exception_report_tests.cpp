// The main window's default exception report.

#include "guitest.h"

#include "imaging/core/imagedoc.h"
#include "rtl/rtl.h"
#include "ui/application.h"
#include "ui/button.h"
#include "ui/label.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace guitest;

class ExceptionReport : public GuiTest {
    Q_OBJECT

    QString CannotOpenMessage() const
    {
        return QStringLiteral("Cannot open file \"%1\". No such file or directory")
            .arg(QFileInfo(bench->ImagePath()).absoluteFilePath());
    }

private slots:
    void missingImageIsReportedAndProgramCarriesOn()
    {
        TMainWin* win = bench->win;
        Click(win->btn1);
        QVERIFY(bench->reports.isEmpty());
        const TImgBitmap before = win->img1->ImgBitmap();

        QVERIFY(QFile::remove(bench->ImagePath()));
        Click(win->btn1);
        QCOMPARE(bench->reports, QStringList{CannotOpenMessage()});
        QVERIFY(win->img1->ImgBitmap().SameRows(before));

        // The next clicks run as usual.
        bench->reports.clear();
        QVERIFY(testimages::WriteFile(bench->ImagePath(), testimages::EncodeJpeg(testimages::Pattern(320, 240))));
        Click(win->btn1);
        QCOMPARE(win->img1->ImgBitmap().Width(), 320);
        QCOMPARE(win->img1->ImgBitmap().Height(), 240);
        Click(win->btn3);
        QCOMPARE(win->img1->MouseInteractGeneral(), TMouseInteract(miSelect));
        QVERIFY(bench->reports.isEmpty());
    }

    // The box is captioned with the executable's name (this test program is gui_mainwindow_tests),
    // shows the message as it is, with the error icon and one OK button.
    void defaultReportIsACriticalMessageBox_data()
    {
        QTest::addColumn<QString>("folder"); // the working directory, inside the bench's
        QTest::newRow("plain") << QString();
        // Text that would be taken for markup: a bold tag, an entity, a line break.
        QTest::newRow("markup") << QStringLiteral("<b>bold &amp; <br>broken");
    }
    void defaultReportIsACriticalMessageBox()
    {
        QFETCH(QString, folder);
        QDir dir(bench->dir.Path());
        if (!folder.isEmpty()) {
            QVERIFY(dir.mkpath(folder));
            QVERIFY(dir.cd(folder));
            QVERIFY(testimages::WriteFile(dir.filePath(QStringLiteral("timg.jpg")),
                                          testimages::EncodeJpeg(bench->pattern)));
        }
        QVERIFY(QDir::setCurrent(dir.path()));
        const auto back = qScopeGuard([&] { QDir::setCurrent(bench->dir.Path()); });

        Application->OnException = nullptr;
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("timg.jpg"))));
        const QString expected = QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                                     .arg(dir.absoluteFilePath(QStringLiteral("timg.jpg")));
        QVERIFY(expected.contains(folder));
        bool seen = false;
        OnModal(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY2(box, "the modal window is not a message box");
                QCOMPARE(box->icon(), QMessageBox::Critical);
                QCOMPARE(box->windowTitle(), QStringLiteral("gui_exception_report_tests"));
                QCOMPARE(box->text(), expected);
                QCOMPARE(box->buttons().size(), 1);
                QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
                QCOMPARE(box->parentWidget(), bench->win);
                // What the label shows, tags and all: selected whole, it reads as the message.
                auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                QVERIFY(label);
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                label->setSelection(0, int(label->text().size()));
                QCOMPARE(label->selectedText(), expected);
                Click(box->button(QMessageBox::Ok));
            },
            &seen);
        Click(bench->win->btn1);
        QVERIFY(seen);
        QVERIFY(!QApplication::activeModalWidget());
        // Carrying on: the view is still the blank one and the next command works.
        QCOMPARE(bench->win->img1->ImgBitmap().Width(), 785);
        Click(bench->win->btn3);
        QCOMPARE(bench->win->img1->MouseInteractGeneral(), TMouseInteract(miSelect));
    }

    // With no active window (a compositor gives none focus before the user types, a screen
    // reader's press needs none) the box belongs to the open modal dialog, else to the main form.
    void withoutAnActiveWindowTheBoxBelongsToTheModalOrMainForm_data()
    {
        QTest::addColumn<bool>("dialogOpen");
        QTest::newRow("main form") << false;
        QTest::newRow("modal dialog open") << true;
    }
    void withoutAnActiveWindowTheBoxBelongsToTheModalOrMainForm()
    {
        QFETCH(bool, dialogOpen);
        TMainWin* win = bench->win;
        Application->OnException = nullptr;
        // Reports a failure of a command while no window is active; the parent its box had.
        const auto report = [](QWidget** parent) {
            QApplication::setActiveWindow(nullptr);
            QVERIFY(!QApplication::activeWindow());
            bool seen = false;
            OnModal(
                [parent](QWidget* modal) {
                    auto* box = qobject_cast<QMessageBox*>(modal);
                    QVERIFY2(box, "the modal window is not a message box");
                    QCOMPARE(box->text(), QStringLiteral("The command went wrong."));
                    *parent = box->parentWidget();
                    Click(box->button(QMessageBox::Ok));
                },
                &seen);
            Application->Dispatch([] { throw rtl::Exception(QStringLiteral("The command went wrong")); });
            QVERIFY(seen);
        };
        QWidget* parent = win->lbl1; // neither of the two it may be
        if (dialogOpen) {
            QVERIFY(TestProc(win, [&](TForm3* shown) {
                report(&parent);
                QCOMPARE(parent, static_cast<QWidget*>(shown));
            }));
        } else {
            report(&parent);
            QCOMPARE(parent, static_cast<QWidget*>(win));
        }
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!QApplication::activeModalWidget());
    }
};

GUI_TEST_MAIN(ExceptionReport)

#include "exception_report_tests.moc"
