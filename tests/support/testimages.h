#pragma once
// Test pictures made on the spot: never downloaded, always the same bytes.

#include "imaging/core/bitmap.h"
#include "support/writers/bmp.h"
#include "support/writers/turbojpeg.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

namespace testimages {

// A colourful pattern where every pixel differs from its neighbours: B = x, G = y, R = x ^ y (mod 256),
// with a few gradients, so that misplaced rows or columns show.
TImgBitmap Pattern(int width, int height, TStorage storage = TStorage::Modern);
QImage ToQImage(const TImgBitmap& bitmap);
TImgBitmap FromQImage(const QImage& image, TStorage storage = TStorage::Modern);

// Encodes with Qt's writers ("png", "bmp", ...).
QByteArray EncodeQt(const TImgBitmap& bitmap, const char* format);

bool WriteFile(const QString& path, const QByteArray& data);

// A fresh directory made the working directory for the guard's life.
class ScopedWorkingDir {
public:
    ScopedWorkingDir();
    ~ScopedWorkingDir();
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

} // namespace testimages
