#pragma once
// Telling a screen reader what a command did without moving the focus. Each window has one
// notification of its own, an accessible object that draws nothing and is not among the window's
// children; an announcement gives it the text and shows it, which readers speak at once.

#include <QString>

class QObject;

namespace announce {

// Shows `text` as the notification of `window` (a form). Each call is one announcement, so a
// caller says only what changed.
void Say(QObject* window, const QString& text);

// The text `window`'s notification last showed; empty before the first announcement.
QString Last(const QObject* window);

// Called with every announcement, whether a reader listens or not; returns the one it replaces.
// Tests listen here, where no platform bridge carries the notification.
using Listener = void (*)(QObject* window, const QString& text);
Listener SetListener(Listener listener);

} // namespace announce
