// Which board and variant this image is for, just before its checksum
// (cortex_m.ld), where the programs read it.
#include "session/seal.h"

[[gnu::used, gnu::section(".identity")]] const char image_identity[session::seal::identity_bytes] =
    PAVENOR_IDENTITY;
