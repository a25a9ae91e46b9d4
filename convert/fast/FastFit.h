#pragma once

#include "convert/fast/VipsSupport.h"

#include "convert/output/Contract.h"

#include <QString>

struct ConversionJob;

// With a size limit: the picture, decoded once into memory, is encoded into memory at each
// quality and scale the search picks, and only the one chosen is written. What the kept
// metadata adds is measured once, on the first encode written into the private folder; the
// placed file is checked against the limit once more. False with the job's error set; *Refused
// when no picture allowed fits, which the tools would find out again.
bool WriteToFit(ConversionJob &Job, const FastVips::Target &Format,
                const ConversionContract &Contract, const QString &Source, VipsImage *Image,
                const QString &Output, bool *Refused);
