/*
 * Turns a text document into HTML in two passes. runsOf() first flattens blocks and fragments into
 * runs of equal format and alignment, then exportAsHtml() walks the runs, starts a new div when
 * the alignment changes and wraps each text run in its own tags. Line ends travel as plain '\n'
 * inside the run text and become break tags only at the very end.
 */
#include "core/shell/HMHTMLExporter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace HMHTMLExporter {

namespace {

// For an image the text stays empty and only the alignment is used. The alignment is a code that
// stringForAlignment() can name.
struct Run
{
    QString text;
    QTextCharFormat format;
    int alignment = 0;
    bool image = false;
};

int alignmentCode(const QTextBlockFormat &format)
{
    // A paragraph without an alignment of its own reads as left.
    if (!format.hasProperty(QTextFormat::BlockAlignment))
        return 0;
    // The mask drops the vertical bits. The tests below look at single bits, so AlignRight
    // combined with AlignAbsolute still gives 1.
    const Qt::Alignment a = format.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignJustify)
        return 3;
    if (a & Qt::AlignHCenter)
        return 2;
    if (a & Qt::AlignRight)
        return 1;
    return 0;
}

QString escapeText(const QString &text)
{
    QString out = text;
    // The ampersand has to go first; otherwise the "&lt;" made from "<" would be escaped again to
    // "&amp;lt;".
    out.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
    return out;
}

QString escapeAttribute(const QString &text) { return escapeText(text).replace(u'"', QStringLiteral("&quot;")); }

// The document as runs of equal attributes; a paragraph's end is a line end
// in its last run, as the paragraph mark carries that paragraph's attributes.
QList<Run> runsOf(const QTextDocument &document)
{
    QList<Run> runs;
    // Extends the last run when format and alignment match. Images are never merged, so each one
    // keeps a number of its own in the output.
    const auto add = [&runs](Run run) {
        if (!runs.isEmpty() && !run.image && !runs.last().image && runs.last().alignment == run.alignment
            && runs.last().format == run.format) {
            runs.last().text += run.text;
        } else {
            runs << std::move(run);
        }
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int alignment = alignmentCode(block.blockFormat());
        // An empty paragraph has no fragment to take a format from, so its line end uses the
        // block's own character format.
        QTextCharFormat last = block.charFormat();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            last = fragment.charFormat();
            if (last.isImageFormat()) {
                // Equal images side by side can share one fragment, with one placeholder character
                // each: a length of 3 gives three runs.
                for (qsizetype i = 0; i < fragment.length(); ++i)
                    add({QString(), last, alignment, true});
                continue;
            }
            QString text = fragment.text();
            text.replace(QChar::LineSeparator, u'\n');
            add({text, last, alignment, false});
        }
        // The last paragraph gets no line end: paragraphs "a" and "b" become "a\nb".
        if (block.next().isValid())
            add({QStringLiteral("\n"), last, alignment, false});
    }
    return runs;
}

} // namespace

QString stringForAlignment(int alignment)
{
    switch (alignment) {
    case 0:
        return QStringLiteral("left");
    case 1:
        return QStringLiteral("right");
    case 2:
        return QStringLiteral("center");
    case 3:
        return QStringLiteral("justify");
    default:
        return QString();
    }
}

QString exportAsHtml(const QTextDocument &document)
{
    QString html = QStringLiteral("<div>");
    int current = 0;
    int image = 1;
    for (const Run &run : runsOf(document)) {
        // The opening div stands for code 0, so left-aligned text at the start adds no div. A
        // document that starts centered leaves that first div empty and opens a second one.
        if (run.alignment != current) {
            html += QStringLiteral("</div><div align=\"%1\">").arg(stringForAlignment(run.alignment));
            current = run.alignment;
        }
        if (run.image) {
            html += QStringLiteral("<img src=\"_img_%1.png\"/>").arg(image++);
            continue;
        }
        // Properties the run does not set itself are filled in from the document's default font.
        const QFont font = run.format.font().resolve(document.defaultFont());
        const int size = font.pointSize() > 0 ? font.pointSize() : int(font.pointSizeF());
        html += QStringLiteral("<font style=\"font: %1; font-size: %2pt;\">").arg(escapeAttribute(font.family()), QString::number(size));
        // A family whose name contains "bold" counts as bold too, even at normal weight.
        const bool bold = font.weight() >= QFont::Bold || font.family().contains(QLatin1String("bold"), Qt::CaseInsensitive);
        if (bold)
            html += QStringLiteral("<b>");
        const bool link = run.format.isAnchor() && !run.format.anchorHref().isEmpty();
        if (link)
            html += QStringLiteral("<a href=\"%1\">").arg(escapeAttribute(run.format.anchorHref()));
        html += escapeText(run.text);
        if (link)
            html += QStringLiteral("</a>");
        if (bold)
            html += QStringLiteral("</b>");
        html += QStringLiteral("</font>");
    }
    // Pairs are folded before single carriage returns, so "\r\n" ends up as one break and not two.
    html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    html.replace(u'\r', u'\n');
    html.replace(QStringLiteral("\n"), QStringLiteral("<br />\n"));
    return html + QStringLiteral("</div>");
}

} // namespace HMHTMLExporter
