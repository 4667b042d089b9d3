// What the report tells its user on standard error. Each line begins with
// the program's name, written where the line is told: the floor's searches
// and readers write their lines without it, so that a line can also be the
// reason a tile shows.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Begins a line told to the user: "QuorvelReport: ".
std::ostream& Tell(std::ostream& out);
// Tells each line of `lines`, written without the name.
void TellLines(std::ostream& out, std::string_view lines);

// What a search or a read of the floor has to tell, line by line, each
// without the program's name or a line end: the report tells them as they
// come, the board keeps them as data, a read's first one the reason its
// stations show.
using Messages = std::vector<std::string>;
// Tells each of `messages`, a line each.
void TellMessages(std::ostream& out, const Messages& messages);
