#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TFrmPictrail window;
    window.show();
    return app.exec();
}
