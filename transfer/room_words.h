// Why the catalog could not take a change, in words, for the front ends
// that report a refused mkdir, rename or file creation. Only the catalog's
// state is looked at; nothing changes.
#pragma once

class mac_volume;

// "the volume is full", "the catalog is full" (blocks are free, but the
// catalog file can take no further extent) or "the catalog is damaged";
// null when the catalog has free nodes enough or could grow, so the refusal
// had another cause.
const char* catalog_room_words(mac_volume& volume);
