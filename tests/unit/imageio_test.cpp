#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "imaging/core/testhooks.h"
#include "rtl/rtl.h"
#include "support/testimages.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testimages::Pattern;
using testimages::ScopedWorkingDir;
using testimages::WriteFile;

const QString kName = QStringLiteral("timg.jpg");

double MeanAbsDifference(const TImgBitmap& a, const TImgBitmap& b)
{
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < a.Width() * 3; ++i)
            sum += std::abs(int(a.ScanLine(y)[i]) - int(b.ScanLine(y)[i]));
    return sum / (double(a.Width()) * a.Height() * 3);
}

class LoadTest : public ::testing::TestWithParam<TStorage> {
protected:
    void SetUp() override
    {
        doc.SetLegacyBitmap(GetParam() == TStorage::Legacy);
        doc.SetBlank(40, 30);
        QObject::connect(&doc, &TImageDoc::imageChanged, [this] { ++changes; });
    }
    bool Load(bool checkUnknown = true) { return doc.IO()->LoadFromFile(kName, checkUnknown); }

    ScopedWorkingDir dir;
    TImageDoc doc;
    int changes = 0;
};

TEST_P(LoadTest, JpegLoadsAtItsSizeWithItsPixels)
{
    enum Kind { Colour444, Colour420, Progressive, Grey };
    // Odd sizes, so that rows have padding and 4:2:0 blocks are partial.
    for (const auto& [w, h, kind] : {std::tuple{67, 45, Colour444}, std::tuple{33, 21, Colour420},
                                     std::tuple{40, 31, Progressive}, std::tuple{19, 26, Grey}}) {
        const TImgBitmap pattern = Pattern(w, h);
        const QByteArray jpeg = kind == Grey ? testimages::EncodeGrayJpeg(pattern)
            : kind == Colour420              ? testimages::EncodeJpeg(pattern, 95, TJSAMP_420)
            : kind == Progressive            ? testimages::EncodeJpeg(pattern, 95, TJSAMP_444, TJFLAG_PROGRESSIVE)
                                             : testimages::EncodeJpeg(pattern);
        ASSERT_FALSE(jpeg.isEmpty());
        ASSERT_TRUE(WriteFile(dir.File(kName), jpeg));
        changes = 0;
        ASSERT_TRUE(Load()) << "kind " << kind;
        const TImgBitmap& image = doc.ImgBitmap();
        EXPECT_EQ(image.Storage(), GetParam());
        ASSERT_EQ(image.Width(), w);
        ASSERT_EQ(image.Height(), h);
        const TImgBitmap reference = testimages::TurboBgr(jpeg);
        ASSERT_EQ(reference.Width(), w);
        EXPECT_TRUE(image.SameRows(reference)) << "kind " << kind; // padding included: it stays zero
        if (kind == Grey) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* p = image.ScanLine(y) + 3 * x;
                    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
                }
        } else {
            // And it is the picture, not its mirror or its channels swapped.
            EXPECT_LT(MeanAbsDifference(image, pattern), 6.0) << "kind " << kind;
        }
        EXPECT_EQ(changes, 1);
    }
}

TEST_P(LoadTest, OtherFormatsNamedJpgLoadFromTheirContent)
{
    const TImgBitmap pattern = Pattern(23, 17);
    for (const char* format : {"png", "bmp"}) {
        ASSERT_TRUE(WriteFile(dir.File(kName), testimages::EncodeQt(pattern, format)));
        ASSERT_TRUE(Load()) << format;
        EXPECT_EQ(doc.ImgBitmap().Storage(), GetParam());
        EXPECT_TRUE(doc.ImgBitmap().SameRows(pattern)) << format;
        doc.SetBlank(40, 30);
    }
}

TEST_P(LoadTest, WithoutCheckUnknownOnlyTheExtensionCounts)
{
    const TImgBitmap before(doc.ImgBitmap());
    ASSERT_TRUE(WriteFile(dir.File(kName), testimages::EncodeQt(Pattern(23, 17), "png")));
    EXPECT_FALSE(Load(false));
    EXPECT_TRUE(doc.ImgBitmap().SameRows(before));
}

// Without the content fallback the extension alone picks the decoder, in whatever case it is
// written; it still needs the format's own bytes.
TEST_P(LoadTest, WithoutCheckUnknownTheExtensionCountsInAnyCase)
{
    const TImgBitmap pattern = Pattern(23, 17);
    // One white pixel: a two-colour table and the LZW codes clear, 0, end.
    const QByteArray kGif1x1("GIF89a\x01\0\x01\0\x80\0\0\xFF\xFF\xFF\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;",
                             35);
    const struct {
        const char* name;
        const char* holds; // the format the file is written in
        bool loads;
    } cases[] = {
        {"X.JPG", "jpeg", true}, {"x.Jpeg", "jpeg", true}, {"x.JPE", "jpeg", true}, {"x.jFiF", "jpeg", true},
        {"Y.Png", "png", true},  {"Y.PNG", "png", true},   {"Z.BMP", "bmp", true},  {"z.Dib", "bmp", true},
        {"W.GIF", "gif", true},  {"w.gIf", "gif", true},   {"V.PNG", "bmp", false}, {"v.JPG", "png", false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const QByteArray holds(c.holds);
        const QByteArray bytes = holds == "jpeg" ? testimages::EncodeJpeg(pattern)
            : holds == "gif"                     ? kGif1x1
                                                 : testimages::EncodeQt(pattern, c.holds);
        ASSERT_FALSE(bytes.isEmpty()) << c.name;
        ASSERT_TRUE(WriteFile(dir.File(name), bytes));
        doc.SetBlank(40, 30);
        const TImgBitmap before(doc.ImgBitmap());
        EXPECT_EQ(doc.IO()->LoadFromFile(name, false), c.loads) << c.name;
        if (c.loads) {
            EXPECT_EQ(doc.ImgBitmap().Width(), holds == "gif" ? 1 : 23) << c.name;
            EXPECT_EQ(doc.ImgBitmap().Height(), holds == "gif" ? 1 : 17) << c.name;
        } else {
            EXPECT_TRUE(doc.ImgBitmap().SameRows(before)) << c.name;
        }
    }
}

TEST_P(LoadTest, UndecodableFileChangesNothing)
{
    doc.SetImage(Pattern(40, 30, GetParam()));
    doc.SetSelection(QRegion(2, 3, 10, 10) | QRegion(20, 15, 15, 10));
    const TImgBitmap before(doc.ImgBitmap());
    const TImgMask selection = doc.Selection();
    const QByteArray garbage[] = {
        QByteArray(), QByteArray("this is not a picture, only some words\n").repeated(20),
        QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300, '\x11'), // a JPEG start and nothing more
    };
    for (const QByteArray& bytes : garbage) {
        ASSERT_TRUE(WriteFile(dir.File(kName), bytes));
        changes = 0;
        EXPECT_FALSE(Load()) << bytes.left(16).toHex().constData();
        EXPECT_EQ(doc.ImgBitmap().Storage(), GetParam());
        EXPECT_TRUE(doc.ImgBitmap().SameRows(before));
        EXPECT_EQ(std::memcmp(doc.ImgBitmap().Rows(), before.Rows(), before.ImageBytes()), 0);
        EXPECT_EQ(doc.Selection(), selection);
        EXPECT_EQ(changes, 0);
    }
}

TEST_P(LoadTest, MissingFileRaisesCannotOpen)
{
    doc.SetImage(Pattern(40, 30, GetParam()));
    const TImgBitmap before(doc.ImgBitmap());
    const QString expected = QStringLiteral("Cannot open file \"%1\". No such file or directory")
                                 .arg(QDir::currentPath() + QStringLiteral("/timg.jpg"));
    try {
        Load();
        FAIL() << "no exception";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message, expected);
        EXPECT_TRUE(QDir::isAbsolutePath(QDir::currentPath()));
        // The system text ends without a full stop; the message box adds one (the ui tests check
        // that for this very message).
    }
    EXPECT_TRUE(doc.ImgBitmap().SameRows(before));
}

TEST_P(LoadTest, TheBusyHookBracketsEveryDecodeHoweverItEnds)
{
    // The view shows the wait cursor from the hook: a missing "false" would leave it on for good.
    std::vector<bool> calls;
    int changesWhenIdle = -1;
    doc.IO()->OnBusy = [&](bool busy) {
        calls.push_back(busy);
        if (!busy)
            changesWhenIdle = changes;
    };

    ASSERT_TRUE(WriteFile(dir.File(kName), testimages::EncodeJpeg(Pattern(21, 13))));
    ASSERT_TRUE(Load());
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(changesWhenIdle, 1); // the new image is in place while the decode is still "busy"

    calls.clear();
    ASSERT_TRUE(WriteFile(dir.File(kName), QByteArray("not a picture")));
    EXPECT_FALSE(Load());
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));

    // Memory running out inside the decode: the exception passes, the hook still hears the end.
    calls.clear();
    ASSERT_TRUE(WriteFile(dir.File(kName), testimages::EncodeJpeg(Pattern(21, 13))));
    testhooks::FailAllocation = [](int, int) { return true; };
    EXPECT_THROW(Load(), std::bad_alloc);
    testhooks::FailAllocation = nullptr;
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));

    // A file that cannot be read is refused before any decode.
    calls.clear();
    QFile::remove(dir.File(kName));
    EXPECT_THROW(Load(), rtl::Exception);
    EXPECT_TRUE(calls.empty());
}

struct SelectionOnLoad {
    const char* name;
    QSize loaded;
    QRegion before;
    QRegion after;
};

class LoadSelectionTest : public ::testing::TestWithParam<SelectionOnLoad> {};

TEST_P(LoadSelectionTest, SelectionIsKeptOrCutToTheTopLeftOverlap)
{
    const SelectionOnLoad& c = GetParam();
    ScopedWorkingDir dir;
    TImageDoc doc;
    doc.SetBlank(40, 30);
    doc.SetSelection(c.before);
    ASSERT_TRUE(WriteFile(dir.File(kName), testimages::EncodeJpeg(Pattern(c.loaded.width(), c.loaded.height()))));
    ASSERT_TRUE(doc.IO()->LoadFromFile(kName, true));
    EXPECT_EQ(doc.Selection().Size(), c.loaded);
    EXPECT_EQ(doc.Selection().Region(), c.after);
    // Loading again gives the same image and keeps the selection.
    const TImgBitmap first(doc.ImgBitmap());
    ASSERT_TRUE(doc.IO()->LoadFromFile(kName, true));
    EXPECT_TRUE(doc.ImgBitmap().SameRows(first));
    EXPECT_EQ(doc.Selection().Region(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadSelectionTest,
    ::testing::Values(SelectionOnLoad{"same_size",
                                      {40, 30},
                                      QRegion(2, 3, 10, 10) | QRegion(30, 20, 10, 10),
                                      QRegion(2, 3, 10, 10) | QRegion(30, 20, 10, 10)},
                      SelectionOnLoad{"smaller",
                                      {35, 25},
                                      QRegion(2, 3, 10, 10) | QRegion(30, 20, 10, 10),
                                      QRegion(2, 3, 10, 10) | QRegion(30, 20, 5, 5)},
                      SelectionOnLoad{"smaller_drops_what_falls_off",
                                      {25, 25},
                                      QRegion(2, 3, 10, 10) | QRegion(30, 20, 10, 10),
                                      QRegion(2, 3, 10, 10)},
                      SelectionOnLoad{"larger", {64, 48}, QRegion(30, 20, 10, 10), QRegion(30, 20, 10, 10)},
                      SelectionOnLoad{"wider_but_lower", {64, 22}, QRegion(30, 15, 10, 15), QRegion(30, 15, 10, 7)},
                      SelectionOnLoad{"none", {20, 20}, QRegion(), QRegion()}),
    [](const auto& info) { return std::string(info.param.name); });

// The test image on a read-only mount, where no process can write, root included: a file opened
// for writing fails there, so loading it proves that it is opened for reading only. The mount is
// made in a private mount namespace (a user namespace of its own when not root), in a child.

// Enters a private mount namespace: nothing mounted in it reaches the rest of the system.
bool EnterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether a child process can have one; the child makes system calls only.
bool PrivateMountNamespacePossible()
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        ::_exit(EnterPrivateMountNamespace() ? 0 : 1);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Mounts `dir` read-only over itself, keeping the flags a user namespace may not drop.
bool MountReadOnly(const QByteArray& dir)
{
    struct statvfs st {};
    if (::statvfs(dir.constData(), &st) != 0)
        return false;
    unsigned long keep = 0;
    const std::pair<unsigned long, unsigned long> flags[] = {
        {ST_NOSUID, MS_NOSUID},   {ST_NODEV, MS_NODEV},           {ST_NOEXEC, MS_NOEXEC},
        {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
    for (const auto& [st_flag, ms_flag] : flags)
        if (st.f_flag & st_flag)
            keep |= ms_flag;
    return ::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr) == 0
        && ::mount(nullptr, dir.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | keep, nullptr) == 0;
}

[[noreturn]] void ChildFails(const char* what)
{
    std::fprintf(stderr, "%s (errno %d)\n", what, errno);
    std::fflush(stderr);
    ::_exit(1);
}

// Loads the image in the child: the whole check, ending the process.
[[noreturn]] void LoadFromReadOnlyMount(const QByteArray& dir, const QByteArray& jpeg)
{
    // Writable until the mount: only the mount stops the writes below.
    const int writable = ::open("timg.jpg", O_WRONLY);
    if (writable < 0)
        ChildFails("the test image cannot be written even before the mount");
    ::close(writable);
    if (!EnterPrivateMountNamespace())
        ChildFails("no private mount namespace");
    if (!MountReadOnly(dir))
        ChildFails("no read-only mount");
    // The working directory still lies under the mount: enter it again.
    if (::chdir(dir.constData()) != 0)
        ChildFails("chdir");
    errno = 0;
    const int fd = ::open("timg.jpg", O_WRONLY);
    if (fd >= 0 || errno != EROFS)
        ChildFails("the test image can still be opened for writing");
    try {
        TImageDoc doc;
        doc.SetBlank(40, 30);
        if (!doc.IO()->LoadFromFile(kName, true))
            ChildFails("the test image did not load");
        if (!doc.ImgBitmap().SameRows(testimages::TurboBgr(jpeg)))
            ChildFails("the test image loaded other pixels");
    } catch (const rtl::Exception& e) {
        ChildFails(qPrintable(e.Message));
    }
    std::fprintf(stderr, "loaded from a read-only mount\n");
    std::fflush(stderr);
    ::_exit(0);
}

TEST(LoadReadOnly, LoadsTheTestImageFromAReadOnlyMount)
{
    if (!PrivateMountNamespacePossible())
        GTEST_SKIP() << "no private mount namespace here (neither as root nor in a user namespace), so "
                        "no read-only mount to load from";
    // The child starts afresh (a single thread, as a user namespace needs) and makes its own files.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedWorkingDir dir;
    const QByteArray jpeg = testimages::EncodeJpeg(Pattern(37, 23));
    ASSERT_TRUE(WriteFile(dir.File(kName), jpeg));
    EXPECT_EXIT(LoadFromReadOnlyMount(QFile::encodeName(dir.Path()), jpeg), ::testing::ExitedWithCode(0),
                "loaded from a read-only mount");
}

INSTANTIATE_TEST_SUITE_P(Storages, LoadTest, ::testing::Values(TStorage::Modern, TStorage::Legacy),
                         [](const auto& info) { return info.param == TStorage::Legacy ? "Legacy" : "Modern"; });

} // namespace
