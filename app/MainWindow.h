#pragma once

#include <QWidget>

// Placeholder until the main window lands.
class TFrmPictrail : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmPictrail(QWidget *parent = nullptr);
};
