#pragma once

#include "records/CPerson.h"
#include "records/PersonFields.h"

#include <QString>
#include <array>

// The text columns of Person in the order the person list writes them (PersonFields), each with
// the longest text the Address Book accepts and the CPerson field it holds.
struct PersonColumn
{
    const char *name;
    int length;
    int field; // the position in PersonFields, for CPerson::text and CPerson::setText
};

const std::array<PersonColumn, PersonFieldCount> &personColumns();

// "Petar Petrovic", or the company for a person without names.
QString personLabel(const CPerson &person);
