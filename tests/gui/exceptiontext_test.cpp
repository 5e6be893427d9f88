/*
 * Checks how an error becomes readable text. ExceptionMessageText, which may add a full stop, is
 * run over a table of inputs and expected results. ExceptionMessage is given real exceptions,
 * thrown and caught again by MessageOf, and its expected texts carry no added full stop.
 */
#include "rtl/rtl.h"
#include "ui/application.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

// The last character decides: '-' is 0x2D, just below '.' at 0x2E, so "a-" stays as it is, while
// '/' at 0x2F turns "a/" into "a/.". An empty message has no last character and stays empty.
struct TextCase {
    const char16_t* message;
    const char16_t* shown;
};

class ExceptionMessageTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExceptionMessageTextTest, FullStopOnlyAfterCharactersSortingAfterDot)
{
    const QString message = QString::fromUtf16(GetParam().message);
    EXPECT_EQ(ExceptionMessageText(message), QString::fromUtf16(GetParam().shown)) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, ExceptionMessageTextTest,
                         ::testing::Values(TextCase{u"abc", u"abc."}, TextCase{u"abc.", u"abc."}, TextCase{u"", u""},
                                           TextCase{u"x!", u"x!"},     // '!' sorts before '.'
                                           TextCase{u"f(x)", u"f(x)"}, // so does ')'
                                           TextCase{u"a,", u"a,"}, TextCase{u"a-", u"a-"}, TextCase{u"end ", u"end "},
                                           TextCase{u"size 100", u"size 100."}, // digits sort after '.'
                                           TextCase{u"a/", u"a/."}, TextCase{u"why?", u"why?."}, TextCase{u"Z", u"Z."},
                                           TextCase{u"\"x\"", u"\"x\""}, TextCase{u"caf\u00e9", u"caf\u00e9."},
                                           TextCase{
                                               u"Cannot open file \"/tmp/timg.jpg\". No such file or directory",
                                               u"Cannot open file \"/tmp/timg.jpg\". No such file or directory."}));

// E is deduced from the argument, so the throw copies the error as its own type and nothing is
// sliced off. ExceptionMessage has to be called inside the handler, because
// std::current_exception() is null once the handler has been left.
template <class E>
QString MessageOf(const E& error)
{
    try {
        throw error;
    } catch (...) {
        return ExceptionMessage(std::current_exception());
    }
}

TEST(ExceptionMessage, FromEachKindOfFailure)
{
    EXPECT_EQ(MessageOf(rtl::Exception(QStringLiteral("Cannot open file \"/a/b\". Permission denied"))),
              QStringLiteral("Cannot open file \"/a/b\". Permission denied"));
    // The platform's own message is kept exactly, characters outside ASCII included.
    EXPECT_EQ(MessageOf(rtl::Exception(QString::fromUtf16(u"Datei \u00fcber"))),
              QString::fromUtf16(u"Datei \u00fcber"));
    EXPECT_EQ(MessageOf(std::bad_alloc()), QStringLiteral("Out of memory"));
    EXPECT_EQ(MessageOf(std::runtime_error("disk on fire")), QStringLiteral("disk on fire"));
}

} // namespace
