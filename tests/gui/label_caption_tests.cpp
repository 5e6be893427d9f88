// The main window's self-sizing labels.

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

class LabelCaption : public GuiTest {
    Q_OBJECT

private slots:
    // The same caption again does nothing: not even the sizing to the text, which would undo a
    // size the label was given since (QLabel itself already ignores the identical text).
    void sameCaptionDoesNothing()
    {
        TLabel* label = bench->win->lbl1;
        TLabel* other = bench->win->lbl8;
        label->setCaption(QStringLiteral("1234"));
        QCOMPARE(label->size(), label->sizeHint());
        const QSize given = label->sizeHint() + QSize(30, 6);
        label->resize(given);

        PaintLog labelEvents(label);
        PaintLog otherEvents(other);
        QCoreApplication::processEvents();
        labelEvents.Clear();
        label->setCaption(QStringLiteral("1234"));
        // A repaint of another label flushes whatever the window has pending, the label included.
        other->update();
        QTRY_VERIFY(otherEvents.paints > 0);
        QCOMPARE(labelEvents.resizes, 0);
        QCOMPARE(labelEvents.paints, 0);
        QCOMPARE(label->size(), given);
        QCOMPARE(label->Caption(), QStringLiteral("1234"));

        // A different caption sizes it to the text again.
        label->setCaption(QStringLiteral("12345"));
        QCOMPARE(label->size(), label->sizeHint());
        QTRY_VERIFY(labelEvents.paints > 0);
    }

    void newCaptionResizesToText()
    {
        TLabel* label = bench->win->lbl2;
        const QPoint pos = label->pos();
        const QSize before = label->size();
        label->setCaption(QStringLiteral("1234567890"));
        QCOMPARE(label->pos(), pos);
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(label->width() > before.width());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(QStringLiteral("1234567890")));
        label->setCaption(QStringLiteral("0"));
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(label->width() < before.width());
    }
};

GUI_TEST_MAIN(LabelCaption)

#include "label_caption_tests.moc"
