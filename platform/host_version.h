// The host's version query (product, version, update, patch, build), standing for the platform
// library's unique-system-version call. Under a host root it answers from the profile's
// "/simdata/host.conf" (keys product, product_version, release_update, release_patch, build).
#pragma once

struct OruSystemVersion {
    char product[128];
    char productVersion[64];
    char releaseUpdate[32];
    char releasePatch[32];
    int build;
};

// Fills the record. Values the platform does not give stay empty (build 0). Returns 0.
int oruGetUniqueSystemVersion(OruSystemVersion* out);
