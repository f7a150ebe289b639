#pragma once
// Rich text as the HTML the ticket service takes: one div per run of equal
// alignment, a font tag per run (bold inside it), links and image
// placeholders ("_img_N.png"); text and attributes escaped.

#include <QString>

class QTextDocument;

namespace HMHTMLExporter {

// 0 "left", 1 "right", 2 "center", 3 "justify"; anything else "".
QString stringForAlignment(int alignment);
QString exportAsHtml(const QTextDocument &document);

} // namespace HMHTMLExporter
