// A value as it reads back from a stored form of L bytes, as the host calls
// it (see numeric/trunc_len.h for the checks).
//
// The stored form belongs to the host: service 281 packs x into n bytes of
// an 8-byte work buffer, service 318 reads them back into the result. L is
// copied into the work buffer and tested there, so the buffer holds L when
// the first service is entered. A missing x fails before L is read; a
// missing or out-of-range L is rejected and marks the block. The function
// never touches the control word.
#include "frame/bridge.h"
#include "frame/face/num.h"
#include "numeric/trunc_len.h"

namespace kav {

Status num_trunc_len(ArgBlock* block, double* result) {
    std::uint64_t x = load_bits(first_arg(block));
    if (is_missing(x)) return HostEnding{block}.missing(result);

    alignas(8) unsigned char buffer[8];
    __builtin_memcpy(buffer, second_arg(block), sizeof buffer);
    std::int32_t n = fn::stored_bytes(load_bits(buffer));
    if (n == 0) return HostEnding{block}.rejected(result);

    kav_call_host_service_281(x, buffer, n);
    kav_call_host_service_318(buffer, n, result);
    return RC_OK;
}

}  // namespace kav
