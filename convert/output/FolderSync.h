#pragma once

#include <QString>
#include <QStringList>

// A placed output is durable once its data and its name are on the disk: its data was synced
// before it moved over its claim (moveOverClaim), and its name goes with a sync of its folder.
// A folder's sync covers every name moved into it before the sync began, so jobs that place
// outputs into one folder at once share their syncs: a job whose folder is being synced waits for
// the next sync, which one of the waiting jobs starts for all of them. A thousand outputs placed
// by fifteen jobs then take a handful of folder syncs, and no job waits on another's file.

// Returns once every name moved into the folders of Outputs before the call is on the disk (as
// far as the file system's folder sync promises it). The folders are synced one after another;
// a folder that cannot be opened is passed over, as the outputs' data sync passes over a file.
void SyncOutputFolders(const QStringList &Outputs);
