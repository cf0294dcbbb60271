#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Outlook names the columns of its CSV export in the language it runs in. The columns Tarnel
// reads are listed once in English (the names of the English export) and once in each language
// whose names are known, in the same order; the English name tells what a column holds.
inline constexpr int OutlookColumnCount = 70;

struct OutlookLanguage
{
    QString name; // "German", "Serbian (Latin)"
    // The name of each of outlookEnglishColumns() in this language: empty where it has none,
    // several separated by "|" where it is written more than one way.
    QStringList columns;
};

const QStringList &outlookEnglishColumns();
const QList<OutlookLanguage> &outlookLanguages();
