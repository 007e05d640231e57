// Where a copy is written while it runs, and how it takes the place of the
// file it is to be: a copy that replaces a file is written under a name of
// its own, and only a whole copy is given the destination's name (the old
// file going then); a copy to a name no file has is written under that name
// at once (a rename there would buy nothing but a second catalog or
// directory update). Either way a copy that fails is removed. So a failed
// copy leaves no part-written file that looks whole, and never costs the
// file it was to replace. Used by the copy sequences of copy_file.h.
#pragma once

#include <string>

#include "classes/macfile.h"

// A copy to DOS: the destination itself when no file has its name (int 21h
// 5Bh), else a file DOS makes with a name no file in the destination's
// folder has (int 21h 5Ah). A device (NUL, a host pipe or terminal) is
// written directly: there is nothing to replace or remove.
class host_destination {
public:
    explicit host_destination(const char* path) : path_(path) {}
    // Removes what was written, unless keep() gave it its name.
    ~host_destination();
    host_destination(const host_destination&) = delete;
    host_destination& operator=(const host_destination&) = delete;

    // The DOS handle to write to, or -1.
    int open();
    // After a whole copy, with the file closed: the file takes the
    // destination's name, the file of that name going. false when it
    // can't (the file written stays, under the name DOS gave it, if the
    // old file is already gone).
    bool keep();

private:
    std::string path_;
    std::string written_; // the file written: the destination itself for a device or a new file
    bool replaces_ = false;
    bool made_under_name_ = false; // written_ is the destination, made new by this copy
    bool kept_ = false;
};

// A copy to the Macintosh: a new file in the current folder, under the
// destination's name when no item has it, else of a name no item there has
// ("Tarvex partial copy N").
class mac_destination {
public:
    // `name`: the destination's name (MacRoman, zero-terminated); the file
    // layer takes at most 31 characters of it.
    explicit mac_destination(const unsigned char* name);
    // Deletes the new file, unless keep() gave it its name.
    ~mac_destination();
    mac_destination(const mac_destination&) = delete;
    mac_destination& operator=(const mac_destination&) = delete;

    // The new file, open for writing (flags 0xC2); nullptr when it can't be
    // made (a folder has the destination's name, no name is free, the
    // volume refuses).
    mac_file_info* open();
    // After open() failed: whether the volume refused as one that can't be
    // changed (mac_results::read_only).
    bool refused_as_read_only() const { return read_only_; }
    // After open() failed: whether the catalog had no room for the new
    // file's record (mac_results::not_inserted), which is a full volume.
    bool refused_as_full() const { return full_; }
    // After a whole copy, with the file closed: the new file takes the
    // destination's name, replacing a file of that name. false when it
    // can't.
    bool keep();

private:
    bool free_partial_name(std::string& out) const;
    bool read_only_ = false;
    bool full_ = false;

    std::string name_;
    std::string written_;
    bool replaces_ = false;
    bool file_made_ = false;
    bool kept_ = false;
};
