#pragma once

#include <QSortFilterProxyModel>

class FileListModel;

// What the list shows of its model: all rows, only the failed or only the converted ones, sorted
// by the column whose header was clicked (file name, type, status, size) or, unsorted, in the
// order the files were added. The rows themselves never move in the model, so a run addresses
// them by the model's row numbers whatever the list shows.
class FileFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    enum Filter { ShowAll = 0, ShowFailed = 1, ShowConverted = 2 };

    explicit FileFilterModel(FileListModel *Source, QObject *parent = nullptr);

    Filter filter() const { return m_filter; }
    void setFilter(Filter Which);

protected:
    bool filterAcceptsRow(int SourceRow, const QModelIndex &SourceParent) const override;
    bool lessThan(const QModelIndex &Left, const QModelIndex &Right) const override;

private:
    FileListModel *m_source;
    Filter m_filter = ShowAll;
};
