// The type and creator a file made through the mount gets: those the
// extension table of the tree copies' `auto` gives its name (the text
// translation's for ".txt", ...), else the data translation's.
#pragma once

#include <string_view>

namespace mount {

void type_and_creator_for_name(std::string_view host_name, unsigned char type[4], unsigned char creator[4]);

} // namespace mount
