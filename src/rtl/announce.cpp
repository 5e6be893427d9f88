#include "rtl/announce.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>

#include <utility>

namespace announce {
namespace {

const QString kObjectName = QStringLiteral("procbench_notice");
// A reader reads an announcement when it comes to it, which may be after the next one: each has
// a notification of its own that never changes, and the last few stay for readers running late.
constexpr int kKept = 16;

class Notice : public QObject {
public:
    Notice(QObject* window, const QString& said)
        : QObject(window)
        , text(said)
    {
        setObjectName(kObjectName);
    }
    const QString text;
};

QList<Notice*> Notices(const QObject* window)
{
    return window ? window->findChildren<Notice*>(kObjectName, Qt::FindDirectChildrenOnly) : QList<Notice*>();
}

class NoticeAccessible : public QAccessibleObject {
public:
    explicit NoticeAccessible(Notice* notice)
        : QAccessibleObject(notice)
    {
    }

    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? static_cast<Notice*>(object())->text : QString();
    }

    // It belongs to its window but hangs under the application, which does not list it either: a
    // reader walking a window meets only what is drawn there, and does not read a dialog's caption
    // and description again before each announcement made in it, as it does for what a dialog holds.
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// Without a class of its own (no meta-object), a notice is asked for as a plain QObject.
QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QObject") && object && object->objectName() == kObjectName)
        if (auto* notice = dynamic_cast<Notice*>(object))
            return new NoticeAccessible(notice);
    return nullptr;
}

Listener listener_ = nullptr;

} // namespace

void Say(QObject* window, const QString& text)
{
    if (!window || text.isEmpty())
        return;
    static const bool installed [[maybe_unused]] = (QAccessible::installFactory(Factory), true);
    QList<Notice*> notices = Notices(window);
    while (notices.size() >= kKept)
        delete notices.takeFirst();
    auto* notice = new Notice(window, text);
    // Without a reader the platform's bridge stays unstarted (it would look for a session bus).
    if (QAccessible::isActive()) {
        QAccessibleEvent shown(notice, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    if (listener_)
        listener_(window, text);
}

Listener SetListener(Listener listener)
{
    return std::exchange(listener_, listener);
}

} // namespace announce
