// The whole security package.
#ifndef PKGSEC_H
#define PKGSEC_H

#include "pkgsec_crc.h"
#include "pkgsec_digest.h"
#include "pkgsec_random.h"
#include "pkgsec_root.h"
#include "pkgsec_skey.h"

#endif
