/*
 * Turns a command line into option letters plus two value words, and holds the steps both settings
 * commands share: strict number parsing, the machine check and the restart marker. The value words
 * are taken by position, so letters grouped in one word all read the same two values.
 */
#include "oru-esxcli/esxcli_args.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/rev_markers.h"
#include "common/server_check.h"
#include "common/smbios_vmw.h"
#include "common/utils.h"

EsxcliArgs esxcli_parse_args(int argc, const char* const argv[], const char* optstring) {
    EsxcliArgs args;
    // With "-e 2 H" these become "2" and "H". The pointers lead into argv, so args must not
    // outlive it.
    if (argc > 2) args.word2 = argv[2];
    if (argc > 3) args.word3 = argv[3];
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' || word[1] == '\0') break;
        if (std::strcmp(word, "--") == 0) break;
        for (const char* c = word + 1; *c != '\0'; ++c) {
            if (std::strchr(optstring, *c) != nullptr) args.options += *c;
        }
    }
    return args;
}

bool esxcli_parse_number(const char* text, long long* out) {
    if (text == nullptr || *text == '\0') return false;
    const char* digits = (*text == '-' || *text == '+') ? text + 1 : text;
    if (*digits < '0' || *digits > '9') return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno, hence the reset. It would also skip leading
    // blanks, which the digit check above has already refused.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

namespace {

// The management processor generation the commands serve.
constexpr int ZarnGen = 5;

}  // namespace

bool esxcli_system_supported() {
    SmBiosInit(1);
    int supported = system_is_supported(ZarnGen);
    SmBiosDeinit();
    return supported != 0;
}

int esxcli_request_restart(const char* marker) {
    if (touch_marker(marker) == 0) return 0;
    oru_syslog("esxcli: cannot create the restart request %s.\n", marker);
    return -1;
}
