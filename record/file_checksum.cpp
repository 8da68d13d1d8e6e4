#include "record/file_checksum.h"

#include "common/message_pump.h"
#include "files/fold_listed_file.h"
#include "record/crc32.h"

const ContentDigest CRC32_DIGEST{crc32_update, crc32_combine, crc32_zeros};

uint32_t found_crc32(const ffblk& found, int* error) {
    uint32_t crc;
    long blocks;
    if (!finddigest(&found, &crc, error, &blocks))
        return file_crc32_at(finddirfd(&found), found.ff_name, error, &found.ff_device);
    for (long i = 0; i < blocks; ++i)
        pump_one_message();
    return crc;
}

uint32_t file_crc32_at(int dir_fd, const char* name, int* error, const uint64_t* device) {
    // One buffer for every file. A message dispatched by the pump may run a
    // checksum of its own, but only between two blocks, after this one's
    // bytes have been folded in and before the next read fills it again.
    alignas(64) static unsigned char block[FILE_READ_BLOCK];
    const FoldedRange whole =
        fold_listed_file(dir_fd, name, device, CRC32_DIGEST, block, pump_one_message);
    if (error)
        *error = whole.error;
    return whole.value;
}
