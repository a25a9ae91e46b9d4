#include "list/List.h"

#include "list/Detect.h"
#include "list/FileListModel.h"
#include "translate/Translate.h"

#include <QDirIterator>
#include <QFileInfo>

#include <memory>

#include <functional>

namespace {

// Ancestors holds the real locations of the folders on the current walk path.
void walk(const QString &Path, const QString &Given, QStringList &Ancestors,
          const std::function<void(const QString &, const QString &)> &Visit)
{
    const QFileInfo info(Path);
    if (!info.isDir()) {
        Visit(Path, Given);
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
            walk(child, Given, Ancestors, Visit);
        else
            Visit(child, Given);
    }
    Ancestors.removeLast();
}

} // namespace

void WalkPath(const QString &Path,
              const std::function<void(const QString &File, const QString &Folder)> &Visit)
{
    // An empty path would otherwise turn into "/" and walk the whole file system.
    if (Path.isEmpty() || !Visit)
        return;
    QStringList ancestors;
    const QString given = QFileInfo(Path).isDir() ? Path : QString();
    walk(Path, given, ancestors, Visit);
}

void AddPath(FileListModel *List, const QString &Path)
{
    if (!List)
        return;
    WalkPath(Path, [List](const QString &File, const QString &Folder) {
        AddListEntry(List, File, Folder);
    });
}

void AddListEntry(FileListModel *List, const QString &Path, const QString &Root)
{
    // The duplicate check comes first, so offering a folder again opens none of its listed files.
    if (!List || List->contains(Path))
        return;
    const QString type = DetectImageType(Path, List->typeProbe());
    if (type.isEmpty())
        return;
    auto info = std::make_unique<TFileInfo>();
    info->FileName = Path;
    info->Title = FileTitle(Path);
    info->Format = type;
    info->Root = Root;
    List->append(std::move(info), Translate(QStringLiteral("준비")));
}
