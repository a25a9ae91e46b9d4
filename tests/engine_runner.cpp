// Runs one batch engine over the files named on its command line, in a process of its own, so a
// test can kill the whole program in the middle of a run, the way a crash or a logout would.
//
//   engine_runner [--app-name NAME] [--tools FOLDER] [--jobs N] [--out FOLDER] [--engine NAME]
//                 FORMAT FILE...
//
// Each file's type is detected as the file list does. Prints "started <index>" when a file
// starts and "finished <index> <done|failed|stopped> <reason>" when it ends, one line each, as
// they happen. The private folders lie in the cache folder of the application NAME (by default
// the program's own, "Vantorel/Pictrail"), so a test can point it at its own cache folder.
#include "convert/engine/BatchEngine.h"
#include "convert/output/ConversionSettings.h"
#include "list/Detect.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption appName(QStringLiteral("app-name"),
                                     QStringLiteral("Application name for the cache folder."),
                                     QStringLiteral("name"));
    const QCommandLineOption tools(QStringLiteral("tools"), QStringLiteral("Tool folder."),
                                   QStringLiteral("folder"));
    const QCommandLineOption jobs(QStringLiteral("jobs"), QStringLiteral("Files at once."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Output folder."),
                                 QStringLiteral("folder"));
    const QCommandLineOption engineName(QStringLiteral("engine"),
                                        QStringLiteral("Engine: tools (default) or fast."),
                                        QStringLiteral("name"));
    parser.addOptions({appName, tools, jobs, out, engineName});
    parser.addPositionalArgument(QStringLiteral("format"), QStringLiteral("Target format."));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to convert."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() < 2) {
        std::fputs("usage: engine_runner [options] FORMAT FILE...\n", stderr);
        return 2;
    }

    if (parser.isSet(appName)) {
        QCoreApplication::setApplicationName(parser.value(appName));
    } else {
        QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
        QCoreApplication::setApplicationName(QStringLiteral("Pictrail"));
    }

    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        s.SaveFormat = args.first();
        if (parser.isSet(out))
            s.SavePath = QDir(parser.value(out)).absolutePath() + QLatin1Char('/');
        if (parser.isSet(engineName))
            s.Engine = parser.value(engineName);
    });
    QList<TFileInfo> files;
    for (const QString &arg : args.mid(1)) {
        const QString path = QFileInfo(arg).absoluteFilePath();
        files << TFileInfo{path, QFileInfo(path).fileName(), DetectImageType(path)};
    }

    BatchEngine engine(settings);
    if (parser.isSet(tools))
        engine.setToolFolder(parser.value(tools));
    engine.setJobs(parser.value(jobs).toInt());
    bool allDone = true;
    QObject::connect(&engine, &BatchEngine::jobStarted,
                     [](int index) { say(QStringLiteral("started %1").arg(index)); });
    QObject::connect(&engine, &BatchEngine::jobFinished,
                     [&allDone](int index, const BatchResult &result) {
                         static const char *const names[] = {"done", "failed", "stopped"};
                         allDone = allDone && result.status == BatchResult::Done;
                         say(QStringLiteral("finished %1 %2 %3")
                                 .arg(index)
                                 .arg(QLatin1String(names[result.status]), result.reason));
                     });
    QObject::connect(&engine, &BatchEngine::finished, &app, [&app] { app.quit(); });
    if (!engine.start(files))
        return 2;
    app.exec();
    return allDone ? 0 : 1;
}
