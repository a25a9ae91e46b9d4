#pragma once

#include <QString>

#include <functional>

class QFile;
struct ConversionJob;

// Outputs are written into a hidden file beside their claimed name, which replaces the claim only
// once it is complete: whenever the program ends, a file under an output's name is either empty
// or whole.

// The claim is still the empty file it was made as: nobody else has written there meanwhile.
bool claimStillOurs(const QString &Claim);

// Removes a claimed output that nothing was written into; one that someone else wrote into
// meanwhile is theirs and stays.
void dropClaim(const QString &Claim);

// A file in Output's folder, created empty and exclusively, that a tool writes instead of Output:
// ".<stem>.pictrail-XXXXXX.<ext>" for "<stem>.<ext>". Only a finished file is moved to the
// claimed name, so a crash or a kill in the middle of a write leaves at most this hidden partial
// file beside an empty claim, never a cut file under the real name. The extension stays last, so
// ImageMagick still picks the format from it. Note hears of the file the moment it exists, so
// a crash right after leaves nothing unnoted. Empty when no such file can be created.
QString createHiddenOutput(const QString &Output, const std::function<void(const QString &)> &Note);

// Makes sure the file's contents are on the disk before the move is: after a power cut the real
// name then holds either the empty claim or the whole file, never one whose data was lost.
// False when the data may not be on the disk (see HiddenOutput.cpp).
bool syncToDisk(const QString &Path);

enum class Placed { Done, Taken, Failed };

// Why the finished file Finished is not to be placed: it is larger than the job's source and the
// options skip such outputs ("output 1.2 MB is larger than the source's 800 KB"); empty when it
// may take its name.
QString LargerThanSourceReason(const ConversionJob &Job, const QString &Finished);
// The same for a size already known; the one wording both engines and the engine's report use.
QString LargerThanSourceReason(const ConversionJob &Job, qint64 OutputBytes);

// When Finished is to be skipped: removes it, marks the job skipped and fails it with the reason,
// returning true; the empty claim is the caller's to drop, as after any failure. False (and
// nothing done) when it may be placed.
bool SkipLargerOutput(ConversionJob &Job, const QString &Finished);

// Moves the finished file Hidden (from createHiddenOutput) over the claimed output in one step,
// as long as the claim is still the empty file it was made as: a file someone else wrote there
// meanwhile is never replaced.
Placed moveOverClaim(const QString &Hidden, const QString &Claim);

// Copies From into a hidden file beside the claimed output, then moves that over the claim.
Placed copyOverClaim(const QString &From, const QString &Claim,
                     const std::function<void(const QString &)> &Note);

// For a writer of this program's own (the fast engine): Write fills a hidden file beside the
// claimed Output, which then moves over the claim as long as that is still the empty file the
// claim made. False when Write fails (its reason is the caller's to give) or the move does not
// happen (Job.error says why); the claim stays empty either way.
bool WriteThroughHidden(ConversionJob &Job, const QString &Output,
                        const std::function<bool(QFile &)> &Write);
