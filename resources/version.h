// Version of Quorvel, read by the resource script and the code.
#pragma once

#define QUORVEL_VERSION_MAJOR 1
#define QUORVEL_VERSION_MINOR 2
#define QUORVEL_VERSION_PATCH 0
#define QUORVEL_VERSION_BUILD 0
#define QUORVEL_VERSION_TEXT "1, 2, 0, 0"
