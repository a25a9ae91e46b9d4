#pragma once

#include <QString>

struct CameraPicture;
struct ConversionJob;

// What an engine of this program's own (the fast engine) needs from the tools when it gives a
// file up after its name is claimed: the tools convert it on the same job, under the same names.
class ToolsFallback
{
public:
    // Converts InputFile, of type InputType, into Output: a name already claimed for it and still
    // empty. The claim goes when the conversion fails.
    virtual bool convertClaimed(ConversionJob &Job, const QString &Output, const QString &InputType,
                                const QString &InputFile) = 0;
    // Converts the whole document FileName, page by page, naming the pages as they come.
    virtual bool convertDocument(ConversionJob &Job, const QString &FileName) = 0;
    // The Ghostscript the tools render documents with: both engines follow its page count.
    virtual QString documentRenderer() const = 0;
    // The picture a camera RAW file is read from, developed by the tools into Folder (the
    // conversion's private folder) exactly as they develop it for themselves (see
    // PrepareCameraPicture).
    virtual CameraPicture prepareCamera(ConversionJob &Job, const QString &FileName,
                                        const QString &Folder) = 0;

protected:
    ~ToolsFallback() = default;
};
