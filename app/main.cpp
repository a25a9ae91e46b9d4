#include "app/MainWindow.h"
#include "convert/system/PrivateFolder.h"
#include "list/NativeName.h"
#include "translate/Translate.h"

#include <QApplication>

int main(int argc, char *argv[])
{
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
