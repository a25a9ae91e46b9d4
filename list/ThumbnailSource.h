#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

// One thumbnail made for the list: the caller's token and path as they were asked for, and the
// picture (null: none; the list keeps its plain icon).
struct ThumbnailDone
{
    const void *key = nullptr;
    QString path;
    QImage image;
    bool fromCache = false;
};

// Where the list gets its thumbnails from. The list only asks and shows; how a picture is read,
// bounded and kept is the source's business (the window's is app/Thumbnails.h), so the list
// depends on no reader. request() must return at once; results come back through ready() on the
// list's thread.
class ThumbnailSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether files of this detected type get a thumbnail at all.
    virtual bool wants(const QString &Type) const = 0;
    virtual void request(const void *Key, const QString &AbsolutePath, const QString &Type) = 0;
    // Drops every request not yet started.
    virtual void cancelPending() = 0;

signals:
    void ready(const QList<ThumbnailDone> &Results);
};
