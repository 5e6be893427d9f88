#pragma once
// Loading an image file into a view's image.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TImageDoc;

class TImageIO {
public:
    explicit TImageIO(TImageDoc* doc);

    // Loads FileName, resolved against the working directory and opened read-only. The format is
    // taken from the extension first; when that fails and bCheckUnknown is set, from the content,
    // tried once more when it differs. A file that cannot be opened raises "Cannot open file ...";
    // one nothing can decode returns false and leaves the image and selection as they were.
    bool LoadFromFile(const QString& FileName, bool bCheckUnknown);
    // The same from bytes already in memory; `fileName` only gives the extension.
    bool LoadFromMemory(const QByteArray& data, const QString& fileName, bool bCheckUnknown);

    // When set, called with true before a decode and with false after it, however it ends: the
    // view shows the wait cursor meanwhile.
    std::function<void(bool busy)> OnBusy;

private:
    TImageDoc* doc_;
};

// A file's whole content, in memory of its own for as long as this lives.
class TFileBytes {
public:
    TFileBytes() = default;
    TFileBytes(TFileBytes&&) noexcept = default;
    TFileBytes& operator=(TFileBytes&&) noexcept = default;
    // The bytes; a view that must not outlive this.
    const QByteArray& Data() const { return view_; }

private:
    friend TFileBytes ReadWholeFile(const QString& path);
    struct FreeBlock {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t[], FreeBlock> block_;
    QByteArray view_;
};

// The whole content of a file opened read-only; throws "Cannot open file ..." when it can't be read.
TFileBytes ReadWholeFile(const QString& path);
