#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An SVG may name other files: a picture to draw (<image href>), a fragment of another document
// (<use href="other.svg#a">, fill="url(other.svg#g)"), a style sheet (@import, <?xml-stylesheet?>),
// an external entity or DTD, an XInclude. A renderer that follows them draws a stranger's choice
// of the user's files into the output. Only data: URIs and fragments of the document itself
// (#id) are kept.

// The outside references in Svg, as written, in document order. Error is set (and the list is
// meaningless) when Svg is no well-formed XML: such a file is not handed on, since a forgiving
// renderer might still find a reference this reader never reached.
QStringList SvgOutsideReferences(const QByteArray &Svg, QString *Error);

// Svg without its outside references: the attributes that hold one are left out, a url() that
// names one becomes "none", @import rules go, and a DOCTYPE, an XInclude element and a style-sheet
// instruction are dropped; everything else is copied as read (entities expanded). Empty, with
// Error set, when Svg is no well-formed XML.
QByteArray StripSvgReferences(const QByteArray &Svg, QString *Error);

struct SafeSvg
{
    QString Path;        // the file for the renderer: Source itself when it references nothing
                         // outside, else the copy without the references; empty when refused
    QString Reason;      // why it is refused
    QStringList Removed; // the references the copy goes without
};

// Checks the SVG at Source and, when it references anything outside, writes a copy without those
// references into Folder (a private folder of the conversion, which removes it). A file that
// cannot be read or checked is refused: "SVG cannot be read safely: ...".
SafeSvg MakeSvgSafe(const QString &Source, const QString &Folder);

// The SVG at Source as a renderer may read it: unpacked into Folder first when it is
// gzip-compressed (an SVGZ), then without outside references (see MakeSvgSafe).
SafeSvg PrepareSvg(const QString &Source, const QString &Folder);

// A name for Stem + Extension in Folder that nothing holds yet: "safe.svg", "safe-1.svg", ...
QString FreeName(const QString &Folder, const QString &Stem, const QString &Extension);
