/*
 * Feeds Qt views a four-column table from a vector of rows, beside a set of their paths that
 * changes along with it. Rows enter through append and restore, which both turn away a path
 * already in the set, and leave through removeRange or clear. Setters whose value is displayed
 * store it first and then emit dataChanged for the cells and role concerned, while data() builds
 * the answer afresh on each request. Public methods that take one row number tolerate a row that
 * does not exist; removeRange alone relies on its callers for valid bounds.
 */
#include "list/FileListModel.h"

#include "list/NativeName.h"
#include "list/SizeText.h"

#include <algorithm>

FileListModel::FileListModel(QObject *parent)
    : QAbstractTableModel(parent)
    // Source texts; the window translates them once at start-up.
    , m_titles{QStringLiteral("파일이름"), QStringLiteral("타입"), QStringLiteral("상태"),
               QStringLiteral("크기")}
{}

FileListModel::~FileListModel() = default;

// The TFileInfo lives on the heap, so the pointer survives the vector growing or shifting its
// rows. It dangles once its own row is removed, and restore() makes a new object instead of
// reviving the old one.
const TFileInfo *FileListModel::info(int row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    return m_rows[size_t(row)].Info.get();
}

FileStatus FileListModel::state(int row) const
{
    if (row < 0 || row >= count())
        return FileStatus::Ready;
    return m_rows[size_t(row)].State;
}

void FileListModel::setState(int row, FileStatus state)
{
    // Setting the same state again emits nothing, so views are not asked to redraw for it.
    if (row < 0 || row >= count() || m_rows[size_t(row)].State == state)
        return;
    m_rows[size_t(row)].State = state;
    // The size column shows the output's size only while the row is converted.
    emit dataChanged(index(row, ColumnStatus), index(row, ColumnSize), {Qt::DisplayRole});
}

qint64 FileListModel::sourceBytes(int row) const
{
    if (row < 0 || row >= count())
        return -1;
    return m_rows[size_t(row)].SourceBytes;
}

qint64 FileListModel::outputBytes(int row) const
{
    if (row < 0 || row >= count())
        return -1;
    return m_rows[size_t(row)].OutputBytes;
}

void FileListModel::setSizes(int row, qint64 InputBytes, qint64 OutputBytes)
{
    if (row < 0 || row >= count())
        return;
    Row &entry = m_rows[size_t(row)];
    // From 5000 and -1, a call with -1 and 1200 leaves 5000 and 1200; a following call with -1 and
    // -1 leaves 5000 and -1.
    const qint64 source = InputBytes >= 0 ? InputBytes : entry.SourceBytes;
    // Every negative value is stored as -1, so the comparison below does not take two spellings of
    // "none" for a change.
    const qint64 output = OutputBytes < 0 ? -1 : OutputBytes;
    if (source == entry.SourceBytes && output == entry.OutputBytes)
        return;
    entry.SourceBytes = source;
    entry.OutputBytes = output;
    const QModelIndex cell = index(row, ColumnSize);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void FileListModel::setSizeLocale(const QLocale &Locale)
{
    m_sizeLocale = Locale;
    // An empty list has no last row, and index(-1, ...) would be an invalid end for the signal.
    if (count() > 0)
        emit dataChanged(index(0, ColumnSize), index(count() - 1, ColumnSize), {Qt::DisplayRole});
}

QString FileListModel::status(int row) const
{
    if (row < 0 || row >= count() || !m_statusText)
        return {};
    return m_statusText(m_rows[size_t(row)].State);
}

void FileListModel::setStatusText(std::function<QString(FileStatus)> StatusText)
{
    m_statusText = std::move(StatusText);
    if (count() > 0)
        emit dataChanged(index(0, ColumnStatus), index(count() - 1, ColumnStatus),
                         {Qt::DisplayRole});
}

QString FileListModel::reason(int row) const
{
    if (row < 0 || row >= count())
        return {};
    return m_rows[size_t(row)].Reason;
}

void FileListModel::setReason(int row, const QString &reason)
{
    if (row < 0 || row >= count() || m_rows[size_t(row)].Reason == reason)
        return;
    m_rows[size_t(row)].Reason = reason;
    // The whole row is announced because data() gives the tool tip for any column.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {Qt::ToolTipRole});
}

QStringList FileListModel::outputs(int row) const
{
    if (row < 0 || row >= count())
        return {};
    return m_rows[size_t(row)].Outputs;
}

// Emits no signal, since data() shows nothing taken from Outputs.
void FileListModel::setOutputs(int row, const QStringList &Outputs)
{
    if (row < 0 || row >= count())
        return;
    m_rows[size_t(row)].Outputs = Outputs;
}

void FileListModel::setThumbnail(int row, const QVariant &Icon)
{
    if (row < 0 || row >= count())
        return;
    // An invalid QVariant takes the thumbnail away again: data() then falls back to the plain
    // icon.
    m_rows[size_t(row)].Thumb = Icon;
    const QModelIndex cell = index(row, ColumnFileName);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
}

bool FileListModel::hasThumbnail(int row) const
{
    return row >= 0 && row < count() && m_rows[size_t(row)].Thumb.isValid();
}

void FileListModel::setPlainIcon(const QVariant &Icon)
{
    m_plainIcon = Icon;
    if (count() > 0)
        emit dataChanged(index(0, ColumnFileName), index(count() - 1, ColumnFileName),
                         {Qt::DecorationRole});
}

// Info is only compared, never dereferenced, so a pointer whose row has since been removed may be
// passed. The name check catches a newer TFileInfo that was allocated at the same address for
// another file.
int FileListModel::rowOf(const TFileInfo *Info, const QString &FileName) const
{
    for (int row = 0; row < count(); ++row) {
        const TFileInfo *held = m_rows[size_t(row)].Info.get();
        if (held == Info)
            return held->FileName == FileName ? row : -1;
    }
    return -1;
}

// A snapshot: its row numbers go stale with the next insertion before them or removal. Unlike
// rowOf it does not check names.
QHash<const TFileInfo *, int> FileListModel::rowsByInfo() const
{
    QHash<const TFileInfo *, int> rows;
    rows.reserve(count());
    for (int row = 0; row < count(); ++row)
        rows.insert(m_rows[size_t(row)].Info.get(), row);
    return rows;
}

QList<FileListModel::SavedRow> FileListModel::takeAll()
{
    QList<SavedRow> saved;
    saved.reserve(count());
    for (const Row &row : m_rows)
        saved.append(SavedRow{*row.Info, row.State, row.Reason, row.SourceBytes, row.OutputBytes,
                              row.Outputs, row.Thumb});
    // The rows were copied by value above because this destroys the originals, and with them every
    // pointer info() handed out.
    clear();
    return saved;
}

// With a, b and c saved and b listed again meanwhile, a and c return as rows 0 and 1, the present
// b moves to row 2, and the result is 2.
int FileListModel::restore(const QList<SavedRow> &Rows)
{
    std::vector<Row> back;
    for (const SavedRow &saved : Rows) {
        if (m_fileNames.contains(saved.Info.FileName))
            continue;
        // Entering the name at once also leaves out a second entry of the same name within Rows.
        m_fileNames.insert(saved.Info.FileName);
        back.push_back(Row{std::make_unique<TFileInfo>(saved.Info), saved.State, saved.Reason,
                           saved.SourceBytes, saved.OutputBytes, saved.Outputs, saved.Thumb});
    }
    // Qt must not be told of an insertion of no rows, which would run from 0 to -1.
    if (back.empty())
        return 0;
    const int added = int(back.size());
    beginInsertRows({}, 0, added - 1);
    m_rows.insert(m_rows.begin(), std::make_move_iterator(back.begin()),
                  std::make_move_iterator(back.end()));
    endInsertRows();
    return added;
}

bool FileListModel::append(std::unique_ptr<TFileInfo> Info, FileStatus State, qint64 SourceBytes)
{
    if (!Info || m_fileNames.contains(Info->FileName))
        return false;
    const int row = count();
    beginInsertRows({}, row, row);
    // The name has to be read before the next statement moves Info into the row and leaves it
    // null.
    m_fileNames.insert(Info->FileName);
    m_rows.push_back(
        Row{std::move(Info), State, {}, SourceBytes < 0 ? -1 : SourceBytes, -1, {}, {}});
    endInsertRows();
    return true;
}

// Both ends are included and neither is checked: callers guarantee 0 <= first <= last < count().
void FileListModel::removeRange(int first, int last)
{
    beginRemoveRows({}, first, last);
    const auto begin = m_rows.begin() + first;
    const auto end = m_rows.begin() + last + 1;
    // Names go first, while the rows that hold them still exist; a name left behind would make
    // append refuse that file from then on.
    for (auto it = begin; it != end; ++it)
        m_fileNames.remove(it->Info->FileName);
    m_rows.erase(begin, end);
    endRemoveRows();
}

void FileListModel::removeRowsAt(QList<int> Rows)
{
    // Indexes of no row are dropped first, so they cannot spoil the run they would extend.
    const int existing = count();
    Rows.removeIf([existing](int Row) { return Row < 0 || Row >= existing; });
    // Descending order keeps the remaining indexes right, as each removal shifts only rows after
    // it. In a list of 8, the input 5, 2, 9, 4, 5 becomes 5, 4, 2, which removes rows 4 to 5 and
    // then row 2.
    std::sort(Rows.begin(), Rows.end(), std::greater<int>());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    // From the last row to the first, one removal per run of neighbouring rows.
    qsizetype i = 0;
    while (i < Rows.size()) {
        const int last = Rows.at(i);
        int first = last;
        ++i;
        while (i < Rows.size() && Rows.at(i) == first - 1) {
            first = Rows.at(i);
            ++i;
        }
        removeRange(first, last);
    }
}

void FileListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_fileNames.clear();
    endResetModel();
}

bool FileListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > this->count())
        return false;
    // Turns a start and a length into inclusive ends: row 2 with count 3 removes rows 2 to 4.
    removeRange(row, row + count - 1);
    return true;
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : count();
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // Also turns away indexes of another model or beyond the present rows, so the row lookup below
    // stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    // The reason of a failed row shows wherever the pointer rests on it.
    if (role == Qt::ToolTipRole)
        return row.Reason.isEmpty() ? QVariant() : QVariant(row.Reason);
    if (role == Qt::DecorationRole) {
        if (index.column() != ColumnFileName)
            return {};
        return row.Thumb.isValid() ? row.Thumb : m_plainIcon;
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColumnFileName:
        // A name that is not UTF-8 shows its odd bytes escaped rather than as question marks.
        return EscapedPathText(row.Info->Title);
    case ColumnType:
        return row.Info->Format;
    case ColumnStatus:
        return m_statusText ? m_statusText(row.State) : QString();
    case ColumnSize:
        if (row.SourceBytes < 0)
            return QString();
        // Both conditions matter: a row that is converted again keeps its earlier OutputBytes, but
        // shows only the source size until it is Done.
        if (row.State == FileStatus::Done && row.OutputBytes >= 0)
            return SizeChangeText(row.SourceBytes, row.OutputBytes, m_sizeLocale);
        return SizeText(row.SourceBytes, m_sizeLocale);
    }
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Only horizontal display text comes from here; the base class numbers the rows for a vertical
    // header.
    return m_titles[section];
}

bool FileListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                                  int role)
{
    // EditRole is the default role of this call, so it writes the same title that headerData
    // returns for DisplayRole.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) ||
        section < 0 || section >= ColumnCount)
        return false;
    m_titles[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}
