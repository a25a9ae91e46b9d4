#pragma once

// One file through the batch engine, as the window and the command line run it, for the tests
// that judge what a single conversion made.

#include "convert/engine/BatchEngine.h"
#include "convert/output/ConversionSettings.h"
#include "list/FileInfo.h"

#include <QSignalSpy>

#include <functional>

// The file's result at the options Options sets (one job); a failure saying "no result" when the
// engine did not report one file within TimeoutMs.
inline BatchResult ConvertOneFile(const TFileInfo &Info,
                                  const std::function<void(ConversionSettings &)> &Options,
                                  int TimeoutMs = 60000)
{
    SharedConversionSettings settings;
    settings.update(Options);
    BatchEngine batch(settings);
    batch.setJobs(1);
    QSignalSpy finished(&batch, &BatchEngine::finished);
    QSignalSpy jobs(&batch, &BatchEngine::jobFinished);
    BatchResult none;
    none.status = BatchResult::Failed;
    none.reason = QStringLiteral("no result");
    if (!batch.start({Info}) || !finished.wait(TimeoutMs) || jobs.size() != 1)
        return none;
    return jobs.first().at(1).value<BatchResult>();
}
