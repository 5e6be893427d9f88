/*
 * Keeps captions literal, markup included, and refits the label when one changes.
 */
#include "ui/label.h"

TLabel::TLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void TLabel::setCaption(const QString& caption)
{
    if (caption == text())
        return;
    setText(caption);
    adjustSize();
}
