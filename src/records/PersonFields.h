#pragma once

// Every text field of a person, described once: the column of the Person table that holds it,
// the longest text it takes, how CPerson normalises it, the box that shows it in the Address
// Book window and the main window's panel, and the vCard property it maps to. The schema, the
// person list, both windows, the vCard mapping and tarnel-admin all read this table; a new field
// is a new row here, with the layout that brings its column (its step in schema::LayoutSteps), plus
// its box in the windows' layout.

#include <array>
#include <string_view>
#include <utility>

enum class Casing {
    AsGiven, // stored as given
    Proper, // blanks (spaces only) cut at both ends, then each word's first letter upper case
    Upper, // blanks cut at both ends, then all upper case
};

struct PersonField
{
    const char *column; // the Person table's column, also the field's name
    int length; // the longest text in UTF-16 units the boxes let the user type (layout 1's VARCHAR length)
    Casing casing;
    int box; // txtPerson(box) in the Address Book window (and in the main panel when onPanel)
    bool onPanel; // also shown in the main window's person panel
    bool multiLine; // shown in a plain-text box that takes line breaks
    const char *vcard; // the vCard property (with component) it maps to; nullptr for none
    bool nameOrder = false; // compared and sorted in the user's language (the name collation)
    int since = 1; // the file layout that brought its column (schema::LayoutSteps)
};

// In the order of the Person table's columns, which is also the order they are read and written.
inline constexpr std::array<PersonField, 13> PersonFields { {
    { "LastName", 20, Casing::Proper, 1, true, false, "N.family", true },
    { "FirstName", 10, Casing::Proper, 0, true, false, "N.given", true },
    { "Address", 32, Casing::Proper, 2, true, true, "ADR.street" },
    { "City", 20, Casing::Proper, 4, true, false, "ADR.locality" },
    { "State", 2, Casing::Upper, 5, true, false, "ADR.region" },
    { "ZipCode", 10, Casing::AsGiven, 6, true, false, "ADR.code" },
    { "Company", 20, Casing::Proper, 7, false, false, "ORG.name" },
    { "Title", 20, Casing::AsGiven, 8, false, false, "TITLE" },
    { "Department", 20, Casing::AsGiven, 9, false, false, "ORG.unit" },
    { "Phone", 20, Casing::AsGiven, 10, true, false, "TEL.work" },
    { "FAX", 20, Casing::AsGiven, 11, true, false, "TEL.fax" },
    { "EMail", 20, Casing::AsGiven, 12, true, false, "EMAIL" },
    { "Notes", 255, Casing::AsGiven, 13, false, true, "NOTE" },
} };

inline constexpr int PersonFieldCount = int(PersonFields.size());

// The position of the field with that column name in PersonFields, -1 for none.
constexpr int personFieldIndex(std::string_view column)
{
    for (int i = 0; i < PersonFieldCount; ++i) {
        if (column == PersonFields[static_cast<std::size_t>(i)].column)
            return i;
    }
    return -1;
}

// The position in PersonFields of the field shown in box txtPerson(box), -1 for none.
constexpr int personFieldAtBox(int box)
{
    for (int i = 0; i < PersonFieldCount; ++i) {
        if (PersonFields[static_cast<std::size_t>(i)].box == box)
            return i;
    }
    return -1;
}

// The Address Book's box indexes in ascending order, the order boxes and fields are copied in.
constexpr std::array<int, PersonFieldCount> personBoxes()
{
    std::array<int, PersonFieldCount> boxes {};
    for (int i = 0; i < PersonFieldCount; ++i)
        boxes[static_cast<std::size_t>(i)] = PersonFields[static_cast<std::size_t>(i)].box;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        for (std::size_t j = i; j > 0 && boxes[j - 1] > boxes[j]; --j)
            std::swap(boxes[j - 1], boxes[j]);
    }
    return boxes;
}

// One more than the highest box index: the size of an array indexed by box.
inline constexpr int PersonBoxCount = personBoxes().back() + 1;
