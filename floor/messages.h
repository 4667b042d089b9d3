// What the report tells its user on standard error. Each line begins with
// the program's name, written where the line is told: the floor's searches
// and readers write their lines without it, so that a line can also be the
// reason a tile shows.
#pragma once

#include <ostream>
#include <string_view>

// Begins a line told to the user: "QuorvelReport: ".
std::ostream& Tell(std::ostream& out);
// Tells each line of `lines`, written without the name.
void TellLines(std::ostream& out, std::string_view lines);
