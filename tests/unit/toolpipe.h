#pragma once
// Runs a shell pipeline of the Debian encoders and decoders the conformance tables compare against,
// with `input` on its standard input and `files` written into a scratch folder first (the command
// names it $DIR). A failing pipeline fails the test: the tools are in the package list.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace toolpipe {

inline QByteArray Run(const std::string& command, const QByteArray& input = {},
                      const std::map<std::string, QByteArray>& files = {})
{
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
    p.start(QStringLiteral("/bin/bash"),
            {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"), QString::fromStdString(command)});
    if (!p.waitForStarted()) {
        ADD_FAILURE() << "bash did not start";
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << command << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

} // namespace toolpipe
