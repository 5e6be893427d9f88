#include "imaging/core/imageio.h"

#include "imaging/core/blockcache.h"
#include "imaging/core/imagedecode.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/limits.h"
#include "rtl/rtl.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowCannotOpen(const QString& path, int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    throw rtl::Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(path, text));
}

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Tells the hook, if any, that a decode runs for as long as it lives.
struct Busy {
    const std::function<void(bool)>& hook;
    explicit Busy(const std::function<void(bool)>& h)
        : hook(h)
    {
        if (hook)
            hook(true);
    }
    ~Busy()
    {
        if (hook)
            hook(false);
    }
};

} // namespace

TFileBytes ReadWholeFile(const QString& path)
{
    // O_NONBLOCK: a FIFO named like the image must not hang the program in open().
    Fd file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        ThrowCannotOpen(path, errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        ThrowCannotOpen(path, errno);
    if (S_ISDIR(st.st_mode))
        ThrowCannotOpen(path, EISDIR);
    if (!S_ISREG(st.st_mode))
        ThrowCannotOpen(path, ENXIO);
    // A compressed image is never larger than its pixels, so a larger file is refused unread.
    if (st.st_size > limits::MaxImageBytes + 64 * 1024 * 1024)
        ThrowCannotOpen(path, EFBIG);

    // A block like a picture's: a large file's is the last file's or picture's block again, already
    // faulted in, rather than fresh memory the system clears page by page.
    TFileBytes bytes;
    const std::size_t size = std::size_t(st.st_size);
    bytes.block_.reset(blockcache::New(std::max<std::size_t>(size, 1), 0, false));
    if (!bytes.block_)
        throw std::bad_alloc();
    auto* data = reinterpret_cast<char*>(bytes.block_.get());
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(file.fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowCannotOpen(path, errno);
        }
        if (n == 0)
            break; // the file shrank while we read it
        done += std::size_t(n);
    }
    bytes.view_ = QByteArray::fromRawData(data, qsizetype(done));
    return bytes;
}

void TFileBytes::FreeBlock::operator()(std::uint8_t* p) const
{
    blockcache::Free(p);
}

TImageIO::TImageIO(TImageDoc* doc)
    : doc_(doc)
{
}

bool TImageIO::LoadFromFile(const QString& FileName, bool bCheckUnknown)
{
    const QString path = QDir::current().absoluteFilePath(FileName);
    const TFileBytes bytes = ReadWholeFile(path);
    return LoadFromMemory(bytes.Data(), FileName, bCheckUnknown);
}

bool TImageIO::LoadFromMemory(const QByteArray& data, const QString& fileName, bool bCheckUnknown)
{
    const Busy busy(OnBusy);
    TImgBitmap decoded(doc_->ImgBitmap().Storage());
    const QByteArray byName = decode::FormatFromExtension(fileName);
    bool ok = decode::Decode(data, byName, decoded, doc_->Background());
    if (!ok && bCheckUnknown) {
        const QByteArray byContent = decode::FormatFromContent(data);
        if (byContent != byName)
            ok = decode::Decode(data, byContent, decoded, doc_->Background());
    }
    if (!ok)
        return false;
    doc_->SetImage(std::move(decoded));
    return true;
}
