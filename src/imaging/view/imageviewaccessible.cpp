#include "imaging/view/imageviewaccessible.h"

#include "imaging/view/imageview.h"
#include "rtl/announce.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QTimer>

#include <cstring>

namespace imageviewaccessible {
namespace {

// Whether every pixel is the background colour: the view shows nothing yet. Stops at the first
// other pixel, so a real picture costs a few bytes.
bool IsBlank(const TImgBitmap& image, QColor background)
{
    const std::uint8_t pixel[3] = {std::uint8_t(background.blue()), std::uint8_t(background.green()),
                                   std::uint8_t(background.red())};
    for (int r = 0; r < image.Height(); ++r) {
        const std::uint8_t* p = image.ScanLine(r);
        for (int x = 0; x < image.Width(); ++x, p += 3)
            if (std::memcmp(p, pixel, 3) != 0)
                return false;
    }
    return true;
}

QString Size(int width, int height)
{
    return QStringLiteral("%1 \u00d7 %2").arg(width).arg(height);
}

// The view as an image without children: its viewport and scroll bars are parts of it, not
// controls of their own.
class TImageViewAccessible : public QAccessibleWidget {
public:
    explicit TImageViewAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Graphic)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description) {
            const QString set = widget()->accessibleDescription();
            return set.isEmpty() ? Description(*static_cast<const TImageView*>(widget())) : set;
        }
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TImageView") && object && object->isWidgetType())
        return new TImageViewAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// Remembers what was last announced, so that a change of pixels that leaves the description as it
// was (fresh noise over noise) is not announced again. A selection being dragged is announced once,
// when the button is let go, not at every move. A new selection, or its end, is also said out loud
// in the view's window, since readers speak a description change only on the focused object.
class Announcer : public QObject {
public:
    explicit Announcer(TImageView* view)
        : QObject(view)
        , view_(view)
    {
        connect(view, &TImageView::imageChanged, this, &Announcer::Changed);
        connect(view, &TImageView::selectionChanged, this, &Announcer::Changed);
        view->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // After the view has handled the release and ended the drag.
        if (event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, &Announcer::Changed);
        return QObject::eventFilter(watched, event);
    }

private:
    void Changed()
    {
        if (view_->Dragging())
            return;
        // Cheap, and kept with or without a reader, so that one attached later hears only news.
        const QString selection = SelectionText(*view_);
        if (selection != lastSelection_) {
            lastSelection_ = selection;
            announce::Say(view_->window(), selection.isEmpty() ? QStringLiteral("Selection removed") : selection);
        }
        if (!QAccessible::isActive())
            return;
        const QString now = Description(*view_);
        if (now == last_)
            return;
        last_ = now;
        QAccessibleEvent event(view_, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }

    TImageView* view_;
    QString last_;
    QString lastSelection_; // empty: no selection
};

} // namespace

QString SelectionText(const TImageView& view)
{
    const TImgMask& selection = view.CurrentDoc().Selection();
    if (!view.HasImage() || selection.IsEmpty())
        return QString();
    const QRect box = selection.BoundingBox();
    return (selection.IsRectangle() ? QStringLiteral("Selection ") : QStringLiteral("Selection within "))
        + Size(box.width(), box.height()) + QStringLiteral(" at %1, %2").arg(box.x()).arg(box.y());
}

QString Description(const TImageView& view)
{
    const TImageDoc& doc = view.CurrentDoc();
    const TImgBitmap& image = doc.ImgBitmap();
    QString text;
    // Until first used the view makes its blank image on demand; a reader asking must not make it.
    if (!view.HasImage())
        text = QStringLiteral("blank ") + Size(view.width(), view.height());
    else if (IsBlank(image, view.Background()))
        text = QStringLiteral("blank ") + Size(image.Width(), image.Height());
    else
        text = Size(image.Width(), image.Height()) + QStringLiteral(" picture");
    QString selection = SelectionText(view);
    if (!selection.isEmpty()) {
        selection[0] = selection[0].toLower();
        text += QStringLiteral(", ") + selection;
    }
    text += view.LegacyBitmap() ? QStringLiteral(", legacy storage") : QStringLiteral(", modern storage");
    return text;
}

void Attach(TImageView* view)
{
    static const bool installed [[maybe_unused]] = (QAccessible::installFactory(Factory), true);
    new Announcer(view);
}

} // namespace imageviewaccessible
