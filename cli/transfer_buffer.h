// The transfer buffer of one get or put, taken for the run and given back
// after it. tarvex-cli moves whole files, often large ones, so it takes the
// large buffer: each piece of a fork is then one read or write of the host
// file and one run of whole allocation blocks on the volume. When DOS
// memory can't give that much, the standard 16,384 bytes do.
#pragma once

#include "classes/macfile.h"
#include "transfer/fork_transfer.h"

namespace cli {

class transfer_buffer {
public:
    transfer_buffer()
    {
        copy_buf = volume.get_buffer(large_copy_buf_size);
        copy_buf_length = large_copy_buf_size;
        if (!copy_buf) {
            copy_buf = volume.get_buffer(copy_buf_size);
            copy_buf_length = copy_buf_size;
        }
    }
    ~transfer_buffer()
    {
        if (copy_buf)
            volume.free_buffer(copy_buf);
        copy_buf = nullptr;
        copy_buf_length = copy_buf_size;
    }
    transfer_buffer(const transfer_buffer&) = delete;
    transfer_buffer& operator=(const transfer_buffer&) = delete;
    bool ok() const { return copy_buf != nullptr; }
};

} // namespace cli
