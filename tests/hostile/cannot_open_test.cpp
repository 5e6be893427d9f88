// Names the system can't open through TImageIO::LoadFromFile, in both storages.

#include "hostile/tablesupport.h"
#include "imaging/core/imagedoc.h"
#include "imaging/core/imageio.h"
#include "rtl/rtl.h"
#include "support/testimages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace testimages;
using namespace loadertable;

namespace {

// Names the system can't open, even for root: each raises the exact "Cannot open file" message.
struct OpenFailure {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // Deferred because the table is built while tests are registered, before a test has entered
    // its own directory.
    std::function<QString()> make; // creates the obstacle, returns the name to load
    const char* systemText;
};

// The parameters are an index into OpenFailures() and whether the document uses legacy storage.
class CannotOpen : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

const std::vector<OpenFailure>& OpenFailures()
{
    // Built on first call, so it is ready when the suite is instantiated during static
    // initialisation.
    static const std::vector<OpenFailure> rows = {
        {.name = "Missing",
         .make = [] { return QStringLiteral("timg.jpg"); },
         .systemText = "No such file or directory"},
        {.name = "Directory",
         .make =
             [] {
                 QDir().mkdir(QStringLiteral("timg.jpg"));
                 return QStringLiteral("timg.jpg");
             },
         .systemText = "Is a directory"},
        {.name = "DanglingSymlink",
         .make =
             [] {
                 // The target comes first, the link second. nowhere.jpg is never created, so the
                 // entry exists but opening it fails as for a missing file.
                 QFile::link(QStringLiteral("nowhere.jpg"), QStringLiteral("timg.jpg"));
                 return QStringLiteral("timg.jpg");
             },
         .systemText = "No such file or directory"},
        {.name = "SymlinkLoop",
         .make =
             [] {
                 // The link names itself, so resolving it never reaches a file.
                 EXPECT_EQ(::symlink("timg.jpg", "timg.jpg"), 0) << "cannot make the loop";
                 return QStringLiteral("timg.jpg");
             },
         .systemText = "Too many levels of symbolic links"},
        {.name = "NameTooLong",
         .make = [] { return QString(300, QLatin1Char('x')) + QStringLiteral(".jpg"); },
         .systemText = "File name too long"},
        {.name = "Fifo",
         .make =
             [] {
                 (void)::mkfifo("timg.jpg", 0600);
                 // Nothing opens the pipe's other end, so a plain blocking open for reading would
                 // hang here.
                 return QStringLiteral("timg.jpg");
             },
         .systemText = "No such device or address"},
        {.name = "NotADirectoryOnTheWay",
         .make =
             [] {
                 // A regular file stands where the path needs a directory.
                 WriteFile(QStringLiteral("plain"), "x");
                 return QStringLiteral("plain/timg.jpg");
             },
         .systemText = "Not a directory"},
    };
    return rows;
}

TEST_P(CannotOpen, RaisesTheMessageAndKeepsTheImage)
{
    const OpenFailure& row = OpenFailures()[std::get<0>(GetParam())];
    // Must come before make(), which creates its obstacle under a relative name in the current
    // directory.
    ScopedWorkingDir dir;
    const QString name = row.make();
    Before before(std::get<1>(GetParam()));
    TImageDoc& doc = before.doc;
    const TImgBitmap image(doc.ImgBitmap());
    const TImgMask selection = doc.Selection();

    // Stays empty if nothing is raised, so the comparison below also catches a load that returns
    // quietly.
    QString message;
    try {
        doc.IO()->LoadFromFile(name, true);
    } catch (const rtl::Exception& e) {
        message = e.Message;
    }
    // The message is expected to give the absolute path although a relative name was passed in.
    const QString path = QDir::currentPath() + QLatin1Char('/') + name;
    EXPECT_EQ(message, QStringLiteral("Cannot open file \"%1\". %2").arg(path, QString::fromLatin1(row.systemText)));
    EXPECT_TRUE(doc.ImgBitmap().SameRows(image));
    EXPECT_EQ(doc.Selection(), selection);
    ExpectGoodFileStillLoads(doc);
}

// Seven rows in two storages make 14 tests.
INSTANTIATE_TEST_SUITE_P(Names, CannotOpen,
                         ::testing::Combine(::testing::Range<std::size_t>(0, OpenFailures().size()), ::testing::Bool()),
                         [](const auto& info) {
                             // Gives names such as Fifo_Legacy.
                             return std::string(OpenFailures()[std::get<0>(info.param)].name)
                                 + (std::get<1>(info.param) ? "_Legacy" : "_Modern");
                         });

} // namespace
