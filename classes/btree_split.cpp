// Splitting a full node in two, for the insertion walk.
#include <algorithm>
#include <cstring>

#include "classes/btree_edit_internal.h"

namespace btree {

using namespace hfs;

namespace {

// The first record that starts in the second half of the node: offset 257
// is one past the middle byte of a 512-byte node (256), and record offsets
// are even, so this is the first record at 258 or above. Records that start
// in the first half stay, the others move, which moves about half of the
// bytes. Counting the new piece in, the split index is one more when the
// piece goes in before that record.
constexpr unsigned second_half_offset = node_size / 2 + 1;

unsigned split_at_middle(const unsigned char* old, unsigned p)
{
    const unsigned count = record_count(old);
    for (unsigned i = 1; i < count; ++i)
        if (record_offset(old, i) >= second_half_offset)
            return p < i ? i + 1 : i;
    return 0;
}

// The split index (1 to pieces - 1) whose larger half is smallest among
// those that let both halves fit; 0 when none does.
unsigned split_balanced(const std::vector<piece_ref>& all)
{
    const unsigned total = unsigned(all.size());
    unsigned best_index = 0;
    unsigned best = 0xFFFFFFFFu;
    for (unsigned c = 1; c < total; ++c) {
        const unsigned left = packed_size(all, 0, c), right = packed_size(all, c, total);
        if (left > record_area || right > record_area)
            continue;
        const unsigned worst = std::max(left, right);
        if (worst < best) {
            best = worst;
            best_index = c;
        }
    }
    return best_index;
}

} // namespace

// The split point is chosen with the new piece counted in: the first old
// record in the second half of the node starts the right half when both
// halves then fit, otherwise the point that balances the halves best. (A
// split point chosen from the old records alone could leave the half that
// receives the piece without room for it when the records are large, as
// file records with long names are.)
bool split_node(unsigned char* a, unsigned p, const std::vector<unsigned char>& piece, unsigned char* b)
{
    unsigned char old[node_size];
    std::memcpy(old, a, node_size);
    const unsigned count = record_count(old);
    std::vector<piece_ref> all;
    for (unsigned i = 0; i <= count; ++i) {
        if (i == p)
            all.push_back({piece.data(), unsigned(piece.size())});
        if (i < count)
            all.push_back({record_key(old, i), record_size(old, i)});
    }
    const unsigned total = unsigned(all.size());
    unsigned k = split_at_middle(old, p);
    if (k == 0 || packed_size(all, 0, k) > record_area || packed_size(all, k, total) > record_area)
        k = split_balanced(all);
    if (k == 0)
        return false;
    std::memset(b, 0, node_size);
    b[node::ndType] = old[node::ndType];
    b[node::ndNHeight] = old[node::ndNHeight];
    pack_records(b, std::vector<piece_ref>(all.begin() + k, all.end()));
    pack_records(a, std::vector<piece_ref>(all.begin(), all.begin() + k));
    return true;
}

} // namespace btree
