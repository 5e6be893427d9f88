#pragma once
// What an image view holds, apart from the window: the image, its selection, the undo copy, the
// background colour, and the IO and processing components, created on first use and owned here.
// Tests, benchmarks and fuzzers use it without any window. The document owns the background colour
// every blank image, decoded transparency and selection copy is filled with; a view that follows
// the system colour sets it again when its palette changes.

#include "imaging/core/bitmap.h"
#include "imaging/core/mask.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

class TImageIO;
class TImageProc;

class TImageDoc : public QObject {
    Q_OBJECT
public:
    explicit TImageDoc(QObject* parent = nullptr);
    ~TImageDoc() override;

    TImgBitmap& ImgBitmap() { return image_; }
    const TImgBitmap& ImgBitmap() const { return image_; }
    const TImgMask& Selection() const { return mask_; }
    // Replaces the selection (cut to the image).
    void SetSelection(const QRegion& region);

    QColor Background() const { return background_; }
    void SetBackground(QColor color) { background_ = color; }

    bool LegacyBitmap() const { return image_.Storage() == TStorage::Legacy; }
    void SetLegacyBitmap(bool legacy);

    // A blank image of the given size filled with the background colour.
    void SetBlank(int width, int height);
    // Puts a complete new image in place. A selection survives it: with the same size untouched,
    // otherwise cut to the part that overlaps from the top-left corner.
    void SetImage(TImgBitmap&& image);

    TImageIO* IO();
    TImageProc* Proc();

    // Copies the selected pixels into DestBitmap, resized to the selection's bounding box, at their
    // place relative to its top-left corner; the rest of the box is the background colour when
    // FillBackground is set. Without a selection DestBitmap is left exactly as it was.
    void CopySelectionToBitmap(TImgBitmap& DestBitmap, bool FillBackground) const;

    // The latest undo copy, captioned with the operation's name; none for an image under 2 x 2.
    void SaveUndo(const QString& caption);
    const TImgBitmap* UndoBitmap() const { return undo_.get(); }
    QString UndoCaption() const { return undo_ ? undoCaption_ : QString(); }

    // Pixels inside `changed` (image coordinates) changed: marks the image changed and tells whoever
    // shows it.
    void ImageChanged(const QRect& changed);
    bool Modified() const { return modified_; }

signals:
    // The pixels inside `changed` changed; a new image (SetImage) reports all of itself.
    void imageChanged(const QRect& changed);
    void selectionChanged();

private:
    TImgBitmap image_;
    TImgMask mask_;
    QColor background_;
    std::unique_ptr<TImgBitmap> undo_;
    QString undoCaption_;
    std::unique_ptr<TImageIO> io_;
    std::unique_ptr<TImageProc> proc_;
    bool modified_ = false;
};

// The system's button-face colour (the default background of every view).
QColor ButtonFaceColor();
