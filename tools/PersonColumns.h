#pragma once

#include "data/CPerson.h"

#include <QString>
#include <array>

// The thirteen text columns of Person in the order the person list writes them, each with the
// longest text the Address Book accepts and the CPerson property it holds.
struct PersonColumn
{
    const char *name;
    int length;
    const QString &(CPerson::*get)() const;
    void (CPerson::*set)(const QString &);
};

const std::array<PersonColumn, 13> &personColumns();

// "Petar Petrovic", or the company for a person without names.
QString personLabel(const CPerson &person);
