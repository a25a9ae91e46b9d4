#include "app/MainWindow.h"

#include "list/DragFile.h"

TFrmPictrail::TFrmPictrail(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmPictrail"));
    setWindowTitle(QStringLiteral("Pictrail"));
}

TFrmPictrail::~TFrmPictrail() = default;

#ifndef PICTRAIL_HAVE_BATCHRUN
// Stands in until convert/BatchRun.cpp defines the run (and PICTRAIL_HAVE_BATCHRUN).
void TFrmPictrail::BtnStartClick() {}
#endif

void TFrmPictrail::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
}

bool TFrmPictrail::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}
