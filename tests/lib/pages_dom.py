#!/usr/bin/env python3
"""Reads a page of the processor's pages as the browser rendered it (chromium --dump-dom) and
prints what a test asks for:
  pages_dom.py FILE cell TABLE ROW KEY     text of the cell data-k=KEY of row data-row=ROW
  pages_dom.py FILE rowclass TABLE ROW     class of that row
  pages_dom.py FILE rows TABLE             data-row of every row, one a line
  pages_dom.py FILE column TABLE KEY       ROW|TEXT of the cell data-k=KEY of every row
  pages_dom.py FILE item KEY               text of <dd data-k=KEY>
  pages_dom.py FILE badge KEY              data-condition of the badge data-badge=KEY
  pages_dom.py FILE host                   text of the header's host name
  pages_dom.py FILE title                  the document's title
  pages_dom.py FILE fields TABLE ROW       name=value of each field item of the row, one a line
  pages_dom.py FILE texts TABLE            every cell text of the table, one a line
  pages_dom.py FILE scripts                number of <script> elements and elements carrying
                                           data-pwned (what an injected script would set)
Exits 1 when the thing asked for is not on the page."""
import sys
from html.parser import HTMLParser


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children, self.text = tag, dict(attrs), parent, [], []

    def all_text(self):
        return "".join(t if isinstance(t, str) else t.all_text() for t in self.text)

    def walk(self):
        yield self
        for c in self.children:
            yield from c.walk()


VOID = {"meta", "br", "img", "input", "link", "hr", "col", "area", "base", "source", "wbr"}


class Tree(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#root", [], None)
        self.cur = self.root

    def handle_starttag(self, tag, attrs):
        n = Node(tag, attrs, self.cur)
        self.cur.children.append(n)
        self.cur.text.append(n)
        if tag not in VOID:
            self.cur = n

    def handle_endtag(self, tag):
        n = self.cur
        while n is not self.root and n.tag != tag:
            n = n.parent
        if n is not self.root:
            self.cur = n.parent

    def handle_data(self, data):
        self.cur.text.append(data)


def find(nodes, pred):
    return [n for n in nodes if pred(n)]


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    t = Tree()
    with open(sys.argv[1], encoding="utf-8") as f:
        t.feed(f.read())
    nodes = list(t.root.walk())
    what, args = sys.argv[2], sys.argv[3:]

    def table(tid):
        tabs = find(nodes, lambda n: n.tag == "table" and n.attrs.get("id") == tid)
        return list(tabs[0].walk()) if tabs else []

    def row(tid, rid):
        rs = find(table(tid), lambda n: n.tag == "tr" and n.attrs.get("data-row") == rid)
        return rs[0] if rs else None

    out = None
    if what == "cell":
        r = row(args[0], args[1])
        cells = find(list(r.walk()) if r else [], lambda n: n.tag == "td" and n.attrs.get("data-k") == args[2])
        out = cells[0].all_text() if cells else None
    elif what == "rowclass":
        r = row(args[0], args[1])
        out = r.attrs.get("class", "") if r else None
    elif what == "rows":
        out = "\n".join(n.attrs["data-row"] for n in table(args[0]) if n.tag == "tr" and "data-row" in n.attrs)
    elif what == "column":
        lines = []
        for r in table(args[0]):
            if r.tag != "tr" or "data-row" not in r.attrs:
                continue
            cells = find(list(r.walk()), lambda n: n.tag == "td" and n.attrs.get("data-k") == args[1])
            lines.append(r.attrs["data-row"] + "|" + (cells[0].all_text() if cells else ""))
        out = "\n".join(lines)
    elif what == "item":
        d = find(nodes, lambda n: n.tag == "dd" and n.attrs.get("data-k") == args[0])
        out = d[0].all_text() if d else None
    elif what == "badge":
        b = find(nodes, lambda n: n.attrs.get("data-badge") == args[0])
        out = b[0].attrs.get("data-condition") if b else None
    elif what == "host":
        h = find(nodes, lambda n: n.attrs.get("id") == "host")
        out = h[0].all_text() if h else None
    elif what == "title":
        h = find(nodes, lambda n: n.tag == "title")
        out = h[0].all_text() if h else None
    elif what == "fields":
        r = row(args[0], args[1])
        items = find(list(r.walk()) if r else [], lambda n: n.tag == "li" and "data-field" in n.attrs)
        vals = []
        for i in items:
            v = find(list(i.walk()), lambda n: n.attrs.get("class") == "value")
            vals.append(i.attrs["data-field"] + "=" + (v[0].all_text() if v else ""))
        out = "\n".join(vals) if r else None
    elif what == "texts":
        out = "\n".join(n.all_text() for n in table(args[0]) if n.tag in ("td", "li"))
    elif what == "scripts":
        out = str(len(find(nodes, lambda n: n.tag == "script" or "data-pwned" in n.attrs)))
    if out is None:
        return 1
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
