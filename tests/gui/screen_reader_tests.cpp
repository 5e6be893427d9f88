// What a screen reader is told, read through the accessible interfaces Qt hands to the platform's
// bridge: roles and names of every control, the views' descriptions, the message box, the tab order
// with Space, and presses that reach a window blocked by a modal one. (The offscreen platform has
// no bridge, so the change events are checked on the real bus, by the AT-SPI road.)

#include "guitest.h"

#include "rtl/announce.h"
#include "ui/application.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

using namespace guitest;

namespace {

const QString kTimes = QStringLiteral("\u00d7");

QAccessibleInterface* Accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString Description(QObject* object)
{
    QAccessibleInterface* iface = Accessible(object);
    return iface ? iface->text(QAccessible::Description) : QStringLiteral("(no interface)");
}

QString Times(QString text)
{
    return text.replace(QLatin1Char('x'), kTimes);
}

// The press action a screen reader uses; Qt's button runs it as an animated click.
void Press(QAbstractButton* button)
{
    QAccessibleActionInterface* action = Accessible(button)->actionInterface();
    QVERIFY(action);
    QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    action->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(250); // longer than the click's animation
    // On a busy machine the animation's timer fires later: the button comes up just before its
    // click runs, so once it is up the click has run.
    QTRY_VERIFY(!button->isDown());
}

// The announcements made while it lives, as the windows' notifications show them to a reader.
class Announcements {
public:
    Announcements()
    {
        heard_ = this;
        previous_ = announce::SetListener(&Announcements::Heard);
    }
    ~Announcements()
    {
        announce::SetListener(previous_);
        heard_ = nullptr;
    }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    // Those since the last call.
    QStringList Take() { return std::exchange(said_, {}); }

private:
    static void Heard(QObject* window, const QString& text)
    {
        if (heard_) {
            heard_->said_ << text;
            // What a reader reads from the window's newest notification is what was said.
            QAccessibleInterface* notice = nullptr;
            for (QObject* child : window->children())
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child))
                    if (iface->role() == QAccessible::Notification)
                        notice = iface;
            if (!notice || notice->text(QAccessible::Name) != text || notice->state().invisible)
                heard_->said_ << QStringLiteral("(not the window's newest notification)");
        }
    }

    static inline Announcements* heard_ = nullptr;
    announce::Listener previous_ = nullptr;
    QStringList said_;
};

} // namespace

class ScreenReader : public GuiTest {
    Q_OBJECT

private slots:
    void everyControlHasARoleAndAName()
    {
        TMainWin* win = bench->win;
        struct Expect {
            QWidget* widget;
            QAccessible::Role role;
            QString name;
        };
        const std::vector<Expect> main = {
            {win, QAccessible::Window, QStringLiteral("Form2")},
            {win->img1, QAccessible::Graphic, QStringLiteral("Main image")},
            {win->btn1, QAccessible::Button, QStringLiteral("Load Image")},
            {win->btn2, QAccessible::Button, QStringLiteral("Test Proc")},
            {win->btn3, QAccessible::Button, QStringLiteral("Select")},
            {win->lbl1, QAccessible::StaticText, QStringLiteral("lbl1")},
            {win->lbl8, QAccessible::StaticText, QStringLiteral("lbl1")},
        };
        for (const Expect& e : main) {
            QAccessibleInterface* iface = Accessible(e.widget);
            QVERIFY2(iface, qPrintable(e.widget->objectName()));
            QCOMPARE(iface->role(), e.role);
            QCOMPARE(iface->text(QAccessible::Name), e.name);
        }
        // A reader walks the window's children: every one is named, none is an empty filler.
        QAccessibleInterface* window = Accessible(win);
        QCOMPARE(window->childCount(), 12);
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface* child = window->child(i);
            QVERIFY(!child->text(QAccessible::Name).isEmpty());
            QVERIFY(child->role() != QAccessible::Client);
        }
        // The view is one image: its viewport and scroll bars are not controls of their own.
        QCOMPARE(Accessible(win->img1)->childCount(), 0);

        const bool seen = TestProc(win, [](TForm3* dialog) {
            QAccessibleInterface* iface = Accessible(dialog);
            QCOMPARE(iface->role(), QAccessible::Dialog);
            QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Form3"));
            QVERIFY(iface->state().modal);
            QCOMPARE(Accessible(dialog->img1)->text(QAccessible::Name), QStringLiteral("Modern storage"));
            QCOMPARE(Accessible(dialog->img2)->text(QAccessible::Name), QStringLiteral("Legacy storage"));
            QCOMPARE(Accessible(dialog->btn1)->text(QAccessible::Name), QStringLiteral("leagcy(false) proc"));
            QCOMPARE(Accessible(dialog->btn3)->role(), QAccessible::Button);
        });
        QVERIFY(seen);
        QVERIFY(!QTest::currentTestFailed());
    }

    void viewDescriptionFollowsItsPicture()
    {
        TMainWin* win = bench->win;
        TImageView* view = win->img1;
        QCOMPARE(Description(view), Times(QStringLiteral("blank 785 x 593, modern storage")));

        struct Step {
            const char* what;
            std::function<void()> act;
            QString expected;
        };
        const std::vector<Step> steps = {
            {"load", [&] { Click(win->btn1); }, QStringLiteral("640 x 480 picture, modern storage")},
            {"drag a rectangle",
             [&] {
                 Click(win->btn3);
                 Drag(view, QPoint(10, 20), QPoint(110, 70));
             },
             QStringLiteral("640 x 480 picture, selection 100 x 50 at 10, 20, modern storage")},
            {"add a second rectangle", [&] { Drag(view, QPoint(200, 100), QPoint(220, 300), Qt::ShiftModifier); },
             QStringLiteral("640 x 480 picture, selection within 210 x 280 at 10, 20, modern storage")},
            {"click away the selection",
             [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ViewPos(view, QPoint(400, 400))); },
             QStringLiteral("640 x 480 picture, modern storage")},
        };
        for (const Step& step : steps) {
            step.act();
            QVERIFY2(Description(view) == Times(step.expected), step.what);
        }
    }

    void blankMeansOnlyTheBackground()
    {
        TMainWin* win = bench->win;
        TImageView* view = win->img1;
        // A bracket that changes no pixel leaves the view blank.
        const bool seen = TestProc(win);
        QVERIFY(seen);
        QCOMPARE(Description(view), Times(QStringLiteral("blank 785 x 593, modern storage")));
        // One pixel of another colour makes it a picture.
        TImgBitmap& image = view->ImgBitmap();
        image.ScanLine(592)[784 * 3] ^= 0xFF;
        QCOMPARE(Description(view), Times(QStringLiteral("785 x 593 picture, modern storage")));
    }

    void dialogViewsSayTheirStorage()
    {
        TMainWin* win = bench->win;
        Click(win->btn1);
        Click(win->btn3);
        Drag(win->img1, QPoint(10, 20), QPoint(110, 70));
        const bool seen = TestProc(win, [](TForm3* dialog) {
            QCOMPARE(Description(dialog->img1), Times(QStringLiteral("100 x 50 picture, modern storage")));
            QCOMPARE(Description(dialog->img2), Times(QStringLiteral("100 x 50 picture, legacy storage")));
            dialog->SimpleProc(2);
            QCOMPARE(Description(dialog->img2), Times(QStringLiteral("100 x 50 picture, legacy storage")));
        });
        QVERIFY(seen);
        QVERIFY(!QTest::currentTestFailed());

        // Without a selection the dialog's views stay blank until the noise comes.
        bench->win->img1->SetSelection(QRegion());
        const bool seen2 = TestProc(win, [](TForm3* dialog) {
            QCOMPARE(Description(dialog->img2), Times(QStringLiteral("blank 305 x 377, legacy storage")));
            Press(dialog->btn2);
            QCOMPARE(Description(dialog->img2), Times(QStringLiteral("305 x 377 picture, legacy storage")));
            QCOMPARE(Description(dialog->img1), Times(QStringLiteral("blank 305 x 377, modern storage")));
        });
        QVERIFY(seen2);
        QVERIFY(!QTest::currentTestFailed());
    }

    void aPressDoesNotReachAWindowUnderTheModalDialog()
    {
        TMainWin* win = bench->win;
        Press(win->btn1);
        QCOMPARE(Description(win->img1), Times(QStringLiteral("640 x 480 picture, modern storage")));
        bench->pattern = testimages::Pattern(400, 300);
        QVERIFY(bench->WriteImage());
        const bool seen = TestProc(win, [&](TForm3* dialog) {
            Press(win->btn1); // "Load Image" behind the dialog
            Press(win->btn3); // "Select"
            QCOMPARE(win->img1->ImgBitmap().Width(), 640);
            QCOMPARE(win->img1->MouseInteractGeneral(), TMouseInteract());
            Press(dialog->btn1); // the dialog's own buttons work
            QVERIFY(AllGrey(dialog->img1->ImgBitmap()));
        });
        QVERIFY(seen);
        QVERIFY(!QTest::currentTestFailed());
        Press(win->btn1); // and the main window's again once it has closed
        QCOMPARE(win->img1->ImgBitmap().Width(), 400);
    }

    void tabOrderAndSpace()
    {
        TMainWin* win = bench->win;
        QApplication::setActiveWindow(win);
        QVERIFY(QTest::qWaitForWindowActive(win));
        win->img1->setFocus();
        QCOMPARE(QApplication::focusWidget(), win->img1);
        const std::vector<QWidget*> order = {win->btn1, win->btn2, win->btn3, win->img1};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), win->btn3);

        // Space on the focused button runs it.
        QTest::keyClick(win->btn3, Qt::Key_Space);
        QCOMPARE(win->img1->MouseInteractGeneral(), TMouseInteract(miSelect));
        win->btn1->setFocus();
        QTest::keyClick(win->btn1, Qt::Key_Space);
        QCOMPARE(win->img1->ImgBitmap().Width(), 640);
        QVERIFY(bench->reports.isEmpty());
    }

    void messageBoxIsReadWithItsText()
    {
        TMainWin* win = bench->win;
        Application->OnException = nullptr;
        QVERIFY(QFile::remove(bench->ImagePath()));
        // No window has the keyboard focus, as under a Wayland compositor before anyone typed.
        QApplication::setActiveWindow(nullptr);
        const QString expected = QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                                     .arg(QFileInfo(bench->ImagePath()).absoluteFilePath());
        bool seen = false;
        OnModal(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box);
                // It belongs to the main window, so the compositor keeps it over that window.
                QCOMPARE(box->parentWidget(), static_cast<QWidget*>(win));
                QAccessibleInterface* iface = Accessible(box);
                QCOMPARE(iface->role(), QAccessible::AlertMessage);
                QCOMPARE(iface->text(QAccessible::Name), Application->Title);
                QStringList texts;
                for (int i = 0; i < iface->childCount(); ++i)
                    if (iface->child(i)->role() == QAccessible::StaticText)
                        texts << iface->child(i)->text(QAccessible::Name);
                QVERIFY2(texts.contains(expected), qPrintable(texts.join(QStringLiteral(" | "))));
                Press(box->button(QMessageBox::Ok));
            },
            &seen);
        Click(win->btn1);
        QVERIFY(seen);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Every command that changes something says so once, where the focus stays; one that changes
    // nothing says nothing.
    void everyChangeIsAnnouncedOnce()
    {
        TMainWin* win = bench->win;
        TImageView* view = win->img1;
        Announcements heard;
        QVERIFY(QFile::remove(bench->ImagePath()));
        struct Step {
            const char* what;
            std::function<void()> act;
            QStringList said;
        };
        const std::vector<Step> steps = {
            {"a missing file", [&] { Click(win->btn1); }, {}},
            {"a damaged file",
             [&] {
                 bench->reports.clear();
                 QVERIFY(bench->WriteImage());
                 QFile file(bench->ImagePath());
                 QVERIFY(file.resize(file.size() / 2));
                 Click(win->btn1);
                 QCOMPARE(view->ImgBitmap().Width(), 785); // the view keeps what it showed
             },
             {}},
            {"load",
             [&] {
                 bench->reports.clear();
                 QVERIFY(bench->WriteImage());
                 Click(win->btn1);
             },
             {QStringLiteral("timg.jpg loaded, 640 x 480 picture")}},
            {"the same picture again",
             [&] { Click(win->btn1); },
             {QStringLiteral("timg.jpg loaded, 640 x 480 picture")}},
            {"Select", [&] { Click(win->btn3); }, {QStringLiteral("Selection mode on")}},
            {"Select again", [&] { Click(win->btn3); }, {}},
            {"drag a rectangle",
             [&] { Drag(view, QPoint(10, 20), QPoint(110, 70)); },
             {QStringLiteral("Selection 100 x 50 at 10, 20")}},
            {"add a second one",
             [&] { Drag(view, QPoint(200, 100), QPoint(220, 300), Qt::ShiftModifier); },
             {QStringLiteral("Selection within 210 x 280 at 10, 20")}},
            {"click it away",
             [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ViewPos(view, QPoint(400, 400))); },
             {QStringLiteral("Selection removed")}},
            {"click where nothing is selected",
             [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ViewPos(view, QPoint(400, 400))); },
             {}},
            {"drag again",
             [&] { Drag(view, QPoint(10, 20), QPoint(110, 70)); },
             {QStringLiteral("Selection 100 x 50 at 10, 20")}},
        };
        for (const Step& step : steps) {
            step.act();
            QCoreApplication::processEvents(); // the view speaks once the release is handled
            QStringList said;
            for (const QString& text : step.said)
                said << Times(text);
            const QStringList got = heard.Take();
            QVERIFY2(got == said,
                     qPrintable(QStringLiteral("%1: said \"%2\"").arg(step.what, got.join(QStringLiteral("\", \"")))));
        }

        QString dialogSaid;
        QStringList inDialog;
        const bool seen = TestProc(win, [&](TForm3* dialog) {
            dialogSaid = Accessible(dialog)->text(QAccessible::Description);
            inDialog << heard.Take();
            for (QAbstractButton* button : {dialog->btn1, dialog->btn2, dialog->btn3}) {
                Click(button);
                inDialog << heard.Take().join(QStringLiteral(" | "));
            }
        });
        QVERIFY(seen);
        QVERIFY(!QTest::currentTestFailed());
        // The dialog's caption is read with its description as it opens.
        QCOMPARE(dialogSaid,
                 QStringLiteral("Region x 0 to 100, y 0 to 50; the selection, 100 \u00d7 50, in both views"));
        const QStringList expected = {Times(QStringLiteral("Noise in Modern storage, 100 x 50")),
                                      Times(QStringLiteral("Noise in Legacy storage, 100 x 50")),
                                      QStringLiteral("Main image updated in region x 0 to 100, y 0 to 50")};
        QCOMPARE(inDialog, expected);

        // Without a selection: the whole picture, and the dialog says its views stay blank.
        view->SetSelection(QRegion());
        QCOMPARE(heard.Take(), QStringList{QStringLiteral("Selection removed")});
        const bool seen2 = TestProc(win, [&](TForm3* dialog) {
            dialogSaid = Accessible(dialog)->text(QAccessible::Description);
            Click(dialog->btn3);
        });
        QVERIFY(seen2);
        QCOMPARE(dialogSaid, QStringLiteral("Region x 0 to 640, y 0 to 480; no selection, both views blank"));
        QCOMPARE(heard.Take(), QStringList{QStringLiteral("Main image updated in region x 0 to 640, y 0 to 480")});
    }

    // A reader comes to an announcement when it can, maybe after the next one was made: each keeps
    // its own text, and a window keeps the last few (here 16) but not all of them. None is among
    // the window's children, which a reader walks as what the window shows; each hangs under the
    // application, so that a reader does not read the dialog it was made in before it.
    void anAnnouncementKeepsItsTextForALateReader()
    {
        TMainWin* win = bench->win;
        const int children = Accessible(win)->childCount();
        std::vector<QPointer<QObject>> notices;
        for (int i = 0; i < 20; ++i) {
            announce::Say(win, QString::number(i));
            QObject* newest = nullptr;
            for (QObject* child : win->children())
                if (QAccessibleInterface* iface = Accessible(child);
                    iface && iface->role() == QAccessible::Notification)
                    newest = child;
            QVERIFY(newest);
            notices.push_back(newest);
        }
        for (int i = 0; i < 20; ++i) {
            if (i < 4) {
                QVERIFY2(!notices[i], qPrintable(QString::number(i)));
                continue;
            }
            QVERIFY2(notices[i], qPrintable(QString::number(i)));
            QAccessibleInterface* iface = Accessible(notices[i]);
            QCOMPARE(iface->text(QAccessible::Name), QString::number(i));
            QVERIFY(!iface->state().invisible);
            QCOMPARE(iface->parent()->role(), QAccessible::Application);
        }
        QCOMPARE(Accessible(win)->childCount(), children);
    }

    // Not about readers, but found on the same road: a view filled before its dialog is shown
    // got scroll bars for a picture exactly its own size.
    void viewTheSizeOfItsPictureHasNoScrollBars()
    {
        const bool seen = TestProc(bench->win, [](TForm3* dialog) {
            QTest::qWait(50);
            for (TImageView* view : {dialog->img1, dialog->img2}) {
                QCOMPARE(view->ImgBitmap().Width(), 305);
                QVERIFY(!view->horizontalScrollBar()->isVisible());
                QVERIFY(!view->verticalScrollBar()->isVisible());
                QCOMPARE(view->viewport()->size(), QSize(305, 377));
                QCOMPARE(view->ImageOrigin(), QPoint(0, 0));
            }
        });
        QVERIFY(seen);
        QVERIFY(!QTest::currentTestFailed());
    }
};

GUI_TEST_MAIN(ScreenReader)

#include "screen_reader_tests.moc"
