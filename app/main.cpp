#include "app/MainWindow.h"
#include "translate/Translate.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The text table and the interface language are needed before the window is translated.
    InitTranslation();

    TFrmPictrail FrmPictrail;
    FrmPictrail.FormCreate(QCoreApplication::arguments());
    FrmPictrail.show();
    return app.exec();
}
