#pragma once

#include "list/Detect.h"
#include "list/FileInfo.h"
#include "list/FileStatus.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// The rows of the file list. Each row owns its TFileInfo and holds its FileStatus and its sizes;
// no two rows have the same FileName (exact, case-sensitive comparison of the path as offered).
// The status column shows each status in the words setStatusText gives for it; the size column
// shows the source's size, and after a conversion what it made of it, in the units of the locale
// setSizeLocale gives.
// Main thread only: the batch worker reaches it through calls onto the main thread.
class FileListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        ColumnFileName = 0,
        ColumnType = 1,
        ColumnStatus = 2,
        ColumnSize = 3,
        ColumnCount = 4
    };

    explicit FileListModel(QObject *parent = nullptr);
    ~FileListModel() override;

    int count() const { return int(m_rows.size()); }
    // nullptr for a row that does not exist.
    const TFileInfo *info(int row) const;
    // Ready for a row that does not exist.
    FileStatus state(int row) const;
    void setState(int row, FileStatus state);
    // The row's status as the list shows it; empty for a row that does not exist or while no
    // words are set.
    QString status(int row) const;
    // The words shown for each status (the view's, in the user's language).
    void setStatusText(std::function<QString(FileStatus)> StatusText);
    // Why the row's last conversion failed; shown as the row's tool tip. Empty: none.
    QString reason(int row) const;
    void setReason(int row, const QString &reason);

    // The source's size in bytes when it was listed or last converted; -1 when unknown or for a
    // row that does not exist.
    qint64 sourceBytes(int row) const;
    // The bytes the row's last conversion wrote (all its outputs); -1 while it has none.
    qint64 outputBytes(int row) const;
    // A conversion of the row wrote OutputBytes from a source of InputBytes; an InputBytes of -1
    // keeps the source's size as it is, an OutputBytes of -1 forgets the last conversion's.
    void setSizes(int row, qint64 InputBytes, qint64 OutputBytes);
    // The size column's words and units.
    void setSizeLocale(const QLocale &Locale);

    // The files the row's last conversion wrote; empty while it has none.
    QStringList outputs(int row) const;
    void setOutputs(int row, const QStringList &Outputs);

    // The small picture before the file's name (a QImage in a QVariant): the row's thumbnail once
    // it is made, else the plain icon (also for files that get no thumbnail).
    void setThumbnail(int row, const QVariant &Icon);
    bool hasThumbnail(int row) const;
    void setPlainIcon(const QVariant &Icon);
    // The row that holds Info (a pointer the model handed out through info()) with that
    // FileName, -1 when it is gone. A lookup of many at once: rowsByInfo().
    int rowOf(const TFileInfo *Info, const QString &FileName) const;
    QHash<const TFileInfo *, int> rowsByInfo() const;

    // A row as it stood, for taking rows out and putting them back (the undo of "Delete All").
    struct SavedRow
    {
        TFileInfo Info;
        FileStatus State = FileStatus::Ready;
        QString Reason;
        qint64 SourceBytes = -1;
        qint64 OutputBytes = -1;
        QStringList Outputs;
        QVariant Thumb;
    };
    // Removes every row (as clear() does) and hands them back, in order.
    QList<SavedRow> takeAll();
    // Puts Rows back before the present ones, in their order, leaving out any whose FileName a
    // row holds again by now. Returns how many came back.
    int restore(const QList<SavedRow> &Rows);

    // True when a row holds exactly this FileName.
    bool contains(const QString &FileName) const { return m_fileNames.contains(FileName); }
    // Appends a row at the end; refused (false) when a row with the same FileName exists.
    // SourceBytes: the file's size, -1 when unknown (the size column is then empty).
    bool append(std::unique_ptr<TFileInfo> Info, FileStatus State = FileStatus::Ready,
                qint64 SourceBytes = -1);

    // Removes the given rows (any order; repeats and indexes that name no row are ignored); the
    // others keep their order.
    void removeRowsAt(QList<int> Rows);
    // Removes every row in one reset.
    void clear();

    // Asked about a file the detection table leaves untyped before it is left out (AddListEntry);
    // none by default.
    void setTypeProbe(TypeProbe Probe) { m_typeProbe = std::move(Probe); }
    const TypeProbe &typeProbe() const { return m_typeProbe; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

private:
    struct Row
    {
        std::unique_ptr<TFileInfo> Info;
        FileStatus State = FileStatus::Ready;
        QString Reason;
        qint64 SourceBytes = -1;
        qint64 OutputBytes = -1; // shown while the row is Done
        QStringList Outputs;
        QVariant Thumb;
    };

    void removeRange(int first, int last);

    std::vector<Row> m_rows;
    // Kept in step with m_rows so the duplicate check does not scan every row per file.
    QSet<QString> m_fileNames;
    QString m_titles[ColumnCount];
    std::function<QString(FileStatus)> m_statusText;
    QLocale m_sizeLocale;
    TypeProbe m_typeProbe;
    QVariant m_plainIcon; // a QImage, set by the view (this model knows no pictures)
};
