// Consistency check of the mounted volume. Reads the Master Directory Block,
// the bitmap and both trees as they are in memory and on disk and reports
// every disagreement in plain words; it never changes the volume, and a
// damaged volume gives problems, never a crash.
//
// What it looks at:
// - both B*-trees: node kinds and heights, records well formed and inside
//   their node, keys strictly ordered within nodes and along each level,
//   every index key equal to its child's first key, the forward and
//   backward links of every level and the leaf chain's ends in the header,
//   bthNRecs, the map bits against the nodes in use, bthFree;
// - the catalog: a thread record for every folder and a folder for every
//   thread, folder valences, drFilCnt, drDirCnt, drNmRtDirs, drNmFls, every
//   item inside an existing folder and reachable from the root, unique IDs
//   below drNxtCNID, fork lengths against their extents;
// - the allocation: every block of every fork and tree file inside the
//   volume, owned once and marked in the bitmap, no marked block without an
//   owner, drFreeBks.
#pragma once

#include <string>
#include <vector>

class mac_volume;

// At most this many problems are listed; a last line tells how many more
// there were.
constexpr std::size_t volume_check_max_problems = 200;

// The problems found on the mounted volume, one sentence each; empty when
// the volume is consistent (or not mounted: then one line says so).
std::vector<std::string> run_volume_check(mac_volume& volume);

// The structure of one tree alone (nodes, keys, links, header, map), for
// volumes whose catalog is not a whole file system (built by hand in tests).
std::vector<std::string> run_tree_check(mac_volume& volume, bool catalog);
