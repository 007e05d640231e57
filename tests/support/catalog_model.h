// Test helper: an in-memory model of a volume's folders and files, to
// compare with what the engine's catalog holds and with what hfsutils lists
// (hls -R), after sequences of mkdir / rmdir / delete / rename.
//
// Names are compared as the catalog compares them for plain ASCII names:
// letters without regard to case, everything else byte for byte.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "classes/macfile.h"

namespace catalog_model {

// "path|d" or "path|f" for every item, path from the root with ':' between
// names ("A:B:file").
using listing = std::set<std::string>;

class model {
public:
    struct entry {
        std::string name; // as stored
        bool folder;
        int child; // folder index when a folder
    };
    struct folder {
        int parent;
        std::string name;
        std::map<std::string, entry> items; // by folded name
        bool alive;
    };

    model();

    static std::string fold(const std::string& name);

    // Path of a folder from the root ("" for the root) and of an item in it.
    std::string path_of(int folder_index) const;
    std::string item_path(int folder_index, const std::string& name) const;

    const entry* find(int folder_index, const std::string& name) const;
    int add_folder(int parent, const std::string& name);
    void add_file(int parent, const std::string& name);
    void remove(int parent, const std::string& name);
    // Moves an item, giving it `new_name`.
    void move(int parent, const std::string& name, int new_parent, const std::string& new_name);
    // True when `folder_index` is `ancestor` or lies inside it.
    bool inside(int folder_index, int ancestor) const;

    std::vector<int> live_folders() const;
    listing list() const;

    std::vector<folder> folders;
};

// The engine's catalog as a listing (walked from the first leaf record).
// Empty with `ok` false when the walk fails.
listing engine_listing(mac_volume& vol, bool& ok);

// hls -R output (hls -R -1 -a -F -N) as a listing.
listing parse_hls(const std::string& output);

// Lines in one listing and not in the other, for failure messages.
std::string difference(const listing& expected, const listing& actual);

} // namespace catalog_model
