#include "common/distro.h"

#include <cstdio>
#include <cstring>

#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/command.h"
#include "platform/host_version.h"

distro_id_t g_distro_id;

namespace {

bool g_distroInit = false;

int leadingNumber(const char* text) {
    return oru_leading<int>(oru_view(text));
}

// "<head> Build-<b>[ Update <u>][ Patch <p>]" into buf.
void formatVersion(char* buf, size_t size, const char* head, int build, int update, int patch) {
    // snprintf returns the length the full text would need, so n must be checked against size
    // before each append: otherwise size - n would wrap to a huge value. Head "7.0.3", build 100,
    // update 3, patch 0 gives "7.0.3 Build-100 Update 3".
    int n = std::snprintf(buf, size, "%s Build-%d", head, build);
    if (n < 0 || static_cast<size_t>(n) >= size) return;
    if (update >= 1) {
        n += std::snprintf(buf + n, size - n, " Update %d", update);
        if (static_cast<size_t>(n) >= size) return;
    }
    if (patch >= 1) std::snprintf(buf + n, size - n, " Patch %d", patch);
}

void readSysDescr(char* out, int size) {
    out[0] = '\0';
    HostCmd c = HostCmd::shell("uname -a");
    if (!c.ok()) return;
    // A failed read leaves an empty description, not a partial one, and getDistro carries on with
    // it.
    if (!c.getline(out, size)) out[0] = '\0';
    c.close();
}

}  // namespace

void distroSetVersion(distro_id_t* d, const OruSystemVersion& v) {
    oru_copy(d->product, oru_view(v.product));
    int update = leadingNumber(v.releaseUpdate);
    int patch = leadingNumber(v.releasePatch);

    char head[256];
    std::snprintf(head, sizeof head, "%s %s", v.product, v.productVersion);
    char text[256];
    formatVersion(text, sizeof text, head, v.build, update, patch);
    oru_copy(d->versionFullLong, oru_view(text));
    cleanStr(d->versionFullLong);
    oru_copy(d->versionFull, oru_view(text));
    cleanStr(d->versionFull);

    // This second text leaves out the product name and starts at the version number.
    formatVersion(text, sizeof text, v.productVersion, v.build, update, patch);
    oru_copy(d->versionBuild, oru_view(text));
    d->build = v.build;
}

int getDistro(distro_id_t* pDistro) {
    debugMsg("zmtHost getDistro() start... \n");
    if (g_distroInit) {
        debugMsg(
            "zmtHost getDistro() already initialized. Copying global distro to requestor... \n");
        if (pDistro != nullptr) *pDistro = g_distro_id;
        return 0;
    }
    debugMsg("zmtHost getDistro() not yet initialized... \n");
    std::memset(&g_distro_id, 0, sizeof g_distro_id);
    // The flag stays false here, so a later call with a target still computes the identity.
    if (pDistro == nullptr) return 0;

    readSysDescr(g_distro_id.sysDescr, sizeof g_distro_id.sysDescr);
    debugMsg("zmtHost getDistro():  g_distro_id.sysDescr is [%s]\n", g_distro_id.sysDescr);

    OruSystemVersion v;
    oruGetUniqueSystemVersion(&v);
    debugMsg("zmtHost getDistro(): Product:        [%s]\n", v.product);
    debugMsg("zmtHost getDistro(): ProductVersion: [%s]\n", v.productVersion);
    debugMsg("zmtHost getDistro(): releaseUpdate:  [%s]\n", v.releaseUpdate);
    debugMsg("zmtHost getDistro(): releasePatch:   [%s]\n", v.releasePatch);
    debugMsg("zmtHost getDistro(): Build           [%d]\n", v.build);
    distroSetVersion(&g_distro_id, v);

    oru_copy(g_distro_id.osType, "Server");
    oru_copy(g_distro_id.osSubType, "Server_3");
    // Set after all fields are filled, because from here on calls return the record without
    // looking at the host.
    g_distroInit = true;
    *pDistro = g_distro_id;
    debugMsg("zmtHost getDistro(): Done.  Return.\n");
    return 0;
}

void distroCacheReset() {
    g_distroInit = false;
    std::memset(&g_distro_id, 0, sizeof g_distro_id);
}
