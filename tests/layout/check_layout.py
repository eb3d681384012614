#!/usr/bin/env python3
"""Checks the include graph of the program's sources against the layer rules.

Rules:
  model-includes-view   a model folder (Service, Models, ViewModels, Util, any
                        Model/) never includes a view folder (Views, Shell,
                        Scenes, WalkThrough, any View/ or QtView/).
  shared-includes-screen
                        a shared folder (Service, Models, ViewModels, Util,
                        CallProviderDelegate, CarplayTemplates) never includes
                        from ViewController/ (a screen, its Model/ too, or the
                        navigation above the screens).
  screen-view-to-screen-view
                        a screen's View/ never includes another screen's View/
                        (but the main window's, which hosts them all).
  shared-view-includes-screen-view
                        the shared Views/ never include a screen's View/.
  unlinked-target       a file includes only headers of its own target or of
                        targets its target links to (directly or through others),
                        as configured in CMake.
  one-folder-one-library
                        the sources of one folder of app/ all go to one library.
  header-beside-source  a header of app/ lies in the folder of its source of the
                        same name, where it has one.
  layer-table           the links of app/'s libraries are the ones app/README.md's
                        layer table names in its "Links" column: no more (a link
                        the table does not allow) and no fewer (a row that no
                        longer tells the truth); links to other modules' targets
                        and to Qt's count, outside libraries do not.
Each breach is printed as "file -> included file (rule)"; any breach fails.
"""
import argparse
import os
import sys

MAX_LINE = 4096
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.cc', '.cxx')
MODEL_TOPS = {'Service', 'Models', 'ViewModels', 'Util'}
VIEW_TOPS = {'Views', 'Shell', 'Scenes', 'WalkThrough'}
VIEW_FOLDERS = {'View', 'QtView'}
# The layers below the screens; what they share with a screen lives in them.
SHARED_TOPS = MODEL_TOPS | {'CallProviderDelegate', 'CarplayTemplates'}
# The main window hosts every screen; it is the one screen that includes others.
HOST_SCREENS = {'iPad-Trial'}


def quoted_includes(path):
    """The quoted include spellings of one file, read line by line with a bound."""
    found = []
    with open(path, 'rb') as f:
        while True:
            raw = f.readline(MAX_LINE)
            if not raw:
                break
            if len(raw) == MAX_LINE and not raw.endswith(b'\n'):
                # Skip the rest of an overlong line; no include is that long.
                while raw and not raw.endswith(b'\n'):
                    raw = f.readline(MAX_LINE)
                continue
            line = raw.decode('utf-8', 'replace').strip()
            if not line.startswith('#'):
                continue
            rest = line[1:].lstrip()
            if not rest.startswith('include'):
                continue
            rest = rest[len('include'):].lstrip()
            if not rest.startswith('"'):
                continue
            end = rest.find('"', 1)
            if end > 1:
                found.append(rest[1:end])
    return found


def folder_kind(app_rel):
    """'model', 'view' or None for a path relative to app/."""
    parts = app_rel.split('/')[:-1]
    if not parts:
        return None
    if parts[0] in VIEW_TOPS or any(p in VIEW_FOLDERS for p in parts):
        return 'view'
    if parts[0] in MODEL_TOPS or 'Model' in parts:
        return 'model'
    return None


def screen_view(app_rel):
    """The screen whose View/ or QtView/ holds the file, else None."""
    parts = app_rel.split('/')
    if len(parts) > 3 and parts[0] == 'ViewController' and parts[2] in VIEW_FOLDERS:
        return parts[1]
    return None


def backticked(cell):
    """The `quoted` names of one table cell, in order."""
    return [name for i, name in enumerate(cell.split('`')) if i % 2 == 1 and name]


def read_layer_table(path):
    """{library: set of links} from the "## Layers" table of the README."""
    rows = {}
    in_section = False
    with open(path, encoding='utf-8') as f:
        for raw in f:
            line = raw[:MAX_LINE].strip()
            if line.startswith('## '):
                in_section = line[3:].strip() == 'Layers'
                continue
            if not in_section or not line.startswith('|'):
                continue
            cells = [c.strip() for c in line.strip('|').split('|')]
            names = backticked(cells[0]) if cells else []
            if len(cells) < 3 or not names:
                continue  # the heading row and the rule under it
            rows[names[0]] = set(backticked(cells[2]))
    return rows


def counted_link(link, targets):
    """Whether the table must name a link: a project target (not an object library
    CMake makes for resources) or a Qt module."""
    if link.startswith('Qt6::'):
        return True
    return link in targets and targets[link]['type'] != 'OBJECT_LIBRARY'


def layer_table_breaches(table, targets, app_dir):
    breaches = []
    app_targets = sorted(name for name, t in targets.items()
                         if os.path.normpath(t['dir']) == app_dir and t['type'] != 'OBJECT_LIBRARY')
    for name in app_targets:
        if name not in table:
            breaches.append(f'app/README.md: no row for the library {name} (layer-table)')
            continue
        linked = {link for link in targets[name]['link'] if counted_link(link, targets)}
        for link in sorted(linked - table[name]):
            breaches.append(f'{name} -> {link}: a link the layer table does not allow (layer-table)')
        for link in sorted(table[name] - linked):
            breaches.append(f'{name} -> {link}: in the layer table but not linked (layer-table)')
    for name in sorted(set(table) - set(app_targets)):
        breaches.append(f'app/README.md: the row {name} names no library of app/ (layer-table)')
    return breaches


def header_breaches(app_dir):
    """Headers of app/ that are not in the folder of their source of the same name."""
    headers, sources = {}, {}
    for dirpath, dirnames, filenames in os.walk(app_dir):
        dirnames.sort()
        for name in filenames:
            stem, ending = os.path.splitext(name)
            if ending == '.h':
                headers.setdefault(stem, []).append(dirpath)
            elif ending in SOURCE_ENDINGS:
                sources.setdefault(stem, set()).add(dirpath)
    breaches = []
    for stem in sorted(headers):
        for folder in sorted(headers[stem]):
            if stem in sources and folder not in sources[stem]:
                theirs = ', '.join(os.path.relpath(d, os.path.dirname(app_dir)) for d in sorted(sources[stem]))
                breaches.append(f'{os.path.relpath(os.path.join(folder, stem + ".h"), os.path.dirname(app_dir))}: '
                                f'its source is in {theirs} (header-beside-source)')
    return breaches


def read_targets(path, root):
    targets = {}
    with open(path) as f:
        for line in f:
            target, kind, value = line.rstrip('\n').split('\t', 2)
            t = targets.setdefault(target, {'dir': '', 'type': '', 'link': [], 'source': [], 'public': [],
                                            'private': []})
            if kind in ('dir', 'type'):
                t[kind] = value
            else:
                t[kind].append(value)
    for t in targets.values():
        t['source'] = {os.path.normpath(os.path.join(t['dir'], s)) for s in t['source'] if not s.startswith('$<')}
        for kind in ('public', 'private'):
            t[kind] = [os.path.normpath(d) for d in t[kind] if not d.startswith('$<')]
    return targets


def reach(targets):
    closure = {}
    for name in targets:
        seen, todo = set(), [name]
        while todo:
            for link in targets[todo.pop()]['link']:
                if link in targets and link not in seen:
                    seen.add(link)
                    todo.append(link)
        closure[name] = seen | {name}
    return closure


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', required=True)
    ap.add_argument('--targets', required=True)
    ap.add_argument('--modules', nargs='+', required=True)
    ap.add_argument('--layer-table', help="the README holding the layer table (default: app/README.md)")
    args = ap.parse_args()
    root = os.path.normpath(args.root)
    targets = read_targets(args.targets, root)
    closure = reach(targets)

    owners = {}
    for name, t in targets.items():
        for s in t['source']:
            owners.setdefault(s, set()).add(name)
    module_targets = {}
    for name, t in targets.items():
        rel = os.path.relpath(t['dir'], root)
        if not rel.startswith('..'):
            module_targets.setdefault(rel.split('/')[0], set()).add(name)
    search = []
    for t in targets.values():
        for d in t['public'] + t['private']:
            if d not in search and os.path.isdir(d):
                search.append(d)

    def owner_of(path):
        # The targets that compile the file, or its source of the same name.
        found = owners.get(path)
        if found:
            return found
        stem = os.path.splitext(path)[0]
        for ending in SOURCE_ENDINGS:
            if stem + ending in owners:
                return owners[stem + ending]
        best, best_len = set(), -1
        # Else the targets whose own public include folder holds it, the deepest one.
        for name, t in targets.items():
            for d in t['public']:
                if not (path.startswith(d + '/') and d.startswith(t['dir'])):
                    continue
                if len(d) > best_len:
                    best, best_len = {name}, len(d)
                elif len(d) == best_len:
                    best.add(name)
        # A header-only library's headers are compiled in its users' sources.
        for name in list(best):
            if targets[name]['type'] == 'INTERFACE_LIBRARY':
                best |= {user for user, t in targets.items() if name in t['link']}
        return best

    def resolve(spelling, from_dir):
        for d in [from_dir] + search:
            candidate = os.path.normpath(os.path.join(d, spelling))
            if os.path.isfile(candidate):
                return candidate
        return None

    breaches = []
    app_dir = os.path.join(root, 'app')
    for module in args.modules:
        top = os.path.join(root, module)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(dirpath, name)
                file_owners = owner_of(path) or module_targets.get(module, set())
                for spelling in quoted_includes(path):
                    included = resolve(spelling, dirpath)
                    if included is None or not included.startswith(root + '/'):
                        continue
                    shown = f'{os.path.relpath(path, root)} -> {os.path.relpath(included, root)}'
                    if path.startswith(app_dir + '/') and included.startswith(app_dir + '/'):
                        a = os.path.relpath(path, app_dir)
                        b = os.path.relpath(included, app_dir)
                        if folder_kind(a) == 'model' and folder_kind(b) == 'view':
                            breaches.append(f'{shown} (model-includes-view)')
                        if a.split('/')[0] in SHARED_TOPS and b.split('/')[0] == 'ViewController':
                            breaches.append(f'{shown} (shared-includes-screen)')
                        sa, sb = screen_view(a), screen_view(b)
                        if sa and sb and sa != sb and sa not in HOST_SCREENS:
                            breaches.append(f'{shown} (screen-view-to-screen-view)')
                        if a.split('/')[0] == 'Views' and sb:
                            breaches.append(f'{shown} (shared-view-includes-screen-view)')
                    header_owners = owner_of(included)
                    if header_owners and file_owners and not any(
                            h in closure[o] for o in file_owners for h in header_owners):
                        breaches.append(f'{shown} (unlinked-target: {"/".join(sorted(file_owners))} '
                                        f'does not link {"/".join(sorted(header_owners))})')
    folder_targets = {}
    for name, t in targets.items():
        for s in t['source']:
            if s.startswith(app_dir + '/'):
                folder_targets.setdefault(os.path.dirname(os.path.relpath(s, app_dir)), set()).add(name)
    for folder, names in sorted(folder_targets.items()):
        if len(names) > 1:
            breaches.append(f'app/{folder or "."}: sources in {", ".join(sorted(names))} (one-folder-one-library)')
    breaches += header_breaches(app_dir)
    breaches += layer_table_breaches(read_layer_table(args.layer_table or os.path.join(app_dir, 'README.md')),
                                     targets, app_dir)
    for b in breaches:
        print(b)
    print(f'{len(breaches)} breach(es) of the layer rules', file=sys.stderr)
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main())
