#pragma once

#include "data/CPerson.h"
#include "exchange/VCardContact.h"

// Between a person of the address book and a vCard contact: last and first name as N, the
// company and department as ORG, the address, city, state and zip code as the work ADR, the
// phone and fax as work TELs, and the notes as NOTE.
class VCardPerson
{
public:
    static VCardContact toContact(const CPerson &person);
    // Goes through CPerson's set procedures, so an imported person is normalised as a typed one.
    // A card without N takes its names from FN (the last word as the last name), unless FN merely
    // repeats the organisation.
    static CPerson fromContact(const VCardContact &contact);
};
