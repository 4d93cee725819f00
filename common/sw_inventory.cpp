#include "common/sw_inventory.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/host_root.h"

// Pointer and count change together: a null table goes with a count of 0.
sw_table* pSW_installed_table = nullptr;
int SW_installed_count = 0;

namespace {

pthread_mutex_t swtblMutex;
pthread_mutexattr_t swtblMutexAttr;
bool g_mutexReady = false;

constexpr int kLineMax = 4096;

// The quoted value after `key` ("name=" / "version=") on a line holding `tag`.
bool attributeValue(std::string_view line, std::string_view tag, std::string_view key,
                    std::string_view* out) {
    if (line.find(tag) == std::string_view::npos) return false;
    size_t k = line.find(key);
    if (k == std::string_view::npos) return false;
    // The search starts behind the key, so name="abc" yields abc.
    size_t open = line.find('"', k + key.size());
    if (open == std::string_view::npos) return false;
    size_t close = line.find('"', open + 1);
    // Without a closing quote, as on a line cut at kLineMax - 1 characters, the value runs to the
    // end of the line.
    if (close == std::string_view::npos) close = line.size();
    *out = line.substr(open + 1, close - open - 1);
    return true;
}

// The text between <tag> and </tag> on one line.
bool elementText(std::string_view line, std::string_view open, std::string_view close,
                 std::string_view* out) {
    size_t b = line.find(open);
    if (b == std::string_view::npos) return false;
    b += open.size();
    size_t e = line.find(close, b);
    if (e == std::string_view::npos) return false;
    *out = line.substr(b, e - b);
    return true;
}

// Fields without a matching line keep their earlier content, which is empty in a fresh table. When
// an element occurs twice, the later line wins.
void parseBulletinLine(std::string_view line, sw_table* rec) {
    std::string_view v;
    if (attributeValue(line, "<componentNameSpec", "name=", &v)) oru_copy(rec->name, v);
    if (attributeValue(line, "<componentVersionSpec", "version=", &v)) oru_copy(rec->version, v);
    if (elementText(line, "<vendor>", "</vendor>", &v)) oru_copy(rec->vendor, v);
    if (elementText(line, "<summary>", "</summary>", &v)) oru_copy(rec->summary, v);
    if (elementText(line, "<description>", "</description>", &v)) oru_copy(rec->description, v);
    if (elementText(line, "<releaseDate>", "</releaseDate>", &v)) oru_copy(rec->releasedate, v);
}

}  // namespace

// Appends from SW_installed_count onward, so the caller resets that count first and provides room
// for swCount more entries. The result is the raised count; the return value is always 0. pathname
// must end in a slash because names are appended directly.
int get_component_list(struct dirent** filelist, int swCount, sw_table* pSWTbl, char* pathname) {
    if (swCount == 0 || pSWTbl == nullptr || filelist == nullptr || pathname == nullptr) return 0;
    char line[kLineMax];
    for (int i = 0; i < swCount; ++i) {
        const char* name = filelist[i]->d_name;
        // scandir runs without a filter, so "." and ".." arrive here too.
        if (name[0] == '.') continue;
        char path[256];
        std::snprintf(path, sizeof path, "%s%s", pathname, name);
        if (std::strstr(path, "unstable") != nullptr) continue;
        FILE* f = std::fopen(hostPath(path).c_str(), "re");
        if (f == nullptr) continue;
        // Indexed by the count and not by i, so skipped files leave no gaps: of ".", ".." and one
        // bulletin, the bulletin lands in slot 0.
        sw_table* rec = &pSWTbl[SW_installed_count];
        while (oru_read_line(f, line, sizeof line)) parseBulletinLine(line, rec);
        ++SW_installed_count;
        std::fclose(f);
    }
    return 0;
}

// The returned table stays owned by this module and is invalid after the next rebuild or free.
sw_table* get_software_installed_table(int* pSWCount) {
    free_software_installed_table();
    struct dirent** list = nullptr;
    int n = scandir(hostPath(SW_BULLETIN_DIR).c_str(), &list, nullptr, alphasort);
    if (n > 0) {
        debugMsg("swCount [%d]. Allocating mem...\n", n);
        // n also counts entries that get skipped, so it is an upper bound. The zeroing makes
        // unfilled fields empty strings.
        pSW_installed_table = static_cast<sw_table*>(std::calloc(n, sizeof(sw_table)));
        if (pSW_installed_table != nullptr) {
            char dir[] = SW_BULLETIN_DIR;
            get_component_list(list, n, pSW_installed_table, dir);
        }
    }
    // scandir allocates each entry as well as the array. On failure n is -1 and list is still
    // null, so nothing is freed.
    for (int i = 0; i < n; ++i) std::free(list[i]);
    std::free(list);
    // An empty table is dropped, so callers can take null to mean no software found.
    if (pSW_installed_table != nullptr && SW_installed_count == 0) {
        free_software_installed_table();
    }
    if (pSWCount != nullptr) *pSWCount = SW_installed_count;
    return pSW_installed_table;
}

void free_software_installed_table() {
    std::free(pSW_installed_table);
    pSW_installed_table = nullptr;
    SW_installed_count = 0;
}

void init_sw_installed_table() {
    if (!g_mutexReady) {
        // With the error-checking type, a second lock by the same thread returns an error and
        // doesn't hang.
        pthread_mutexattr_init(&swtblMutexAttr);
        pthread_mutexattr_settype(&swtblMutexAttr, PTHREAD_MUTEX_ERRORCHECK);
        pthread_mutex_init(&swtblMutex, &swtblMutexAttr);
        g_mutexReady = true;
    }
    if (get_software_installed_table(nullptr) == nullptr) {
        oru_syslog(
            " init_sw_installed_table(): get_software_installed_table() returned NULL table.\n");
    }
}

void deinit_sw_installed_table() {
    free_software_installed_table();
    if (g_mutexReady) {
        pthread_mutex_destroy(&swtblMutex);
        pthread_mutexattr_destroy(&swtblMutexAttr);
        g_mutexReady = false;
    }
}

// Returns 0 once locked, -1 before init_sw_installed_table has run, otherwise the pthread error
// code.
int lock_swtbl_mutex() {
    return g_mutexReady ? pthread_mutex_lock(&swtblMutex) : -1;
}

int unlock_swtbl_mutex() {
    return g_mutexReady ? pthread_mutex_unlock(&swtblMutex) : -1;
}

int get_sw_entry(char* pSwName, sw_table* pSwEntry) {
    if (pSwName == nullptr || pSwEntry == nullptr) return 0;
    // Locking fails before init or when this thread already holds the mutex. The search still
    // runs, and the unlock below is skipped so that an outer holder keeps its lock.
    bool locked = lock_swtbl_mutex() == 0;
    int found = 0;
    for (int i = 0; pSW_installed_table != nullptr && i < SW_installed_count; ++i) {
        if (std::strcmp(pSW_installed_table[i].name, pSwName) == 0) {
            *pSwEntry = pSW_installed_table[i];
            found = 1;
            break;
        }
    }
    if (locked) unlock_swtbl_mutex();
    return found;
}
