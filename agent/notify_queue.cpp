#include "agent/notify_queue.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
// clang-format on

#include <cstdint>
#include <deque>
#include <utility>

#include "agent/agentx_link.h"
#include "common/agentx_frame.h"
#include "common/notify_seen.h"
#include "toolkit/support.h"

// The library's AgentX master session of the subagent (null while there is none).
extern "C" netsnmp_session* main_session;

namespace {

enum class State {
    waiting,   // not sent on the current session
    sent,      // sent, no answer yet
    timedOut,  // sent on `session` and not answered: goes again on the next session
};

struct Entry {
    uint64_t id = 0;
    netsnmp_pdu* pdu = nullptr;  // the notification as raised (SNMPv2 form)
    State state = State::waiting;
    uint64_t session = 0;   // the session generation it was sent on
    bool observed = false;  // its first sending was shown to the transport's observer
};

struct Queue {
    bool started = false;
    size_t capacity = kNotifyQueueSize;
    uint64_t nextId = 1;
    std::deque<Entry> entries;
    netsnmp_session* unsunk = nullptr;  // the master session taken off the library's trap sinks
    // The master session as last seen, and its generation: a new session (also one the library
    // allocated where an earlier one was) is a new generation.
    netsnmp_session* seen = nullptr;
    long seenId = -1;
    uint64_t generation = 1;
    NotifySeen written;  // (session, packet) of every Notify written
};

Queue g_queue;
Entry* g_sending = nullptr;  // the entry being handed to the library right now

void freeEntry(Entry& e) {
    if (e.pdu != nullptr) snmp_free_pdu(e.pdu);
    e.pdu = nullptr;
}

Entry* findEntry(uint64_t id) {
    for (Entry& e : g_queue.entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

void eraseEntry(uint64_t id) {
    for (auto it = g_queue.entries.begin(); it != g_queue.entries.end(); ++it) {
        if (it->id != id) continue;
        freeEntry(*it);
        g_queue.entries.erase(it);
        return;
    }
}

// The library would send each notification to the master itself; the queue does that, so the
// master session is not one of the library's trap sinks.
void takeOffSinks(netsnmp_session* s) {
    if (s == nullptr || s == g_queue.unsunk) return;
    remove_trap_session(s);
    g_queue.unsunk = s;
}

void newGeneration() {
    ++g_queue.generation;
    g_queue.seen = main_session;
    g_queue.seenId = main_session != nullptr ? main_session->sessid : -1;
}

// The master session is the one last seen (a new one, also at an old one's address, is not).
bool sessionAsSeen(const netsnmp_session* s) {
    return s == g_queue.seen && (s == nullptr || s->sessid == g_queue.seenId);
}

// Whatever was sent on an earlier session goes again on this one.
void requeueStale() {
    if (!sessionAsSeen(main_session)) newGeneration();
    for (Entry& e : g_queue.entries) {
        if (e.state != State::waiting && e.session != g_queue.generation) {
            e.state = State::waiting;
            e.session = 0;
        }
    }
}

int onAnswer(int op, netsnmp_session*, int, netsnmp_pdu*, void* magic) {
    auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(magic));
    Entry* e = findEntry(id);
    if (e == nullptr) return 1;
    if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) {
        eraseEntry(id);  // the master has it
    } else if (e->state == State::sent) {
        e->state = State::timedOut;
    }
    return 1;
}

bool sendEntry(Entry& e, netsnmp_session* s) {
    netsnmp_pdu* pdu = snmp_clone_pdu(e.pdu);
    if (pdu == nullptr) return false;
    pdu->command = kAgentxNotify;
    pdu->version = kAgentxSessionVersion;
    pdu->sessid = s->sessid;
    pdu->reqid = snmp_get_next_reqid();
    pdu->transid = snmp_get_next_transid();
    void* magic = reinterpret_cast<void*>(static_cast<uintptr_t>(e.id));
    g_sending = &e;
    int sent = snmp_async_send(s, pdu, onAnswer, magic);
    g_sending = nullptr;
    if (sent == 0) {
        snmp_free_pdu(pdu);
        return false;
    }
    e.state = State::sent;
    e.session = g_queue.generation;
    return true;
}

void push(netsnmp_pdu* pdu) {
    if (g_queue.entries.size() >= g_queue.capacity && !g_queue.entries.empty()) {
        oru_syslog("orud: notification queue full (%zu): oldest notification dropped.\n",
                   g_queue.capacity);
        freeEntry(g_queue.entries.front());
        g_queue.entries.pop_front();
    }
    Entry e;
    e.id = g_queue.nextId++;
    e.pdu = pdu;
    g_queue.entries.push_back(e);
}

int onTrapRaised(int, int, void* serverarg, void*) {
    auto* pdu = static_cast<netsnmp_pdu*>(serverarg);
    if (!g_queue.started || pdu == nullptr) return 0;
    takeOffSinks(main_session);
    netsnmp_pdu* copy = snmp_clone_pdu(pdu);
    if (copy == nullptr) return 0;
    push(copy);
    orud_notify_queue_flush();
    return 0;
}

int onSessionStart(int, int, void* serverarg, void*) {
    takeOffSinks(static_cast<netsnmp_session*>(serverarg));
    newGeneration();
    return 0;
}

int onSessionStop(int, int, void* serverarg, void*) {
    if (g_queue.unsunk == serverarg) g_queue.unsunk = nullptr;
    ++g_queue.generation;  // what was sent on it goes again on the next session
    g_queue.seen = nullptr;
    return 0;
}

}  // namespace

void orud_notify_queue_start(size_t capacity) {
    if (g_queue.started) return;
    g_queue.started = true;
    g_queue.capacity = capacity > 0 ? capacity : 1;
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_SEND_TRAP2, onTrapRaised,
                           nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, onSessionStart,
                           nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, onSessionStop,
                           nullptr);
    agentx_link_set_notify_filter(orud_notify_route);
}

void orud_notify_queue_flush() {
    if (!g_queue.started) return;
    netsnmp_session* s = main_session;
    // Nothing queued and the session as last seen (so it is off the sinks): nothing to do.
    if (g_queue.entries.empty() && sessionAsSeen(s) && s == g_queue.unsunk) return;
    requeueStale();
    if (s == nullptr) return;
    takeOffSinks(s);
    for (Entry& e : g_queue.entries) {
        if (e.state != State::waiting) continue;
        if (!sendEntry(e, s)) break;  // the rest waits, in order
    }
}

void orud_notify_queue_stop() {
    if (!g_queue.started) return;
    g_queue.started = false;
    agentx_link_set_notify_filter(nullptr);
    // The callbacks stay registered (inactive) until snmp_shutdown clears them: unregistering
    // one while the library holds its callback lock makes the library assert.
    for (Entry& e : g_queue.entries) freeEntry(e);
    g_queue.entries.clear();
    g_queue.written.clear();
    g_queue.unsunk = nullptr;
}

size_t orud_notify_queue_size() {
    return g_queue.entries.size();
}

AgentxNotifyRoute orud_notify_route(const unsigned char* pdu, size_t len) {
    using Route = AgentxNotifyRoute;
    if (pdu == nullptr || len < kAgentxHeaderBytes || pdu[1] != kAgentxNotify) {
        return Route::masterOnly;
    }
    if (!g_queue.written.first(pdu, len)) return Route::skip;
    if (g_sending == nullptr) return Route::masterAndObserver;  // not one of the queue's
    if (g_sending->observed) return Route::masterOnly;
    g_sending->observed = true;
    return Route::masterAndObserver;
}
