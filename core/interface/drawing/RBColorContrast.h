#pragma once
// Whether black or white reads better over a colour or an image, by the
// brightness (0.299 R + 0.587 G + 0.114 B) and colour-difference rule, with
// process-wide counts of the answers.

#include <QColor>
#include <QImage>

namespace RBColorContrast {

enum Contrast { Undecided = 0, WhiteContrasts = 1, BlackContrasts = 2 };

double brightness(const QColor &color);
// Sum of the absolute red, green and blue differences.
double diffColor(const QColor &a, const QColor &b);
// The brightness difference and the colour difference of two colours.
void testColor(const QColor &a, const QColor &b, double &brightnessDifference, double &colorDifference);

// Which of white and black contrasts with the colour (brightness difference
// above 0.125 and colour difference above 0.5): only white 1, only black 2,
// both or neither 0. Each answer is counted.
int pixelwiseContrast(const QColor &color);

struct Counters
{
    qint64 black = 0;     // answers 2
    qint64 white = 0;     // answers 1
    qint64 undecided = 0; // answers 0
};
Counters counters();
// Logs "B = %ld", "W = %ld" and "U = %ld".
void print();

// Whether black reads better over the image than white: images up to 10
// pixels on a side answer yes; larger ones are sampled at a tenth of their
// size, skipping clear pixels, and answer yes when the light pixels
// outnumber a third of the dark ones.
bool contrastingColor(const QImage &image);

} // namespace RBColorContrast
