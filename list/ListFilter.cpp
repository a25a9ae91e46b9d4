/*
 * Chooses which of the model's rows are shown and in what order, while the model's own rows stay
 * in place. Both the filter test and the comparison read the model directly by source row. Equal
 * values in a column are ordered by name and then by path.
 */
#include "list/ListFilter.h"

#include "list/FileListModel.h"

#include <QCollator>

FileFilterModel::FileFilterModel(FileListModel *Source, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_source(Source)
{
    setSourceModel(Source);
    // A row that fails during a run joins the "failed" view as it fails.
    setDynamicSortFilter(true);
}

void FileFilterModel::setFilter(Filter Which)
{
    if (Which == m_filter)
        return;
    m_filter = Which;
    // Tests the rows again without discarding the sort order.
    invalidateRowsFilter();
}

bool FileFilterModel::filterAcceptsRow(int SourceRow, const QModelIndex &) const
{
    switch (m_filter) {
    case ShowAll:
        return true;
    case ShowFailed:
        return m_source->state(SourceRow) == FileStatus::Failed;
    case ShowConverted:
        return m_source->state(SourceRow) == FileStatus::Done;
    }
    return true;
}

bool FileFilterModel::lessThan(const QModelIndex &Left, const QModelIndex &Right) const
{
    // The proxy passes indexes of the source model here, so their rows need no mapping.
    const int a = Left.row(), b = Right.row();
    const auto byName = [this](int x, int y) {
        // "photo 2" before "photo 10", as a file manager sorts.
        static thread_local QCollator collator = [] {
            // Made once per thread, since a sort compares names many times.
            QCollator c;
            c.setNumericMode(true);
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        const TFileInfo *l = m_source->info(x), *r = m_source->info(y);
        const int order = collator.compare(l->Title, r->Title);
        // Titles differing only in case, or equal ones from two folders, are told apart by their
        // paths.
        return order != 0 ? order < 0 : l->FileName < r->FileName;
    };
    switch (Left.column()) {
    case FileListModel::ColumnType: {
        const int order = m_source->info(a)->Format.compare(m_source->info(b)->Format);
        return order != 0 ? order < 0 : byName(a, b);
    }
    case FileListModel::ColumnStatus: {
        // Failures first: that is what a sort by status is looked at for.
        const auto rank = [](FileStatus s) {
            switch (s) {
            case FileStatus::Failed:
                return 0;
            case FileStatus::Converting:
                return 1;
            case FileStatus::Ready:
                return 2;
            case FileStatus::Skipped:
                return 3;
            case FileStatus::Done:
                return 4;
            }
            return 5;
        };
        // Failed (0) sorts before Done (4); a descending sort turns this round.
        const int l = rank(m_source->state(a)), r = rank(m_source->state(b));
        return l != r ? l < r : byName(a, b);
    }
    case FileListModel::ColumnSize: {
        const qint64 l = m_source->sourceBytes(a), r = m_source->sourceBytes(b);
        return l != r ? l < r : byName(a, b);
    }
    default:
        return byName(a, b);
    }
}
