#pragma once
// A label that sizes itself to its caption.

#include <QLabel>

class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
public:
    explicit TLabel(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    // A new caption repaints the label and resizes it to the text; the same caption does nothing.
    void setCaption(const QString& caption);
};
