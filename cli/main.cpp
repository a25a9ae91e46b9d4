#include "cli/CliRun.h"
#include "cli/StopSignals.h"
#include "list/NativeName.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The cache folder for intermediate files is named after these, as the window's is.
    QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QCoreApplication::setApplicationName(QStringLiteral("Pictrail"));

    StopSignals stopSignals;
    CliRun run;
    QObject::connect(&stopSignals, &StopSignals::received, &run, &CliRun::stop);
    QObject::connect(&run, &CliRun::done, &app, [](int Code) { QCoreApplication::exit(Code); });
    // Decoded from the bytes as given: Qt's own decoding turns a name that is not UTF-8 into
    // replacement characters, which name no file.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(DecodeNativePath(QByteArray(argv[i])));
    QTimer::singleShot(0, &run, [&run, arguments] { run.start(arguments); });
    return app.exec();
}
