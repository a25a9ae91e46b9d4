/*
 * Turns the outcome of one file, or of a whole run, into the text a user or a script reads: JSON
 * lines, plain lines, a closing summary and a progress bar. The functions keep no state and write
 * nothing; they take values and return text for the caller to print. One file report feeds both
 * the JSON and the plain form, and a dry run has its own pair with the success status reworded.
 * Plain lines replace control characters in names and reasons, while the JSON forms leave that to
 * the JSON writer's escaping.
 */
#include "cli/Report.h"

#include "convert/output/SizeFit.h"
#include "list/NativeName.h"
#include "list/SizeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

QString ReasonText(const BatchResult &Result)
{
    const BatchNote &note = Result.note;
    const bool byTools =
        note.kind == BatchNote::ToolsDeclined || note.kind == BatchNote::ToolsHandedOver;
    // Everything but Done lands here, stopped and skipped results included; the picture note and
    // the fast engine are told only for a file that was converted.
    if (Result.status != BatchResult::Done)
        return byTools ? Result.reason + QStringLiteral(" (tools: %1)").arg(note.detail)
                       : Result.reason;
    QStringList parts;
    if (byTools)
        parts.append(QStringLiteral("tools: ") + note.detail);
    else if (note.kind == BatchNote::Fast)
        parts.append(QStringLiteral("fast engine"));
    if (!Result.pictureNote.isEmpty())
        parts.append(Result.pictureNote);
    return parts.join(QStringLiteral("; "));
}

QString StatusName(FileReport::Status State)
{
    // Without a default, a compiler that checks enum switches can point here when a status is
    // added; Skipped leaves the switch so that the function returns on every path.
    switch (State) {
    case FileReport::Success:
        return QStringLiteral("success");
    case FileReport::Fail:
        return QStringLiteral("fail");
    case FileReport::Skipped:
        break;
    }
    return QStringLiteral("skipped");
}

namespace {

// [{"variant":1,"format":"WEBP","status":"success","outputs":[...],"reason":""}, ...].
QJsonArray VariantsJson(const FileReport &Report, bool DryRun)
{
    QJsonArray variants;
    for (const BatchResult::Variant &variant : Report.Variants) {
        QJsonObject object;
        object.insert(QStringLiteral("variant"), variant.variant);
        object.insert(QStringLiteral("format"), variant.format);
        object.insert(QStringLiteral("label"), variant.label);
        // A dry run changes only the word for Done. A status that is not Done, Skipped or Stopped
        // reads as "fail".
        const QString status =
            variant.status == BatchResult::Done
                ? (DryRun ? QStringLiteral("planned") : QStringLiteral("success"))
            : variant.status == BatchResult::Skipped ? QStringLiteral("skipped")
            : variant.status == BatchResult::Stopped ? QStringLiteral("stopped")
                                                     : QStringLiteral("fail");
        object.insert(QStringLiteral("status"), status);
        object.insert(QStringLiteral("outputs"), QJsonArray::fromStringList(variant.outputs));
        object.insert(QStringLiteral("reason"), variant.reason);
        variants.append(object);
    }
    return variants;
}

} // namespace

// QJsonObject keeps its keys sorted, so the order of the inserts does not show in the line. The
// compact form has no line breaks and escapes those inside strings, which leaves the appended
// newline as the only one.
QByteArray JsonLine(const FileReport &Report)
{
    QJsonObject object;
    // A name that is not UTF-8 as escaped bytes: JSON holds text only.
    object.insert(QStringLiteral("input"), EscapedPathText(Report.Input));
    object.insert(QStringLiteral("type"), Report.Type);
    object.insert(QStringLiteral("status"), StatusName(Report.State));
    object.insert(QStringLiteral("outputs"), QJsonArray::fromStringList(Report.Outputs));
    object.insert(QStringLiteral("reason"), Report.Reason);
    // Milliseconds are all the engine measures.
    object.insert(QStringLiteral("seconds"), std::round(Report.Seconds * 1000) / 1000);
    // Left out rather than written empty, as are quality, scaled_to, note and variants below, so a
    // reader has to test for these keys.
    if (!Report.Engine.isEmpty())
        object.insert(QStringLiteral("engine"), Report.Engine);
    // Always there, so a script reads it without asking first.
    object.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(Report.Warnings));
    object.insert(QStringLiteral("input_bytes"), Report.InputBytes);
    object.insert(QStringLiteral("output_bytes"), Report.OutputBytes);
    if (Report.SizeLimit && Report.Quality > 0)
        object.insert(QStringLiteral("quality"), Report.Quality);
    QStringList notes;
    if (!Report.Note.isEmpty())
        notes.append(Report.Note);
    // A default QSize counts as empty, so a report that never set it gets neither the key nor the
    // note. With a reading note as well, the two are joined by "; ".
    if (!Report.ScaledTo.isEmpty()) {
        object.insert(
            QStringLiteral("scaled_to"),
            QStringLiteral("%1x%2").arg(Report.ScaledTo.width()).arg(Report.ScaledTo.height()));
        notes.append(ScaledNote(Report.ScaledTo));
    }
    if (!notes.isEmpty())
        object.insert(QStringLiteral("note"), notes.join(QStringLiteral("; ")));
    if (!Report.Variants.isEmpty())
        object.insert(QStringLiteral("variants"), VariantsJson(Report, false));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QString OneLine(const QString &Reason)
{
    QStringList lines;
    // Trimming also takes a CR before the newline, and blank lines vanish: "a\r\n\n  b" becomes "a
    // | b".
    for (const QString &line : Reason.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines.join(QStringLiteral(" | "));
}

QString Printable(QString Text)
{
    for (QChar &c : Text) {
        // One character replaces one, so the length stays the same; tabs are replaced too.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    return Text;
}

QString FileLine(const FileReport &Report)
{
    QString line =
        StatusName(Report.State) + QLatin1Char(' ') + Printable(EscapedPathText(Report.Input));
    if (Report.State == FileReport::Success) {
        QStringList outputs;
        for (const QString &output : Report.Outputs)
            outputs.append(Printable(output));
        if (!outputs.isEmpty())
            line += QStringLiteral(" -> ") + outputs.join(QStringLiteral(", "));
        line += QStringLiteral(" (%1 s)").arg(Report.Seconds, 0, 'f', 2);
    } else {
        // OneLine has to run first: Printable would turn the newlines into '?' and leave nothing
        // to split at.
        line += QStringLiteral(": ") + Printable(OneLine(Report.Reason));
    }
    return line;
}

QString PlainLine(int Done, int Total, const FileReport &Report)
{
    // The file's text is appended, not passed through arg(), so a "%1" in a name stays as it is.
    return QStringLiteral("[%1/%2] ").arg(Done).arg(Total) + FileLine(Report);
}

QString Clock(qint64 Ms)
{
    // Part seconds are dropped and negative times show as 00:00. 3723000 ms are 3723 s: 1 hour, 62
    // % 60 = 2 minutes and 3 seconds, hence "1:02:03".
    const qint64 seconds = std::max<qint64>(0, Ms / 1000);
    const qint64 hours = seconds / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesAndSeconds
                     : minutesAndSeconds;
}

QString SummaryLine(int Converted, int Failed, int Skipped, qint64 ElapsedMs, bool Stopped)
{
    return (Stopped ? QStringLiteral("stopped: ") : QString()) +
           QStringLiteral("%1 converted, %2 failed, %3 skipped in %4")
               .arg(Converted)
               .arg(Failed)
               .arg(Skipped)
               .arg(Clock(ElapsedMs));
}

QString SummaryLine(int Converted, int Failed, int Skipped, qint64 ElapsedMs, bool Stopped,
                    const RunTotals &Totals)
{
    QString line = SummaryLine(Converted, Failed, Skipped, ElapsedMs, Stopped);
    // With nothing converted there are no sizes to tell, and the averages below would divide by
    // zero.
    if (Converted <= 0)
        return line;
    line += QStringLiteral("; %1 -> %2")
                .arg(FitSizeText(Totals.InputBytes), FitSizeText(Totals.OutputBytes));
    // A percentage needs a base above zero; the sizes alone are shown otherwise.
    if (Totals.InputBytes > 0) {
        const qint64 change = SizeChangePercent(Totals.InputBytes, Totals.OutputBytes);
        // A negative number brings its own sign, so only growth needs one added: 12 gives
        // "(+12%)", -84 gives "(-84%)".
        line += QStringLiteral(" (%1%2%)")
                    .arg(change > 0 ? QStringLiteral("+") : QString())
                    .arg(change);
    }
    // Averages over the converted files, divided as double to keep the fraction: 9 encodes for 5
    // files show as 1.8.
    if (Totals.SizeLimit)
        line += QStringLiteral("; %1 encodes and %2 of samples per file")
                    .arg(double(Totals.Encodes) / Converted, 0, 'f', 1)
                    .arg(double(Totals.SampleEncodes) / Converted, 0, 'f', 1);
    return line;
}

QString ScaledNote(const QSize &Size)
{
    return QStringLiteral("scaled to %1\u00d7%2 to fit").arg(Size.width()).arg(Size.height());
}

// Multiplies before dividing to keep precision: 4 of 10 files in 20000 ms leave 20000 * 6 / 4 =
// 30000 ms.
qint64 TimeLeft(int Converted, int Total, qint64 ElapsedMs)
{
    // Files at once are in the pace, since the elapsed time is the whole run's.
    return Converted > 0 ? ElapsedMs * (Total - Converted) / Converted : -1;
}

QString ProgressLine(int Done, int Total, const QString &Current, qint64 ElapsedMs, qint64 LeftMs,
                     int Width)
{
    constexpr int barWidth = 24;
    // Rounds down, so the bar is full only when Done reaches Total: 3 of 10 gives 72 / 10 = 7
    // marks. An empty run shows a full bar. Done must stay within 0 and Total, or one of the two
    // repeat counts below turns negative.
    const int filled = Total > 0 ? int(qint64(barWidth) * Done / Total) : barWidth;
    const QString bar = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                        QString(barWidth - filled, QLatin1Char('-')) + QLatin1Char(']');
    // Any negative value counts as unknown, which fits the -1 from TimeLeft.
    const QString left = LeftMs >= 0 ? Clock(LeftMs) : QStringLiteral("--:--");
    QString line = QStringLiteral("%1/%2 %3 %4 elapsed, %5 left")
                       .arg(Done)
                       .arg(Total)
                       .arg(bar, Clock(ElapsedMs), left);
    // The last column stays free: writing into it makes some terminals wrap at once.
    const int room = Width - 1 - int(line.size()) - 2;
    // Room is what remains after the free column and the two blanks before the name. If the line
    // so far has 57 characters and Width is 80, room is 20: a longer name becomes "..." and its
    // last 17 characters, 79 in all. Below 8 the name is dropped, as too little of it would show.
    if (!Current.isEmpty() && room >= 8) {
        QString name = Printable(Current);
        if (name.size() > room)
            name = QStringLiteral("...") + name.right(room - 3);
        line += QStringLiteral("  ") + name;
    }
    // On a narrow terminal even the counters may not fit; at Width 40 the first 39 characters
    // stay. A Width of 1 or less leaves the line uncut.
    if (Width > 1 && line.size() > Width - 1)
        line.truncate(Width - 1);
    return line;
}

namespace {

// A dry run converts nothing, so what a run would convert is told as planned.
QString dryRunStatus(FileReport::Status State)
{
    return State == FileReport::Success ? QStringLiteral("planned") : StatusName(State);
}

} // namespace

// Time, engine, warnings and sizes have no keys here, since they come from a conversion.
QByteArray DryRunJsonLine(const FileReport &Report)
{
    QJsonObject object;
    object.insert(QStringLiteral("input"), EscapedPathText(Report.Input));
    object.insert(QStringLiteral("type"), Report.Type);
    object.insert(QStringLiteral("status"), dryRunStatus(Report.State));
    object.insert(QStringLiteral("outputs"), QJsonArray::fromStringList(Report.Outputs));
    object.insert(QStringLiteral("reason"), Report.Reason);
    object.insert(QStringLiteral("dry_run"), true);
    if (!Report.Variants.isEmpty())
        object.insert(QStringLiteral("variants"), VariantsJson(Report, true));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QString DryRunLine(const FileReport &Report)
{
    QString line =
        dryRunStatus(Report.State) + QLatin1Char(' ') + Printable(EscapedPathText(Report.Input));
    // Shares the reason format of FileLine; a planned file goes on to its output names and gets no
    // time.
    if (Report.State != FileReport::Success)
        return line + QStringLiteral(": ") + Printable(OneLine(Report.Reason));
    QStringList outputs;
    for (const QString &output : Report.Outputs)
        outputs.append(Printable(output));
    return line + QStringLiteral(" -> ") + outputs.join(QStringLiteral(", "));
}
