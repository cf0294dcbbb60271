/*
 * Derives the name a screen reader speaks for a box from its label's text, unless the caller gives
 * a part name.
 */
#include "platform/ui/AccessibleName.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace ui {

QString accessibleLabelText(const QString &labelText)
{
    QString text;
    text.reserve(labelText.size());
    // "&&" is a plain ampersand; a single one marks the access key and is not spoken.
    for (qsizetype i = 0; i < labelText.size(); ++i) {
        if (labelText.at(i) == QLatin1Char('&')) {
            if (i + 1 < labelText.size() && labelText.at(i + 1) == QLatin1Char('&'))
                text += QLatin1Char('&');
            // Steps past the first ampersand: "&Datum" gives "Datum", "A && B" gives "A & B", and
            // a trailing single one is dropped.
            ++i;
            if (i < labelText.size() && labelText.at(i) != QLatin1Char('&'))
                text += labelText.at(i);
            continue;
        }
        text += labelText.at(i);
    }
    text = text.trimmed();
    // Trimming first exposes the colon in "Datum: "; trimming again cleans up "Datum :".
    while (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

void nameBoxByLabel(QWidget *box, QLabel *label, const QString &partName)
{
    // A buddy already set stays.
    if (!label->buddy())
        label->setBuddy(box);
    box->setAccessibleName(partName.isEmpty() ? accessibleLabelText(label->text()) : partName);
}

void nameBoxByLabel(QWidget *box, QLabel *label)
{
    nameBoxByLabel(box, label, QString());
}

} // namespace ui
