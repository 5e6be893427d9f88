#pragma once
// The image view widget: shows its image at 100 %, centred where smaller than the view and with
// scroll bars where larger, draws the selection, and lets the mouse draw it in selection mode.

#include "imaging/core/imagedoc.h"
#include "imaging/core/selectiongeometry.h"

#include <QAbstractScrollArea>
#include <QImage>

class QMouseEvent;
class TImageIO;
class TImageProc;

enum TMouseInteractItem { miSelect = 0x1 };
Q_DECLARE_FLAGS(TMouseInteract, TMouseInteractItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMouseInteract)

class TImageView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(bool LegacyBitmap READ LegacyBitmap WRITE setLegacyBitmap)
    Q_PROPERTY(QString Background READ BackgroundName WRITE setBackground)
public:
    explicit TImageView(QWidget* parent = nullptr);
    ~TImageView() override;

    // The document. Until it is given another, it holds a blank image of the view's size in its
    // background colour, made here on first use; every accessor below goes through this one.
    TImageDoc& Doc();
    // The document as it stands, without making the blank image (for readers that only look).
    const TImageDoc& CurrentDoc() const { return doc_; }
    bool HasImage() const { return hasImage_; }
    // A mouse drag on the selection is under way.
    bool Dragging() const { return drag_.Active(); }
    TImgBitmap& ImgBitmap() { return Doc().ImgBitmap(); }
    // Loading, with the wait cursor shown while a file decodes.
    TImageIO* IO();
    TImageProc* Proc() { return Doc().Proc(); }
    const TImgMask& Selection() { return Doc().Selection(); }
    void SetSelection(const QRegion& region) { Doc().SetSelection(region); }
    void CopySelectionToBitmap(TImgBitmap& DestBitmap, bool FillBackground)
    {
        Doc().CopySelectionToBitmap(DestBitmap, FillBackground);
    }

    // The document's background colour: the button face of the view's palette, followed through
    // palette changes, until another colour is set.
    QColor Background() const { return doc_.Background(); }
    void setBackground(QColor color);
    // "clBtnFace" for the system's button-face colour, or any colour name Qt knows ("#f0f0f0").
    void setBackground(const QString& name);
    QString BackgroundName() const;

    bool LegacyBitmap() const { return doc_.LegacyBitmap(); }
    void setLegacyBitmap(bool legacy);

    TMouseInteract MouseInteractGeneral() const { return mouseInteract_; }
    void setMouseInteractGeneral(TMouseInteract interact);

    // The image's top-left corner in viewport coordinates.
    QPoint ImageOrigin() const;
    // The image pixel the screen shows under a mouse event's pointer, to the device pixel.
    QPoint PixelUnder(const QMouseEvent* event) const;

signals:
    // The image-change notification: the pixels or the image changed.
    void imageChanged();
    // The selection changed (drawn, moved, cleared or cut down by a new image).
    void selectionChanged();

protected:
    // Every paint and mouse event of the viewport passes here; no failure goes on into Qt.
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnImageChanged(const QRect& changed);
    void UpdateScrollBars();
    void PaintImage(QPainter& painter, const QRect& exposed);
    void PaintSelection(QPainter& painter);
    void UpdateCursor(QPoint pixel);

    TImageDoc doc_;
    bool hasImage_ = false;
    bool backgroundSet_ = false;
    TMouseInteract mouseInteract_;
    selection::Drag drag_;
    QSize scrollSize_;   // the image size the scroll bars were last set for
    QImage paintBuffer_; // reused from paint to paint, the size of the largest exposed area
};
