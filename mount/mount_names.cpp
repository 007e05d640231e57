#include "mount/mount_names.h"

#include <cerrno>

#include "classes/hfs.h"
#include "transfer/charset.h"
#include "transfer/host_names.h"

namespace mount {

std::string host_name_from_mac(std::string_view mac)
{
    // The tree copies' mapping for Linux names ('/' shown as ':').
    return ::host_name_from_mac(mac, host_system::posix);
}

// The way in is strict where a copy is lenient (mac_name_from_host of the
// tree copies changes characters and shortens to make a name fit): a tool
// that asked for one name must not find its file under another.
int mac_name_from_host(std::string_view host, std::string& mac)
{
    mac.clear();
    if (host.empty())
        return EINVAL;
    charset::utf8_decoder decoder;
    char32_t points[2];
    int failure = 0;
    auto take = [&](int n) {
        for (int i = 0; i < n && failure == 0; ++i) {
            char32_t u = points[i];
            if (u == 0) {
                failure = EINVAL;
                break;
            }
            if (u == charset::invalid_code_point) {
                failure = EILSEQ;
                break;
            }
            if (u == ':') {
                mac += '/';
                continue;
            }
            int c = charset::unicode_to_macroman(u);
            if (c < 0) {
                failure = EILSEQ;
                break;
            }
            mac += char(c);
        }
    };
    for (char c : host)
        take(decoder.feed(static_cast<unsigned char>(c), points));
    take(decoder.finish(points));
    if (failure != 0)
        return failure;
    if (mac.size() > hfs::max_name_length)
        return ENAMETOOLONG;
    return 0;
}

int mac_names_from_host_path(std::string_view host_path, std::vector<std::string>& names)
{
    names.clear();
    std::size_t at = 0;
    while (at < host_path.size()) {
        std::size_t end = host_path.find('/', at);
        if (end == std::string_view::npos)
            end = host_path.size();
        if (end > at) {
            std::string mac;
            if (int e = mac_name_from_host(host_path.substr(at, end - at), mac); e != 0)
                return e;
            names.push_back(std::move(mac));
        }
        at = end + 1;
    }
    return 0;
}

} // namespace mount
