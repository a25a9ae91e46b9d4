#pragma once

#include "convert/output/Contract.h"

#include <QString>

struct ConversionJob;

// The steps every route of both engines takes so that an output keeps what the contract says.

// What the source's pixels are as far as colour goes, from its embedded profile and its header.
SourceColour SourceColourOf(const QString &Path);

// The contract for one source converted to the job's target format.
ConversionContract ContractForSource(const ConversionJob &Job, const QString &Source);

// Before a finished output (still hidden) takes its name: gives it what the contract keeps of
// Source's metadata (JPEG, PNG, WEBP, TIFF and JPEG XL; other formats are left as written); what
// the format cannot hold goes to the job's warnings as a note. False, with the job failed, when
// the metadata cannot be written.
bool WriteContractMetadata(ConversionJob &Job, const ConversionContract &Contract,
                           const QString &Source, const QString &Written);

// After placement: each output listed in the job from index From on gets Source's modification
// time when the options keep dates.
void KeepOutputDates(const ConversionJob &Job, const QString &Source, qsizetype From = 0);
