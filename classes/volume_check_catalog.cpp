// The volume check of the catalog's records: IDs, record types, folders
// and their threads and valences, every folder reachable from the root,
// and the volume's file and folder counters.
#include <cstring>
#include <map>
#include <set>

#include "classes/btree_keys.h"
#include "classes/volume_check_internal.h"

namespace volume_check_detail {

namespace {

using namespace hfs;

// What the catalog's records say, gathered in one pass for the checks
// that compare them.
struct catalog_census {
    // Filled by survey_catalog from a folder record: parent is the key's ckrParID, key is the
    // whole catalog key, valence is dirVal; children is counted later by check_parents and
    // has_thread is set by check_threads.
    struct folder_info {
        uint32_t parent;
        std::vector<unsigned char> key;
        unsigned valence;
        unsigned children = 0;
        bool has_thread = false;
    };
    // Keyed by dirDirID; a second folder record with the same ID replaces the first here, after
    // id_used_twice has been reported for it.
    std::map<uint32_t, folder_info> folders;
    // Every folder and file ID met so far, shared by both kinds, so a file and a folder with one
    // ID also count as a duplicate.
    std::set<uint32_t> ids;
    // Parent ID to the folders whose key names it, walked by check_reachable; the root folder
    // itself sits under its own parent ID, which check_reachable never starts from.
    std::map<uint32_t, std::vector<uint32_t>> subfolders;
    // The ID comes from the thread's key parent field, and the bytes are the record's data after
    // the key, kept for comparing with the folder's key.
    std::vector<std::pair<uint32_t, std::vector<unsigned char>>> threads; // folder ID, record
    uint32_t file_count = 0, root_files = 0, root_folders = 0;
};

// Holds references only, so the problem list, the Master Directory Block and the leaf records must
// outlive it; run calls the survey first because every later check reads the census it fills.
class catalog_check {
public:
    catalog_check(problem_list& problems, const unsigned char* mdb, const std::vector<leaf_record>& records)
        : problems(problems), mdb(mdb), catalog_records(records)
    {
    }
    void run();

private:
    void report(volume_problem problem) { problems.add(std::move(problem)); }
    void survey_catalog(catalog_census& census);
    void check_parents(catalog_census& census);
    void check_threads(catalog_census& census);
    void check_reachable(const catalog_census& census);
    void check_counters(const catalog_census& census);

    problem_list& problems;
    const unsigned char* mdb;
    const std::vector<leaf_record>& catalog_records;
};

// The catalog's records one by one: IDs, types, and what the later checks
// compare.
void catalog_check::survey_catalog(catalog_census& census)
{
    // An ID must be new and below drNxtCNID: with drNxtCNID 20, an ID of 20 is reported with
    // expected 20, while 19 passes.
    const uint32_t next_id = get_be32(mdb, mdb::drNxtCNID);
    auto take_id = [&](uint32_t id, const std::vector<unsigned char>& key_bytes) {
        if (!census.ids.insert(id).second)
            report({.kind = problem_kind::id_used_twice, .id = id, .key = key_bytes});
        if (id >= next_id)
            report({.kind = problem_kind::id_not_below_next, .id = id, .expected = next_id, .key = key_bytes});
    };
    for (const leaf_record& record : catalog_records) {
        const unsigned char* key = record.bytes.data();
        const std::vector<unsigned char> key_bytes = key_of(key, unsigned(record.bytes.size()));
        // The data begins past the key's full span, which key_span derives from the key length
        // byte.
        const unsigned data_at = btree::key_span(key[catkey::ckrKeyLen]);
        const unsigned char* data = key + data_at;
        const uint32_t parent = get_be32(key, catkey::ckrParID);
        switch (data[cdr::cdrType]) {
        case cdr::folder_type: {
            const uint32_t id = get_be32(data, dir::dirDirID);
            take_id(id, key_bytes);
            // The key kept runs up to the data, so check_threads can later read its name length
            // and name.
            census.folders[id] = {parent, std::vector<unsigned char>(key, key + data_at), get_be16(data, dir::dirVal)};
            census.subfolders[parent].push_back(id);
            if (parent == root_folder_id)
                ++census.root_folders;
            break;
        }
        case cdr::file_type:
            take_id(get_be32(data, fil::filFlNum), key_bytes);
            ++census.file_count;
            if (parent == root_folder_id)
                ++census.root_files;
            break;
        case cdr::folder_thread_type:
            if (key[catkey::name_length] != 0)
                report({.kind = problem_kind::thread_key_has_name, .key = key_bytes});
            // Only folder threads are gathered; file threads are passed over below without any
            // check.
            census.threads.push_back({parent, std::vector<unsigned char>(data, data + record.bytes.size() - data_at)});
            break;
        case cdr::file_thread_type:
            break;
        default:
            report({.kind = problem_kind::record_type_unknown, .value = data[cdr::cdrType], .key = key_bytes});
        }
    }
}

// Every item lies in an existing folder, which counts it.
void catalog_check::check_parents(catalog_census& census)
{
    for (const leaf_record& record : catalog_records) {
        const unsigned char* key = record.bytes.data();
        const unsigned char* data = key + btree::key_span(key[catkey::ckrKeyLen]);
        const unsigned type = data[cdr::cdrType];
        // Thread and unknown records name no item, so they neither need a parent nor count toward
        // a valence.
        if (type != cdr::folder_type && type != cdr::file_type)
            continue;
        const uint32_t parent = get_be32(key, catkey::ckrParID);
        // The root folder's parent has no folder record, so it would otherwise be reported as
        // lying in a missing folder; run checks the root's parent separately.
        if (type == cdr::folder_type && get_be32(data, dir::dirDirID) == root_folder_id)
            continue;
        auto folder = census.folders.find(parent);
        if (folder == census.folders.end())
            report({.kind = problem_kind::item_in_missing_folder,
                    .id = parent,
                    .key = key_of(key, unsigned(record.bytes.size()))});
        else
            ++folder->second.children;
    }
    // A folder with dirVal 3 holding two items is reported with value 3 and expected 2.
    for (const auto& [id, folder] : census.folders)
        if (folder.children != folder.valence)
            report({.kind = problem_kind::valence_wrong,
                    .id = id,
                    .value = folder.valence,
                    .expected = folder.children,
                    .key = folder.key});
}

// Threads and folders name each other.
void catalog_check::check_threads(catalog_census& census)
{
    for (const auto& [id, data] : census.threads) {
        const unsigned length = data[thd::name_length];
        auto folder = census.folders.find(id);
        if (folder == census.folders.end()) {
            report({.kind = problem_kind::thread_of_missing_folder, .id = id});
            continue;
        }
        if (folder->second.has_thread)
            report({.kind = problem_kind::folder_threads_twice, .id = id});
        folder->second.has_thread = true;
        const unsigned char* key = folder->second.key.data();
        // The thread must give the folder's parent and the same name: the lengths are compared
        // first, so memcmp reads only that many bytes of each name.
        if (get_be32(data.data(), thd::thdParID) != folder->second.parent || length != key[catkey::name_length] ||
            std::memcmp(data.data() + thd::thdCName, key + catkey::ckrCName, length) != 0)
            report({.kind = problem_kind::thread_names_other, .id = id, .key = folder->second.key});
    }
    // Runs after every thread has been matched, so has_thread is final here.
    for (const auto& [id, folder] : census.folders)
        if (!folder.has_thread)
            report({.kind = problem_kind::folder_without_thread, .id = id, .key = folder.key});
}

// Every folder hangs from the root.
void catalog_check::check_reachable(const catalog_census& census)
{
    // Depth-first from the root; the reached set stops a folder being expanded twice, so a cycle
    // of folders naming each other as parents ends and its folders stay unreached.
    std::set<uint32_t> reached;
    std::vector<uint32_t> pending{root_folder_id};
    while (!pending.empty()) {
        const uint32_t id = pending.back();
        pending.pop_back();
        if (!reached.insert(id).second)
            continue;
        if (auto children = census.subfolders.find(id); children != census.subfolders.end())
            for (uint32_t child : children->second)
                pending.push_back(child);
    }
    // A folder is unreachable when its chain of parents never leads to the root, for instance when
    // its parent is a missing folder.
    for (const auto& [id, folder] : census.folders)
        if (!reached.count(id))
            report({.kind = problem_kind::folder_unreachable, .id = id, .key = folder.key});
}

void catalog_check::check_counters(const catalog_census& census)
{
    // drDirCnt leaves out the root: five folder records including the root give an expected count
    // of 4.
    const bool has_root = census.folders.count(root_folder_id) != 0;
    const uint32_t folder_count = uint32_t(census.folders.size()) - (has_root ? 1 : 0);
    if (get_be32(mdb, mdb::drFilCnt) != census.file_count)
        report({.kind = problem_kind::file_count_wrong, .value = get_be32(mdb, mdb::drFilCnt), .expected = census.file_count});
    if (get_be32(mdb, mdb::drDirCnt) != folder_count)
        report({.kind = problem_kind::folder_count_wrong, .value = get_be32(mdb, mdb::drDirCnt), .expected = folder_count});
    if (get_be16(mdb, mdb::drNmRtDirs) != census.root_folders)
        report({.kind = problem_kind::root_folder_count_wrong,
                .value = get_be16(mdb, mdb::drNmRtDirs),
                .expected = census.root_folders});
    if (get_be16(mdb, mdb::drNmFls) != census.root_files)
        report({.kind = problem_kind::root_file_count_wrong,
                .value = get_be16(mdb, mdb::drNmFls),
                .expected = census.root_files});
}

void catalog_check::run()
{
    catalog_census census;
    survey_catalog(census);
    auto root = census.folders.find(root_folder_id);
    // The root must exist and name root_parent_id as its parent; either failure gives the same
    // problem.
    if (root == census.folders.end() || root->second.parent != root_parent_id)
        report({.kind = problem_kind::no_root_folder});
    // These checks read the census in turn; check_parents and check_threads also fill in its
    // children and has_thread, which only they use.
    check_parents(census);
    check_threads(census);
    check_reachable(census);
    check_counters(census);
}

} // namespace

// Builds a one-off checker over the leaf records gathered by check_tree for the catalog, adding
// its problems to the shared list.
void check_catalog(problem_list& problems, const unsigned char* mdb, const std::vector<leaf_record>& records)
{
    catalog_check(problems, mdb, records).run();
}

} // namespace volume_check_detail
