#include "list/List.h"

#include "list/Detect.h"
#include "list/FileListModel.h"
#include "translate/Translate.h"

#include <QDirIterator>
#include <QFileInfo>

#include <memory>

namespace {

// Ancestors holds the real locations of the folders on the current walk path.
void WalkPath(FileListModel *List, const QString &Path, QStringList &Ancestors)
{
    const QFileInfo info(Path);
    if (!info.isDir()) {
        AddListEntry(List, Path);
        return;
    }

    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || Ancestors.contains(real))
        return;

    const QString folder = Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/');
    Ancestors.append(real);
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QString child = folder + entries.fileName();
        if (entries.fileInfo().isDir())
            WalkPath(List, child, Ancestors);
        else
            AddListEntry(List, child);
    }
    Ancestors.removeLast();
}

} // namespace

void AddPath(FileListModel *List, const QString &Path)
{
    // An empty path would otherwise turn into "/" and walk the whole file system.
    if (!List || Path.isEmpty())
        return;
    QStringList ancestors;
    WalkPath(List, Path, ancestors);
}

void AddListEntry(FileListModel *List, const QString &Path)
{
    // The duplicate check comes first, so offering a folder again opens none of its listed files.
    if (!List || List->contains(Path))
        return;
    const QString type = DetectImageType(Path);
    if (type.isEmpty())
        return;
    auto info = std::make_unique<TFileInfo>();
    info->FileName = Path;
    info->Title = FileTitle(Path);
    info->Format = type;
    List->append(std::move(info), Translate(QStringLiteral("준비")));
}
