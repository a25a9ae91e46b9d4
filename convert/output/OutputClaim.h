#pragma once

#include <QString>

struct ConversionJob;

// Outputs never replace an existing file: the name gets a counter, and it is claimed on the file
// system (created empty, exclusively) before anything is written, so neither a second conversion
// nor a second program can take it meanwhile.

// Creates the output file for FileName in TargetFormat empty, under the first name of the
// MakeOutputName sequence (for the job's options and root) that nothing, not even a dangling
// link, holds. Empty when no file could be created; Job.error then says why.
QString ClaimOutputName(ConversionJob &Job, const QString &FileName, const QString &TargetFormat);

// ClaimOutputName in the job's turn, then gives the turn up. Empty when the run is stopping or
// no name could be had; Job.error says why.
QString ClaimInTurn(ConversionJob &Job, const QString &FileName, const QString &TargetFormat);

// Gives the job's turn up without claiming (a document's pages are named once they exist).
void ReleaseTurn(ConversionJob &Job);
