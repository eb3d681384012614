#!/usr/bin/env python3
"""The layer-table rule of check_layout.py against a small README and target graph."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layout  # noqa: E402

APP = '/src/app'
README = """# Sources

## Layers

| Library | Built from | Links | May include |
|---|---|---|---|
| `app` (widget-free) | `Service/` | `core`, `Qt6::Core` | its own |
| `app_shell` (screens) | `Views/` | `app`, `Qt6::Widgets` | all |

## Something else

| `app_shell` | `x` | `unrelated` | |
"""


def target(links, kind='STATIC_LIBRARY', folder=APP):
    return {'dir': folder, 'type': kind, 'link': links, 'source': set(), 'public': [], 'private': []}


def graph(shell_links):
    return {
        'app': target(['core', 'Qt6::Core', 'OpenSSL::Crypto', 'dl']),
        'app_shell': target(shell_links),
        'app_shell_resources_1': target([], kind='OBJECT_LIBRARY'),
        'core': target([], folder='/src/core'),
    }


class LayerTable(unittest.TestCase):
    def breaches(self, readme, shell_links):
        with tempfile.NamedTemporaryFile('w', suffix='.md', delete=False) as f:
            f.write(readme)
        self.addCleanup(os.unlink, f.name)
        return check_layout.layer_table_breaches(check_layout.read_layer_table(f.name), graph(shell_links), APP)

    def test_links_that_differ_from_the_table_are_each_named(self):
        cases = [
            # (what differs, README, app_shell's links, breaches)
            ('nothing; outside libraries and resource objects are not listed', README,
             ['app', 'Qt6::Widgets', 'app_shell_resources_1', 'PkgConfig::GIO'], []),
            ('a project target the row does not name', README, ['app', 'Qt6::Widgets', 'core'],
             ['app_shell -> core: a link the layer table does not allow (layer-table)']),
            ('a Qt module the row does not name', README, ['app', 'Qt6::Widgets', 'Qt6::DBus'],
             ['app_shell -> Qt6::DBus: a link the layer table does not allow (layer-table)']),
            ('a link the row names but the graph lost', README, ['app'],
             ['app_shell -> Qt6::Widgets: in the layer table but not linked (layer-table)']),
            ('a library with no row', README.replace('| `app_shell` (screens)', '| shell (screens)'), ['app'],
             ['app/README.md: no row for the library app_shell (layer-table)']),
            ('a row for no library', README.replace('| all |\n', '| all |\n| `app_gone` | | `app` | |\n'),
             ['app', 'Qt6::Widgets'],
             ['app/README.md: the row app_gone names no library of app/ (layer-table)']),
        ]
        for what, readme, links, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.breaches(readme, links), expected)


class HeaderBesideSource(unittest.TestCase):
    def test_a_header_away_from_its_source_is_named(self):
        with tempfile.TemporaryDirectory() as root:
            app = os.path.join(root, 'app')
            for path in ('Service/Box.h', 'Service/Box/Box.cpp', 'Models/Item.h', 'Models/Item.cpp',
                         'Views/OnlyHeader.h'):
                os.makedirs(os.path.dirname(os.path.join(app, path)), exist_ok=True)
                open(os.path.join(app, path), 'w').close()
            self.assertEqual(check_layout.header_breaches(app),
                             ['app/Service/Box.h: its source is in app/Service/Box (header-beside-source)'])


if __name__ == '__main__':
    unittest.main()
