#pragma once

#include "convert/input/InputLimits.h"

#include <QString>
#include <QStringList>

// What one rendered page of a document comes to.
struct PageVerdict
{
    enum Kind {
        Counts,  // the page is whole: it goes on to the target
        PastEnd, // no such page: the document ended before it
        Fails    // the page, and with it the document, fails for Reason
    };
    Kind Result = Fails;
    QString Reason;
    QStringList Notes; // the renderer's other lines, kept with the document as warnings
};

// The one rule by which both engines judge each page they render of a document, so a document
// converts all its pages or fails with the first failing page's reason.
// Pages is what was read of the document before rendering (CheckInputLimits): when Known, its
// count (Frames) is sure and no page past it is asked for; otherwise the pages are rendered one by
// one until the renderer makes none and says the document has no such page, and a page past the
// page limit fails the document with the limit's reason.
// Made: whether the renderer made a picture of page Number (from 1). Text: what it said while
// making it (Ghostscript's console, poppler's errors), sorted by ClassifyToolWarnings under Strict:
// a line that means damaged data fails the page, the others become notes.
PageVerdict JudgeDocumentPage(const InputExtent &Pages, qint64 Number, bool Made,
                              const QString &Text, bool Strict);
