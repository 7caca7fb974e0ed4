// Root of the security package: every class of the package derives from
// PKGSEC, which only groups them (no data, no virtual operations).
#ifndef PKGSEC_ROOT_H
#define PKGSEC_ROOT_H

class PKGSEC {};

#endif
