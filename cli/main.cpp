#include "cli/CliRun.h"
#include "cli/StopSignals.h"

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
    QTimer::singleShot(0, &run, [&run] { run.start(QCoreApplication::arguments()); });
    return app.exec();
}
