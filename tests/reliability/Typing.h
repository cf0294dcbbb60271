#pragma once

// Typing as a keyboard or an input method delivers it: one key event per character, a character
// outside the basic plane (an emoji) in one event with both of its UTF-16 units, as a real
// keyboard layout or input method sends it. QTest::keyClicks would send the two halves apart.

#include <QApplication>
#include <QClipboard>
#include <QString>
#include <QTest>
#include <QWidget>

namespace typing {

// The size of the megabyte-long texts typed and pasted, in characters.
inline constexpr qsizetype Megabyte = qsizetype { 1024 } * 1024;

inline void typeText(QWidget *target, const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units
            = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, units);
        if (character == QLatin1String("\n")) {
            QTest::keyClick(target, Qt::Key_Return);
        } else {
            QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, character, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, character, Qt::NoModifier);
        }
        i += units;
    }
}

// Selects all of a box's text and pastes the given text over it with Ctrl+V.
inline void pasteOver(QWidget *target, const QString &text)
{
    QApplication::clipboard()->setText(text);
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
}

} // namespace typing
