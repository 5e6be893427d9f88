#pragma once
// Runs the Debian encoders and decoders the conformance tables compare against. A tool that is
// missing, does not start, does not finish, crashes or fails fails the test (the tools are in the
// package list) and gives nothing, except where said.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

namespace toolrun {

// A shell pipeline with `input` on its standard input and `files` written into a scratch folder
// first (the command names it $DIR, and runs in it); its standard output.
QByteArray Pipe(const std::string& command, const QByteArray& input = {},
                const std::map<std::string, QByteArray>& files = {});

// `program` (a path, or a name looked up on the search path) with `arguments`, `input` on its
// standard input, in `workingDir` (empty: this one); its standard output.
QByteArray Tool(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                const QString& workingDir = {});

// `tool` on `input`, stored as `inputName` in a scratch folder, with `arguments` (@IN@ and @OUT@
// stand for the input's path and out.<outSuffix>); the output file's bytes, or empty with the tool's
// messages in `error`. A failure here is the caller's to judge: it does not fail the test.
QByteArray OnFile(const QString& tool, QStringList arguments, const char* inputName, const QByteArray& input,
                  const char* outSuffix, QString* error = nullptr);

} // namespace toolrun
