#pragma once

// The contact database's tables, as tarnel-admin creates them. The program itself never
// creates a file or a table; it only opens what is there.
namespace schema {

// The statements that create an empty contact database (tables, indexes, contact types).
const char *createSql();

// PRAGMA user_version of a database of this layout; tarnel-admin check compares it.
inline constexpr int UserVersion = 1;

} // namespace schema
