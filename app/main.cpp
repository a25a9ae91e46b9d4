#include "app/MainWindow.h"
#include "config/Presets.h"
#include "convert/system/PrivateFolder.h"
#include "list/NativeName.h"
#include "translate/Translate.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // "--actions": the file-manager actions' list (formats, then presets), for the scripts that
    // build a menu from it. It needs no window, so no display either.
    if (argc == 2 && std::strcmp(argv[1], "--actions") == 0) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
        QCoreApplication::setApplicationName(QStringLiteral("Pictrail"));
        const QByteArray lines = FileManagerActions().join(QLatin1Char('\n')).toUtf8() + '\n';
        return std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout) ==
                           size_t(lines.size()) &&
                       std::fflush(stdout) == 0
                   ? 0
                   : 1;
    }
    QApplication app(argc, argv);
    // The cache folder for intermediate files and the settings file are named after these.
    QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QCoreApplication::setApplicationName(QStringLiteral("Pictrail"));
    // Desktops match the window to its menu entry by this name (the Wayland application id).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.vantorel.Pictrail"));
    // Intermediate files of an earlier run that crashed or was killed.
    ReclaimLeftovers();
    // The text table and the interface language are needed before the window is translated.
    InitTranslation();

    TFrmPictrail FrmPictrail;
    // Decoded from the bytes as given, so a file name that is not UTF-8 still names its file.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(DecodeNativePath(QByteArray(argv[i])));
    FrmPictrail.FormCreate(arguments);
    FrmPictrail.show();
    return app.exec();
}
