/*
 * Builds a note's file name and its standalone XHTML page. noteFileName strips forbidden
 * characters and controls from the source id and summary, cuts the summary, then lets fitFileName
 * shorten the whole name. notePage puts the policy and the escaped title into a fixed head,
 * appends the inert markup of the content, and turns every line feed into CR LF. POLL passes
 * straight through to inert::markup.
 */
#include "NotesExport.h"

#include "CSVExport.h"
#include "ExportFileNames.h"
#include "ExportText.h"
#include "InertHtml.h"

#include <DataFolders.h>

namespace {

constexpr int kSummaryChars = 20;

// The characters sanitizeFileName removes and controls, without its trimming: the summary's
// first characters stay as they are.
QString nameText(const QString& text)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Drops every character below 0x20 and DEL along with the forbidden set; nothing is
        // trimmed, so leading spaces stay.
        if (!forbidden.contains(c) && c.unicode() >= 0x20 && c.unicode() != 0x7f)
            out += c;
    }
    return out;
}

} // namespace

QString noteFileName(const _NoteRecord& note)
{
    QString summary = nameText(note.summary);
    if (summary.size() > kSummaryChars) {
        // Cutting at 20 when character 20 is a high surrogate would leave half a pair, so the cut
        // moves to 19: a 25-character summary with an emoji at indices 19–20 keeps 19.
        const bool splitsPair = summary.at(kSummaryChars - 1).isHighSurrogate();
        summary.truncate(splitsPair ? kSummaryChars - 1 : kSummaryChars);
    }
    return fitFileName(nameText(note.srcId) + u'-' + summary + QStringLiteral(".html"));
}

QString notePage(const _NoteRecord& note, const std::function<void()>& poll)
{
    // The two-argument arg() fills %1 and %2 in one pass, so a "%1" inside the title is not
    // substituted again; the policy lands before the charset meta, first in the head.
    return crlfLineFeeds(
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                       "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
                       "<head>%1<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
                       "<title>%2</title></head><body>\n")
            .arg(inert::pagePolicy(), htmlText(note.title)) +
        inert::markup(note.content, poll) + QStringLiteral("</body></html>"));
}
