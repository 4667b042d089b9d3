// What a run over a floor came to, for the command line to tell its caller.
#pragma once

enum class ReportOutcome {
    Complete,         // every file was read and the output written
    Incomplete,       // something could not be read; the rest was written
    NotWritten,       // the output could not be written
    BadConfiguration, // a file the arguments name cannot be taken as it is
};
