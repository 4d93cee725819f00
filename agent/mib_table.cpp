#include "agent/mib_table.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command.h"
#include "toolkit/support.h"

namespace {

// What a registered table keeps: its definition and its container.
struct MibTable {
    MibTableDef def{};
    const void* key = nullptr;
    netsnmp_container* container = nullptr;
    bool ownContainer = false;
    netsnmp_handler_registration* reg = nullptr;
    netsnmp_table_registration_info* tinfo = nullptr;  // not released with the handlers
};

// A table's debug token ("internal:<name>:_cache_load", "<name>:handler"), built only while
// debugging is on rather than kept by every table.
#define TABLE_TRACE(t, prefix, suffix, ...)                                      \
    do {                                                                         \
        if (snmp_get_do_debugging()) {                                           \
            std::string token_ = std::string(prefix) + (t)->def.name + (suffix); \
            DEBUGMSGTL((token_.c_str(), __VA_ARGS__));                           \
        }                                                                        \
    } while (0)

// The list holds pointers so that a MibTable keeps its address when the vector grows: the
// handler's myvoid and the cache's magic point straight at it.
std::vector<std::unique_ptr<MibTable>>& registered() {
    static std::vector<std::unique_ptr<MibTable>> tables;
    return tables;
}

void freeEntry(void* data, void*) {
    std::free(data);
}

void emptyContainer(MibTable* t) {
    if (t->def.unload != nullptr) {
        t->def.unload(t->container);
    } else {
        mib_table_clear(t->container);
    }
}

unsigned long g_loads = 0;

int cacheLoad(netsnmp_cache* cache, void* magic) {
    auto* t = static_cast<MibTable*>(magic);
    if (t != nullptr) TABLE_TRACE(t, "internal:", ":_cache_load", "called\n");
    if (cache == nullptr || t == nullptr || t->container == nullptr) {
        snmp_log(LOG_ERR, "invalid cache for %s_cache_load\n", t != nullptr ? t->def.name : "");
        return -1;
    }
    if (!((0 == cache->valid) || (1 == cache->expired))) {
        snmp_log(LOG_ERR, "netsnmp_assert %s failed %s:%d %s()\n",
                 "(0 == cache->valid) || (1 == cache->expired)", __FILE__, __LINE__, __func__);
    }
    // The group's lock taken: the rows stay and the cache stays expired (a failed load).
    if (t->def.busy != nullptr && t->def.busy()) return -1;
    if (!(t->def.cacheFlags & NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD) && !t->def.keepRows) {
        emptyContainer(t);
    }
    HostCmdOrigin origin(t->def.name, t->def.cacheTimeout);
    if (t->def.load != nullptr) t->def.load(t->container);
    ++g_loads;
    return 0;
}

void cacheFree(netsnmp_cache* cache, void* magic) {
    auto* t = static_cast<MibTable*>(magic);
    if (t != nullptr) TABLE_TRACE(t, "internal:", ":_cache_free", "called\n");
    if (cache == nullptr || t == nullptr || t->container == nullptr) {
        snmp_log(LOG_ERR, "invalid cache in %s_cache_free\n", t != nullptr ? t->def.name : "");
        return;
    }
    if (t->def.keepRows) return;  // the rows stay until the table goes
    emptyContainer(t);
}

// Column numbers may have gaps: one within the range but not listed gives null, which the handler
// answers with noSuchObject.
const MibColumn* findColumn(const MibTableDef& def, unsigned column) {
    if (column < 1 || column > def.lastColumn) return nullptr;
    for (size_t i = 0; i < def.columnCount; ++i) {
        if (def.columns[i].column == column) return &def.columns[i];
    }
    return nullptr;
}

// A getter wins over a constant text, and that over a constant number. isSet is never cleared
// here, so the caller must pass a fresh value or an old one would count as an answer.
bool columnValue(const MibColumn& col, const void* entry, MibValue& v) {
    if (col.get != nullptr) {
        col.get(entry, v);
    } else if (col.constantText != nullptr) {
        v.text(col.constantText);
    } else {
        v.integer(col.constant);
    }
    return v.isSet;
}

// The type decides which half of the value is read: number for the four integer types, data and
// length for the others. A getter must therefore fill the half that fits its column's type.
void setValue(netsnmp_variable_list* var, u_char type, const MibValue& v) {
    switch (type) {
        case ASN_INTEGER:
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
            snmp_set_var_typed_integer(var, type, v.number);
            break;
        default:
            snmp_set_var_typed_value(var, type, static_cast<const u_char*>(v.data), v.length);
            break;
    }
}

int tableHandler(netsnmp_mib_handler* handler, netsnmp_handler_registration*,
                 netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
    auto* t = static_cast<MibTable*>(handler->myvoid);
    TABLE_TRACE(t, "", ":handler", "Processing request (%d)\n", reqinfo->mode);
    if (reqinfo->mode != MODE_GET) return SNMP_ERR_NOERROR;

    for (netsnmp_request_info* r = requests; r != nullptr; r = r->next) {
        if (r->processed) continue;
        void* entry = netsnmp_container_table_extract_context(r);
        netsnmp_table_request_info* info = netsnmp_extract_table_info(r);
        if (entry == nullptr || info == nullptr) {
            snmp_log(LOG_ERR, "could not extract table entry or info for %s\n", t->def.name);
            snmp_set_var_typed_value(r->requestvb, ASN_NULL, nullptr, 0);
            continue;
        }
        const MibColumn* col = findColumn(t->def, info->colnum);
        MibValue v;
        if (col == nullptr || !columnValue(*col, entry, v)) {
            netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHOBJECT);
            continue;
        }
        setValue(r->requestvb, col->type, v);
    }
    return SNMP_ERR_NOERROR;
}

// The pieces of a registration under way, released in reverse order when a step fails.
struct Build {
    MibTable* table = nullptr;
    netsnmp_table_registration_info* tinfo = nullptr;
    netsnmp_mib_handler* containerHandler = nullptr;  // until injected
    netsnmp_cache* cache = nullptr;                   // until a handler owns it
    netsnmp_mib_handler* cacheHandler = nullptr;      // until injected

    // Frees only what is still held here. Each pointer is cleared once its piece has passed to a
    // new owner, which prevents a second free; handlers already injected go with the registration.
    void release() {
        if (cacheHandler != nullptr) netsnmp_handler_free(cacheHandler);
        if (cache != nullptr) netsnmp_cache_free(cache);
        if (containerHandler != nullptr) netsnmp_handler_free(containerHandler);
        if (tinfo != nullptr) netsnmp_table_registration_info_free(tinfo);
        if (table->container != nullptr && table->ownContainer) CONTAINER_FREE(table->container);
        table->container = nullptr;
        if (table->reg != nullptr) netsnmp_handler_registration_free(table->reg);
        table->reg = nullptr;
    }
};

int fail(Build& b, const char* what, const char* name) {
    snmp_log(LOG_ERR, "error %s for %s\n", what, name);
    b.release();
    return -1;
}

}  // namespace

int mib_table_real_timeout(int simSeconds) {
    // For example, 2.1 real seconds become 3, and 0 becomes 1.
    double real = std::ceil(oruRealSeconds(simSeconds));
    return real < 1 ? 1 : static_cast<int>(real);
}

// The container itself survives and can be filled again; null is accepted and does nothing.
void mib_table_clear(netsnmp_container* container) {
    if (container != nullptr) CONTAINER_CLEAR(container, freeEntry, nullptr);
}

unsigned long mib_table_load_count() {
    return g_loads;
}

// The key is the address of def, so unregistering needs the same object, not an equal copy.
int mib_table_register(const MibTableDef& def) {
    return mib_table_register_keyed(def, &def);
}

namespace {

// Every host command the agent starts, with the load or check that started it and the period
// that allowed it, under the debug token "orud:hostcmd" (orud -Dorud:hostcmd).
void traceHostCommand(const HostCmdOrigin* origin, const char* command) {
    if (origin == nullptr) {
        DEBUGMSGTL(("orud:hostcmd", "- (0 s): %s\n", command));
    } else {
        DEBUGMSGTL(("orud:hostcmd", "%s (%d s): %s\n", origin->name(), origin->period(), command));
    }
}

}  // namespace

int mib_table_register_keyed(const MibTableDef& def, const void* key) {
    hostCommandSetObserver(traceHostCommand);
    const char* name = def.name;
    std::string initToken = std::string(name) + ":init";
    DEBUGMSGTL((initToken.c_str(), "initializing table %s\n", name));

    auto owned = std::make_unique<MibTable>();
    MibTable* t = owned.get();
    t->def = def;
    t->key = key;
    Build b;
    b.table = t;

    t->reg = netsnmp_create_handler_registration(name, tableHandler, def.tableOid, def.tableOidLen,
                                                 HANDLER_CAN_RONLY | def.extraModes);
    if (t->reg == nullptr) {
        snmp_log(LOG_ERR, "error creating handler registration for %s\n", name);
        return -1;
    }
    t->reg->handler->myvoid = t;

    if (def.sharedContainer != nullptr) {
        t->container = def.sharedContainer();
    } else {
        std::string lookup = std::string(name) + ":table_container";
        t->container = netsnmp_container_find(lookup.c_str());
        t->ownContainer = t->container != nullptr;
        if (t->container != nullptr && def.containerName != nullptr) {
            t->container->container_name = strdup(def.containerName);
        }
    }
    if (t->container == nullptr) return fail(b, "creating container", name);

    b.tinfo = SNMP_MALLOC_TYPEDEF(netsnmp_table_registration_info);
    if (b.tinfo == nullptr) return fail(b, "allocating table registration", name);
    for (int i = 0; i < def.indexCount; ++i) netsnmp_table_helper_add_index(b.tinfo, ASN_INTEGER);
    b.tinfo->min_column = 1;
    b.tinfo->max_column = def.lastColumn;

    b.containerHandler = netsnmp_container_table_handler_get(b.tinfo, t->container,
                                                             TABLE_CONTAINER_KEY_NETSNMP_INDEX);
    if (b.containerHandler == nullptr) return fail(b, "allocating table registration", name);
    if (netsnmp_inject_handler(t->reg, b.containerHandler) != SNMPERR_SUCCESS) {
        return fail(b, "injecting container_table handler", name);
    }
    b.containerHandler = nullptr;  // the registration has it

    b.cache = netsnmp_cache_create(mib_table_real_timeout(def.cacheTimeout), cacheLoad, cacheFree,
                                   def.tableOid, static_cast<int>(def.tableOidLen));
    if (b.cache == nullptr) return fail(b, "creating cache", name);
    // The library neither loads at registration nor frees before a load: see the header.
    b.cache->flags = static_cast<int>((def.cacheFlags & ~unsigned{NETSNMP_CACHE_PRELOAD}) |
                                      NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD);
    b.cache->magic = t;
    netsnmp_cache* cache = b.cache;

    b.cacheHandler = netsnmp_cache_handler_get(b.cache);
    if (b.cacheHandler == nullptr) return fail(b, "creating cache handler", name);
    netsnmp_cache_handler_owns_cache(b.cacheHandler);
    b.cache = nullptr;  // the handler has it
    if (netsnmp_inject_handler(t->reg, b.cacheHandler) != SNMPERR_SUCCESS) {
        return fail(b, "injecting cache handler", name);
    }
    b.cacheHandler = nullptr;

    if (netsnmp_register_table(t->reg, b.tinfo) != SNMPERR_SUCCESS) {
        t->reg = nullptr;  // released by the library with its handlers and the cache
        return fail(b, "registering table handler", name);
    }
    t->tinfo = b.tinfo;
    registered().push_back(std::move(owned));
    if (def.loadAtStart) netsnmp_cache_check_and_reload(cache);
    return 0;
}

int mib_table_unregister(const MibTableDef& def) {
    return mib_table_unregister_keyed(&def);
}

int mib_table_unregister_keyed(const void* key) {
    auto& tables = registered();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        MibTable* t = it->get();
        if (t->key != key) continue;
        // The handlers and the cache still use the container and t, so they are unregistered
        // first; then the rows, the container and finally t itself are released.
        netsnmp_container* own = t->ownContainer ? t->container : nullptr;
        netsnmp_unregister_handler(t->reg);
        netsnmp_table_registration_info_free(t->tinfo);
        if (own != nullptr) {
            if (t->def.unload != nullptr) {
                t->def.unload(own);
            } else {
                mib_table_clear(own);
            }
            CONTAINER_FREE(own);
        }
        // Erasing destroys t and invalidates the iterator, hence the immediate return.
        tables.erase(it);
        return 0;
    }
    return -1;
}

// Uses the same lookup as tableHandler. Pass a fresh out, since an earlier value in it would still
// count as set.
bool mib_column_value(const MibTableDef& def, const void* entry, unsigned column, MibValue& out) {
    const MibColumn* col = findColumn(def, column);
    return col != nullptr && entry != nullptr && columnValue(*col, entry, out);
}

void* mib_row_find_raw(netsnmp_container* container, const oid* index, size_t len) {
    if (container == nullptr || index == nullptr) return nullptr;
    // The key on the stack only borrows the caller's index for the search; its layout matches the
    // start of every entry.
    netsnmp_index key;
    key.len = len;
    key.oids = const_cast<oid*>(index);
    return CONTAINER_FIND(container, &key);
}
