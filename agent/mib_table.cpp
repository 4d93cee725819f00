#include "agent/mib_table.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/support.h"
#include "platform/clock.h"
#include "platform/command.h"

namespace {

// What a registered table keeps: its definition, its container and the texts of its traces.
struct MibTable {
    MibTableDef def{};
    const void* key = nullptr;
    netsnmp_container* container = nullptr;
    bool ownContainer = false;
    netsnmp_handler_registration* reg = nullptr;
    netsnmp_table_registration_info* tinfo = nullptr;  // not released with the handlers
    std::string loadToken;
    std::string freeToken;
    std::string handlerToken;
};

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

int cacheLoad(netsnmp_cache* cache, void* magic) {
    auto* t = static_cast<MibTable*>(magic);
    if (t != nullptr) DEBUGMSGTL((t->loadToken.c_str(), "called\n"));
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
    return 0;
}

void cacheFree(netsnmp_cache* cache, void* magic) {
    auto* t = static_cast<MibTable*>(magic);
    if (t != nullptr) DEBUGMSGTL((t->freeToken.c_str(), "called\n"));
    if (cache == nullptr || t == nullptr || t->container == nullptr) {
        snmp_log(LOG_ERR, "invalid cache in %s_cache_free\n", t != nullptr ? t->def.name : "");
        return;
    }
    if (t->def.keepRows) return;  // the rows stay until the table goes
    emptyContainer(t);
}

const MibColumn* findColumn(const MibTableDef& def, unsigned column) {
    if (column < 1 || column > def.lastColumn) return nullptr;
    for (size_t i = 0; i < def.columnCount; ++i) {
        if (def.columns[i].column == column) return &def.columns[i];
    }
    return nullptr;
}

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
    DEBUGMSGTL((t->handlerToken.c_str(), "Processing request (%d)\n", reqinfo->mode));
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

MibValue& MibValue::operator=(const MibValue& other) {
    if (this == &other) return *this;
    isSet = other.isSet;
    number = other.number;
    length = other.length;
    data = other.data;
    auto p = static_cast<const char*>(other.data);
    if (p != nullptr && p >= other.buffer && p < other.buffer + sizeof other.buffer) {
        std::memcpy(buffer, other.buffer, sizeof buffer);
        data = buffer + (p - other.buffer);
    }
    return *this;
}

void MibValue::integer(long v) {
    isSet = true;
    number = v;
}

void MibValue::bytes(const void* p, size_t n) {
    isSet = true;
    data = p;
    length = n;
}

void MibValue::text(const char* s) {
    bytes(s, s != nullptr ? std::strlen(s) : 0);
}

void MibValue::format(size_t max, const char* fmt, ...) {
    size_t size = std::min(max + 1, sizeof buffer);
    va_list ap;
    va_start(ap, fmt);
    size_t n = oru_vformat(buffer, size, fmt, ap);
    va_end(ap);
    bytes(buffer, n);
}

int mib_table_real_timeout(int simSeconds) {
    double real = std::ceil(oruRealSeconds(simSeconds));
    return real < 1 ? 1 : static_cast<int>(real);
}

void mib_table_clear(netsnmp_container* container) {
    if (container != nullptr) CONTAINER_CLEAR(container, freeEntry, nullptr);
}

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
    t->loadToken = std::string("internal:") + name + ":_cache_load";
    t->freeToken = std::string("internal:") + name + ":_cache_free";
    t->handlerToken = std::string(name) + ":handler";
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
        tables.erase(it);
        return 0;
    }
    return -1;
}

bool mib_column_value(const MibTableDef& def, const void* entry, unsigned column, MibValue& out) {
    const MibColumn* col = findColumn(def, column);
    return col != nullptr && entry != nullptr && columnValue(*col, entry, out);
}

void* mib_row_find_raw(netsnmp_container* container, const oid* index, size_t len) {
    if (container == nullptr || index == nullptr) return nullptr;
    netsnmp_index key;
    key.len = len;
    key.oids = const_cast<oid*>(index);
    return CONTAINER_FIND(container, &key);
}

// ----- scalar groups -----

namespace {

struct ScalarGroup {
    const MibScalarGroup* group = nullptr;
    std::vector<struct variable7> vars;
};

std::vector<std::unique_ptr<ScalarGroup>>& scalarGroups() {
    static std::vector<std::unique_ptr<ScalarGroup>> groups;
    return groups;
}

bool scalarValue(const MibScalar& s, MibValue& v) {
    if (s.get != nullptr) {
        s.get(v);
    } else if (s.isConst) {
        v.integer(s.constant);
    } else if (s.isByte) {
        v.integer(*static_cast<const uint8_t*>(s.data));
    } else if (s.data != nullptr) {
        const char* p = static_cast<const char*>(s.data);
        v.bytes(p, s.isText ? strnlen(p, s.size) : s.size);
    }
    return v.isSet;
}

// The scalar a variable of a registered group stands for: the group whose base prefixes the
// variable's OID, the scalar by its position (the variable's magic).
const MibScalar* scalarOf(const struct variable* vp) {
    for (const auto& g : scalarGroups()) {
        const MibOid& base = g->group->base;
        if (vp->namelen < base.len || vp->magic >= g->group->scalars.size()) continue;
        if (snmp_oid_compare(vp->name, base.len, base.ids, base.len) != 0) continue;
        const MibScalar& s = g->group->scalars.begin()[vp->magic];
        if (vp->namelen == base.len + s.subLen &&
            std::equal(s.sub, s.sub + s.subLen, vp->name + base.len)) {
            return &s;
        }
    }
    return nullptr;
}

// Instance matching of a scalar: a GET names the scalar's .0, a GETNEXT of anything before .0
// moves to it. On a match name becomes the instance.
bool scalarInstance(const struct variable* vp, oid* name, size_t* length, int exact) {
    oid instance[MAX_OID_LEN];
    if (vp->namelen + 1 > MAX_OID_LEN) return false;
    std::copy(vp->name, vp->name + vp->namelen, instance);
    instance[vp->namelen] = 0;
    int cmp = snmp_oid_compare(name, *length, instance, vp->namelen + 1);
    if (exact ? cmp != 0 : cmp >= 0) return false;
    std::copy(instance, instance + vp->namelen + 1, name);
    *length = vp->namelen + 1;
    return true;
}

u_char* scalarVar(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                  WriteMethod** write_method) {
    static MibValue v;
    static long number;
    if (!scalarInstance(vp, name, length, exact)) return nullptr;
    *write_method = nullptr;
    *var_len = sizeof(long);
    const MibScalar* s = scalarOf(vp);
    v = MibValue{};
    if (s == nullptr || !scalarValue(*s, v)) return nullptr;
    switch (s->type) {
        case ASN_INTEGER:
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
            number = v.number;
            *var_len = sizeof number;
            return reinterpret_cast<u_char*>(&number);
        default:
            *var_len = v.length;
            return static_cast<u_char*>(const_cast<void*>(v.data));
    }
}

}  // namespace

int mib_scalars_register(const MibScalarGroup& group) {
    // A scalar is found again by its position, kept in the variable's one-byte magic.
    if (group.scalars.size() > 256) {
        snmp_log(LOG_ERR, "too many scalars in %s\n", group.name);
        return -1;
    }
    auto g = std::make_unique<ScalarGroup>();
    g->group = &group;
    u_char magic = 0;
    for (const MibScalar& s : group.scalars) {
        struct variable7 var;
        std::memset(&var, 0, sizeof var);
        var.magic = magic++;
        var.type = s.type;
        var.acl = NETSNMP_OLDAPI_RONLY;
        var.findVar = scalarVar;
        var.namelen = s.subLen;
        std::copy_n(s.sub, std::min<size_t>(s.subLen, std::size(var.name)), var.name);
        g->vars.push_back(var);
    }
    scalarGroups().push_back(std::move(g));
    ScalarGroup& r = *scalarGroups().back();
    if (register_mib(group.name, reinterpret_cast<struct variable*>(r.vars.data()),
                     sizeof(struct variable7), r.vars.size(), group.base.ids,
                     group.base.len) != MIB_REGISTERED_OK) {
        DEBUGMSGTL(("register_mib", "%s registration failed\n", group.name));
        scalarGroups().pop_back();
        return -1;
    }
    return 0;
}

int mib_scalars_unregister(const MibScalarGroup& group) {
    auto& groups = scalarGroups();
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        if ((*it)->group != &group) continue;
        unregister_mib(const_cast<oid*>(group.base.ids), group.base.len);
        groups.erase(it);
        return 0;
    }
    return -1;
}

bool mib_scalar_value(const MibScalarGroup& group, std::initializer_list<oid> sub, MibValue& out) {
    for (const MibScalar& s : group.scalars) {
        if (s.subLen == sub.size() && std::equal(sub.begin(), sub.end(), s.sub)) {
            return scalarValue(s, out);
        }
    }
    return false;
}
