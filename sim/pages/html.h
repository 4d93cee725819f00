// HTML of the processor's pages: the one escaping function every host value goes through, and
// the small builders the pages are made of (tables, badges, the page frame).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarnweb {

// text with & < > " ' replaced by their character references, so it stays text in an element
// and in a quoted attribute value. Bytes that are not valid UTF-8 become U+FFFD; control
// characters other than tab, line feed and carriage return become U+FFFD too.
std::string htmlEscape(std::string_view text);

// The colour class of a condition value (1 other, 2 ok, 3 degraded, 4 failed): "ok", "warn",
// "bad", or "unknown" for anything else (no answer).
const char* conditionClass(long condition);
// Its name: "other", "ok", "degraded", "failed", "unknown".
const char* conditionName(long condition);

// A coloured badge: <span class="badge CLASS" data-badge="KEY">LABEL: NAME</span>.
std::string badge(std::string_view key, std::string_view label, long condition);

// A cell of a table: the text (escaped when built), an optional class of the cell and the
// key of its column (data-k), so tests and styles can find it.
struct Cell {
    std::string text;
    std::string cls;
};

struct Column {
    std::string key;    // data-k of the column's cells
    std::string title;  // heading
};

struct Row {
    std::string id;   // data-row of the row (escaped)
    std::string cls;  // class of the row: ok, warn, bad, unknown or empty
    std::vector<Cell> cells;
};

// A table with a caption: every text escaped, one <tr data-row=ID class=CLS> per row; an empty
// table says so in one row.
std::string table(std::string_view id, std::string_view caption, const std::vector<Column>& cols,
                  const std::vector<Row>& rows);

// A definition list of label/value pairs (values escaped), each <dd data-k=KEY>.
struct Item {
    std::string key;
    std::string label;
    std::string value;
};
std::string items(std::string_view id, const std::vector<Item>& list);

struct PageLink {
    const char* path;
    const char* title;
};
// The pages, in menu order.
const std::vector<PageLink>& pageLinks();

// The whole document: head with the refresh, the menu (the current page marked), the body
// (already HTML) and a footer line (escaped).
std::string document(std::string_view path, std::string_view title, std::string_view host,
                     const std::string& body, std::string_view footer, int refreshSeconds);

// A plain error page: status line text as title and one sentence (escaped).
std::string errorPage(int status, std::string_view reason, std::string_view detail);

}  // namespace zarnweb
