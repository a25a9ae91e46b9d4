#pragma once

#include "convert/input/InputLimits.h"
#include "convert/output/Shape.h"

#include <QString>

struct ConversionJob;

// What an engine's encoder says of one step of a page (see PageEncoder) or of a single picture
// (see PictureEncoder in PictureStep.h).
struct EncodeStep
{
    enum Kind {
        Done,     // ready: the page is rendered or read; made: the output is placed
        Failed,   // the file fails for Reason (a page's told as the page's: "page 3: ...")
        Declined, // this engine gives the file up for Reason; another converts it whole
        Stopped,  // the stop flag ended the step
    };
    Kind Result = Failed;
    QString Reason;
    // Failed: Reason is the document's as it stands, not one page's (the renderer did not start).
    bool OfDocument = false;
    // ready: whether the renderer made a picture of the page at all; none may mean the document
    // ended before it (when its count was not known).
    bool Made = true;
    // What the renderer said while it made the page, judged by JudgeDocumentPage.
    QString Said;
    // The log Said was read from when it may hold another document's words too ("poppler": one
    // library's log for the whole process): a verdict against it gives the document up for
    // "poppler: <reason>" instead of failing it, and its notes are not kept. Empty: Said is this
    // page's alone.
    QString SharedLog;
    // ready: the page's shape, planned from its own size at 96 dpi; the page is named and made
    // with it. Empty when that size is not known before the encoder makes the page.
    ShapePlan Plan;
};

// One engine's part in a document's conversion: it makes single pages, the page loop
// (ConvertDocumentPages) does the rest. Each page is first readied (rendered, or its header read)
// and judged, then claimed by the loop and made into that claim.
class PageEncoder
{
public:
    // Once the pages are counted, before the first one: Declined gives the whole document up
    // before any name is claimed, Failed fails it with Reason as it stands.
    virtual EncodeStep start(const InputExtent &Pages) = 0;
    // Readies page Number (from 1).
    virtual EncodeStep ready(qint64 Number) = 0;
    // Makes the readied page Number into Output, its name already claimed and still empty, with
    // the job's shape set to the page's plan. Done places it and lists it in Job.outputs; any
    // other result leaves no file but the claim, which the loop drops.
    virtual EncodeStep make(qint64 Number, const QString &Output) = 0;
    // The page is done with, whatever came of it: what ready() left of it goes.
    virtual void finish(qint64 Number) = 0;

protected:
    ~PageEncoder() = default;
};

// How a document's pages came out.
struct PagesOutcome
{
    enum Kind {
        Converted, // every page placed, in Job.outputs
        Failed,    // Job.error says why (stopped: Job.stopped); no page is left
        Declined,  // the encoder gave the document up for Reason before any name was claimed
        GivenUp,   // the encoder gave it up for Reason after pages were claimed; none is left
    };
    Kind Result = Failed;
    QString Reason;
};

// Converts the document FileName page by page with Encoder on Job, for both engines alike. The
// job's turn goes at once (pages take their names only once they exist, so the files after this
// one need not wait); the pages are counted as Ghostscript (Renderer) counts them, within the page
// limit; then one page at a time is readied, judged, claimed (Job.page set while it is named) and
// made, each placed page noted at once so that a killed run loses it at the next start. A
// document converts all its pages or none: the first page that fails fails it ("page N: ..."),
// and a stop or a failure removes every page placed so far.
PagesOutcome ConvertDocumentPages(ConversionJob &Job, const QString &FileName,
                                  const QString &Renderer, PageEncoder &Encoder);

// The resolution a page states: the one the options ask for, else the 96 dpi its size is made
// at (a page is rendered at 384 dpi and brought to a quarter, so its raster's own is not its).
int PageDpi(int Asked);
