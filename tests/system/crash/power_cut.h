// The states of the disk that a power cut could leave at one moment, built
// from a MemoryFiles under stated models:
//
// - names as they were at the cut, each file's unflushed data lost, kept,
//   read as zeros (its size reached the disk, its data did not), or kept in
//   order up to a 512-byte or a 4-KiB boundary;
// - names changed since the folder's last flush lost from the tail (a
//   prefix of those changes kept), with the unflushed data lost or kept.
#pragma once

#include "tests/system/crash/memory_files.h"

#include <map>
#include <string>
#include <vector>

struct CutState {
    std::string model;
    Contents contents; // on the disk
    // Each file kept its changes in the order they were made, up to some
    // point: a torn sector of a write whose later sector reached the disk is
    // not, and may take a line that is older than one it keeps.
    bool inOrder = true;
};

std::vector<CutState> PowerCutStates(const MemoryFiles& files);
