// The volume check's problems in words, one sentence each, for the front
// ends: what tarvex-cli check prints, and what the tests read. Users'
// scripts match these sentences, so they stay as they are. A library of its
// own (tarvex_check_report), apart from the transfer functions.
#pragma once

#include <string>
#include <vector>

#include "classes/volume_check.h"

std::string describe_problem(const volume_problem& problem);
std::vector<std::string> describe_problems(const std::vector<volume_problem>& problems);

// The check of the mounted volume (list_volume_problems), or of one tree alone
// (list_tree_problems), in words; empty when nothing was found.
std::vector<std::string> run_volume_check(mac_volume& volume);
std::vector<std::string> run_tree_check(mac_volume& volume, bool catalog);
