/*
 * Turns a job's name template into the stem of an output path, or says why it cannot. One parser
 * cuts the template into literal and token pieces, and both the check and the expansion work on
 * those pieces, so they agree on what a token is. TemplatedStem brings it together: it takes the
 * folder from OutputStem, checks the template, gathers the fields, expands them and checks the
 * result before joining folder, name and page number.
 */
#include "convert/output/NameTemplate.h"

#include "convert/formats/TargetFormat.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/PathText.h"
#include "convert/output/TakenDate.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The pieces of a template in order: literal text, or a token's name when isToken.
struct Piece
{
    QString text;
    bool isToken = false;
};

// Splits Template; false with Problem at the first brace that opens no known token.
bool split(const QString &Template, QList<Piece> *Pieces, QString *Problem)
{
    const QStringList tokens = NameTokens();
    QString literal;
    // "{name}-{n}" becomes the token name, the literal "-" and the token n. A '}' outside a token
    // is plain text, but a '{' is read as the start of a token, so a template cannot hold one as
    // literal text.
    for (qsizetype at = 0; at < Template.size(); ++at) {
        const QChar c = Template.at(at);
        if (c != QLatin1Char('{')) {
            literal += c;
            continue;
        }
        const qsizetype close = Template.indexOf(QLatin1Char('}'), at + 1);
        const QString token = close < 0 ? QString() : Template.mid(at + 1, close - at - 1);
        if (close < 0 || !tokens.contains(token)) {
            // Problem may be null, as ExpandNameTemplate passes it. Token and list go into one arg
            // call, so a "%2" typed inside the braces is not filled in.
            if (Problem)
                *Problem =
                    close < 0
                        ? QStringLiteral("unclosed { in the name template")
                        : QStringLiteral("unknown token {%1} in the name template (use %2)")
                              .arg(token, QLatin1Char('{') + tokens.join(QStringLiteral("} {")) +
                                              QLatin1Char('}'));
            return false;
        }
        if (!literal.isEmpty())
            Pieces->append({std::exchange(literal, QString()), false});
        Pieces->append({token, true});
        // The loop's own step then goes past the closing brace, so the token's text is not read
        // again as literal.
        at = close;
    }
    if (!literal.isEmpty())
        Pieces->append({literal, false});
    return true;
}

QString fieldText(const QString &Token, const NameFields &Fields)
{
    if (Token == QLatin1String("name"))
        return Fields.name;
    if (Token == QLatin1String("ext"))
        return Fields.ext;
    if (Token == QLatin1String("format"))
        return Fields.format;
    // A default QSize is -1 by -1; an unset size gives "0", not "-1".
    if (Token == QLatin1String("width"))
        return QString::number(std::max(0, Fields.size.width()));
    if (Token == QLatin1String("height"))
        return QString::number(std::max(0, Fields.size.height()));
    if (Token == QLatin1String("n"))
        return ListNumber(Fields.index, Fields.count);
    if (Token == QLatin1String("date"))
        return Fields.date;
    if (Token == QLatin1String("parent"))
        return Fields.parent;
    // Not reached for pieces from split, which lets through NameTokens alone. A token added there
    // needs a branch here, or it expands to nothing.
    return {};
}

// "-001": what a document's page number adds after the name.
QString pageSuffix(qint64 Page)
{
    // Three digits are the least, not the most: page 7 gives "-007", page 1000 "-1000". The
    // padding must match DocumentPageName's, or NameFieldsFor no longer finds the suffix to cut
    // off.
    return QStringLiteral("-%1").arg(Page, 3, 10, QLatin1Char('0'));
}

} // namespace

QStringList NameTokens()
{
    return {QStringLiteral("name"),  QStringLiteral("ext"),    QStringLiteral("format"),
            QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("n"),
            QStringLiteral("date"),  QStringLiteral("parent")};
}

QString NameTemplateProblem(const QString &Template)
{
    if (Template.contains(QLatin1Char('/')))
        return QStringLiteral("the name template names a folder (it holds '/'): %1").arg(Template);
    if (Template.contains(QChar(0)))
        return QStringLiteral("the name template holds a NUL character");
    QList<Piece> pieces;
    QString problem;
    if (!split(Template, &pieces, &problem))
        return problem;
    // Literal text makes a name of its own; without any, every token must be one that is never
    // empty ({parent} of a file at the top of the tree and {name} of ".png" are).
    bool alwaysNamed = false;
    for (const Piece &piece : std::as_const(pieces)) {
        if (!piece.isToken
                ? !piece.text.trimmed().isEmpty()
                : piece.text != QLatin1String("name") && piece.text != QLatin1String("parent"))
            alwaysNamed = true;
        if (piece.isToken && piece.text == QLatin1String("name"))
            alwaysNamed = true; // a listed file has a name; ".png" alone is refused per file
    }
    if (!alwaysNamed)
        return QStringLiteral("the name template gives an empty name");
    return {};
}

bool NameTemplateUses(const QString &Template, const QString &Token)
{
    return Template.contains(QLatin1Char('{') + Token + QLatin1Char('}'));
}

QString ExpandNameTemplate(const QString &Template, const NameFields &Fields)
{
    QList<Piece> pieces;
    if (Template.contains(QLatin1Char('/')) || !split(Template, &pieces, nullptr))
        return {};
    // Each piece is put in once and not scanned again, so a source called "{n}.png" keeps its
    // braces in the output's name.
    QString name;
    for (const Piece &piece : std::as_const(pieces))
        name += piece.isToken ? fieldText(piece.text, Fields) : piece.text;
    // A token's text may hold no folder either ({parent} is a folder's name, never a path).
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

QString ListNumber(int Index, int Count)
{
    // Index 4 of 10 gives "05", of 9 gives "5". A count below 1 is taken as 1.
    const int digits = int(QString::number(std::max(1, Count)).size());
    return QStringLiteral("%1").arg(Index + 1, digits, 10, QLatin1Char('0'));
}

NameFields NameFieldsFor(const ConversionJob &Job, const QString &FileName,
                         const QString &TargetFormat)
{
    NameFields fields;
    // With the template "{name}_x", page 1's stem "doc-001" is cut to "doc" here, and
    // TemplatedStem makes "doc_x-001" of it.
    QString stem = changeExtension(fileNamePart(FileName), QString());
    // A page's name carries its number, which goes after the template, not inside {name}.
    if (Job.page > 0 && stem.endsWith(pageSuffix(Job.page)))
        stem.chop(pageSuffix(Job.page).size());
    fields.name = stem;
    fields.ext = OutputExtension(TargetFormat);
    // The struct keyword is needed because the parameter hides the type of the same name.
    const struct TargetFormat *row = FindTargetFormat(TargetFormat);
    fields.format = row ? QLatin1String(row->name) : TargetFormat;
    // Made absolute and cleaned first, so "a/../b/x.png" gives "b"; a file directly in the file
    // system's root gives an empty parent.
    fields.parent = QFileInfo(QDir::cleanPath(QFileInfo(FileName).absolutePath())).fileName();
    fields.size = Job.shape.Output.isEmpty() ? Job.nameSize : Job.shape.Output;
    fields.index = Job.index;
    fields.count = Job.count;
    const QString &pattern = Job.settings.NameTemplate;
    if (NameTemplateUses(pattern, QStringLiteral("date")))
        fields.date = TakenDate(Job.source.isEmpty() ? FileName : Job.source);
    return fields;
}

QString ExpandedNameProblem(const QString &Expanded)
{
    if (Expanded.trimmed().isEmpty())
        return QStringLiteral("the name template gives an empty name");
    return {};
}

QString TemplatedStem(const ConversionJob &Job, const QString &FileName,
                      const QString &TargetFormat, QString *Problem)
{
    const QString folder = folderPart(OutputStem(Job.settings, FileName, Job.root));
    const QString &pattern = Job.settings.NameTemplate;
    // The default names outputs as they always were, without reading anything more.
    if (pattern.isEmpty() || pattern == QLatin1String("{name}"))
        return OutputStem(Job.settings, FileName, Job.root);
    if (const QString problem = NameTemplateProblem(pattern); !problem.isEmpty()) {
        if (Problem)
            *Problem = problem;
        return {};
    }
    const QString expanded =
        ExpandNameTemplate(pattern, NameFieldsFor(Job, FileName, TargetFormat));
    // A template that passed the check can still come out blank for one file, such as
    // "{parent}{name}" for ".png" in the file system's root.
    if (const QString problem = ExpandedNameProblem(expanded); !problem.isEmpty()) {
        if (Problem)
            *Problem = problem;
        return {};
    }
    // The page number keeps a document's pages apart even without {name}: the template "scan"
    // gives "scan-001", then "scan-002".
    return folder + expanded + (Job.page > 0 ? pageSuffix(Job.page) : QString());
}
