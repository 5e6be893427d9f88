#include "rtl/announce.h"

#include <QAccessible>
#include <QAccessibleObject>

#include <utility>

namespace announce {
namespace {

const QString kObjectName = QStringLiteral("procbench_notice");

// The window's notification: what it says, and whether it is showing.
class Notice : public QObject {
public:
    explicit Notice(QObject* window)
        : QObject(window)
    {
        setObjectName(kObjectName);
    }
    QString text;
    bool shown = false;
};

Notice* Find(const QObject* window)
{
    return window ? window->findChild<Notice*>(kObjectName, Qt::FindDirectChildrenOnly) : nullptr;
}

class NoticeAccessible : public QAccessibleObject {
public:
    explicit NoticeAccessible(Notice* notice)
        : QAccessibleObject(notice)
    {
    }

    QAccessible::Role role() const override { return QAccessible::Notification; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !Self()->shown;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? Self()->text : QString();
    }

    // Its window is its parent, but the window does not list it: a reader walking the window
    // meets only what is drawn there.
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(Self()->parent());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    Notice* Self() const { return static_cast<Notice*>(object()); }
};

// Without a class of its own (no meta-object), a notice is asked for as a plain QObject.
QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QObject") && object && object->objectName() == kObjectName)
        if (auto* notice = dynamic_cast<Notice*>(object))
            return new NoticeAccessible(notice);
    return nullptr;
}

void Send(Notice* notice, QAccessible::Event type)
{
    // Without a reader the platform's bridge stays unstarted (it would look for a session bus).
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(notice, type);
    QAccessible::updateAccessibility(&event);
}

Listener listener_ = nullptr;

} // namespace

void Say(QObject* window, const QString& text)
{
    if (!window || text.isEmpty())
        return;
    static const bool installed [[maybe_unused]] = (QAccessible::installFactory(Factory), true);
    Notice* notice = Find(window);
    if (!notice)
        notice = new Notice(window);
    // Hidden, renamed (readers keep names they have read), shown again: one announcement.
    if (notice->shown) {
        notice->shown = false;
        Send(notice, QAccessible::ObjectHide);
    }
    notice->text = text;
    Send(notice, QAccessible::NameChanged);
    notice->shown = true;
    Send(notice, QAccessible::ObjectShow);
    if (listener_)
        listener_(window, text);
}

Listener SetListener(Listener listener)
{
    return std::exchange(listener_, listener);
}

QString Last(const QObject* window)
{
    const Notice* notice = Find(window);
    return notice ? notice->text : QString();
}

} // namespace announce
