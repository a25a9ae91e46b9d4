#pragma once

#include <QString>

// The progress bar's text during a run: "3 of 12 · 0:42 left" in the current language, the time
// left estimated from the time the finished files took (Elapsed, in milliseconds, since the run
// started). Before the first file finishes there is nothing to estimate from: "0 of 12".
QString ProgressText(int Finished, int Total, qint64 ElapsedMs);

// A duration as a clock shows it: "0:07", "4:05", "1:02:03" (hours only when there are any).
QString ClockText(qint64 Ms);
