#pragma once

#include "convert/tools/PageLoop.h"

#include <QString>

struct ConversionJob;

// One engine's part in a single picture's conversion: it makes the picture into a name that
// ConvertPicture has claimed for it; the step does the rest. Whatever the encoder reads or decodes
// before it is handed the name (a shared decode, a camera file developed, a plan) it does before
// ConvertPicture is called, so no file after this one waits on it for its turn.
class PictureEncoder
{
public:
    // Makes the picture into Output, its name claimed and still empty. Done: placed over the claim
    // (listed in Job.outputs by the step unless the encoder listed it as it placed it). Failed
    // (for Reason) or Stopped: the step drops the claim; a claim somebody else filled meanwhile
    // is theirs and stays. Declined: this engine gives the picture up for Reason, and the claim
    // stays, still empty, for the engine that takes it over.
    virtual EncodeStep make(const QString &Output) = 0;

protected:
    ~PictureEncoder() = default;
};

// How a single picture came out.
struct PictureOutcome
{
    enum Kind {
        Converted, // Output placed, in Job.outputs
        Failed,    // Job.error says why (stopped: Job.stopped); the claim, if any, is dropped
        Declined,  // the encoder gave the picture up for Reason; Output is still claimed and empty
    };
    Kind Result = Failed;
    QString Reason;
    QString Output;
};

// Converts the single picture FileName with Encoder on Job, for both engines alike: the stop
// check, the output named after FileName claimed in the job's turn (ClaimInTurn), the encoder
// into that name, the output listed, or the claim dropped. The job is begun by the caller, so
// what it read before (a camera file's note) stays; a Declined claim is the caller's to hand on.
PictureOutcome ConvertPicture(ConversionJob &Job, const QString &FileName, PictureEncoder &Encoder);
