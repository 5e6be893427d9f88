// Runs one registered window test class: gui_<file> <Class> [Qt Test options].
// The application object is the program's own, so button clicks dispatch as they do in the program.

#include "guitest.h"

#include "ui/application.h"

#include <QTest>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace guitest {
std::map<QString, Factory>& Registry();
}

int main(int argc, char** argv)
{
    // gui_<file> --registered CLASS...: whether those are exactly the classes this program holds,
    // the ones its ctest entries were made for.
    if (argc >= 2 && std::strcmp(argv[1], "--registered") == 0) {
        std::set<QString> named;
        for (int i = 2; i < argc; ++i)
            named.insert(QString::fromLocal8Bit(argv[i]));
        std::set<QString> held;
        for (const auto& entry : guitest::Registry())
            held.insert(entry.first);
        for (const QString& name : held)
            if (!named.count(name))
                std::fprintf(stderr, "%s is registered but has no ctest entry\n", qPrintable(name));
        for (const QString& name : named)
            if (!held.count(name))
                std::fprintf(stderr, "%s has a ctest entry but is not registered\n", qPrintable(name));
        return named == held ? 0 : 1;
    }

    TApplication application(argv[0]);
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->OnException = guitest::FailOnReport;
    guitest::StartMessageBoxWatch();

    const auto& registry = guitest::Registry();
    if (argc < 2 || !registry.count(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "usage: %s <test class> [Qt Test options]\ntest classes:", argv[0]);
        for (const auto& entry : registry)
            std::fprintf(stderr, " %s", qPrintable(entry.first));
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::unique_ptr<QObject> tests = registry.at(QString::fromLocal8Bit(argv[1]))();
    // Qt Test sees the program name and the options after the class.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    return QTest::qExec(tests.get(), int(args.size()), args.data());
}
