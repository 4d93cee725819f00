#include "platform/host_version.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_info.h"
#include "platform/host_root.h"

namespace {

void copyValue(char* dst, size_t size, const std::string& value) {
    std::strncpy(dst, value.c_str(), size - 1);
    dst[size - 1] = '\0';
}

}  // namespace

int oruGetUniqueSystemVersion(OruSystemVersion* out) {
    if (out == nullptr) return 0;
    std::memset(out, 0, sizeof *out);
    // The real host's version library is not part of this build: the record stays unfilled.
    if (!hostSimulated()) return 0;
    copyValue(out->product, sizeof out->product, simHostValue("product"));
    copyValue(out->productVersion, sizeof out->productVersion, simHostValue("product_version"));
    copyValue(out->releaseUpdate, sizeof out->releaseUpdate, simHostValue("release_update"));
    copyValue(out->releasePatch, sizeof out->releasePatch, simHostValue("release_patch"));
    out->build = std::atoi(simHostValue("build").c_str());
    return 0;
}
