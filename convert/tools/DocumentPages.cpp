#include "convert/tools/DocumentPages.h"

#include "convert/system/ToolText.h"
#include "convert/tools/ToolWarnings.h"

#include <QRegularExpression>

namespace {

// Ghostscript's answer for a first page past the last one ("Requested FirstPage is greater than
// the number of pages in the file: 16"); nothing else tells the end of a document from a page
// it could not draw.
bool saysPastLastPage(const QString &Text)
{
    static const QRegularExpression pastEnd(
        QStringLiteral("FirstPage is greater than the number of pages"),
        QRegularExpression::CaseInsensitiveOption);
    return pastEnd.match(Text).hasMatch();
}

QString withMessage(const QString &Reason, const QString &Text)
{
    const QString message = ToolMessage(Text);
    return message.isEmpty() ? Reason : Reason + QStringLiteral(": ") + message;
}

} // namespace

PageVerdict JudgeDocumentPage(const InputExtent &Pages, qint64 Number, bool Made,
                              const QString &Text, bool Strict)
{
    PageVerdict verdict;
    if (!Made) {
        if (!Pages.Known && Number > 1 && saysPastLastPage(Text)) {
            verdict.Result = PageVerdict::PastEnd;
            return verdict;
        }
        verdict.Reason =
            !Pages.Known && Number == 1
                ? withMessage(QStringLiteral("no pages produced"), Text)
                : withMessage(QStringLiteral("page %1: no page produced").arg(Number), Text);
        return verdict;
    }
    if (!Pages.Known && Number > ResourceLimits::MaxFrames) {
        verdict.Reason = PageLimitReason(-1);
        return verdict;
    }
    const ToolWarnings warnings = ClassifyToolWarnings(Text, Strict);
    if (warnings.Fatal) {
        verdict.Reason =
            QStringLiteral("page %1: %2").arg(Number).arg(warnings.Reasons.join(QLatin1Char('\n')));
        return verdict;
    }
    verdict.Result = PageVerdict::Counts;
    verdict.Notes = warnings.Notes;
    return verdict;
}
