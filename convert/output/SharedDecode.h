#pragma once

#include "convert/output/ConversionSettings.h"
#include "convert/system/PrivateFolder.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <optional>

// One input's picture, decoded once for all of its variants. A file's variants run side by side,
// each a conversion of its own that claims its names in its own turn; the first of them to need
// the picture decodes the source into the input's private folder, and the others make their
// outputs from what it left there. Each engine keeps its own kind of picture under a key of its
// own (libvips' own format, ImageMagick's persistent cache), since neither reads the other's.
// The folder and every picture in it go with the object, when the file's last variant is done;
// after a crash the next start reclaims them like any private folder.
class SharedDecode
{
public:
    explicit SharedDecode(QList<ConversionSettings> Variants)
        : m_variants(std::move(Variants))
    {}
    SharedDecode(const SharedDecode &) = delete;
    SharedDecode &operator=(const SharedDecode &) = delete;

    // Every variant's options, in the variants' order: a picture is decoded at the size the
    // largest of them needs.
    const QList<ConversionSettings> &variants() const { return m_variants; }

    // The picture under Key. The first call for Key runs Make with the input's folder (with a
    // trailing '/'), and the calls for Key that come meanwhile wait for it; all get the path Make
    // returned. Empty when Make returned empty or no folder could be made: each caller then
    // decodes the source itself, as without variants. Make must not wait for a claim turn (it
    // runs before its variant claims anything): a variant waiting here may hold an earlier turn.
    // With GiveWay, a caller that has to wait gives its place among the run's jobs to the next
    // file meanwhile (see setWaitHooks) and takes one again, past the count, once the picture is
    // there: a tool variant waiting on an ImageMagick decode would otherwise hold a job idle for
    // as long as the decode takes, which costs more than the decode it saves.
    QString picture(const QString &Key, const std::function<QString(const QString &Folder)> &Make,
                    bool GiveWay = false);

    // What giving way does: Release before a wait, Reserve after it (a thread pool's
    // releaseThread and reserveThread). None set: a caller always waits in its place.
    void setWaitHooks(std::function<void()> Release, std::function<void()> Reserve)
    {
        m_release = std::move(Release);
        m_reserve = std::move(Reserve);
    }

private:
    struct Entry
    {
        bool ready = false;
        QString path;
    };
    const QList<ConversionSettings> m_variants;
    QMutex m_mutex;
    QWaitCondition m_made;
    QHash<QString, Entry> m_entries;
    std::optional<PrivateFolder> m_folder;
    std::function<void()> m_release, m_reserve;
};
