#pragma once

// Where a row of the file list stands. The list holds only this; the view names it in the
// user's language.
enum class FileStatus {
    Ready,      // listed, or not converted by a run that was stopped
    Converting, // its conversion is running
    Done,       // converted
    Failed,     // the conversion failed; the row's reason says why
    Skipped,    // converted but not kept: the output was larger than the source (the reason says)
};
