"""The start-up timeline, in milliseconds after exec, as an SVG drawn by hand and as a Markdown
table. Medians do not add up, so a bar spans the medians of its two milestones and its number is
the median of the phase's own length over the runs."""
import statistics
from xml.sax.saxutils import escape

MILESTONES = [
    ("resources_logged", "host logs its resources folder (first log line)"),
    ("created", "main window created (X server)"),
    ("started", "server process started (Node.js time origin)"),
    ("script", "server script running"),
    ("port_written", "server writes its port line"),
    ("port_read", "host has read the port (log line), navigation requested"),
    ("mapped", "window mapped on the screen"),
    ("splash", "splash first painted (screen)"),
    ("tv_requested", "engine requests /tv/ (server's stamp)"),
    ("tv_answered", "server has answered /tv/"),
    ("interface", "interface painted (screen)"),
]

HOST, SERVER, LINK, ENGINE = "#3b6ea8", "#45a862", "#c0392b", "#d08c2a"

# (label, from, to, colour); "exec" is 0.
SERVER_ROWS = [
    ("host: exec → window created", "exec", "created", HOST),
    ("window created → server spawned (Node.js time origin)", "created", "started", HOST),
    ("Node.js bootstrap → server script runs", "started", "script", SERVER),
    ("server script → port line written", "script", "port_written", SERVER),
    ("handshake: port line written → read", "port_written", "port_read", LINK),
    ("window created → mapped (the hook waits for the port)", "created", "mapped", HOST),
    ("mapped → splash first painted", "mapped", "splash", ENGINE),
    ("navigation requested → engine requests /tv/", "port_read", "tv_requested", ENGINE),
    ("server answers /tv/", "tv_requested", "tv_answered", SERVER),
    ("/tv/ answered → interface painted", "tv_answered", "interface", ENGINE),
]
SPLASH_ROWS = [
    ("exec → window created", "exec", "created", HOST),
    ("window created → mapped", "created", "mapped", HOST),
    ("mapped → splash first painted", "mapped", "splash", ENGINE),
]
GROUPS = [
    ("host_tv", "Host with the bundled server and its interface", SERVER_ROWS),
    ("host_bare_server", "Host with bare_server.js", SERVER_ROWS),
    ("host_splash", "Host without Node.js (splash stays)", SPLASH_ROWS),
    ("bare_window", "Bare window (baseline)", SPLASH_ROWS),
]
MARKS = [("created", "window created"), ("started", "server spawned"),
         ("port_read", "handshake read, navigation requested"), ("tv_requested", "/tv/ requested"),
         ("interface", "interface painted")]


def medians(records):
    keys = {k for r in records for k in r}
    return {k: statistics.median([r[k] for r in records if k in r]) for k in keys} | {"exec": 0.0}


def median_span(records, start, end):
    """Median over the runs of end - start: a phase's own length, not a difference of medians."""
    spans = [r[end] - r.get(start, 0.0) for r in records if end in r and (start == "exec" or start in r)]
    return statistics.median(spans) if spans else None


def nice_step(span):
    for step in (50, 100, 200, 250, 500, 1000, 2000, 5000):
        if span / step <= 10:
            return step
    return 10000


def write(path, results):
    left, chart, row_h, top = 330, 700, 18, 56
    groups = [(kind, title, rows, medians(results[kind])) for kind, title, rows in GROUPS if results.get(kind)]
    ends = [m[end] for _, _, rows, m in groups for _, _, end, _ in rows if end in m]
    span = max(ends + [1.0]) * 1.04
    step = nice_step(span)
    x = lambda ms: left + ms / span * chart
    height = top + sum(28 + (34 if rows is SERVER_ROWS else 0) + row_h * len(rows) + 14
                       for *_, rows, _ in groups) + 30
    width = left + chart + 90
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="DejaVu Sans, sans-serif" font-size="11">',
           f'<rect width="{width}" height="{height}" fill="#ffffff"/>',
           '<text x="10" y="20" font-size="14" font-weight="bold">Rovarov TV start-up: medians, '
           'ms after exec</text>',
           '<text x="10" y="38" fill="#555">Bars span the medians of their milestones; numbers are each '
           'phase\'s median length over the runs. Host and window (blue), server (green), handshake (red), '
           'web engine (orange).</text>']
    for t in range(0, int(span) + 1, step):
        out.append(f'<line x1="{x(t):.1f}" y1="{top - 6}" x2="{x(t):.1f}" y2="{height - 24}" stroke="#e4e4e4"/>')
        out.append(f'<text x="{x(t):.1f}" y="{height - 10}" text-anchor="middle" fill="#555">{t}</text>')
    y = top
    for kind, title, rows, m in groups:
        records = results[kind]
        out.append(f'<text x="10" y="{y + 14}" font-weight="bold">{escape(title)} ({len(records)} runs)</text>')
        marks = [(key, name) for key, name in MARKS if key in m] if rows is SERVER_ROWS else []
        # Mark labels on three staggered lines, so close milestones stay readable.
        for i, (key, name) in enumerate(marks):
            out.append(f'<text x="{x(m[key]) + 2:.1f}" y="{y + 28 + 10 * (i % 3)}" font-size="9" fill="#222">'
                       f'{escape(name)} {m[key]:.0f}</text>')
        group_top = y + 22 + (34 if marks else 0)
        y = group_top
        for label, start, end, colour in rows:
            length = median_span(records, start, end)
            if length is None or start not in m or end not in m:
                continue
            x0, x1 = x(m[start]), max(x(m[end]), x(m[start]) + 1.5)
            out.append(f'<text x="20" y="{y + 12}">{escape(label)}</text>')
            out.append(f'<rect x="{x0:.1f}" y="{y + 3}" width="{x1 - x0:.1f}" height="{row_h - 6}" fill="{colour}"/>')
            out.append(f'<text x="{x1 + 4:.1f}" y="{y + 12}" fill="#333">{length:.1f}</text>')
            y += row_h
        for key, _ in marks:
            out.append(f'<line x1="{x(m[key]):.1f}" y1="{group_top - 36}" x2="{x(m[key]):.1f}" y2="{y}" '
                       f'stroke="#222" stroke-dasharray="3,3" stroke-opacity="0.6"/>')
        y += 14
    out.append("</svg>")
    path.write_text("\n".join(out) + "\n")


def markdown(results):
    kinds = [(kind, title) for kind, title, _ in GROUPS if results.get(kind)]
    table = {kind: medians(results[kind]) for kind, _ in kinds}
    lines = ["Medians in ms after exec (the numbers behind the picture):", "",
             "| Milestone | " + " | ".join(title for _, title in kinds) + " |",
             "|---|" + "---|" * len(kinds)]
    for key, label in MILESTONES:
        cells = [f"{table[kind][key]:.1f}" if key in table[kind] else "" for kind, _ in kinds]
        if any(cells):
            lines.append(f"| {label} | " + " | ".join(cells) + " |")
    return "\n".join(lines)
