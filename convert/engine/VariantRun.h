#pragma once

#include "convert/engine/BatchEngine.h"
#include "convert/output/ConversionSettings.h"

#include <QList>

// One file's result from what each of its variants came to. Applied holds every variant's
// options, in order; Parts the results of the variants that ran, in the same order (fewer when
// the run was stopped before the rest began). The row fails when a variant failed, with each
// failure's reason ("variant 2 (WEBP, long edge 800): why"), and keeps the others' outputs; it
// is stopped when a variant was; skipped when every variant was; else done, with a skipped
// variant's reason among the warnings.
BatchResult MergeVariantResults(const QList<ConversionSettings> &Applied,
                                const QList<BatchResult> &Parts);

// "variant 2 (WEBP, long edge 800)" for the variant at 0-based Position.
QString VariantName(int Position, const ConversionSettings &Applied);
