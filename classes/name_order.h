// The catalog's name order: Mac OS's collation of MacRoman names, by which
// the keys of every catalog are sorted (name_order.cpp).
#pragma once

// -1, 0 or 1 as name `a` sorts before, with or after name `b`; letter case
// does not count.
int compare_catalog_names(const unsigned char* a, unsigned a_length, const unsigned char* b, unsigned b_length);
