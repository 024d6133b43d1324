// The schema of the score database, as numbered steps (server/migrations/NNN_name.sql, built
// into the program). A database records the steps it has had in `schema_migrations`; a server
// applies the missing ones at start, in order, one transaction each.
#pragma once

#include <string>
#include <vector>

namespace srv {

struct Migration {
    int version;      // the file's number
    const char* name; // the file's name
    const char* sql;  // its statements, run as one transaction
};

// Every step, in increasing version order.
const std::vector<Migration>& migrations();

} // namespace srv
