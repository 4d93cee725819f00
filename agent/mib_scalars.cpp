#include "agent/mib_scalars.h"

#include <vector>

#include "toolkit/support.h"

namespace {

// The registered groups (the library keeps copies of their variables).
std::vector<const MibScalarGroup*>& scalarGroups() {
    static std::vector<const MibScalarGroup*> groups;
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
    for (const MibScalarGroup* g : scalarGroups()) {
        const MibOid& base = g->base;
        if (vp->namelen < base.len || vp->magic >= g->scalars.size()) continue;
        if (snmp_oid_compare(vp->name, base.len, base.ids, base.len) != 0) continue;
        const MibScalar& s = g->scalars.begin()[vp->magic];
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
    std::vector<struct variable7> vars;
    vars.reserve(group.scalars.size());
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
        vars.push_back(var);
    }
    scalarGroups().push_back(&group);
    // The library copies each variable into its registration: the array is not kept.
    if (register_mib(group.name, reinterpret_cast<struct variable*>(vars.data()),
                     sizeof(struct variable7), vars.size(), group.base.ids,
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
        if (*it != &group) continue;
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
