#include "mount/new_file_type.h"

#include <cstring>

#include "transfer/translation.h"

namespace mount {

void type_and_creator_for_name(std::string_view host_name, unsigned char type[4], unsigned char creator[4])
{
    // Until tree copies bring their extension table, every new file is a
    // data file.
    const int chosen = translations::data;
    std::memcpy(type, translation_type[chosen], 4);
    std::memcpy(creator, translation_creator[chosen], 4);
}

} // namespace mount
