// What the board's process holds of the memory it freed.
#pragma once

// Gives back to the system the memory freed since and still held by the
// allocator, where it can tell it to (glibc): a refresh that made the views
// anew frees as much as they hold, which would otherwise stay resident.
void ReturnFreedMemory();

// Keeps each big block (a view of a thousand tiles, a read's buffer) in
// memory of its own, given back whole when it is freed, where the C library
// would otherwise move them into its heap after the first is freed and keep
// the heap as large as the most they ever took together (glibc).
void KeepBigBlocksApart();
