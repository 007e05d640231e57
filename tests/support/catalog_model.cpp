/*
 * Keeps a model of folders in a flat vector indexed by folder number, with index 0 the root and
 * its parent -1. Each folder holds its entries in a map keyed by the folded name, so lookups,
 * overwrites and order ignore ASCII letter case. add_folder, add_file, remove and move edit the
 * model, and list turns every live folder's entries into "path|d" or "path|f" lines.
 * engine_listing builds the same kind of set from the engine's catalog leaf records, and parse_hls
 * builds it from hls output. difference compares any two such sets. Removed folders stay in the
 * vector, marked dead, so the indexes callers hold keep their meaning.
 */
#include "support/catalog_model.h"

#include <cstring>
#include <sstream>

namespace catalog_model {

// The root: parent -1 ends the parent walks in path_of and inside, and its empty name never shows
// in a path.
model::model() { folders.push_back({-1, "", {}, true}); }

// Only bytes 'a' to 'z' change, to upper case; every other byte, including non-ASCII letters, is
// kept as is.
std::string model::fold(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return folded;
}

std::string model::path_of(int folder_index) const
{
    std::string path;
    // Climbs parent links and prepends each name, stopping before index 0: folder B inside A
    // inside the root gives "A:B".
    for (int f = folder_index; f > 0; f = folders[f].parent)
        path = path.empty() ? folders[f].name : folders[f].name + ":" + path;
    return path;
}

std::string model::item_path(int folder_index, const std::string& name) const
{
    // Items directly in the root take no prefix: "x" in the root gives "x", and "x" in folder
    // "A:B" gives "A:B:x".
    return folder_index == 0 ? name : path_of(folder_index) + ":" + name;
}

const model::entry* model::find(int folder_index, const std::string& name) const
{
    // The key is folded, so "abc" finds an entry stored as "ABC".
    auto it = folders[folder_index].items.find(fold(name));
    return it == folders[folder_index].items.end() ? nullptr : &it->second;
}

int model::add_folder(int parent, const std::string& name)
{
    // The new folder takes the last slot, and its parent's entry points to it by that index; an
    // entry with the same folded name is overwritten.
    folders.push_back({parent, name, {}, true});
    int index = int(folders.size()) - 1;
    folders[parent].items[fold(name)] = {name, true, index};
    return index;
}

// Files carry child -1; an entry with the same folded name is overwritten.
void model::add_file(int parent, const std::string& name) { folders[parent].items[fold(name)] = {name, false, -1}; }

void model::remove(int parent, const std::string& name)
{
    // A name that is not there leaves the model unchanged.
    auto it = folders[parent].items.find(fold(name));
    if (it == folders[parent].items.end())
        return;
    // A folder's slot stays in the vector, marked dead, so list skips it while other indexes keep
    // their meaning.
    if (it->second.folder)
        folders[it->second.child].alive = false;
    folders[parent].items.erase(it);
}

void model::move(int parent, const std::string& name, int new_parent, const std::string& new_name)
{
    // The item must exist, since `it` is dereferenced unchecked; the entry is copied before the
    // erase invalidates the iterator.
    auto it = folders[parent].items.find(fold(name));
    entry moved = it->second;
    folders[parent].items.erase(it);
    moved.name = new_name;
    // A folder's own record holds its parent and name for path_of, so both follow the move.
    if (moved.folder) {
        folders[moved.child].parent = new_parent;
        folders[moved.child].name = new_name;
    }
    // The old key is erased first, so a rename that only changes case in the same folder leaves a
    // single entry.
    folders[new_parent].items[fold(new_name)] = moved;
}

bool model::inside(int folder_index, int ancestor) const
{
    // The walk runs up to the root's parent, -1, and includes the starting folder, so inside(f, 0)
    // holds for every folder.
    for (int f = folder_index; f >= 0; f = folders[f].parent)
        if (f == ancestor)
            return true;
    return false;
}

std::vector<int> model::live_folders() const
{
    // Ascending folder indexes, dead ones left out.
    std::vector<int> live;
    for (int i = 0; i < int(folders.size()); ++i)
        if (folders[i].alive)
            live.push_back(i);
    return live;
}

listing model::list() const
{
    listing out;
    for (int f : live_folders())
        for (const auto& [folded, e] : folders[f].items)
            out.insert(item_path(f, e.name) + (e.folder ? "|d" : "|f"));
    return out;
}

// On return `ok` is false until the whole walk has finished, so the early return reports failure.
listing engine_listing(mac_volume& vol, bool& ok)
{
    ok = false;
    struct item {
        uint32_t parent;
        std::string name;
        bool folder;
        uint32_t id;
    };
    std::vector<item> items;
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    unsigned char empty[1] = {0};
    // (1, "") sorts before every record: the search ends on the first one.
    int found = vol.find_catalog_node(1, empty, key, data);
    // Only -2 counts as failure; on 0 the key and data handed back are freed before stepping.
    if (found == -2)
        return {};
    if (found == 0) {
        delete key;
        delete[] data;
    }
    // Step through every leaf record after the insertion place (the record
    // at the place itself, skipped by the step, is the root folder's own).
    while (true) {
        // The walk ends when the step returns 0.
        int more = vol.find_next_catalog_node(key, data);
        if (more == 0)
            break;
        // Only folder and file records are kept. Each step's key and data are freed and then
        // nulled whatever their type, so a pointer is never freed twice.
        if (key && data && (data[0] == hfs::cdr::folder_type || data[0] == hfs::cdr::file_type)) {
            item it;
            it.parent = get_be32(key->bytes, hfs::catkey::ckrParID);
            it.name.assign(reinterpret_cast<char*>(key->bytes + hfs::catkey::ckrCName),
                           key->bytes[hfs::catkey::name_length]);
            it.folder = data[0] == hfs::cdr::folder_type;
            // Files get id 0, which is never looked up as a folder.
            it.id = it.folder ? get_be32(data, hfs::dir::dirDirID) : 0;
            items.push_back(it);
        }
        delete key;
        delete[] data;
        key = nullptr;
        data = nullptr;
    }
    std::map<uint32_t, std::pair<uint32_t, std::string>> folder_names; // id -> parent, name
    for (const item& it : items)
        if (it.folder)
            folder_names[it.id] = {it.parent, it.name};
    auto path_of = [&](uint32_t id) {
        std::string path;
        // Climbs until the id reaches the root folder's, capped at 1000 steps so a parent cycle
        // cannot loop forever; an id with no folder record makes the whole path "?".
        for (unsigned guard = 0; id > hfs::root_folder_id && guard < 1000; ++guard) {
            auto f = folder_names.find(id);
            if (f == folder_names.end())
                return std::string("?");
            path = path.empty() ? f->second.second : f->second.second + ":" + path;
            id = f->second.first;
        }
        return path;
    };
    listing out;
    for (const item& it : items) {
        if (it.parent < hfs::root_folder_id)
            continue; // the root folder itself
        std::string parent_path = path_of(it.parent);
        // An item whose parent is the root gets a bare name, because path_of returns "" for the
        // root ID.
        out.insert((parent_path.empty() ? it.name : parent_path + ":" + it.name) + (it.folder ? "|d" : "|f"));
    }
    ok = true;
    return out;
}

listing parse_hls(const std::string& output)
{
    listing out;
    std::istringstream in(output);
    std::string line, section;
    bool after_blank = false;
    // Lines before the first blank line go to the root section "". Each line after a blank is a
    // folder header; for example ":A:B:" becomes section "A:B", and an entry "c:" below it gives
    // "A:B:c|d".
    while (std::getline(in, line)) {
        if (line.empty()) {
            after_blank = true;
            continue;
        }
        if (after_blank) {
            after_blank = false;
            // A folder's header: ":A:B:" (or "A:B:" without the leading ':').
            section = line;
            if (!section.empty() && section.front() == ':')
                section.erase(0, 1);
            if (!section.empty() && section.back() == ':')
                section.pop_back();
            continue;
        }
        bool folder = !line.empty() && line.back() == ':';
        std::string name = folder ? line.substr(0, line.size() - 1) : line;
        out.insert((section.empty() ? name : section + ":" + name) + (folder ? "|d" : "|f"));
    }
    return out;
}

std::string difference(const listing& expected, const listing& actual)
{
    std::ostringstream out;
    // `shown` counts every differing line, printed or not: missing lines print only among the
    // first 20, and extra lines only while the count is below 40, so 40 or more missing lines hide
    // all extras.
    int shown = 0;
    for (const std::string& line : expected)
        if (!actual.count(line) && shown++ < 20)
            out << "  missing: " << line << "\n";
    for (const std::string& line : actual)
        if (!expected.count(line) && shown++ < 40)
            out << "  extra:   " << line << "\n";
    return out.str();
}

} // namespace catalog_model
