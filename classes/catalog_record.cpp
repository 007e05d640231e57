// Catalog keys, thread records and volume counters.
#include "classes/catalog_record.h"

#include <cstring>

namespace catalog {

using namespace hfs;

unsigned name_length_of(const unsigned char* name)
{
    unsigned length = 0;
    // Stops at 31 characters even without a terminator, so no more than max_name_length bytes of
    // `name` are read.
    while (length < max_name_length && name[length] != 0)
        ++length;
    return length;
}

cat_key make_key(unsigned long parent, const unsigned char* name, unsigned char reserved)
{
    cat_key key{};
    const unsigned length = name_length_of(name);
    // The key length counts the bytes after the length byte. With name_length at 6, as the header
    // gives it, a 5-character name gives 11.
    key.bytes[catkey::ckrKeyLen] = uint8_t(catkey::name_length + length);
    key.bytes[catkey::ckrResrv1] = reserved;
    put_be32(key.bytes, catkey::ckrParID, uint32_t(parent));
    key.bytes[catkey::name_length] = uint8_t(length);
    // Only `length` bytes are copied, with no terminator; the rest of the key stays zero from the
    // value-initialised cat_key.
    std::memcpy(key.bytes + catkey::ckrCName, name, length);
    return key;
}

thread_area make_thread(unsigned long parent, const unsigned char* name)
{
    thread_area thread;
    const unsigned length = name_length_of(name);
    thread.bytes[cdr::cdrType] = cdr::folder_thread_type;
    put_be32(thread.bytes, thd::thdParID, uint32_t(parent));
    thread.bytes[thd::name_length] = uint8_t(length);
    std::memcpy(thread.bytes + thd::thdCName, name, length);
    return thread;
}

bool searchable_name(const unsigned char* chars, unsigned length, unsigned char* name)
{
    // A zero byte inside the name is refused because name_length_of would stop there. `name` needs
    // length + 1 bytes.
    if (length > max_name_length || std::memchr(chars, 0, length) != nullptr)
        return false;
    std::memcpy(name, chars, length);
    name[length] = 0;
    return true;
}

void count_record(unsigned char* mdb, unsigned type, uint32_t parent, int delta)
{
    // A negative delta wraps: -1 becomes 0xFFFFFFFF here and 0xFFFF for the 16-bit fields, so
    // adding it lowers the counter by one modulo the field's width.
    auto add32 = [&](unsigned field) { put_be32(mdb, field, uint32_t(get_be32(mdb, field) + uint32_t(delta))); };
    auto add16 = [&](unsigned field) { put_be16(mdb, field, uint16_t(get_be16(mdb, field) + uint16_t(delta))); };
    if (type == cdr::folder_type) {
        add32(hfs::mdb::drDirCnt);
        if (parent == root_folder_id)
            add16(hfs::mdb::drNmRtDirs);
    } else if (type == cdr::file_type) {
        add32(hfs::mdb::drFilCnt);
        if (parent == root_folder_id)
            add16(hfs::mdb::drNmFls);
    }
}

} // namespace catalog
