// Operating-system identity of the host, computed once per process.
#pragma once

struct OruSystemVersion;

struct distro_id_t {
    char product[128];
    char versionFull[128];
    char versionFullLong[256];
    char osType[128];
    char osSubType[32];
    char versionBuild[128];
    char sysDescr[256];
    int build;
};

extern distro_id_t g_distro_id;

// Copies the host's identity to pDistro, computing it on first use. With a null pointer it
// only clears the cache when that is not yet initialised. Returns 0.
int getDistro(distro_id_t* pDistro);

// Fills product, the version texts and the build number from the platform's version record.
void distroSetVersion(distro_id_t* d, const OruSystemVersion& v);

// Forgets the cached identity (tests).
void distroCacheReset();
