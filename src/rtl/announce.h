#pragma once
// Telling a screen reader what a command did without moving the focus. An announcement is a
// notification that shows itself with the text, which readers speak at once: an accessible object
// of the application that draws nothing and is not among anyone's children. It lives with the
// window it is made for.

#include <QString>

class QObject;

namespace announce {

// Shows `text` as the notification of `window` (a form). Each call is one announcement, so a
// caller says only what changed.
void Say(QObject* window, const QString& text);

// Called with every announcement, whether a reader listens or not; returns the one it replaces.
// Tests listen here, where no platform bridge carries the notification.
using Listener = void (*)(QObject* window, const QString& text);
Listener SetListener(Listener listener);

} // namespace announce
