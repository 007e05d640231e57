/*
 * Fills the caller's four-byte type and creator arrays from the entry that
 * translation_for_extension picks for the host name.
 */
#include "mount/new_file_type.h"

#include <cstring>

#include "transfer/auto_translation.h"
#include "transfer/translation.h"

namespace mount {

void type_and_creator_for_name(std::string_view host_name, unsigned char type[4], unsigned char creator[4])
{
    const int chosen = translation_for_extension(host_name);
    std::memcpy(type, translation_type[chosen], 4);
    std::memcpy(creator, translation_creator[chosen], 4);
}

} // namespace mount
