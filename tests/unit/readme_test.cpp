// The README's format table says what the code's table does: the same formats, in the same order
// of content matching, each with the same extensions and magic bytes (or a content rule). A format
// added to the code without its row, or a row left behind, fails here.

#include "imaging/core/imagedecode.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <string>
#include <vector>

namespace {

struct ReadmeRow {
    QString name;
    QStringList extensions, magic;
    bool contentRule = false;
};

// Magic bytes as the README writes them: as text when every byte is printable, else in hex.
QString Written(const QByteArray& magic)
{
    for (char c : magic)
        if (c < 0x21 || c > 0x7E || c == '`')
            return QString::fromLatin1(magic.toHex(' ').toUpper());
    return QString::fromLatin1(magic);
}

QStringList Quoted(const QString& cell)
{
    QStringList out;
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    for (auto it = quoted.globalMatch(cell); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

std::vector<ReadmeRow> ReadmeTable()
{
    QFile f(QStringLiteral(README_PATH));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << README_PATH;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    std::vector<ReadmeRow> rows;
    bool inTable = false;
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("| format | extensions | magic |"))) {
            inTable = true;
            continue;
        }
        if (!inTable || line.startsWith(QStringLiteral("|---")))
            continue;
        if (!line.startsWith(QLatin1Char('|')))
            break;
        const QStringList cells = line.split(QStringLiteral(" | "));
        if (cells.size() < 3)
            break;
        ReadmeRow r;
        const QStringList name = Quoted(cells[0]);
        r.name = name.isEmpty() ? QString() : name.first();
        r.extensions = Quoted(cells[1]);
        for (QString& e : r.extensions)
            e.remove(0, 1); // ".jpg"
        r.magic = Quoted(cells[2]);
        r.contentRule = cells[2].contains(QStringLiteral("content rule"));
        rows.push_back(r);
    }
    return rows;
}

TEST(Readme, FormatTableIsTheCodesTable)
{
    const std::vector<ReadmeRow> readme = ReadmeTable();
    const std::vector<decode::FormatRecognition> code = decode::FormatTable();
    ASSERT_FALSE(readme.empty()) << "no format table in the README";
    for (std::size_t i = 0; i < std::max(readme.size(), code.size()); ++i) {
        ASSERT_LT(i, readme.size()) << "the README has no row for " << code[i].name.constData();
        ASSERT_LT(i, code.size()) << "the README has a row the code lacks: " << readme[i].name.toStdString();
        const ReadmeRow& r = readme[i];
        const decode::FormatRecognition& c = code[i];
        EXPECT_EQ(r.name.toStdString(), c.name.toStdString()) << "row " << i;
        QStringList extensions, magic;
        for (const QByteArray& e : c.extensions)
            extensions << QString::fromLatin1(e);
        for (const QByteArray& m : c.magic)
            magic << Written(m);
        EXPECT_EQ(r.extensions.join(' ').toStdString(), extensions.join(' ').toStdString()) << c.name.constData();
        EXPECT_EQ(r.magic.join(", ").toStdString(), magic.join(", ").toStdString()) << c.name.constData();
        EXPECT_EQ(r.contentRule, c.contentRule) << c.name.constData();
    }
}

} // namespace
