#include "app/MainWindow.h"

TFrmPictrail::TFrmPictrail(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Pictrail"));
}
