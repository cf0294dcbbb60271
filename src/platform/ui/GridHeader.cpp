#include "platform/ui/GridHeader.h"

#include <QFontMetricsF>
#include <QStyleOptionHeader>
#include <QTimer>
#include <cmath>

namespace ui {

namespace {

// Words of a heading: a new word starts after a blank or an underscore, and at a capital that
// follows a small letter.
QStringList headingWords(const QString &text)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i > 0 && c.isUpper() && text.at(i - 1).isLower() && !word.isEmpty()) {
            words << word;
            word.clear();
        }
        word += c;
        if (c == QLatin1Char(' ') || c == QLatin1Char('_')) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

} // namespace

GridHeader::GridHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(true);
    // The heading row follows the widths: after a column's width or the result changes.
    const auto later = [this] { QTimer::singleShot(0, this, [this] { refit(); }); };
    connect(this, &QHeaderView::sectionResized, this, later);
    connect(this, &QHeaderView::sectionCountChanged, this, later);
}

int GridHeader::textRoom(int logicalIndex) const
{
    QStyleOptionHeader option;
    option.initFrom(this);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
    return sectionSize(logicalIndex) - 2 * margin;
}

QStringList GridHeader::headingLines(int logicalIndex) const
{
    if (!model())
        return {};
    const QString text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    const QFontMetricsF metrics(font(), this);
    const double room = textRoom(logicalIndex);
    if (metrics.horizontalAdvance(text) <= room)
        return { text };
    QStringList lines;
    QString line;
    for (const QString &word : headingWords(text)) {
        if (!line.isEmpty() && metrics.horizontalAdvance(line + word) > room) {
            lines << line.trimmed();
            line.clear();
        }
        line += word;
    }
    if (!line.isEmpty())
        lines << line.trimmed();
    return lines;
}

void GridHeader::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    option->text = headingLines(logicalIndex).join(QLatin1Char('\n'));
}

void GridHeader::refit()
{
    qsizetype lines = 1;
    for (int section = 0; section < count(); ++section) {
        if (!isSectionHidden(section))
            lines = std::max(lines, headingLines(section).size());
    }
    const QFontMetricsF metrics(font(), this);
    QStyleOptionHeader option;
    option.initFrom(this);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
    // One line is the header's own height; more lines need room of their own.
    const int height = lines > 1 ? int(std::ceil(double(lines) * metrics.lineSpacing())) + 2 * margin : 0;
    if (minimumHeight() != height) {
        setMinimumHeight(height);
        emit geometriesChanged(); // the grid makes room for the heading row
    }
}

} // namespace ui
