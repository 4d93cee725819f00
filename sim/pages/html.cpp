#include "sim/pages/html.h"

#include <cstdint>

namespace zarnweb {

namespace {

// Length of the valid UTF-8 sequence at the front of s (0 when it is not one).
size_t utf8Length(std::string_view s) {
    auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t c = b(0);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || n > s.size()) return 0;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return n;
}

constexpr const char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    while (!text.empty()) {
        char c = text.front();
        size_t n = 1;
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                n = utf8Length(text);
                if (n == 0) {
                    out += kReplacement;
                    n = 1;
                } else if (n == 1 && (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) && c != '\t' &&
                           c != '\n' && c != '\r') {
                    out += kReplacement;
                } else {
                    out.append(text.data(), n);
                }
        }
        text.remove_prefix(n);
    }
    return out;
}

const char* conditionClass(long condition) {
    switch (condition) {
        case 1:
            return "other";
        case 2:
            return "ok";
        case 3:
            return "warn";
        case 4:
            return "bad";
        default:
            return "unknown";
    }
}

const char* conditionName(long condition) {
    switch (condition) {
        case 1:
            return "other";
        case 2:
            return "ok";
        case 3:
            return "degraded";
        case 4:
            return "failed";
        default:
            return "unknown";
    }
}

std::string badge(std::string_view key, std::string_view label, long condition) {
    return "<span class=\"badge " + std::string(conditionClass(condition)) + "\" data-badge=\"" +
           htmlEscape(key) + "\" data-condition=\"" + conditionName(condition) + "\">" +
           htmlEscape(label) + ": " + conditionName(condition) + "</span>";
}

std::string table(std::string_view id, std::string_view caption, const std::vector<Column>& cols,
                  const std::vector<Row>& rows) {
    std::string o = "<table id=\"" + htmlEscape(id) + "\"><caption>" + htmlEscape(caption) +
                    "</caption><thead><tr>";
    for (const Column& c : cols) o += "<th>" + htmlEscape(c.title) + "</th>";
    o += "</tr></thead><tbody>";
    if (rows.empty()) {
        o += "<tr class=\"empty\"><td colspan=\"" + std::to_string(cols.size()) +
             "\">none</td></tr>";
    }
    for (const Row& r : rows) {
        o += "<tr data-row=\"" + htmlEscape(r.id) + "\"";
        if (!r.cls.empty()) o += " class=\"" + htmlEscape(r.cls) + "\"";
        o += ">";
        for (size_t i = 0; i < r.cells.size(); ++i) {
            const Cell& c = r.cells[i];
            o += "<td";
            if (i < cols.size()) o += " data-k=\"" + htmlEscape(cols[i].key) + "\"";
            if (!c.cls.empty()) o += " class=\"" + htmlEscape(c.cls) + "\"";
            o += ">" + htmlEscape(c.text) + "</td>";
        }
        o += "</tr>";
    }
    return o + "</tbody></table>";
}

std::string items(std::string_view id, const std::vector<Item>& list) {
    std::string o = "<dl id=\"" + htmlEscape(id) + "\">";
    for (const Item& i : list) {
        o += "<dt>" + htmlEscape(i.label) + "</dt><dd data-k=\"" + htmlEscape(i.key) + "\">" +
             htmlEscape(i.value) + "</dd>";
    }
    return o + "</dl>";
}

const std::vector<PageLink>& pageLinks() {
    static const std::vector<PageLink> links = {
        {"/", "Overview"},           {"/network", "Network"}, {"/storage", "Storage"},
        {"/inventory", "Inventory"}, {"/alerts", "Alerts"},   {"/health-log", "Health log"},
    };
    return links;
}

namespace {

constexpr const char kStyle[] =
    "body{font:14px/1.4 'DejaVu Sans',sans-serif;margin:0;background:#f4f5f7;color:#1d2430}"
    "header{background:#1f3b57;color:#fff;padding:10px 18px}"
    "header h1{font-size:18px;margin:0 0 6px}"
    "nav a{color:#cfe3f7;margin-right:14px;text-decoration:none}"
    "nav a.current{color:#fff;font-weight:bold;border-bottom:2px solid #fff}"
    "main{padding:12px 18px}"
    "table{border-collapse:collapse;margin:10px 0 18px;background:#fff;min-width:50%}"
    "caption{text-align:left;font-weight:bold;padding:4px 0}"
    "th,td{border:1px solid #d5d9e0;padding:3px 8px;text-align:left;vertical-align:top}"
    "th{background:#e8ebf0}"
    "tr.bad td{background:#fbe3e3}tr.warn td{background:#fdf3dc}"
    "td.bad{color:#b00020;font-weight:bold}td.warn{color:#9a6700;font-weight:bold}"
    "td.ok{color:#1a7f37}"
    ".badge{display:inline-block;padding:3px 10px;margin:3px 6px 3px 0;border-radius:10px;"
    "color:#fff;font-weight:bold}"
    ".badge.ok{background:#1a7f37}.badge.warn{background:#bf8700}.badge.bad{background:#cf222e}"
    ".badge.other{background:#57606a}.badge.unknown{background:#8c959f}"
    "dl{display:grid;grid-template-columns:max-content auto;gap:3px 14px;background:#fff;"
    "padding:10px;border:1px solid #d5d9e0;max-width:900px}"
    "dt{font-weight:bold}dd{margin:0}"
    "footer{color:#57606a;padding:6px 18px;font-size:12px}"
    ".note{color:#57606a}";

}  // namespace

std::string document(std::string_view path, std::string_view title, std::string_view host,
                     const std::string& body, std::string_view footer, int refreshSeconds) {
    std::string o =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"refresh\" content=\"" +
        std::to_string(refreshSeconds) + "\"><title>" + htmlEscape(title) + " - " +
        htmlEscape(host) + " - Zarn</title><style>" + kStyle +
        "</style></head><body><header><h1>Zarn management processor &middot; host <span "
        "id=\"host\">" +
        htmlEscape(host) + "</span></h1><nav>";
    for (const PageLink& l : pageLinks()) {
        o += std::string("<a href=\"") + l.path + "\"" +
             (path == l.path ? " class=\"current\"" : "") + ">" + l.title + "</a>";
    }
    o += "</nav></header><main><h2>" + htmlEscape(title) + "</h2>" + body + "</main><footer>" +
         htmlEscape(footer) + "</footer></body></html>\n";
    return o;
}

std::string errorPage(int status, std::string_view reason, std::string_view detail) {
    std::string head = std::to_string(status) + " " + std::string(reason);
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           htmlEscape(head) + "</title></head><body><h1>" + htmlEscape(head) + "</h1><p>" +
           htmlEscape(detail) + "</p></body></html>\n";
}

}  // namespace zarnweb
