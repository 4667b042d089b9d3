// What the board's process holds of the memory it freed.
#pragma once

// Gives back to the system the memory freed since and still held by the
// allocator, where it can tell it to (glibc): a refresh that made the views
// anew frees as much as they hold, which would otherwise stay resident.
void ReturnFreedMemory();
