/*
 * Finds what an SVG refers to outside itself and, when there is something, writes a copy without
 * it. PrepareSvg unpacks a gzipped drawing first, then MakeSvgSafe loads the bytes and walks them
 * once to list the references. Only if the list is not empty does a second walk, over the same
 * bytes, write the copy into the given folder. Both passes share one function, so the list and the
 * copy follow the same rules.
 */
#include "convert/input/SvgSafety.h"

#include "convert/system/Gunzip.h"
#include "convert/system/SourceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

constexpr qint64 kMaxSvgBytes = qint64(64) << 20;

// Inside means a fragment of the same document or data carried in the reference itself. Everything
// else counts as outside, a relative file name and an empty reference included.
bool isInside(QStringView Reference)
{
    const QStringView trimmed = Reference.trimmed();
    return trimmed.startsWith(QLatin1Char('#')) ||
           trimmed.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

QStringView localName(QStringView Qualified)
{
    const qsizetype colon = Qualified.lastIndexOf(QLatin1Char(':'));
    return colon >= 0 ? Qualified.mid(colon + 1) : Qualified;
}

// Attributes whose whole value is a reference.
bool isReferenceAttribute(QStringView Qualified)
{
    // The prefix is ignored, so href and xlink:href are treated alike.
    const QStringView local = localName(Qualified);
    return local == QLatin1String("href") || local == QLatin1String("src");
}

// url(...) with the quotes the CSS allows; captured(1) is the reference.
const QRegularExpression &urlPattern()
{
    static const QRegularExpression url(QStringLiteral("url\\(\\s*['\"]?([^'\")]*)['\"]?\\s*\\)"),
                                        QRegularExpression::CaseInsensitiveOption);
    return url;
}

const QRegularExpression &importPattern()
{
    // The match runs to the next semicolon, or to the end of the text when there is none.
    static const QRegularExpression import(QStringLiteral("@import[^;]*;?"),
                                           QRegularExpression::CaseInsensitiveOption);
    return import;
}

// The outside references of CSS or a presentation attribute's text, added to Found; the text with
// them neutralised.
QString stripCss(const QString &Text, QStringList *Found)
{
    // The url() pass runs first and the @import pass works on its result. "@import url(a.css);"
    // first becomes "@import none;" with a.css listed, then that rule is listed too and removed,
    // leaving nothing.
    QString out;
    qsizetype last = 0;
    auto matches = urlPattern().globalMatch(Text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        out += Text.mid(last, m.capturedStart() - last);
        if (isInside(m.capturedView(1))) {
            out += m.captured();
        } else {
            Found->append(m.captured(1).trimmed());
            out += QStringLiteral("none");
        }
        last = m.capturedEnd();
    }
    out += Text.mid(last);
    auto imports = importPattern().globalMatch(out);
    while (imports.hasNext())
        Found->append(imports.next().captured().trimmed());
    out.remove(importPattern());
    return out;
}

bool isXInclude(const QXmlStreamReader &Reader)
{
    // Any prefix will do, but there must be one: xi:include matches, a plain include does not.
    return localName(Reader.qualifiedName()) == QLatin1String("include") &&
           Reader.qualifiedName().contains(QLatin1Char(':'));
}

// Reads Svg through and, with Writer given, writes it without the references. Returns the
// references found; sets Error when the XML is not well formed.
QStringList walk(const QByteArray &Svg, QXmlStreamWriter *Writer, QString *Error)
{
    QStringList found;
    QXmlStreamReader reader(Svg);
    // Names keep their prefixes and xmlns declarations arrive as ordinary attributes, so the
    // writer can put both back as they stood.
    reader.setNamespaceProcessing(false);
    int skipDepth = 0; // inside a dropped element
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD: {
            // A DOCTYPE can name a DTD or external entities; internal entities are expanded by the
            // reader, so the copy needs none of it.
            const QString dtd = reader.text().toString();
            // A DOCTYPE without these words is not listed, so a drawing that only declares
            // internal entities can still be used as it is.
            static const QRegularExpression external(QStringLiteral("\\b(SYSTEM|PUBLIC)\\b"));
            if (dtd.contains(external))
                found.append(QStringLiteral("<!DOCTYPE ... SYSTEM>"));
            break;
        }
        case QXmlStreamReader::ProcessingInstruction:
            if (reader.processingInstructionTarget() == QLatin1String("xml-stylesheet"))
                found.append(reader.processingInstructionData().toString().trimmed());
            else if (Writer && !skipDepth)
                Writer->writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                   reader.processingInstructionData().toString());
            break;
        case QXmlStreamReader::StartElement: {
            // Elements nested in a dropped one only raise the depth, so its own end tag is the one
            // that brings it back to 0. An include with one child goes 1, 2, 1, 0, and only the
            // include's href is listed.
            if (skipDepth || isXInclude(reader)) {
                if (!skipDepth)
                    found.append(reader.attributes().value(QLatin1String("href")).toString());
                ++skipDepth;
                break;
            }
            if (Writer)
                Writer->writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                const QString name = attribute.qualifiedName().toString();
                QString value = attribute.value().toString();
                // An attribute that is wholly a reference is left out of the copy. Others keep
                // their place with just the url() replaced: fill="url(a.svg#g)" becomes
                // fill="none", while fill="url(#g)" stays.
                if (isReferenceAttribute(name) && !isInside(value)) {
                    found.append(value.trimmed());
                    continue;
                }
                value = stripCss(value, &found);
                if (Writer)
                    Writer->writeAttribute(name, value);
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (skipDepth) {
                // The end tag of a dropped element is not written, since its start tag was not;
                // writing it would close the parent instead.
                --skipDepth;
                break;
            }
            if (Writer)
                Writer->writeEndElement();
            break;
        case QXmlStreamReader::Characters: {
            if (skipDepth)
                break;
            // Style sheets and scripts are text; a url() or @import in any text is stripped, which
            // changes nothing in text that is drawn but a reference-looking phrase.
            const QString text = stripCss(reader.text().toString(), &found);
            if (Writer) {
                if (reader.isCDATA())
                    Writer->writeCDATA(text);
                else
                    Writer->writeCharacters(text);
            }
            break;
        }
        case QXmlStreamReader::Comment:
            if (Writer && !skipDepth)
                Writer->writeComment(reader.text().toString());
            break;
        case QXmlStreamReader::EntityReference:
            // An entity the reader could not expand: declared outside, or not at all.
            found.append(QLatin1Char('&') + reader.name().toString() + QLatin1Char(';'));
            break;
        default:
            break;
        }
    }
    // An error also ends the loop, so the list then covers only the part before it.
    if (reader.hasError() && Error)
        *Error = reader.errorString();
    return found;
}

} // namespace

QStringList SvgOutsideReferences(const QByteArray &Svg, QString *Error)
{
    return walk(Svg, nullptr, Error);
}

QByteArray StripSvgReferences(const QByteArray &Svg, QString *Error)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    // The walk passes over the source's own XML declaration, so this is the only one in the copy.
    writer.writeStartDocument();
    QString error;
    walk(Svg, &writer, &error);
    writer.writeEndDocument();
    // What was written before an error is half a document and is thrown away; an empty result
    // tells the caller of the failure even when Error is null.
    if (!error.isEmpty()) {
        if (Error)
            *Error = error;
        return {};
    }
    return out;
}

// Each return sets either Path, the file to use, or Reason, why there is none. Removed lists what
// the copy leaves out.
SafeSvg MakeSvgSafe(const QString &Source, const QString &Folder)
{
    SafeSvg result;
    // Bounded whatever size the file claims: a device or a growing file claims none.
    const SourceBytes bytes = ReadSourceBytes(Source, kMaxSvgBytes);
    if (!bytes.Error.isEmpty()) {
        result.Reason = QStringLiteral("SVG cannot be read safely: %1").arg(bytes.Error);
        return result;
    }
    if (bytes.TooLarge) {
        result.Reason =
            QStringLiteral("SVG cannot be read safely: larger than %1 MB").arg(kMaxSvgBytes >> 20);
        return result;
    }
    const QByteArray &svg = bytes.Data;
    QString error;
    result.Removed = SvgOutsideReferences(svg, &error);
    if (!error.isEmpty()) {
        // The list stops where the XML broke, so it is dropped and not reported as complete.
        result.Removed.clear();
        result.Reason = QStringLiteral("SVG cannot be read safely: %1").arg(error);
        return result;
    }
    // With nothing to remove no copy is made, and the path handed back is the source's own, which
    // may lie outside Folder.
    if (result.Removed.isEmpty()) {
        result.Path = Source;
        return result;
    }
    const QByteArray stripped = StripSvgReferences(svg, &error);
    const QString copy = FreeName(Folder, QStringLiteral("safe"), QStringLiteral(".svg"));
    QFile out(copy);
    // NewOnly makes the open fail if something has taken the name since FreeName looked. The size
    // check and the flush catch a copy cut short, for example by a full disk.
    if (stripped.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        out.write(stripped) != stripped.size() || !out.flush()) {
        result.Reason =
            QStringLiteral("SVG cannot be read safely: cannot write a copy in %1").arg(Folder);
        return result;
    }
    result.Path = copy;
    return result;
}

QString FreeName(const QString &Folder, const QString &Stem, const QString &Extension)
{
    // A file handed from one engine to the other is prepared again in the same private folder.
    const QDir dir(Folder);
    QString name = dir.filePath(Stem + Extension);
    // Tries safe.svg, safe-1.svg, safe-2.svg and so on. exists() follows links and is false for a
    // dangling one, so links are tested separately. The name is only found here, not reserved.
    for (int n = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = dir.filePath(QStringLiteral("%1-%2%3").arg(Stem).arg(n).arg(Extension));
    return name;
}

SafeSvg PrepareSvg(const QString &Source, const QString &Folder)
{
    QFile file;
    QString error;
    if (!OpenSource(file, Source, &error))
        return {{}, QStringLiteral("SVG cannot be read safely: %1").arg(error), {}};
    // These two bytes open a gzip file. Peeking decides by content, whatever the file's extension
    // says.
    if (!file.peek(2).startsWith("\x1f\x8b"))
        return MakeSvgSafe(Source, Folder);
    file.close();
    const QString unpacked = FreeName(Folder, QStringLiteral("drawing"), QStringLiteral(".svg"));
    // The unpacked size is bounded, as a small gzip file can grow to a huge drawing.
    if (!GunzipFile(Source, unpacked, MaxUnpackedDrawing, &error))
        return {{}, QStringLiteral("SVG cannot be unpacked: %1").arg(error), {}};
    // Only one layer is unpacked: a result that is still gzipped goes to the XML reader and is
    // refused there.
    return MakeSvgSafe(unpacked, Folder);
}
