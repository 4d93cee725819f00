#include "platform/host_version.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/support.h"
#include "platform/host_info.h"
#include "platform/host_root.h"

int oruGetUniqueSystemVersion(OruSystemVersion* out) {
    if (out == nullptr) return 0;
    std::memset(out, 0, sizeof *out);
    // The real host's version library is not part of this build: the record stays unfilled.
    if (!hostSimulated()) return 0;
    oru_copy(out->product, simHostValue("product"));
    oru_copy(out->productVersion, simHostValue("product_version"));
    oru_copy(out->releaseUpdate, simHostValue("release_update"));
    oru_copy(out->releasePatch, simHostValue("release_patch"));
    out->build = oru_leading<int>(simHostValue("build"));
    return 0;
}
