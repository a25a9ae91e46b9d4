#pragma once

#include "convert/output/ConversionSettings.h"
#include "convert/output/Shape.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>

class ClaimTicket;
class JobScratch;
class SharedDecode;

// Everything one file's conversion works with, whichever engine converts it: the options read
// once for the file (so every command line of it agrees, and a change made while a batch runs
// applies from the next file on), where the file was found, the run's stop flag, its turn to
// claim names, and what became of it. Both engines and the tools a file is handed back to share
// one job, so the outputs and the reason are the file's, not one engine's.
struct ConversionJob
{
    ConversionSettings settings;
    // The folder as given whose walk found the file (TFileInfo::Root); empty for a file given by
    // itself. Decides the output's subfolder when the options keep the tree.
    QString root;
    // Tool runs end early once *stop is set; the conversion then fails, removing what it wrote.
    const std::atomic_bool *stop = nullptr;
    // Output names are claimed only in the ticket's turn (see ClaimOrder); none: at once.
    ClaimTicket *ticket = nullptr;
    // The file's place in its list (0-based) and the list's length, for names that number files.
    int index = 0;
    int count = 1;
    // The file as listed, for what a name reads of it ({date}) while a document's page is named
    // after it; empty: the name claimed is the file's own.
    QString source;
    // The output's size for a name's {width} and {height} where shape has none: the header's
    // size planned through the options (see NamingShape); empty when not known.
    QSize nameSize;
    // The document page (1-based) whose output is being named; 0 for any other output.
    qint64 page = 0;
    // What the options make of the picture's size, planned before any name is claimed; empty
    // when the source's size is not known before it is decoded.
    ShapePlan shape;
    // The source's size in bytes, which an output must not pass when the options skip larger
    // outputs; 0: not known, nothing is skipped.
    qint64 sourceBytes = 0;
    // The private folder of the conversion in hand (see JobScratch); none between conversions.
    JobScratch *scratch = nullptr;
    // The picture this input's variants share, decoded once for all of them (see SharedDecode);
    // none for a file with a single output.
    SharedDecode *shared = nullptr;

    QStringList outputs; // the files written, in order
    // Why the last conversion failed: the tool's own first lines, or this program's words.
    QString error;
    bool stopped = false; // the last conversion was ended by the stop flag
    // The last conversion placed nothing because its output was larger than its source; error
    // says by how much.
    bool skipped = false;
    // What the tools said of a file that still converted (a malformed XMP packet, say), for the
    // user to see beside the result. Kept across a hand-over between engines.
    QStringList warnings;
    // The quality the outputs were written at, when a size limit chose one below the options'.
    int quality = 0;
    // The size the picture was made to fit the options' size limit; empty when it kept its size.
    QSize scaledToFit;
    // Encodes a size limit tried, summed over the outputs, of the whole picture and of a sample
    // of it (an eighth); 0 without a limit.
    int encodes = 0;
    int sampleEncodes = 0;
    // Times the fast engine decoded the source's pixels (a picture the variants of an input share
    // counts once, for the variant that made it); 0 on the tools.
    int decodes = 0;
    // How the picture was read, when that is worth telling beside the result ("embedded
    // preview, 1728×1152"); empty for most files.
    QString note;

    bool isStopping() const { return stop && stop->load(); }
    // A fresh state for the next conversion; the outputs stay.
    void begin()
    {
        error.clear();
        stopped = false;
        skipped = false;
        note.clear();
    }
    // Records why the conversion failed ("stopped" once the stop flag is set) and returns false.
    bool fail(const QString &Reason)
    {
        if (isStopping())
            stopped = true;
        error = stopped ? QStringLiteral("stopped") : Reason;
        return false;
    }
};
