/*
 * Runs external programs for tests and hands back the bytes they produce. Pipe and Tool set up a
 * QProcess and leave the rest to Finish, which feeds standard input, waits and collects standard
 * output, recording a test failure if anything goes wrong. OnFile goes its own way: it passes data
 * through files in a scratch folder and reports problems through `error` instead of gtest.
 */
#include "support/toolrun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace toolrun {

namespace {

// A slow tool is not a fault of ours, a tool that never ends is.
constexpr int kFinishMs = 120000;

// Expects a process the caller has already started. ADD_FAILURE does not end the test, so the
// caller carries on with an empty array.
QByteArray Finish(QProcess& p, const std::string& what, const QByteArray& input)
{
    if (!p.waitForStarted()) {
        ADD_FAILURE() << what << ": did not start";
        return {};
    }
    p.write(input);
    // Closing the channel gives the tool end of file once the input is written; a tool that reads
    // to the end would otherwise wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(kFinishMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << what << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

} // namespace

QByteArray Pipe(const std::string& command, const QByteArray& input, const std::map<std::string, QByteArray>& files)
{
    // Declared before the process, so it is destroyed after it and the folder outlives the
    // command.
    QTemporaryDir dir;
    for (const auto& [name, bytes] : files) {
        QFile f(dir.filePath(QString::fromStdString(name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            ADD_FAILURE() << "cannot write " << name;
            return {};
        }
    }
    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DIR"), dir.path());
    p.setProcessEnvironment(env);
    // With pipefail a failure in any stage of the pipeline sets the exit code Finish checks;
    // without it, only the last stage would count.
    p.start(QStringLiteral("/bin/bash"),
            {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"), QString::fromStdString(command)});
    return Finish(p, command, input);
}

QByteArray Tool(const QString& program, const QStringList& arguments, const QByteArray& input,
                const QString& workingDir)
{
    const std::string what = (program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '))).toStdString();
    // A name containing a slash is taken as a path and skips the search.
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is not installed";
        return {};
    }
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(path, arguments);
    return Finish(p, what, input);
}

QByteArray OnFile(const QString& tool, QStringList arguments, const char* inputName, const QByteArray& input,
                  const char* outSuffix, QString* error)
{
    QTemporaryDir dir;
    const QString inPath = dir.filePath(QString::fromLatin1(inputName));
    const QString outPath = dir.filePath(QStringLiteral("out.") + QString::fromLatin1(outSuffix));
    QFile in(inPath);
    if (!in.open(QIODevice::WriteOnly) || in.write(input) != input.size())
        return {};
    // Closing flushes the buffered bytes, so the tool finds the complete input on disk.
    in.close();
    // Placeholders are replaced inside an argument too, so "--output=@OUT@" works as well as
    // "@OUT@" alone.
    for (QString& a : arguments)
        a.replace(QStringLiteral("@IN@"), inPath).replace(QStringLiteral("@OUT@"), outPath);
    const QString path = QStandardPaths::findExecutable(tool);
    QProcess p;
    // If the lookup finds nothing, the bare name is started anyway; that fails and ends in the
    // error branch below.
    p.start(path.isEmpty() ? tool : path, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = tool + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    QFile out(outPath);
    // A tool can exit with 0 and still leave no output file, so this case has a message of its
    // own.
    if (!out.open(QIODevice::ReadOnly)) {
        if (error)
            *error = tool + QStringLiteral(" wrote no output");
        return {};
    }
    return out.readAll();
}

} // namespace toolrun
